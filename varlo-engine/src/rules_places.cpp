// Contacts and places: e-mail, IPv4, WeChat and QQ ids, street addresses, estates, bank
// branches, court tribunals, village groups, address fields and communities.
#include <algorithm>

#include "rules_internal.h"

namespace varlo::rules::detail {
namespace {

#include "rules_words.inc"

// Splits the list at each call and searches for each piece as a substring.
bool contains_any(std::string_view text, std::string_view bar_list) {
  for (std::string_view w : split_bar(bar_list))
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

bool starts_with_any(std::string_view text, std::string_view bar_list) {
  for (std::string_view w : split_bar(bar_list))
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
  // The "--" takes the stop characters out of the class. They are inserted as they are, so
  // kAddressStops must not contain characters with a meaning inside a class.
  return "[\\p{Han}A-Za-z0-9\\-#（）()--[" + utf8_of(kAddressStops) + "]]";
}
// "[\p{Han}0-9--[stops]]": the road-name characters of the district and city forms.
std::string road_class() { return "[\\p{Han}0-9--[" + utf8_of(kAddressStops) + "]]"; }

std::string places_alternation() {
  std::string out;
  for (std::string_view p : provinces()) out.append(out.empty() ? "" : "|").append(p);
  // The bar is added without a test, which relies on the list of provinces not being empty.
  for (std::string_view c : cities()) out.append("|").append(c);
  return out;
}

const std::vector<Regex>& street_patterns() {
  static const std::vector<Regex> res = [] {
    const std::string cls = address_class();
    const std::string road = road_class();
    const std::string tail(kHouseTail);
    std::vector<Regex> v;
    // Starts from a known province or city. The lazy middle part of up to 40 characters ends at
    // the first address unit that fits.
    v.push_back(Regex::builtin(
        "(?:" + places_alternation() +
        ")(?:省|市|自治区|特别行政区|壮族自治区|回族自治区|维吾尔自治区)?" + cls + "{0,40}?(?:" +
        std::string(kAddressUnits) + ")" + tail));
    // Without a known place name, a district, a road and a house number ending in 号 must all be
    // there.
    v.push_back(Regex::builtin(cls + "{1,5}(?:区|县|镇)" + road +
                               "{1,15}?(?:路|街|大道|道|巷|弄|胡同)[0-9一二三四五六七八九十]+号" +
                               tail));
    // The same for a city, with the district optional between city and road.
    v.push_back(Regex::builtin(cls + "{2,4}(?:市|州|盟)(?:" + cls + "{1,5}(?:区|县|市|旗))?" + road +
                               "{1,15}?(?:路|街|大道|道|巷|弄|胡同)[0-9一二三四五六七八九十]+号" +
                               tail));
    return v;
  }();
  return res;
}

// Value of the number written in ASCII digits, or -1 for anything else (other scripts' digits).
int ascii_number(std::string_view s) {
  // The size is in bytes. Three digits are enough for the parts of an IPv4 address and keep the
  // sum far from overflow.
  if (s.empty() || s.size() > 3) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

void emails(const CharText& t, Spans& out) {
  // The domain needs a dot and a last label of two or more letters, so "name@host" is not matched.
  static const Regex re = Regex::builtin(
      R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    add(out, s, e, Kind::Email);
  }
}

void ipv4(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(R"((?:\d{1,3}\.){3}\d{1,3})");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    // A letter or digit directly before or after means that the match is a piece of something
    // longer.
    if (alnum_before(t, s) || alnum_at(t, e)) continue;
    const std::string_view ip = m->str(t.text);
    bool ok = true;
    for (std::size_t from = 0; ok && from <= ip.size();) {
      const std::size_t dot = std::min(ip.find('.', from), ip.size());
      const int v = ascii_number(ip.substr(from, dot - from));
      ok = v >= 0 && v <= 255;
      from = dot + 1;
    }
    if (ok) add(out, s, e, Kind::Ip);
  }
}

void wechat(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:微信号?|[vV][xX]|[wW][xX]|weixin|[vV]信|威信)\s*(?:号|ID|id)?\s*[：:是为]?\s*([A-Za-z][A-Za-z0-9_\-]{5,19}))");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    // Only the id in group 1 is reported, not the label before it: a letter and 5 to 19 further
    // characters.
    const auto [s, e] = chars_of(t, *m, 1);
    add(out, s, e, Kind::WeChat);
  }
}

void qq(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:[qQ]{2}|扣扣)\s*群?\s*号?\s*(?:码)?\s*[：:是为]?\s*([1-9][0-9]{4,10}))");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m, 1);
    // The pattern takes at most eleven digits; if another letter or digit follows, the number is
    // longer and not a QQ id.
    if (!alnum_at(t, e)) add(out, s, e, Kind::QQ);
  }
}

void street_addresses(const CharText& t, Spans& out) {
  // The three patterns run independently, so one address can be reported several times with
  // different ranges.
  for (const Regex& re : street_patterns()) {
    for (auto sc = re.scan(t.text); auto m = sc.next();) {
      const auto [s, e] = chars_of(t, *m);
      if (e - s >= 6) add(out, s, e, Kind::Address);
    }
  }
}

void estates(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:^|[的在住于位、，。：:\s（(“"《])([\p{Han}]{2,6}?(?:小区|家园|新村|公寓|花园小区)))");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m, 1);
    bool stopped = false;
    // The last two characters are left out of the check because they belong to the ending, such as
    // 小区: in a name of four characters only the first two are tested.
    for (std::size_t i = s; i + 2 < e; ++i) stopped = stopped || has(kEstateStops, t.chars[i]);
    if (stopped) continue;
    const std::string_view g = m->str(t.text, 1);
    const std::size_t n = e - s;
    // A name counts as generic if it ends with a listed phrase and has at most one character more.
    // For a phrase of four characters, five are dropped and six are kept.
    bool generic = false;
    for (std::string_view phrase : split_bar(kGenericEstates))
      if (g.ends_with(phrase) && n <= utf8::count(phrase) + 1) generic = true;
    if (!generic) add(out, s, e, Kind::Address);
  }
}

void bank_branches(const CharText& t, Spans& out) {
  // The branch part is optional, so the short name of a bank is reported on its own as well.
  static const Regex re = Regex::builtin(
      R"((?:工行|建行|农行|中行|交行|招行|浦发|邮储|农商行|农信社|信用社)(?:[\p{Han}]{1,8}?(?:支行|分行|营业部|网点|分理处|储蓄所))?)");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    if (s > 0 && has(kBranchPrefix, t.chars[s - 1])) continue;
    add(out, s, e, Kind::Org);
  }
}

void court_tribunals(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(R"((?:本院|人民法院)(\p{Han}{2,4}?(?:人民)?法庭))");
  // Words that number or classify a courtroom, as in "第三法庭", do not name a particular tribunal.
  static constexpr std::string_view kNotNames = "第|审判|大法|刑事|民事|行政|少年|科技|数字|互联网";
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    if (starts_with_any(m->str(t.text, 1), kNotNames)) continue;
    const auto [s, e] = chars_of(t, *m, 1);
    add(out, s, e, Kind::Org);
  }
}

void village_groups(const CharText& t, Spans& out) {
  static const Regex re =
      Regex::builtin(R"([\p{Han}]{1,4}村[一二三四五六七八九十\d]{1,3}(?:组|社|队)(?:\d{1,4}号)?)");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    std::size_t start = s;
    // The pattern can take in up to four characters before 村, some of which may belong to the
    // sentence. Going backwards from the end finds the last stop character, and the span starts
    // right after it.
    for (std::size_t i = e; i > s; --i) {
      if (has(kVillageStops, t.chars[i - 1])) {
        start = i;
        break;
      }
    }
    // If the span would start at 村 itself, no village name is left. The first test also keeps the
    // index inside the match.
    if (start < e && t.chars[start] != U'村') add(out, start, e, Kind::Address);
  }
}

void labelled_addresses(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      "(?:户口所在地|户籍所在地|户籍地址|户籍地|现住址|现居住地|现居地|家庭住址|家庭地址|通讯地址|"
      "通信地址|联系地址|居住地址|经常居住地|住所地|住址|收货地址|寄件地址|送货地址|办公地点|"
      "办公地址|报到地点|集合地点|考场|考点|上课地点|培训地点|会议地点|工作地点)"
      R"([ \t]*[:：\t][ \t]*([^\t\n，。；;）)、]{3,45}))");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    // Group 1 is the value after the label, which ends at a tab, a line break or closing
    // punctuation and has at most 45 characters.
    auto [s, e] = chars_of(t, *m, 1);
    while (e > s && utf8::is_space(t.chars[e - 1])) --e;
    std::size_t han = 0;
    bool digit = false;
    for (std::size_t i = s; i < e; ++i) {
      han += utf8::is_han(t.chars[i]) ? 1 : 0;
      digit = digit || utf8::is_ascii_digit(t.chars[i]);
    }
    // A value with fewer than two Han characters, such as a bare number or a code, is not taken
    // for an address.
    if (han < 2) continue;
    const std::string v = slice(t, s, e);
    if (starts_with_any(v, kEmptyAddress)) continue;
    // The label alone is not enough: the value must also contain an address word or a digit.
    if (contains_any(v, kAddressMarkers) || digit) add(out, s, e, Kind::Address);
  }
}

void communities(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"(\p{Han}{2,4}街道\p{Han}{2,4}?社区|\p{Han}{2,4}?路(?:[东西南北中]段)?片区)",
      {{"社区", "片区"}, 10});
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    // The last four characters stay in the span. From there the start moves left until a stop
    // character stands before it or the match begins. For a match from 20 to 30 with a stop
    // character at 22, p goes from 26 to 23 and the span is 23 to 30.
    std::size_t p = e >= 4 ? e - 4 : 0;
    while (p > s && !has(kCommunityStops, t.chars[p - 1])) --p;
    const std::size_t start = std::max(p, s);
    if (e - start > 3) add(out, start, e, Kind::Address);
  }
}

}  // namespace varlo::rules::detail
