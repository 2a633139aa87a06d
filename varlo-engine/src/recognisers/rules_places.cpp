// Contacts and places: e-mail, IPv4, WeChat and QQ ids, street addresses, estates, bank
// branches, court tribunals, village groups, address fields and communities.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "recognisers/rules_anchored.h"
#include "recognisers/rules_internal.h"

namespace varlo::rules::detail {
namespace {

using utf8::one_of;

#include "recognisers/rules_words.inc"

bool contains_any(std::string_view text, std::string_view bar_list) {
  for (std::string_view w : lexicon::split_bar(bar_list))
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

bool starts_with_any(std::string_view text, std::string_view bar_list) {
  for (std::string_view w : lexicon::split_bar(bar_list))
    if (text.starts_with(w)) return true;
  return false;
}

std::string utf8_of(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

// "[\p{Han}A-Za-z0-9\-#（）()--[stops]]": address characters.
std::string address_class() {
  return "[\\p{Han}A-Za-z0-9\\-#（）()--[" + utf8_of(kAddressStops) + "]]";
}
// "[\p{Han}0-9--[stops]]": the road-name characters of the district and city forms.
std::string road_class() { return "[\\p{Han}0-9--[" + utf8_of(kAddressStops) + "]]"; }

std::string places_alternation() {
  std::string out;
  for (std::string_view p : lexicon::provinces()) out.append(out.empty() ? "" : "|").append(p);
  for (std::string_view c : lexicon::cities()) out.append("|").append(c);
  return out;
}

// The three street patterns, each tried only at given start positions: \G holds the match to
// the position the search starts from, so a start that cannot match fails at once instead of
// searching on through the rest of its run.
const std::vector<Regex>& street_patterns() {
  static const std::vector<Regex> res = [] {
    const std::string cls = address_class();
    const std::string road = road_class();
    const std::string tail(kHouseTail);
    std::vector<Regex> v;
    v.push_back(Regex::builtin(
        "\\G(?:(?:" + places_alternation() +
        ")(?:省|市|自治区|特别行政区|壮族自治区|回族自治区|维吾尔自治区)?" + cls + "{0,40}?(?:" +
        std::string(kAddressUnits) + ")" + tail + ")"));
    v.push_back(Regex::builtin("\\G(?:" + cls + "{1,5}(?:区|县|镇)" + road +
                               "{1,15}?(?:路|街|大道|道|巷|弄|胡同)[0-9一二三四五六七八九十]+号" +
                               tail + ")"));
    v.push_back(Regex::builtin("\\G(?:" + cls + "{2,4}(?:市|州|盟)(?:" + cls + "{1,5}(?:区|县|市|旗))?" +
                               road + "{1,15}?(?:路|街|大道|道|巷|弄|胡同)[0-9一二三四五六七八九十]+号" +
                               tail + ")"));
    return v;
  }();
  return res;
}

// A set of BMP characters, one bit each.
class CharBits {
 public:
  void set(char32_t c, bool on = true) {
    if (c >= 0x10000) return;
    if (on) bits_[c >> 6] |= 1ull << (c & 63);
    else bits_[c >> 6] &= ~(1ull << (c & 63));
  }
  void set_all(std::u32string_view cs, bool on = true) {
    for (char32_t c : cs) set(c, on);
  }
  void set_all(std::string_view utf8_words, bool on = true) {
    for (char32_t c : utf8::decode(utf8_words)) set(c, on);
  }
  bool has(char32_t c) const { return c < 0x10000 && ((bits_[c >> 6] >> (c & 63)) & 1u); }

 private:
  std::array<std::uint64_t, 0x10000 / 64> bits_{};
};

// The street patterns try a match at every Han character, and most of a text holds none. Each
// match lies inside one run of characters the patterns can take: the characters below can take
// part in none (ASCII other than letters, digits and -#(); white space; punctuation; the stop
// characters, which the address classes exclude and no literal part of the patterns holds).
// The patterns have no anchors, look-arounds or word boundaries, so a search of the text cut at
// the end of such a run finds there exactly what a search of the whole text finds. Only the runs
// that hold what a pattern cannot do without are searched, from the first place a match can
// start.
const CharBits& street_breaks() {
  static const CharBits bits = [] {
    CharBits b;
    for (char32_t c = 0; c < 0x80; ++c)
      if (!utf8::is_ascii_alnum(c) && c != U'-' && c != U'#' && c != U'(' && c != U')') b.set(c);
    for (char32_t c = 0x2000; c <= 0x205E; ++c) b.set(c);  // general punctuation and spaces
    for (char32_t c = 0x3000; c <= 0x3004; ++c) b.set(c);  // ideographic space, 、。〃〄
    for (char32_t c = 0x3008; c <= 0x3011; ++c) b.set(c);  // 〈〉《》「」『』【】
    for (char32_t c = 0xFF01; c <= 0xFF5E; ++c) b.set(c);  // full-width forms but （）
    b.set(U'（', false);
    b.set(U'）', false);
    b.set(0x85);
    b.set(0xA0);
    b.set(0x1680);
    b.set_all(kAddressStops);
    // What the patterns match literally stays searchable even where it is a stop elsewhere.
    for (std::string_view p : lexicon::provinces()) b.set_all(p, false);
    for (std::string_view c : lexicon::cities()) b.set_all(c, false);
    b.set_all(std::string_view("省市自治区特别行政区壮族回维吾尔县镇州盟旗路街大道巷弄胡同号"), false);
    b.set_all(kAddressUnits, false);
    b.set_all(std::string_view("一二三四五六七八九十号楼院室栋幢层单元座户房"), false);
    return b;
  }();
  return bits;
}

std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool is_house_numeral(char32_t c) {
  return utf8::is_ascii_digit(c) || c == U'一' || c == U'二' || c == U'三' || c == U'四' ||
         c == U'五' || c == U'六' || c == U'七' || c == U'八' || c == U'九' || c == U'十';
}

// The bytes of a run worth searching: from the first place a match can start to the run's end.
struct StreetRun {
  std::size_t from, to;            // bytes
  std::size_t from_char, to_char;  // the same as characters
};

// The place names by their first character: index 1 + i into `lists` in `lead`, 0 for none.
struct PlacesByLead {
  std::vector<std::uint8_t> lead = std::vector<std::uint8_t>(0x10000, 0);
  std::vector<std::vector<std::u32string>> lists;
};
const PlacesByLead& places_by_lead() {
  static const PlacesByLead p = [] {
    PlacesByLead r;
    auto put = [&r](std::string_view name) {
      const std::vector<char32_t> d = utf8::decode(name);
      std::uint8_t& slot = r.lead[d.front()];
      if (slot == 0) {
        r.lists.emplace_back();
        slot = static_cast<std::uint8_t>(r.lists.size());
      }
      r.lists[slot - 1].emplace_back(d.begin(), d.end());
    };
    for (std::string_view name : lexicon::provinces()) put(name);
    for (std::string_view name : lexicon::cities()) put(name);
    return r;
  }();
  return p;
}

// The length of the longest place name at k that ends by `end`, 0 for none.
std::size_t place_length(const std::vector<char32_t>& ch, std::size_t k, std::size_t end) {
  const PlacesByLead& places = places_by_lead();
  if (ch[k] >= 0x10000 || places.lead[ch[k]] == 0) return 0;
  std::size_t longest = 0;
  for (const std::u32string& p : places.lists[places.lead[ch[k]] - 1])
    if (p.size() <= end - k && std::equal(p.begin(), p.end(), ch.begin() + static_cast<std::ptrdiff_t>(k)))
      longest = std::max(longest, p.size());
  return longest;
}

bool place_at(const std::vector<char32_t>& ch, std::size_t k, std::size_t end) {
  return place_length(ch, k, end) > 0;
}

// What the run search asks of one character, as bits of a table over the BMP.
enum StreetFlag : std::uint8_t {
  kBreak = 1,      // in no match
  kPlaceLead = 2,  // first character of a place name
  kDistrict = 4,   // 区县镇
  kCity = 8,       // 市州盟
  kRoadEnd = 16,   // last character of a road word
};
const std::vector<std::uint8_t>& street_flags() {
  static const std::vector<std::uint8_t> flags = [] {
    std::vector<std::uint8_t> f(0x10000, 0);
    const CharBits& breaks = street_breaks();
    for (char32_t c = 0; c < 0x10000; ++c)
      if (breaks.has(c)) f[c] |= kBreak;
    for (std::size_t c = 0; c < 0x10000; ++c)
      if (places_by_lead().lead[c] != 0) f[c] |= kPlaceLead;
    for (char32_t c : std::u32string_view(U"区县镇")) f[c] |= kDistrict;
    for (char32_t c : std::u32string_view(U"市州盟")) f[c] |= kCity;
    for (char32_t c : std::u32string_view(U"路街道巷弄同")) f[c] |= kRoadEnd;
    return f;
  }();
  return flags;
}

// The runs worth searching for each of the three street patterns, in text order.
std::array<std::vector<StreetRun>, 3> street_runs(const CharText& t) {
  const std::vector<std::uint8_t>& flags = street_flags();
  const std::vector<char32_t>& ch = t.chars;
  const std::size_t n = ch.size();
  const auto flag = [&](char32_t c) -> std::uint8_t { return c < 0x10000 ? flags[c] : 0; };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::array<std::vector<StreetRun>, 3> runs;
  std::size_t i = 0, byte = 0;
  while (i < n) {
    if (flag(ch[i]) & kBreak) {
      byte += utf8_len(ch[i++]);
      continue;
    }
    // Pattern 1 starts with a place name. Patterns 2 and 3 need a division word (区县镇 / 市州盟)
    // after at least one / two characters, then a road word whose last character is followed by
    // numerals and 号; that character lies at most 22 / 27 characters after the match start.
    // None of these holds a break, so none reaches past the run.
    const std::size_t a = i, a_byte = byte;
    std::size_t place = kNone, district = kNone, city = kNone, road2 = kNone, road3 = kNone;
    for (; i < n; byte += utf8_len(ch[i++])) {
      const std::uint8_t f = flag(ch[i]);
      if (f == 0) continue;
      if (f & kBreak) break;
      if ((f & kPlaceLead) && place == kNone && place_at(ch, i, n)) place = i;
      if ((f & kDistrict) && i >= a + 1 && district == kNone) district = i;
      if ((f & kCity) && i >= a + 2 && city == kNone) city = i;
      if (!(f & kRoadEnd) || (road2 != kNone && road3 != kNone)) continue;
      std::size_t q = i + 1;
      while (q < n && is_house_numeral(ch[q])) ++q;
      if (q == i + 1 || q == n || ch[q] != U'号') continue;
      if (road2 == kNone && district != kNone && district + 2 <= i) road2 = i;
      if (road3 == kNone && city != kNone && city + 2 <= i) road3 = i;
    }
    const auto byte_of = [&](std::size_t k) {
      std::size_t at = a_byte;
      for (std::size_t j = a; j < k; ++j) at += utf8_len(ch[j]);
      return at;
    };
    const auto run_from = [&](std::size_t k) { return StreetRun{byte_of(k), byte, k, i}; };
    if (place != kNone) runs[0].push_back(run_from(place));
    if (road2 != kNone) runs[1].push_back(run_from(std::max(a, road2 >= 22 ? road2 - 22 : 0)));
    if (road3 != kNone) runs[2].push_back(run_from(std::max(a, road3 >= 27 ? road3 - 27 : 0)));
  }
  return runs;
}

// The patterns without a place name take up to five characters before 区县镇 and four before
// 市州盟, and those can be the words before the address: "工作地点为南京市…", "改成成都市…",
// "住在于洪区…". The address starts at a place name among them or else after the first word
// that joins it to the sentence, as long as two characters stay before the division word: a
// preposition or a verb of going and sending (小吕今天跑昆山市…, 货寄义乌市…). A place name that
// a street's name ends with (黄河北大街) gives the street its first character back.
constexpr std::u32string_view kAddressLeadIns = U"为是在于到至往住即系从由将跑去来回送运搬寄飞";

// Whether the place name [s, s + n) is the tail of a street's own name: glued to the Han
// character before it and followed by a road word (黄河北大街, 西湖北路, 长江西路).
bool place_inside_street_name(const std::vector<char32_t>& ch, std::size_t s, std::size_t n,
                              std::size_t e) {
  if (s == 0 || !utf8::is_han(ch[s - 1])) return false;
  if (one_of(kAddressStops, ch[s - 1]) || one_of(kAddressLeadIns, ch[s - 1]) ||
      one_of(U"省市区县镇乡村州盟旗", ch[s - 1]))
    return false;
  std::size_t k = s + n;
  if (k < e && one_of(U"东西南北中", ch[k])) ++k;
  if (k >= e) return false;
  return ch[k] == U'路' || ch[k] == U'街' || ch[k] == U'道' || ch[k] == U'巷' ||
         (k + 1 < e && ch[k] == U'大' && (ch[k + 1] == U'街' || ch[k + 1] == U'道'));
}

std::size_t own_start(const std::vector<char32_t>& ch, std::size_t s, std::size_t e) {
  if (const std::size_t n = place_length(ch, s, e); n > 0)
    return place_inside_street_name(ch, s, n, e) ? s - 1 : s;
  const std::vector<std::uint8_t>& flags = street_flags();
  std::size_t d = s + 1;
  while (d < e && !(ch[d] < 0x10000 && (flags[ch[d]] & (kDistrict | kCity)))) ++d;
  if (d >= e) return s;
  for (std::size_t k = s + 1; k + 2 <= d; ++k)
    if (place_at(ch, k, d)) return k;
  for (std::size_t k = s; k + 3 <= d; ++k)
    if (one_of(kAddressLeadIns, ch[k])) return k + 1;
  return s;
}

// Anchors at every character where one of `words` starts, each with the same reach. Every word
// has two characters or more, so each occurrence holds one of the characters 1, 3, 5, ... of
// the text as its first or second character: only those are tested, inline, against the words'
// first two characters, and the words are compared only where that test holds.
class WordAnchors {
 public:
  explicit WordAnchors(std::string_view bar_list) : words_(bar_list) {
    for (const std::u32string& w : literal_words(bar_list)) {
      if (w.size() < 2) std::abort();  // a one-character word could lie between tested characters
      leading_.insert(w[0]);
      leading_.insert(w[1]);
    }
  }
  // Calls f(i, length) for each word that starts at character i, in text order.
  template <class F>
  void each(const CharText& t, F&& f) const {
    const auto& c = t.chars;
    for (std::size_t j = 1; j < c.size(); j += 2) {
      if (!leading_.contains(c[j])) continue;
      words_.each_at(c, j - 1, [&](std::size_t length) { f(j - 1, length); });
      words_.each_at(c, j, [&](std::size_t length) { f(j, length); });
    }
  }
  std::vector<Anchor> in(const CharText& t, std::size_t reach) const {
    std::vector<Anchor> out;
    each(t, [&](std::size_t i, std::size_t) {
      if (out.empty() || out.back().last() != i) add_anchor(out, i, reach);
    });
    return out;
  }

 private:
  AnchorWords words_;
  CharSet leading_;
};

}  // namespace

std::size_t address_own_start(const std::vector<char32_t>& chars, std::size_t start,
                              std::size_t end) {
  return own_start(chars, start, end);
}

void emails(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})");
  // An address lies in one run of the characters below and holds an @: only such runs are
  // searched, each on the text cut at its end (the pattern has no look-around).
  const auto in_run = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == '.' || c == '_' || c == '%' || c == '+' || c == '-' || c == '@';
  };
  const std::string_view text = t.text;
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at)) {
    std::size_t from = at;
    while (from > 0 && in_run(text[from - 1])) --from;
    while (at < text.size() && in_run(text[at])) ++at;
    const std::string_view upto = text.substr(0, at);
    while (from < at) {
      const auto m = re.find(upto, from);
      if (!m) break;
      const auto [s, e] = chars_of(t, *m);
      add(out, s, e, Kind::Email);
      from = m->end();
    }
  }
}

void ipv4(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(R"((?:\d{1,3}\.){3}\d{1,3})", {{"."}, 3});
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    if (alnum_before(t, s) || alnum_at(t, e)) continue;
    const std::string_view ip = m->str(t.text);
    bool ok = true;
    for (std::size_t from = 0; ok && from <= ip.size();) {
      const std::size_t dot = std::min(ip.find('.', from), ip.size());
      // An octet is one to three ASCII digits (other scripts' digits are no address).
      const auto v = utf8::ascii_number(ip.substr(from, dot - from), 3);
      ok = v && *v <= 255;
      from = dot + 1;
    }
    if (ok) add(out, s, e, Kind::Ip);
  }
}

void wechat(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      // No literal prefilter: its byte-pair scan is slower here than the pattern's own search for
      // its first characters.
      R"((?:微信号?|[vV][xX]|[wW][xX]|weixin|[vV]信|威信)\s*(?:号|ID|id)?\s*[：:是为]?\s*([A-Za-z][A-Za-z0-9_\-]{5,19}))");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m, 1);
    add(out, s, e, Kind::WeChat);
  }
}

void qq(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:[qQ]{2}|扣扣)\s*群?\s*号?\s*(?:码)?\s*[：:是为]?\s*([1-9][0-9]{4,10}))");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m, 1);
    if (!alnum_at(t, e)) add(out, s, e, Kind::QQ);
  }
}

void street_matches(const CharText& t, Spans& out) {
  const std::vector<Regex>& patterns = street_patterns();
  const std::vector<std::uint8_t>& flags = street_flags();
  const std::vector<char32_t>& ch = t.chars;
  const std::size_t n = ch.size();
  const auto flag = [&](std::size_t k) -> std::uint8_t { return ch[k] < 0x10000 ? flags[ch[k]] : 0; };
  // Where each pattern can start: pattern 1 with a place name; pattern 2 one to five address
  // characters before 区县镇, pattern 3 two to four before 市州盟 (each class takes one
  // character). Trying only these starts, in order, finds the leftmost match of a search.
  const auto can_start = [&](std::size_t p, std::size_t k, std::size_t run_end) {
    if (p == 0) return (flag(k) & kPlaceLead) && place_at(ch, k, n);
    const std::uint8_t division = p == 1 ? kDistrict : kCity;
    for (std::size_t d = k + (p == 1 ? 1 : 2); d <= k + (p == 1 ? 5 : 4) && d < run_end; ++d)
      if (flag(d) & division) return true;
    return false;
  };
  const auto runs = street_runs(t);
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    for (const StreetRun& run : runs[p]) {
      const std::string_view upto = t.text.substr(0, run.to);
      std::size_t from = run.from;
      for (std::size_t k = run.from_char, byte = run.from; k < run.to_char; byte += utf8_len(ch[k++])) {
        if (byte < from || !can_start(p, k, run.to_char)) continue;
        const auto m = patterns[p].find(upto, byte);
        if (!m) continue;
        const auto [s, e] = chars_of(t, *m);
        if (e - s >= 6) add(out, s, e, Kind::Address);
        from = m->end();
      }
    }
  }
}

void street_addresses(const CharText& t, Spans& out) {
  const std::size_t first = out.size();
  street_matches(t, out);
  for (std::size_t i = first; i < out.size(); ++i)
    out[i].start = address_own_start(t.chars, out[i].start, out[i].end);
}

void estates(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:^|[的在住于位、，。：:\s（(“"《])([\p{Han}]{2,6}?(?:小区|家园|新村|公寓|花园小区)))",
      // One leading character, six Han and the 花园 of 花园小区 come before the word.
      {{"小区", "家园", "新村", "公寓"}, 9});
  // An attempt from a start up to such a word reads at most eleven characters past the word's
  // start (the leading character, six Han and 花园小区).
  static const WordAnchors words("小区|家园|新村|公寓");
  for (const RegexMatch& m : scan_near_anchors(re, t, 9, words.in(t, 12))) {
    auto [s, e] = chars_of(t, m, 1);
    bool stopped = false;
    for (std::size_t i = s; i + 2 < e; ++i) stopped = stopped || one_of(kEstateStops, t.chars[i]);
    if (stopped) continue;
    // 某日晚在某小区: the name begins after the last word that leads up to it, and one that is
    // only 某 has already been hidden.
    for (std::size_t i = e - 2; i > s; --i)
      if (one_of(U"的在住于位", t.chars[i - 1])) {
        s = i;
        break;
      }
    std::size_t hidden = s;
    while (hidden < e && t.chars[hidden] == U'某') ++hidden;
    if (e - s < 4 || hidden + 2 >= e) continue;
    const std::string g = slice(t, s, e);
    const std::size_t n = e - s;
    bool generic = false;
    for (std::string_view phrase : lexicon::split_bar(kGenericEstates))
      if (g.ends_with(phrase) && n <= utf8::count(phrase) + 1) generic = true;
    if (!generic) add(out, s, e, Kind::Address);
  }
}

void bank_branches(const CharText& t, Spans& out) {
  static constexpr std::string_view kBanks = "工行|建行|农行|中行|交行|招行|浦发|邮储|农商行|农信社|信用社";
  static const Regex re = Regex::builtin(detail::cat(
      {"(?:", kBanks, ")(?:[\\p{Han}]{1,8}?(?:支行|分行|营业部|网点|分理处|储蓄所))?"}));
  // Every match starts with a bank's short name; an attempt reads the name, eight characters
  // and a three-character branch word.
  static const WordAnchors banks(kBanks);
  const auto found = scan_near_anchors(re, t, 0, banks.in(t, 16));
  for (const RegexMatch& m : found) {
    const auto [s, e] = chars_of(t, m);
    if (s > 0 && one_of(kBranchPrefix, t.chars[s - 1])) continue;
    // 中行号, 总行数: a line's number or count, no bank.
    if (e < t.chars.size() && t.chars[e - 1] == U'行' && one_of(lexicon::kLineWordsAfterHang, t.chars[e])) continue;
    add(out, s, e, Kind::Org);
  }
}

void court_tribunals(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(R"((?:本院|人民法院)(\p{Han}{2,4}?(?:人民)?法庭))",
                                         {{"法庭"}, 10});
  static constexpr std::string_view kNotNames = "第|审判|大法|刑事|民事|行政|少年|科技|数字|互联网";
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    if (starts_with_any(m->str(t.text, 1), kNotNames)) continue;
    const auto [s, e] = chars_of(t, *m, 1);
    add(out, s, e, Kind::Org);
  }
}

void village_groups(const CharText& t, Spans& out) {
  static const Regex re =
      Regex::builtin(R"([\p{Han}]{1,4}村[一二三四五六七八九十\d]{1,3}(?:组|社|队)(?:\d{1,4}号)?)",
                     {{"村"}, 4});
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    std::size_t start = s;
    for (std::size_t i = e; i > s; --i) {
      if (one_of(kVillageStops, t.chars[i - 1])) {
        start = i;
        break;
      }
    }
    if (start < e && t.chars[start] != U'村') add(out, start, e, Kind::Address);
  }
}

void labelled_addresses(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      "(?:户口所在地|户籍所在地|户籍地址|户籍地|现住址|现居住地|现居地|家庭住址|家庭地址|通讯地址|"
      "通信地址|联系地址|居住地址|经常居住地|住所地|住址|收货地址|寄件地址|送货地址|办公地点|"
      "办公地址|报到地点|集合地点|考场|考点|上课地点|培训地点|会议地点|工作地点)"
      R"([ \t]*[:：\t][ \t]*([^\t\n，。；;）)、]{3,45}))",
      // Every label holds 地 (at most four characters in), 址 (three) or starts with 考.
      {{"地", "址", "考"}, 4});
  static const WordAnchors labels(
      "户口所在地|户籍所在地|户籍地址|户籍地|现住址|现居住地|现居地|家庭住址|家庭地址|通讯地址|"
      "通信地址|联系地址|居住地址|经常居住地|住所地|住址|收货地址|寄件地址|送货地址|办公地点|"
      "办公地址|报到地点|集合地点|考场|考点|上课地点|培训地点|会议地点|工作地点");
  // A match starts with its label. An attempt there reads the label, the blanks and tabs after
  // it, a colon, the blanks after that and at most 46 characters of the value.
  const auto& c = t.chars;
  const std::size_t n = c.size();
  const auto blanks_from = [&](std::size_t k) {
    while (k < n && (c[k] == U' ' || c[k] == U'\t')) ++k;
    return k;
  };
  std::vector<Anchor> anchors;
  std::size_t at = n, reach = 0;  // the anchor being gathered
  labels.each(t, [&](std::size_t i, std::size_t length) {
    std::size_t k = blanks_from(i + length);
    if (k < n && (c[k] == U':' || c[k] == U'：')) k = blanks_from(k + 1);
    if (i != at) {
      if (at != n) detail::add_anchor(anchors, at, reach);
      at = i;
      reach = 0;
    }
    reach = std::max(reach, k - i + 48);
  });
  if (at != n) detail::add_anchor(anchors, at, reach);
  for (const RegexMatch& m : scan_near_anchors(re, t, 0, anchors)) {
    auto [s, e] = chars_of(t, m, 1);
    while (e > s && utf8::is_space(t.chars[e - 1])) --e;
    std::size_t han = 0;
    bool digit = false;
    for (std::size_t i = s; i < e; ++i) {
      han += utf8::is_han(t.chars[i]) ? 1 : 0;
      digit = digit || utf8::is_ascii_digit(t.chars[i]);
    }
    if (han < 2) continue;
    const std::string v = slice(t, s, e);
    if (starts_with_any(v, kEmptyAddress)) continue;
    if (contains_any(v, kAddressMarkers) || digit) add(out, s, e, Kind::Address);
  }
}

void communities(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"(\p{Han}{2,4}街道\p{Han}{2,4}?社区|\p{Han}{2,4}?路(?:[东西南北中]段)?片区)",
      {{"社区", "片区"}, 10});
  // An attempt from a start up to such a word reads at most twelve characters past the start
  // (four Han, 街道, four Han and 社区).
  static const WordAnchors words("社区|片区");
  for (const RegexMatch& m : scan_near_anchors(re, t, 10, words.in(t, 14))) {
    const auto [s, e] = chars_of(t, m);
    std::size_t p = e >= 4 ? e - 4 : 0;
    while (p > s && !one_of(kCommunityStops, t.chars[p - 1])) --p;
    std::size_t start = std::max(p, s);
    // 南山区粤海街道…: at most four characters are taken before 街道, which can cut a district's
    // name before the street's; the address starts at the district name's first character
    // (two of them before 区, 县, 市 or 旗), unless a stop character comes first.
    for (std::size_t q = s; start == s && q < s + 2 && q < e; ++q) {
      if (!one_of(U"区县市旗", t.chars[q])) continue;
      const std::size_t from = q >= 2 ? q - 2 : 0;
      while (start > from && utf8::is_han(t.chars[start - 1]) && !one_of(kCommunityStops, t.chars[start - 1]))
        --start;
      break;
    }
    if (e - start > 3) add(out, start, e, Kind::Address);
  }
}

}  // namespace varlo::rules::detail
