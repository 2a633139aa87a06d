// Money, dates, numeric quantities and the money columns of tab-separated tables.
//
// Most scans share one boundary rule: a figure glued to Latin text, to a decimal point, to
// 第 ("the third …") or to the colon of a time is part of something else, and so is one that a
// digit continues.
#include "recognisers/quantities.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <string>

#include "recognisers/lexicon.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::quantities {
namespace {

#include "recognisers/quantities_words.inc"

constexpr std::string_view kNum = R"re(\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)re";
constexpr std::string_view kCnNum = R"re([零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]+)re";
constexpr std::string_view kMult = R"re((?:十万|百万|千万|万亿|十|百|千|万|亿)?)re";
constexpr std::string_view kUnit = R"re(元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布)re";
constexpr std::string_view kSub = R"re((?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?)re";
constexpr std::string_view kTime = R"re((?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)re";
constexpr std::string_view kMonth = R"re((?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.?)re";

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

struct Patterns {
  Regex money_sign = Regex::builtin(cat({R"re((?:人民币|RMB|CNY|USD|US\$|HK\$|￥|¥|\$|€|£)\s*(?:)re", kNum, R"re(|)re", kCnNum, R"re()\s*)re",
                                         kMult, R"re(\s*(?:)re", kUnit, R"re()?)re", kSub}));
  Regex money_unit = Regex::builtin(cat({R"re((?:)re", kNum, R"re()(?:\s*[-~～—至到]\s*(?:)re", kNum, R"re())?\s*)re",
                                         kMult, R"re(\s*(?:)re", kUnit, R"re())re", kSub}));
  Regex money_chinese = Regex::builtin(cat({kCnNum, "(?:", kUnit, ")", kSub}));
  Regex year_month_dot = Regex::builtin(R"re((?:19|20)\d{2}\.(?:0[1-9]|1[0-2]))re");
  Regex english_date =
      Regex::builtin(cat({R"re(\b(?:\d{1,2}(?:st|nd|rd|th)? )re", kMonth, R"re(,? (?:19|20)\d{2}|)re", kMonth, R"re( \d{1,2}(?:st|nd|rd|th)?,? (?:19|20)\d{2})\b)re"}),
                     // The year's space follows at most a day, suffix, space, "September.,".
                     {{" 19", " 20"}, 16});
  Regex dates[4] = {
      Regex::builtin(cat({R"re((?:19|20)\d{2}\s*年\s*\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?)re", kTime})),
      Regex::builtin(cat({R"re((?:19|20)\d{2}[-/.]\d{1,2}[-/.]\d{1,2})re", kTime})),
      Regex::builtin(R"re([〇零一二三四五六七八九]{4}年[一二三四五六七八九十]{1,2}月(?:[一二三四五六七八九十]{1,3}[日号])?)re"),
      Regex::builtin(cat({R"re(\d{1,2}\s*月\s*\d{1,2}\s*[日号])re", kTime})),
  };
  Regex numbers[7] = {
      Regex::builtin(cat({R"re([-+]?(?:)re", kNum, R"re()\s*(?:[%％‰]|个百分点|个基点|基点|BP|bp))re"})),
      Regex::builtin(R"re((?:百分之|千分之|万分之)[零〇一二两三四五六七八九十百点]+)re"),
      Regex::builtin(cat({R"re((?:)re", kNum, R"re()(?:多|余)?\s*(?:十万|百万|千万|万亿|万|亿)(?:[\p{Han}]{0,4}?(?:吨|千克|公斤|平方公里|平方米|立方米|千瓦时|千瓦|公里|人次|户|人|个|台|辆|件|套|元))?(?:/[日天月年])?)re"})),
      Regex::builtin(cat({R"re((?:)re", kNum, R"re()(?:多|余)?\s*(?:平方公里|平方千米|平方米|平米|㎡|立方米|公顷|千瓦时|千瓦|兆瓦|吨|千克|公斤|公里|千米|亩|毫米|厘米|米|斤))re"})),
      Regex::builtin(R"re(\d{2,}(?:\.\d+)?(?:多|余)?\s*(?:个社区|个村|个小区|个乡镇|座|个|项|家|户|台|套|件|辆|名|人|次|场|轮|批|笔|份|株|所|条|篇|节|款|间|张|册|吨|处|口|头|床|路|栋|只|棵|匹))re"),
      Regex::builtin(R"re(\d{1,3}(?:,\d{3})+(?:\.\d+)?)re", {{","}, 3}),
      Regex::builtin(R"re(\b\d+ (?:calendar |working |business )?(?:days|months|years|weeks)\b)re"),
  };
  Regex duration = Regex::builtin(cat({R"re((?:\d+(?:\.\d+)?|)re", kCnNum, R"re()\s*(?:个)?\s*(?:(?:工作日|自然日|日历天|日|天|个月|年|小时)(?:内|以内|之内)?|(?:周|星期)(?:内|以内|之内)))re"}));
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// --- searching back from unit words -----------------------------------------------------------
//
// Most quantity patterns are a figure followed by a unit: every match is a run of lead
// characters (digits, separators, spaces, numerals), then a unit word that begins with a
// character no lead may be, then a bounded tail, and the pattern looks at nothing outside the
// match. So no match starts between a position and the first unit character u after it unless
// its unit begins at u, and it starts inside the run of lead characters right before u. The
// search walks back from each unit character over lead characters and runs the pattern only
// there, on the text cut just past the longest tail; a unit without a figure before it (most 年,
// 日 and 元 in prose) costs no pattern run at all. The matches are those of a plain scan.

// A set of characters. Outside the basic plane every character is a member: the sets stand for
// supersets of what a pattern may take, and a larger set only costs time.
class CharSet {
 public:
  CharSet& add(std::u32string_view cs) {
    for (char32_t c : cs) bits_.set(c);
    return *this;
  }
  CharSet& add(std::string_view ascii) {
    for (char c : ascii) bits_.set(static_cast<unsigned char>(c));
    return *this;
  }
  CharSet& add(const CharSet& other) {
    bits_ |= other.bits_;
    return *this;
  }
  CharSet& remove(std::u32string_view cs) {
    for (char32_t c : cs) bits_.reset(c);
    return *this;
  }
  // Every non-ASCII character that can be a Unicode digit or space: all but the Han blocks and
  // the CJK punctuation (U+3000 itself is a space and stays).
  CharSet& add_unicode_digits_and_spaces() {
    static const std::bitset<0x10000> kSuperset = [] {
      std::bitset<0x10000> b;
      for (char32_t c = 0x80; c < 0x10000; ++c) {
        const bool excluded = (c >= 0x3001 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
                              (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
        if (!excluded) b.set(c);
      }
      return b;
    }();
    bits_ |= kSuperset;
    return *this;
  }
  bool has(char32_t c) const { return c > 0xFFFF || bits_[c]; }
  bool meets(const CharSet& other) const { return (bits_ & other.bits_).any(); }

 private:
  std::bitset<0x10000> bits_;
};

constexpr std::string_view kAsciiSpaces = "\t\n\v\f\r\x1c\x1d\x1e\x1f ";
constexpr std::string_view kAsciiDigits = "0123456789";

// What may stand before the unit in a figure: \d, \s and the separators of kNum.
CharSet figure_lead() {
  CharSet s;
  s.add_unicode_digits_and_spaces().add(kAsciiDigits).add(kAsciiSpaces).add(",.").add(U"，");
  return s;
}
CharSet digit_start() {
  CharSet s;
  s.add_unicode_digits_and_spaces().add(kAsciiDigits);
  return s;
}

struct UnitLed {
  const Regex* re;
  CharSet lead;     // everything a match may hold before its unit
  CharSet start;    // everything a match may begin with
  CharSet unit;     // first characters of the units; never lead
  std::vector<std::string> unit_words;  // when set, a unit character only counts as one of these
  std::size_t tail = 0;  // bytes from a unit's start that hold the rest of any match (0: `rest`)
  CharSet rest;          // with tail 0: what a match may hold after its unit character
  std::size_t index = 0;  // among the patterns of UnitLedPatterns
};
constexpr std::size_t kUnitLedCount = 11;

std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// A unit character right after a character that may lead a figure (character index and byte
// offset): the only places where a scan below can find anything.
struct Candidate {
  std::size_t i, b;
};
// What one pass over the characters finds for the scans below.
struct Candidates {
  std::array<std::vector<Candidate>, kUnitLedCount> units;  // by the index of the pattern
  // Stretches of text without Han characters or CJK punctuation (byte ranges, near ones joined)
  // that may hold an English date, and those that may hold a year and month with a full stop.
  std::vector<ByteRange> latin;
  std::vector<ByteRange> dotted;
  std::vector<std::size_t> signs;  // bytes where a character that begins a currency sign stands
};

// Adds [begin, end) to `ranges`, joined to the last one when the gap is short: one search over a
// short gap costs less than a second search.
void add_range(std::vector<ByteRange>& ranges, std::size_t begin, std::size_t end) {
  if (!ranges.empty() && begin - ranges.back().end <= 256)
    ranges.back().end = end;
  else
    ranges.push_back({begin, end});
}

// The successive non-overlapping matches of `p.re` (as its Scanner finds them), to `on_match`.
// `cands` holds every unit character of `p` that follows a lead character of `p`.
template <class F>
void scan_unit_led(const CharText& text, const Candidates& cands, const UnitLed& p, F on_match) {
  const auto& c = text.chars;
  const std::string_view t = text.text;
  std::size_t from = 0;  // character where the next match may start
  for (const auto [i, b] : cands.units[p.index]) {
    if (i < from) continue;
    if (!p.unit_words.empty() &&
        std::none_of(p.unit_words.begin(), p.unit_words.end(),
                     [&](const std::string& w) { return t.substr(b).starts_with(w); }))
      continue;
    const std::size_t len = utf8_len(c[i]);
    std::size_t j = i, bj = b;
    bool startable = false;
    while (j > from && p.lead.has(c[j - 1])) {
      --j;
      bj -= utf8_len(c[j]);
      startable = startable || p.start.has(c[j]);
    }
    if (startable) {
      std::size_t cut = b;
      if (p.tail > 0) {
        cut = std::min(t.size(), b + p.tail);
        while (cut < t.size() && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) ++cut;
      } else {
        // The unit character itself is never in `rest`, so the walks of successive units do
        // not overlap.
        cut += len;
        for (std::size_t k = i + 1; k < c.size() && p.rest.has(c[k]); ++k) cut += utf8_len(c[k]);
      }
      if (cut < t.size()) cut += utf8::seq_len(static_cast<unsigned char>(t[cut]));  // one look past
      cut = std::min(cut, t.size());
      if (auto m = p.re->find(t.substr(0, cut), bj); m && m->begin() <= b) {
        from = text.char_at(m->end());
        on_match(*m);
      }
    }
  }
}

struct UnitLedPatterns {
  const Patterns& re = patterns();
  static CharSet set(std::u32string_view cs) { return CharSet().add(cs); }

  UnitLed money_unit{&re.money_unit, figure_lead().add(U"-~～—至到十百千万亿"), digit_start(),
                     set(U"元圆块美港欧日英韩澳加新卢"), {}, 32, {}};
  // ％, ‰ and ㎡ are symbols, not digits or spaces: out of the lead sets of their patterns.
  UnitLed percentage{&re.numbers[0], figure_lead().add("-+").remove(U"％‰"), digit_start().add("-+"),
                     set(U"%％‰个基Bb"), {}, 16, {}};
  UnitLed ten_thousands{&re.numbers[2], figure_lead().add(U"多余十百千"), digit_start(),
                        set(U"万亿"), {}, 64, {}};
  UnitLed areas{&re.numbers[3], figure_lead().add(U"多余").remove(U"㎡"), digit_start(),
                set(U"平㎡立公千兆吨亩毫厘米斤"), {}, 16, {}};
  UnitLed counts{&re.numbers[4], figure_lead().add(U"多余"), digit_start(),
                 set(U"个座项家户台套件辆名人次场轮批笔份株所条篇节款间张册吨处口头床路栋只棵匹"), {}, 16, {}};
  UnitLed english_periods{&re.numbers[6], digit_start(), digit_start(), set(U" "),
                          {" calendar ", " working ", " business ", " days", " months", " years", " weeks"},
                          20, {}};
  UnitLed durations{&re.duration, figure_lead().add(U"个零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬"),
                    digit_start().add(U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬"),
                    set(U"工自日天月年小周星"), {}, 24, {}};
  UnitLed chinese_money{&re.money_chinese, set(U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬"),
                        set(U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬"),
                        set(U"元圆块美港欧日英韩澳加新卢"), {}, 32, {}};
  UnitLed chinese_dates{&re.dates[2], set(U"〇零一二三四五六七八九"), set(U"〇零一二三四五六七八九"),
                        set(U"年"), {}, 32, {}};
  UnitLed year_dates{&re.dates[0], figure_lead(), digit_start(), set(U"年"), {}, 0,
                     digit_start().add(kAsciiSpaces).add(":").add(U"月日号时点分秒")};
  UnitLed month_dates{&re.dates[3], figure_lead(), digit_start(), set(U"月"), {}, 0,
                      digit_start().add(kAsciiSpaces).add(":").add(U"日号时点分秒")};

  CharSet units, leads;  // of all the patterns above
  // Per character of the basic plane: bit k set when it begins a unit of the pattern of index k.
  std::vector<std::uint16_t> unit_of = std::vector<std::uint16_t>(0x10000);

  UnitLedPatterns() {
    std::size_t index = 0;
    const auto all = {&money_unit, &percentage, &ten_thousands, &areas, &counts,
                      &english_periods, &durations, &chinese_money, &chinese_dates,
                      &year_dates, &month_dates};
    static_assert(kUnitLedCount == 11);
    for (UnitLed* p : all) {
      if (p->unit.meets(p->lead)) std::abort();  // the search would miss matches
      units.add(p->unit);
      leads.add(p->lead);
      p->index = index++;
    }
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (!units.has(c)) continue;
      for (const UnitLed* p : all)
        if (p->unit.has(c)) unit_of[c] |= static_cast<std::uint16_t>(1u << p->index);
    }
  }
};

const UnitLedPatterns& unit_led() {
  static const UnitLedPatterns p;
  return p;
}

// Money after a currency sign: every match begins with a sign, and what follows the sign is all
// in `after` (nothing of a sign itself). The pattern runs only at signs, on the text cut one
// character past the run of `after` characters behind the sign.
constexpr std::string_view kSigns[] = {"人民币", "RMB", "CNY", "USD", "US$", "HK$", "￥", "¥", "$", "€", "£"};

template <class F>
void scan_signs(const CharText& text, const Candidates& cands, F on_match) {
  static const CharSet after = [] {
    CharSet s = figure_lead();
    s.add(U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬"
          U"元圆块钱美金港币欧日英镑韩澳加新台卢布角分整正");
    s.remove(U"￥¥€£");
    return s;
  }();
  const Regex& re = patterns().money_sign;
  const auto& c = text.chars;
  const std::string_view t = text.text;
  std::size_t next = 0;  // where the next match may start
  for (const std::size_t b : cands.signs) {
    if (b < next) continue;
    const std::string_view rest = t.substr(b);
    std::size_t sign = 0;
    for (std::string_view s : kSigns)
      if (s[0] == rest[0] && rest.starts_with(s)) sign = std::max(sign, s.size());
    if (sign == 0) continue;
    std::size_t cut = b + sign;
    for (std::size_t k = text.char_at(cut); k < c.size() && after.has(c[k]); ++k) cut += utf8_len(c[k]);
    if (cut < t.size()) cut = std::min(t.size(), cut + utf8::seq_len(static_cast<unsigned char>(t[cut])));
    if (auto m = re.find(t.substr(0, cut), b); m && m->begin() == b) {
      next = m->end();
      on_match(*m);
    }
  }
}

// Han characters and CJK punctuation: no English date holds one.
bool outside_latin(char32_t c) {
  return (c >= 0x3001 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

Candidates candidates(const CharText& text) {
  constexpr std::uint8_t kUnit = 1, kLead = 2, kOutside = 4, kMonthInitial = 8, kSign = 16,
                         kDot = 32;
  // The top two bits hold the character's UTF-8 length less one, so that the loop below keeps
  // the byte offset without comparisons.
  constexpr int kLengthShift = 6;
  constexpr std::uint8_t kAstral = kLead | (3 << kLengthShift);
  static const std::vector<std::uint8_t> kFlags = [] {
    const UnitLedPatterns& u = unit_led();
    std::vector<std::uint8_t> f(0x10000);
    for (char32_t c = 0; c < 0x10000; ++c)
      f[c] = (u.units.has(c) ? kUnit : 0) | (u.leads.has(c) ? kLead : 0) |
             (outside_latin(c) ? kOutside : 0) |
             static_cast<std::uint8_t>((utf8_len(c) - 1) << kLengthShift);
    for (char c : std::string_view("JFMASOND")) f[static_cast<unsigned char>(c)] |= kMonthInitial;
    f['.'] |= kDot;
    for (std::string_view sign : kSigns) f[utf8::decode(sign)[0]] |= kSign;
    return f;
  }();
  const auto flag = [](char32_t ch) { return ch <= 0xFFFF ? kFlags[ch] : kAstral; };
  const std::vector<std::uint16_t>& unit_of = unit_led().unit_of;
  const auto& c = text.chars;
  const std::string_view t = text.text;
  const std::size_t n = c.size();
  Candidates out;
  // The stretch of Latin text around a capital or a full stop at character i (byte b), found
  // when the main loop meets the first of them in it: the loop itself then never has to follow
  // the changes between Latin and Han text.
  std::size_t stretch_end = 0;  // character where the last stretch looked at ended
  const auto stretch_at = [&](std::size_t i, std::size_t b) {
    std::size_t begin = i, run = b;
    while (begin > 0 && !(flag(c[begin - 1]) & kOutside)) run -= utf8_len(c[--begin]);
    std::size_t end = i, end_byte = b;
    bool month = false, dot = false;
    for (; end < n; ++end) {
      const std::uint8_t f = flag(c[end]);
      if (f & kOutside) break;
      month = month || (f & kMonthInitial);
      dot = dot || (f & kDot);
      end_byte += 1u + (f >> kLengthShift);
    }
    stretch_end = end;
    const std::string_view s = t.substr(run, end_byte - run);
    const bool century = s.find("19") != s.npos || s.find("20") != s.npos;
    if (century && dot) add_range(out.dotted, run, end_byte);
    if (month && (s.find(" 19") != s.npos || s.find(" 20") != s.npos)) add_range(out.latin, run, end_byte);
  };
  // Most characters are none of the kinds below: they cost a table look-up and one test.
  constexpr std::uint8_t kNoted = kUnit | kSign | kMonthInitial | kDot;
  std::size_t b = 0;
  std::uint8_t prev = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t f = flag(c[i]);
    if (f & kNoted) {
      if ((f & kUnit) && (prev & kLead)) {
        // Units are never beyond the basic plane, where kAstral has no kUnit.
        for (std::uint16_t of = unit_of[c[i]]; of != 0; of &= static_cast<std::uint16_t>(of - 1))
          out.units[static_cast<std::size_t>(std::countr_zero(of))].push_back({i, b});
      }
      if (f & kSign) out.signs.push_back(b);
      if ((f & (kMonthInitial | kDot)) && i >= stretch_end) stretch_at(i, b);
    }
    prev = f;
    b += 1u + (f >> kLengthShift);
  }
  return out;
}


const std::vector<std::string_view>& money_header_words() {
  static const auto v = lexicon::split_bar(kMoneyHeaderWords);
  return v;
}
const std::vector<std::string_view>& duration_context() {
  static const auto v = lexicon::split_bar(kDurationContext);
  return v;
}

using utf8::one_of;

// A match in characters [s, e) of the text.
struct Range {
  std::size_t s, e;
};

Range chars_of(const CharText& text, const RegexMatch& m) {
  return {text.char_at(m.begin()), text.char_at(m.end())};
}

void add(std::vector<Span>& spans, Range r, Kind kind) {
  if (r.s < r.e) spans.push_back(Span{r.s, r.e, kind, Source::Rule});
}

bool boundary_ok(const CharText& text, Range r) {
  const auto& c = text.chars;
  if (r.s > 0) {
    const char32_t p = c[r.s - 1];
    if (utf8::is_ascii_alnum(p) || p == '.' || p == '_' || p == U'第') return false;
    // The seconds of 14:22:10 or the second figure of a 3:2 score: what follows them (次仁央宗)
    // is no unit of theirs.
    if ((p == ':' || p == U'：') && r.s > 1 && utf8::is_ascii_digit(c[r.s - 2])) return false;
  }
  return r.e >= c.size() || !utf8::is_ascii_digit(c[r.e]);
}

// Every match of `re` that passes the boundary rule becomes a span of `kind`.
void bounded(const CharText& text, std::vector<Span>& spans, const Regex& re, Kind kind) {
  for (auto s = re.scan(text.text); auto m = s.next();) {
    const Range r = chars_of(text, *m);
    if (boundary_ok(text, r)) add(spans, r, kind);
  }
}

void bounded(const CharText& text, std::vector<Span>& spans, const Candidates& cands,
             const UnitLed& p, Kind kind) {
  scan_unit_led(text, cands, p, [&](const RegexMatch& m) {
    const Range r = chars_of(text, m);
    if (boundary_ok(text, r)) add(spans, r, kind);
  });
}

// Chinese-numeral money needs a real figure: a digit numeral, and no bare single numeral
// other than ten (三元 is too often not an amount).
void chinese_money(const CharText& text, const Candidates& cands, std::vector<Span>& spans) {
  const auto& c = text.chars;
  scan_unit_led(text, cands, unit_led().chinese_money, [&](const RegexMatch& m) {
    const Range r = chars_of(text, m);
    std::size_t n = r.s;
    while (n < r.e && one_of(kNumerals, c[n])) ++n;
    const bool has_digit = std::any_of(c.begin() + r.s, c.begin() + n,
                                       [](char32_t ch) { return one_of(kDigitNumerals, ch); });
    if (!has_digit) return;
    if (n - r.s == 1 && !one_of(kMultipliers, c[r.s])) return;
    if (r.s > 0 && c[r.s - 1] == U'第') return;
    add(spans, r, Kind::Money);
  });
}

// The matches of `re` (as its Scanner finds them) for a pattern whose every match lies in one
// stretch of Latin text and looks at most one character past it, given the stretches that may
// hold one.
template <class F>
void scan_latin(const CharText& text, const std::vector<ByteRange>& ranges, const Regex& re,
                F on_match) {
  const std::string_view t = text.text;
  for (const ByteRange& r : ranges) {
    std::size_t cut = r.end;
    if (cut < t.size()) cut = std::min(t.size(), cut + utf8::seq_len(static_cast<unsigned char>(t[cut])));
    const std::string_view subject = t.substr(0, cut);
    for (std::size_t pos = r.begin; pos < r.end;) {
      auto m = re.find(subject, pos);
      if (!m || m->begin() >= r.end || m->empty()) break;
      pos = m->end();
      on_match(*m);
    }
  }
}

// Year and month with a full stop (2023.06): not when it is really an amount or a decimal.
// The pattern holds digits and a full stop only: it searches the Latin stretches with a century
// and a full stop.
void year_month(const CharText& text, const Candidates& cands, std::vector<Span>& spans) {
  const auto& c = text.chars;
  scan_latin(text, cands.dotted, patterns().year_month_dot, [&](const RegexMatch& m) {
    const Range r = chars_of(text, m);
    if (r.e < c.size()) {
      const char32_t a = c[r.e];
      if (utf8::is_ascii_alnum(a) || one_of(U"元万%％.", a)) return;
    }
    if (r.s > 0) {
      const char32_t b = c[r.s - 1];
      if (utf8::is_ascii_alnum(b) || one_of(U"¥￥$.", b)) return;
    }
    add(spans, r, Kind::Date);
  });
}


void english_dates(const CharText& text, const Candidates& cands, std::vector<Span>& spans) {
  scan_latin(text, cands.latin, patterns().english_date,
             [&](const RegexMatch& m) { add(spans, chars_of(text, m), Kind::Date); });
}


// Whether the unit that ends a duration, with the character after it, is an ordinary word:
// 3年级, 80年代, 一个日期, 两天气温, 三小时候 count no period.
bool unit_starts_word(char32_t unit, char32_t next) {
  switch (unit) {
    case U'年': return one_of(U"级代龄度会终底初份薪假货费鉴报轻", next);
    case U'日': return one_of(U"期志记常历程报用子", next);
    case U'天': return one_of(U"气然空津使堂真文地下", next);
    case U'时': return next == U'候';
    default: return false;
  }
}

// Durations (30天, 15个工作日内). A year (2023年) or the day of a date (5月30日) is not one, and a
// short Chinese-numeral duration (三天) is believed only near a word that speaks of periods.
void durations(const CharText& text, const Candidates& cands, std::vector<Span>& spans) {
  const auto& c = text.chars;
  scan_unit_led(text, cands, unit_led().durations, [&](const RegexMatch& m) {
    const Range r = chars_of(text, m);
    const std::string_view match = m.str(text.text);
    const std::size_t digits =
        std::find_if(match.begin(), match.end(), [](char ch) { return ch < '0' || ch > '9'; }) -
        match.begin();
    bool plausible = true;
    if (r.e < c.size() && (utf8::is_ascii_digit(c[r.e]) || c[r.e] == U'月')) plausible = false;
    if (r.e < c.size() && unit_starts_word(c[r.e - 1], c[r.e])) plausible = false;
    if (digits == 4 && match.find("年") != std::string_view::npos) plausible = false;
    if (r.s > 0 && (c[r.s - 1] == U'月' || c[r.s - 1] == U'年')) plausible = false;
    const bool strict = plausible && !(digits == 0 && r.e - r.s < 3);
    // The twelve characters before the match, as bytes of the text.
    std::size_t from = m.begin();
    for (int k = 0; k < 12 && from > 0; ++k) {
      --from;
      while (from > 0 && (static_cast<unsigned char>(text.text[from]) & 0xC0) == 0x80) --from;
    }
    const std::string_view before = text.text.substr(from, m.begin() - from);
    const bool context =
        std::any_of(duration_context().begin(), duration_context().end(),
                    [&](std::string_view w) { return before.find(w) != std::string_view::npos; });
    if (!(context ? plausible : strict)) return;
    if (boundary_ok(text, r)) add(spans, r, Kind::Number);
  });
}

// --- money columns ---------------------------------------------------------------------------

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && utf8::is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && utf8::is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The first position from `i` whose character is `limit` or below, or the end: most characters
// of a text are above the tabs and line breaks that the line scan looks for.
std::size_t skip_above(std::u32string_view s, std::size_t i, char32_t limit) {
  const char32_t* p = s.data();
  const std::size_t n = s.size();
  while (i + 4 <= n && std::min({p[i], p[i + 1], p[i + 2], p[i + 3]}) > limit) i += 4;
  while (i < n && p[i] > limit) ++i;
  return i;
}

bool is_money_header(std::u32string_view cell) {
  if (cell.size() > 16) return false;
  // A cell without the first character of any header word holds none.
  static const CharSet kFirsts = [] {
    CharSet firsts;
    for (std::string_view w : money_header_words()) {
      const std::vector<char32_t> cs = utf8::decode(w);
      firsts.add(std::u32string_view(cs.data(), 1));
    }
    return firsts;
  }();
  if (std::none_of(cell.begin(), cell.end(), [](char32_t ch) { return kFirsts.has(ch); }))
    return false;
  std::string u;
  for (char32_t ch : cell) utf8::append(u, ch);
  return std::any_of(money_header_words().begin(), money_header_words().end(),
                     [&](std::string_view w) { return u.find(w) != std::string::npos; });
}

bool is_money_value(std::u32string_view cell) {
  std::u32string_view v = trim(cell);
  while (!v.empty() && one_of(U"-￥¥", v.front())) v.remove_prefix(1);
  if (v.empty()) return false;
  bool digit = false;
  for (char32_t ch : v) {
    if (utf8::is_ascii_digit(ch)) digit = true;
    else if (!one_of(U",.，", ch)) return false;
  }
  return digit;
}

void money_with(const CharText& text, const Candidates& cands, std::vector<Span>& spans) {
  scan_signs(text, cands, [&](const RegexMatch& m) {
    const Range r = chars_of(text, m);
    if (boundary_ok(text, r)) add(spans, r, Kind::Money);
  });
  bounded(text, spans, cands, unit_led().money_unit, Kind::Money);
  chinese_money(text, cands, spans);
}

void dates_with(const CharText& text, const Candidates& cands, std::vector<Span>& spans) {
  const Patterns& p = patterns();
  const UnitLedPatterns& u = unit_led();
  year_month(text, cands, spans);
  english_dates(text, cands, spans);
  bounded(text, spans, cands, u.year_dates, Kind::Date);
  bounded(text, spans, p.dates[1], Kind::Date);
  bounded(text, spans, cands, u.chinese_dates, Kind::Date);
  bounded(text, spans, cands, u.month_dates, Kind::Date);
}

void numbers_with(const CharText& text, const Candidates& cands, std::vector<Span>& spans) {
  const Patterns& p = patterns();
  const UnitLedPatterns& u = unit_led();
  bounded(text, spans, cands, u.percentage, Kind::Number);
  bounded(text, spans, p.numbers[1], Kind::Number);
  bounded(text, spans, cands, u.ten_thousands, Kind::Number);
  bounded(text, spans, cands, u.areas, Kind::Number);
  bounded(text, spans, cands, u.counts, Kind::Number);
  bounded(text, spans, p.numbers[5], Kind::Number);
  bounded(text, spans, cands, u.english_periods, Kind::Number);
  durations(text, cands, spans);
}

}  // namespace

namespace {

// The candidates of a short text, kept per thread for the next question about the same text
// (none for a long text). The compaction pass runs money, dates and numbers one after another
// on each short window of its copy: so the three share one pass over the window.
const Candidates* kept_candidates(const CharText& text) {
  constexpr std::size_t kKeptUpTo = std::size_t{1} << 16;  // bytes
  if (text.text.size() > kKeptUpTo) return nullptr;
  struct Kept {
    bool set = false;
    std::string text;
    Candidates cands;
  };
  thread_local Kept kept;
  if (!kept.set || kept.text != text.text) {
    kept.cands = candidates(text);
    kept.text.assign(text.text);
    kept.set = true;
  }
  return &kept.cands;
}

// Calls `use` with the candidates of `text`.
template <class F>
void with_candidates(const CharText& text, F use) {
  if (const Candidates* kept = kept_candidates(text)) use(*kept);
  else use(candidates(text));
}

}  // namespace

void money(const CharText& text, std::vector<Span>& spans) {
  with_candidates(text, [&](const Candidates& c) { money_with(text, c, spans); });
}
void dates(const CharText& text, std::vector<Span>& spans) {
  with_candidates(text, [&](const Candidates& c) { dates_with(text, c, spans); });
}
void numbers(const CharText& text, std::vector<Span>& spans) {
  with_candidates(text, [&](const Candidates& c) { numbers_with(text, c, spans); });
}

void money_columns(const CharText& text, std::vector<Span>& spans) {
  const std::u32string_view all(text.chars.data(), text.chars.size());
  std::vector<bool> header;  // one flag per column of the current header row; empty: none
  struct Cell {
    std::size_t start;  // character index in the text
    std::u32string_view text;
  };
  std::vector<Cell> cells;
  std::size_t line_start = 0;
  while (line_start <= all.size()) {
    std::size_t line_end = line_start;
    bool tab = false;
    for (; line_end < all.size(); ++line_end) {
      line_end = skip_above(all, line_end, U'\n');  // neither a tab nor a line break
      if (line_end == all.size() || all[line_end] == U'\n') break;
      tab = tab || all[line_end] == U'\t';
    }
    const std::u32string_view line = all.substr(line_start, line_end - line_start);

    if (!tab) {  // one cell: a table row it is not
      if (!header.empty() && trim(line).empty()) header.clear();
      line_start = line_end + 1;
      continue;
    }
    cells.clear();
    for (std::size_t pos = 0;;) {
      std::size_t tab = line.find(U'\t', pos);
      if (tab == std::u32string_view::npos) tab = line.size();
      cells.push_back({line_start + pos, line.substr(pos, tab - pos)});
      if (tab == line.size()) break;
      pos = tab + 1;
    }

    if (trim(line).empty()) {
      header.clear();
    } else if (cells.size() >= 2) {
      std::vector<bool> flags;
      bool any_flag = false;
      bool any_value = false;
      for (const Cell& cell : cells) {
        flags.push_back(is_money_header(cell.text));
        any_flag = any_flag || flags.back();
        any_value = any_value || is_money_value(cell.text);
      }
      if (any_flag && !any_value) {
        header = std::move(flags);
      } else {
        for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i) {
          if (!header[i]) continue;
          const std::u32string_view v = trim(cells[i].text);
          if (!is_money_value(v)) continue;
          if (std::all_of(v.begin(), v.end(), [](char32_t ch) { return one_of(U"0,.", ch); })) continue;
          const std::size_t s = cells[i].start + static_cast<std::size_t>(v.data() - cells[i].text.data());
          add(spans, {s, s + v.size()}, Kind::Money);
        }
      }
    }
    line_start = line_end + 1;
  }
}

void detect(const CharText& text, std::vector<Span>& spans) {
  const Candidates cands = candidates(text);
  money_with(text, cands, spans);
  dates_with(text, cands, spans);
  numbers_with(text, cands, spans);
  money_columns(text, spans);
}

std::vector<std::string_view> money_header_word_list() { return lexicon::split_bar(kMoneyHeaderWords); }
std::vector<std::string_view> duration_context_word_list() { return lexicon::split_bar(kDurationContext); }

}  // namespace varlo::quantities
