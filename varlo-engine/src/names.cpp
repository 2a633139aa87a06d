// Regions, brands, domains, package identifiers, media lists and registration numbers.
#include "names.h"

#include <algorithm>
#include <string>

#include "public_bodies.h"
#include "regex.h"
#include "rules.h"
#include "utf8.h"

namespace varlo::names {
namespace {

#include "names_words.inc"

using Chars = std::vector<char32_t>;

bool has(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// Matches on bytes, which cannot hit the middle of a UTF-8 character as long as the words are
// whole characters. An empty word would be found in any text, so the lists passed here must not
// hold one.
bool contains_any(std::string_view s, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(),
                     [s](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

// Folds A to Z only and compares other bytes exactly, so Chinese text passes through untouched.
// The size test has to come first, because std::equal with three iterators reads as many bytes
// from `b` as `a` has.
bool equals_fold_ascii(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Split on the first call and kept, so later calls answer the same vector. The two lists below
// work the same way.
const std::vector<std::string_view>& public_words() {
  static const auto v = rules::split_bar(kPublicWords);
  return v;
}
const std::vector<std::string_view>& institution_endings() {
  static const auto v = rules::split_bar(kInstitutionEndings);
  return v;
}
const std::vector<std::string_view>& address_words() {
  static const auto v = rules::split_bar(kAddressWords);
  return v;
}

// Province, then an optional suffix, city and county. The lazy counts stop at the first suffix
// that fits: with 广东 among the provinces, 广东省深圳市南山区 splits into 广东, 省, 深圳市 and 南山区. Since the
// later parts are optional, a bare province matches too, and `regions` drops it afterwards.
const Regex& region_pattern() {
  static const Regex re = [] {
    std::string provinces;
    // Names go into the alternation unescaped, so an entry must not contain regex metacharacters.
    for (std::string_view p : rules::provinces()) {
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

// Group 1 is the quoted name, which counts as a brand only when a product word such as 软件 or 平台
// follows. The opening and closing quotes need not be of the same style.
const Regex& brand_pattern() {
  static const Regex re = Regex::builtin(
      R"re([“"「『]([^”"」』\n、，,]{2,16})[”"」』]\s*(?:APP|App|app|软件|应用|平台|小程序|品牌|商标|系统|网站|公众号|客户端|产品|插件))re");
  return re;
}

// Labels have 1 to 63 characters and neither start nor end with a hyphen. The pattern sets no
// boundary after the ending, so foo.company matches as foo.com; `neighbours_refuse` then rejects
// it because a letter follows.
const Regex& domain_pattern() {
  static const Regex re = Regex::builtin(
      "(?i)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+(?:com\\.cn|net\\.cn|org\\.cn|gov\\.cn|edu\\.cn|"
      "com|cn|net|org|io|top|xyz|info|vip|cc|tv|ai|app|tech|site|online|ltd|shop|club|wang|link)");
  return re;
}

// Needs at least three segments, as in com.foo.bar, and lower-case letters throughout.
const Regex& package_pattern() {
  static const Regex re =
      Regex::builtin("(?:com|cn|org|net|io|me|top)\\.[a-z][a-z0-9_]*(?:\\.[a-z][a-z0-9_]*)+");
  return re;
}

// Group 1 is the whole quoted list, as in “甲报、乙网”等3家媒体; `media_lists` cuts it into names.
const Regex& media_pattern() {
  static const Regex re = Regex::builtin(
      R"re([“"「]([^”"」\n]{4,200})[”"」]\s*等\s*(?:\d+\s*[家个]\s*)?(?:网站|媒体|新闻网站|网络媒体|自媒体|平台|报纸|报刊|网络平台))re");
  return re;
}

// Group 1 is the number without 第 and 号, and that is the part reported.
const Regex& registration_pattern() {
  static const Regex re = Regex::builtin("第\\s*((?:ZL)?\\d{6,14}(?:\\.\\d)?)\\s*号");
  return re;
}

bool is_platform(std::string_view s, bool fold) {
  const auto& p = platform_names();
  return std::any_of(p.begin(), p.end(), [&](std::string_view w) { return fold ? equals_fold_ascii(s, w) : s == w; });
}

void regions(const CharText& text, std::vector<Span>& out) {
  static constexpr std::u32string_view kContextStops = U"、，,。；;：:\n（(）)";
  const auto& provinces = rules::provinces();
  const Chars& c = text.chars;
  for (auto sc = region_pattern().scan(text.text); auto m = sc.next();) {
    const std::string_view found = m->str(text.text);
    // A match that equals a list entry is a bare province name and is not reported.
    if (std::find(provinces.begin(), provinces.end(), found) != provinces.end()) continue;
    // Regex matches give byte offsets, while spans and `chars` count characters, hence `char_at`
    // on both ends.
    const std::size_t s = text.char_at(m->begin()), e = text.char_at(m->end());
    std::size_t ahead = e;
    while (ahead < c.size() && ahead - e < 16 && !has(kContextStops, c[ahead])) ++ahead;
    // Looks at up to 16 characters after the region, stopping at punctuation, a bracket or a line
    // break. An address word there means the region leads into an address, so it is not reported
    // as a region.
    if (contains_any(text.slice(e, ahead), address_words())) continue;
    out.push_back({s, e, Kind::Region, Source::Rule});
  }
}

bool refused_brand(std::string_view b) {
  // The pattern counts its two characters before trimming, so a quoted letter with a space beside
  // it gets this far and is refused here.
  if (utf8::count(b) < 2) return true;
  if (std::all_of(b.begin(), b.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return true;
  if (is_platform(b, true) || is_public_body(b) || contains_any(b, public_words())) return true;
  const auto& endings = institution_endings();
  return std::any_of(endings.begin(), endings.end(), [b](std::string_view w) { return b.ends_with(w); });
}

// Whether the occurrence [s, e) of `word` is glued to Latin letters or digits on a Latin side.
bool touches_latin(const Chars& c, std::size_t s, std::size_t e, std::string_view word) {
  // Only a side on which the word itself has a Latin letter or digit is checked. For 小明App a
  // preceding x does no harm, but a following s refuses the occurrence. `word` must not be empty;
  // `refused_brand` ensures that.
  const bool first = utf8::is_ascii_alnum(static_cast<unsigned char>(word.front()));
  const bool last = utf8::is_ascii_alnum(static_cast<unsigned char>(word.back()));
  return (first && s > 0 && utf8::is_ascii_alnum(c[s - 1])) ||
         (last && e < c.size() && utf8::is_ascii_alnum(c[e]));
}

// Works in two passes: the first collects names that appear in quotes beside a product word, the
// second marks their occurrences throughout the text, quoted or not.
void brands(const CharText& text, std::vector<Span>& out) {
  std::vector<std::string> found;
  for (auto sc = brand_pattern().scan(text.text); auto m = sc.next();) {
    const std::string_view b = utf8::trim(m->str(text.text, 1));
    if (refused_brand(b)) continue;
    if (std::find(found.begin(), found.end(), b) == found.end()) found.emplace_back(b);
  }
  if (found.empty()) return;
  // Longer names claim their characters first. With 云图 and 云图地图 both found, the text 云图地图 becomes
  // one span, and the shorter name is skipped there because its characters are taken.
  std::stable_sort(found.begin(), found.end(),
                   [](const std::string& a, const std::string& b) { return utf8::count(a) > utf8::count(b); });

  // One flag per character, not per byte, to match the offsets from `char_at`.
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
  // The two sets differ on purpose of position: foo.com/bar and foo.com:80 still give foo.com,
  // whereas the same name after @, / or a dot is refused.
  static constexpr std::u32string_view kBefore = U"@./:-_";
  static constexpr std::u32string_view kAfter = U"@_-";
  if (s > 0 && (utf8::is_ascii_alnum(c[s - 1]) || has(kBefore, c[s - 1]))) return true;
  return e < c.size() && (utf8::is_ascii_alnum(c[e]) || has(kAfter, c[e]));
}

void domains(const CharText& text, std::vector<Span>& out) {
  for (auto sc = domain_pattern().scan(text.text); auto m = sc.next();) {
    const std::size_t s = text.char_at(m->begin()), e = text.char_at(m->end());
    if (neighbours_refuse(text.chars, s, e)) continue;
    const std::string_view d = m->str(text.text);
    if (d.size() >= 4 && equals_fold_ascii(d.substr(0, 4), "www.")) continue;
    // The pattern guarantees a dot, so `find` succeeds. A first label of digits alone, as in
    // 12.cn, is not taken as a domain.
    const std::string_view label = d.substr(0, d.find('.'));
    if (std::all_of(label.begin(), label.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    out.push_back({s, e, Kind::Domain, Source::Rule});
  }
  // Runs independently of the first loop, so com.foo.app is appended by both, as the same span.
  for (auto sc = package_pattern().scan(text.text); auto m = sc.next();) {
    const std::size_t s = text.char_at(m->begin()), e = text.char_at(m->end());
    if (!neighbours_refuse(text.chars, s, e)) out.push_back({s, e, Kind::Domain, Source::Rule});
  }
}

void media_lists(const CharText& text, std::vector<Span>& out) {
  static constexpr std::string_view kComma = "、";
  for (auto sc = media_pattern().scan(text.text); auto m = sc.next();) {
    // Group 1 is not optional in the pattern, so a match always has it.
    const ByteRange g = *m->group(1);
    const std::string_view list = m->str(text.text, 1);
    // A quotation without 、 is a single title rather than a list.
    if (list.find(kComma) == std::string_view::npos) continue;
    std::size_t from = 0;
    while (from <= list.size()) {
      // When no further 、 follows, `cut` becomes the list's end and the step below moves `from`
      // past it, which ends the loop. A trailing 、 leaves one empty piece, which the length test
      // drops.
      const std::size_t cut = std::min(list.find(kComma, from), list.size());
      const std::string_view raw = list.substr(from, cut - from);
      const std::string_view piece = utf8::trim(raw);
      const std::size_t n = utf8::count(piece);
      if (n >= 2 && n <= 15 && !is_platform(piece, false)) {
        // Adds the blanks trimmed from the front back to the byte offset. In 甲报、乙网 the second
        // piece starts at byte 9 of the list: six for 甲报 and three for 、.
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
    // The test keeps the unsigned subtraction from wrapping near the start of the text.
    const std::string before = text.slice(s >= 8 ? s - 8 : 0, s);
    const std::string after = text.slice(e, std::min(text.size(), e + 16));
    // A number between 第 and 号 may be anything, so one of the words must stand within 8 characters
    // before or 16 after.
    if (!contains_any(before, kWords) && !contains_any(after, kWords)) continue;
    const ByteRange g = *m->group(1);
    out.push_back({text.char_at(g.begin), text.char_at(g.end), Kind::OtherId, Source::Rule});
  }
}

}  // namespace

const std::vector<std::string_view>& platform_names() {
  static const auto v = rules::split_bar(kPlatformNames);
  return v;
}

// Appends to `spans` without clearing it. No detector reads what another found, so spans of
// different kinds may overlap and the order here only decides their order in the list.
void detect(const CharText& text, std::vector<Span>& spans) {
  regions(text, spans);
  brands(text, spans);
  domains(text, spans);
  media_lists(text, spans);
  registration_numbers(text, spans);
}

}  // namespace varlo::names
