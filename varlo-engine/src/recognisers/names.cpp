// Regions, brands, domains, package identifiers, media lists and registration numbers.
#include "recognisers/names.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "recognisers/lexicon.h"
#include "core/public_bodies.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::names {
namespace {

#include "recognisers/names_words.inc"

using Chars = std::vector<char32_t>;

using utf8::one_of;

bool contains_any(std::string_view s, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(),
                     [s](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

bool equals_fold_ascii(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

const std::vector<std::string_view>& public_words() {
  static const auto v = lexicon::split_bar(kPublicWords);
  return v;
}
const std::vector<std::string_view>& institution_endings() {
  static const auto v = lexicon::split_bar(kInstitutionEndings);
  return v;
}
const std::vector<std::string_view>& address_words() {
  static const auto v = lexicon::split_bar(kAddressWords);
  return v;
}

const Regex& region_pattern() {
  static const Regex re = [] {
    std::string provinces;
    for (std::string_view p : lexicon::provinces()) {
      if (!provinces.empty()) provinces += '|';
      provinces += p;
    }
    return Regex::builtin("(?:" + provinces +
                          ")(?:省|市|特别行政区|壮族自治区|回族自治区|维吾尔自治区|自治区)?"
                          "(?:[\\p{Han}]{2,7}?(?:市|地区|自治州|盟))?"
                          "(?:[\\p{Han}]{1,8}?(?:自治县|自治旗|区|县|市|旗))?");
  }();
  return re;
}

// The brand pattern, anchored at the search offset: every match begins with an opening quote,
// so trying it at each quote in turn finds the matches a scan would.
const Regex& brand_at() {
  static const Regex re = Regex::builtin(
      R"re(\G[“"「『]([^”"」』\n、，,]{2,16})[”"」』]\s*(?:APP|App|app|软件|应用|平台|小程序|品牌|商标|系统|网站|公众号|客户端|产品|插件))re");
  return re;
}

// Byte offsets of the characters that can open a quoted brand or media list (" “ 「 『), in
// text order. Eight bytes at a time: most words hold neither '"' nor the lead byte E2 or E3.
std::vector<std::size_t> quote_starts(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  std::vector<std::size_t> out;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (has_zero(w ^ (0x22 * kOnes)) == 0 && has_zero((w | kOnes) ^ (0xE3 * kOnes)) == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j)
      if (s[j] == '"' || s.substr(j).starts_with("“") || s.substr(j).starts_with("「") || s.substr(j).starts_with("『"))
        out.push_back(j);
  }
  for (; i < s.size(); ++i)
    if (s[i] == '"' || s.substr(i).starts_with("“") || s.substr(i).starts_with("「") || s.substr(i).starts_with("『"))
      out.push_back(i);
  return out;
}

// The domain pattern is a repeated label and a top-level domain. Searched as one expression it
// backtracks over every label from every start position, which is quadratic on a long chain of
// labels without a listed top-level domain ("a.a.a.a…"). Its two halves are run here instead,
// anchored: the labels from a start, then the top-level domain after the last label that allows
// one — the greedy repeat's own answer. A start that fails makes every later start inside the
// same chain of labels fail too, so the scan goes on after the chain.
const Regex& label_at() {
  static const Regex re = Regex::builtin("(?i)\\G[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.");
  return re;
}

// The top-level domains in the order the pattern tries them.
constexpr std::string_view kTopLevel[] = {"com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "com", "cn", "net",
                                          "org", "io", "top", "xyz", "info", "vip", "cc", "tv", "ai", "app",
                                          "tech", "site", "online", "ltd", "shop", "club", "wang", "link"};

const Regex& top_level_at() {
  static const Regex re = [] {
    std::string alternatives;
    for (std::string_view t : kTopLevel) {
      if (!alternatives.empty()) alternatives += '|';
      for (char ch : t) alternatives += ch == '.' ? std::string("\\.") : std::string(1, ch);
    }
    return Regex::builtin("(?i)\\G(?:" + alternatives + ")");
  }();
  return re;
}

bool ascii_alnum(char ch) { return utf8::is_ascii_alnum(static_cast<unsigned char>(ch)); }
bool label_char(char ch) { return ascii_alnum(ch) || ch == '-'; }
// Whether the character at `i` is one of the two non-ASCII characters that caseless matching
// equates with an ASCII letter: KELVIN SIGN (k) and LATIN SMALL LETTER LONG S (s).
bool folds_to_ascii(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead != 0xE2 && lead != 0xC5) return false;
  const std::string_view rest = s.substr(i);
  return rest.starts_with("\u212A") || rest.starts_with("\u017F");
}
// Eight bytes at a time: a byte range test in each byte of a word (its high bit says whether the
// byte lies in the range), for bytes without their own high bit set. The high bit of each byte
// of the answer is set for the ASCII letters and digits (and hyphens, with `hyphen`).
std::uint64_t alnum_bytes(std::uint64_t w, bool hyphen) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto in_range = [](std::uint64_t x, unsigned lo, unsigned hi) {
    return (x + (0x80 - lo) * kOnes) & ~(x + (0x7F - hi) * kOnes) & kHigh;
  };
  const std::uint64_t x = w & ~kHigh;
  std::uint64_t hits = in_range(x, '0', '9') | in_range(x | 0x20 * kOnes, 'a', 'z');
  if (hyphen) hits |= in_range(x, '-', '-');
  return hits & ~w;
}

// The offset of the first ASCII letter or digit at or after `p`, or the end.
std::size_t next_ascii_alnum(std::string_view s, std::size_t p) {
  for (; p + 8 <= s.size(); p += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + p, 8);
    if (const std::uint64_t hits = alnum_bytes(w, false); hits != 0)
      return p + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
  }
  while (p < s.size() && !ascii_alnum(s[p])) ++p;
  return p;
}

// The offset of the first byte at or after `p` that is no label character, or the end.
std::size_t label_run_end(std::string_view s, std::size_t p) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  for (; p + 8 <= s.size(); p += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + p, 8);
    if (const std::uint64_t other = ~alnum_bytes(w, true) & kHigh; other != 0)
      return p + static_cast<std::size_t>(std::countr_zero(other)) / 8;
  }
  while (p < s.size() && label_char(s[p])) ++p;
  return p;
}

char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

// top_level_at() at `at`: the end of the first listed top-level domain found there. As for the
// labels, a comparison that meets a character that folds to ASCII is left to the pattern.
std::optional<std::size_t> top_level_end(std::string_view s, std::size_t at) {
  for (std::string_view t : kTopLevel) {
    std::size_t i = 0;
    for (; i < t.size() && at + i < s.size(); ++i) {
      const char ch = s[at + i];
      if (folds_to_ascii(s, at + i)) {
        auto m = match_at(top_level_at(), s, at, 24);
        return m ? std::optional<std::size_t>(m->end()) : std::nullopt;
      }
      if (ascii_lower(ch) != t[i]) break;
    }
    if (i == t.size()) return at + i;
  }
  return std::nullopt;
}

// label_at() at `q`: the end of the label and its dot. It is decided here, except where the
// label could take a non-ASCII character that caseless matching folds to a Latin letter: there
// the pattern decides.
std::optional<std::size_t> label_end(std::string_view s, std::size_t q) {
  if (q >= s.size()) return std::nullopt;
  if (folds_to_ascii(s, q)) {
    auto m = match_at(label_at(), s, q, 200);
    return m ? std::optional<std::size_t>(m->end()) : std::nullopt;
  }
  if (!ascii_alnum(s[q])) return std::nullopt;
  // A label is 1 to 63 label characters, so its dot lies within the first 64 characters; only
  // the dot ends a run of label characters, so it must follow the whole run.
  const std::size_t cap = std::min(s.size(), q + 64);
  std::size_t r = q + 1;
  while (r < cap && label_char(s[r])) ++r;
  if (r == s.size() || r == q + 64) return std::nullopt;
  if (folds_to_ascii(s, r)) {
    auto m = match_at(label_at(), s, q, 200);
    return m ? std::optional<std::size_t>(m->end()) : std::nullopt;
  }
  if (s[r] != '.' || !ascii_alnum(s[r - 1])) return std::nullopt;
  return r + 1;
}

}  // namespace

std::vector<ByteRange> domain_matches(std::string_view s) {
  std::vector<ByteRange> out;
  std::vector<std::size_t> ends;  // byte offset after each label's dot
  std::size_t pos = 0;
  std::size_t run_end = 0;  // end of the current run of label characters, once measured
  while (pos < s.size()) {
    // Only an ASCII letter or digit starts a domain.
    const std::size_t p = next_ascii_alnum(s, pos);
    if (p == s.size()) break;
    // The run's end is found once per run: rescanning it from every start would make a long
    // run of digits quadratic.
    if (run_end <= p) {
      run_end = label_run_end(s, p);
    }
    // A run that neither a dot nor a character that folds to a Latin letter ends holds no
    // label, from this start or any later one: go on after it.
    if (run_end == s.size() || (s[run_end] != '.' && !folds_to_ascii(s, run_end))) {
      pos = run_end;
      continue;
    }
    ends.clear();
    for (std::size_t q = p;;) {
      // A label is at most 63 characters (a few letters fold from 3-byte characters) and a dot.
      const auto end = label_end(s, q);
      if (!end) break;
      ends.push_back(*end);
      q = *end;
    }
    std::optional<ByteRange> hit;
    for (auto b = ends.rbegin(); b != ends.rend() && !hit; ++b)
      if (auto t = top_level_end(s, *b)) hit = ByteRange{p, *t};
    if (hit) {
      out.push_back(*hit);
      pos = hit->end;
    } else if (!ends.empty()) {
      pos = ends.back();
    } else {
      // No label here: a short run of letters, digits and hyphens that no dot ends gives no
      // label from any later start either.
      const std::size_t r = run_end;
      const bool dotless = r == s.size() || static_cast<unsigned char>(s[r]) < 0x80;
      pos = dotless && r - p <= 63 && (r == s.size() || s[r] != '.') ? r : p + 1;
    }
  }
  return out;
}

namespace {

// The words that may begin a package identifier, before its first dot. None is a suffix of
// another, so at most one ends before a given dot.
constexpr std::string_view kPackageWords[] = {"com", "cn", "org", "net", "io", "me", "top"};

bool lower(char ch) { return ch >= 'a' && ch <= 'z'; }

// The end of a further label ".[a-z][a-z0-9_]*" at `at`, or `at` when there is none.
std::size_t package_label_end(std::string_view s, std::size_t at) {
  if (at + 1 >= s.size() || s[at] != '.' || !lower(s[at + 1])) return at;
  std::size_t j = at + 2;
  while (j < s.size() && (lower(s[j]) || (s[j] >= '0' && s[j] <= '9') || s[j] == '_')) ++j;
  return j;
}

// The package pattern, "(?:com|cn|org|net|io|me|top)\.[a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)+", is
// matched by hand, label by label: one match of a long identifier must not need a backtracking
// frame per label. Every match has a first dot right after its word, and a later dot gives a
// later start, so the dots are visited in order and the first that fits gives the leftmost match.
}  // namespace

std::vector<ByteRange> package_matches(std::string_view s) {
  std::vector<ByteRange> out;
  std::size_t pos = 0;   // matches start here or later
  std::size_t from = 0;  // the next dot to visit is here or later
  for (;;) {
    from = std::max(from, pos);
    if (from >= s.size()) break;
    const void* hit = std::memchr(s.data() + from, '.', s.size() - from);
    if (hit == nullptr) break;
    const std::size_t d = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    from = d + 1;
    if (d + 1 >= s.size() || !lower(s[d + 1])) continue;
    std::size_t start = std::string_view::npos;
    for (std::string_view w : kPackageWords) {
      if (d >= pos + w.size() && s.substr(d - w.size(), w.size()) == w) {
        start = d - w.size();
        break;
      }
    }
    if (start == std::string_view::npos) continue;
    std::size_t head_end = d + 2;
    while (head_end < s.size() &&
           (lower(s[head_end]) || (s[head_end] >= '0' && s[head_end] <= '9') || s[head_end] == '_'))
      ++head_end;
    std::size_t end = head_end;
    for (std::size_t next = package_label_end(s, end); next != end; next = package_label_end(s, end)) end = next;
    if (end == head_end) {  // no further label: try the next start
      pos = start + 1;
      continue;
    }
    out.push_back({start, end});
    pos = end;
  }
  return out;
}

namespace {

// Anchored at the search offset, as brand_at().
const Regex& media_at() {
  static const Regex re = Regex::builtin(
      R"re(\G[“"「]([^”"」\n]{4,200})[”"」]\s*等\s*(?:\d+\s*[家个]\s*)?(?:网站|媒体|新闻网站|网络媒体|自媒体|平台|报纸|报刊|网络平台))re");
  return re;
}

const Regex& registration_pattern() {
  static const Regex re = Regex::builtin("第\\s*((?:ZL)?\\d{6,14}(?:\\.\\d)?)\\s*号");
  return re;
}

bool is_platform(std::string_view s, bool fold) {
  const auto& p = platform_names();
  return std::any_of(p.begin(), p.end(), [&](std::string_view w) { return fold ? equals_fold_ascii(s, w) : s == w; });
}

// The first character index at or after `from` where a province name starts, or npos. Every
// region match starts with a province name and needs nothing after it, so this is exactly where
// the pattern's next match starts; finding it by hand spares the pattern a try at every
// character. The names are compared over the characters, grouped by their first character.
std::size_t next_province(const Chars& c, std::size_t from) {
  struct Index {
    std::vector<std::u32string> names;
    std::vector<std::vector<const std::u32string*>> groups;
    std::vector<std::uint8_t> group_of = std::vector<std::uint8_t>(1 << 16, 0);  // 1 + group
  };
  static const Index index = [] {
    Index ix;
    for (std::string_view p : lexicon::provinces()) {
      const auto cs = utf8::decode(p);
      ix.names.emplace_back(cs.begin(), cs.end());
    }
    for (const std::u32string& n : ix.names) {
      auto& g = ix.group_of[n.front()];
      if (g == 0) {
        ix.groups.emplace_back();
        g = static_cast<std::uint8_t>(ix.groups.size());
      }
      ix.groups[g - 1].push_back(&n);
    }
    return ix;
  }();
  const char32_t* p = c.data();
  const std::size_t n = c.size();
  for (std::size_t i = from; i < n; ++i) {
    if (p[i] >= 0x10000 || index.group_of[p[i]] == 0) continue;
    const std::u32string_view rest(p + i, n - i);
    for (const std::u32string* name : index.groups[index.group_of[p[i]] - 1])
      if (rest.starts_with(*name)) return i;
  }
  return std::string_view::npos;
}

void regions(const CharText& text, std::vector<Span>& out) {
  static constexpr std::u32string_view kContextStops = U"、，,。；;：:\n（(）)";
  const auto& provinces = lexicon::provinces();
  const Chars& c = text.chars;
  // At most 3 + 5 + 10 + 11 characters of at most 4 bytes each.
  constexpr std::size_t kWindow = 160;
  for (std::size_t pos = 0, i; (i = next_province(c, pos)) != std::string_view::npos;) {
    const auto m = match_at(region_pattern(), text.text, text.byte_of(i), kWindow);
    if (!m) {
      pos = i + 1;
      continue;
    }
    pos = text.char_at(m->end());
    const std::string_view found = m->str(text.text);
    if (std::find(provinces.begin(), provinces.end(), found) != provinces.end()) continue;
    const std::size_t s = text.char_at(m->begin()), e = text.char_at(m->end());
    std::size_t ahead = e, ahead_byte = m->end();
    for (; ahead < c.size() && ahead - e < 16 && !one_of(kContextStops, c[ahead]); ++ahead)
      ahead_byte += utf8::seq_len(static_cast<unsigned char>(text.text[ahead_byte]));
    if (contains_any(text.text.substr(m->end(), ahead_byte - m->end()), address_words())) continue;
    out.push_back({s, e, Kind::Region, Source::Rule});
  }
}

bool refused_brand(std::string_view b) {
  if (utf8::count(b) < 2) return true;
  if (std::all_of(b.begin(), b.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return true;
  if (is_platform(b, true) || is_public_body(b) || contains_any(b, public_words())) return true;
  const auto& endings = institution_endings();
  return std::any_of(endings.begin(), endings.end(), [b](std::string_view w) { return b.ends_with(w); });
}

// Whether the occurrence [s, e) of `word` is glued to Latin letters or digits on a Latin side.
bool touches_latin(const Chars& c, std::size_t s, std::size_t e, std::string_view word) {
  const bool first = utf8::is_ascii_alnum(static_cast<unsigned char>(word.front()));
  const bool last = utf8::is_ascii_alnum(static_cast<unsigned char>(word.back()));
  return (first && s > 0 && utf8::is_ascii_alnum(c[s - 1])) ||
         (last && e < c.size() && utf8::is_ascii_alnum(c[e]));
}

void brands(const CharText& text, const std::vector<std::size_t>& quotes, std::vector<Span>& out) {
  std::vector<std::string> found;
  std::size_t pos = 0;
  for (const std::size_t q : quotes) {
    if (q < pos) continue;
    const auto m = brand_at().find(text.text, q);
    if (!m) continue;
    pos = m->end();
    const std::string_view b = utf8::trim(m->str(text.text, 1));
    if (refused_brand(b)) continue;
    if (std::find(found.begin(), found.end(), b) == found.end()) found.emplace_back(b);
  }
  if (found.empty()) return;
  std::stable_sort(found.begin(), found.end(),
                   [](const std::string& a, const std::string& b) { return utf8::count(a) > utf8::count(b); });

  std::vector<bool> taken(text.size(), false);
  for (const std::string& b : found) {
    for (std::size_t pos = text.text.find(b); pos != std::string_view::npos;
         pos = text.text.find(b, pos + b.size())) {
      const std::size_t s = text.char_at(pos), e = text.char_at(pos + b.size());
      if (touches_latin(text.chars, s, e, b)) continue;
      if (std::any_of(taken.begin() + s, taken.begin() + e, [](bool t) { return t; })) continue;
      std::fill(taken.begin() + s, taken.begin() + e, true);
      out.push_back({s, e, Kind::Brand, Source::Rule});
    }
  }
}

// A domain or identifier must not continue a longer Latin token, a path or a mail address.
bool neighbours_refuse(const Chars& c, std::size_t s, std::size_t e) {
  static constexpr std::u32string_view kBefore = U"@./:-_";
  static constexpr std::u32string_view kAfter = U"@_-";
  if (s > 0 && (utf8::is_ascii_alnum(c[s - 1]) || one_of(kBefore, c[s - 1]))) return true;
  return e < c.size() && (utf8::is_ascii_alnum(c[e]) || one_of(kAfter, c[e]));
}

void domains(const CharText& text, std::vector<Span>& out) {
  for (const ByteRange& m : domain_matches(text.text)) {
    const std::size_t s = text.char_at(m.begin), e = text.char_at(m.end);
    if (neighbours_refuse(text.chars, s, e)) continue;
    const std::string_view d = text.text.substr(m.begin, m.end - m.begin);
    if (d.size() >= 4 && equals_fold_ascii(d.substr(0, 4), "www.")) continue;
    const std::string_view label = d.substr(0, d.find('.'));
    if (std::all_of(label.begin(), label.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    out.push_back({s, e, Kind::Domain, Source::Rule});
  }
  for (const ByteRange& m : package_matches(text.text)) {
    const std::size_t s = text.char_at(m.begin), e = text.char_at(m.end);
    if (!neighbours_refuse(text.chars, s, e)) out.push_back({s, e, Kind::Domain, Source::Rule});
  }
}

void media_lists(const CharText& text, const std::vector<std::size_t>& quotes, std::vector<Span>& out) {
  static constexpr std::string_view kComma = "、";
  std::size_t pos = 0;
  for (const std::size_t q : quotes) {
    if (q < pos) continue;
    const auto m = media_at().find(text.text, q);
    if (!m) continue;
    pos = m->end();
    const ByteRange g = *m->group(1);
    const std::string_view list = m->str(text.text, 1);
    if (list.find(kComma) == std::string_view::npos) continue;
    std::size_t from = 0;
    while (from <= list.size()) {
      const std::size_t cut = std::min(list.find(kComma, from), list.size());
      const std::string_view raw = list.substr(from, cut - from);
      const std::string_view piece = utf8::trim(raw);
      const std::size_t n = utf8::count(piece);
      if (n >= 2 && n <= 15 && !is_platform(piece, false)) {
        const std::size_t b = g.begin + from + static_cast<std::size_t>(piece.data() - raw.data());
        out.push_back({text.char_at(b), text.char_at(b + piece.size()), Kind::Org, Source::Rule});
      }
      from = cut + kComma.size();
    }
  }
}

void registration_numbers(const CharText& text, std::vector<Span>& out) {
  static const std::vector<std::string_view> kWords{"商标", "专利", "注册证", "著作权", "软著", "登记"};
  for (auto sc = registration_pattern().scan(text.text); auto m = sc.next();) {
    const std::size_t s = text.char_at(m->begin()), e = text.char_at(m->end());
    const std::string before = text.slice(s >= 8 ? s - 8 : 0, s);
    const std::string after = text.slice(e, std::min(text.size(), e + 16));
    if (!contains_any(before, kWords) && !contains_any(after, kWords)) continue;
    const ByteRange g = *m->group(1);
    out.push_back({text.char_at(g.begin), text.char_at(g.end), Kind::OtherId, Source::Rule});
  }
}

}  // namespace

const std::vector<std::string_view>& platform_names() {
  static const auto v = lexicon::split_bar(kPlatformNames);
  return v;
}

void detect(const CharText& text, std::vector<Span>& spans) {
  regions(text, spans);
  const std::vector<std::size_t> quotes = quote_starts(text.text);
  brands(text, quotes, spans);
  domains(text, spans);
  media_lists(text, quotes, spans);
  registration_numbers(text, spans);
}

}  // namespace varlo::names
