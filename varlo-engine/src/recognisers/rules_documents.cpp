// Document and case numbers, labelled identifiers, URLs, capitalised names, buildings and rooms.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "recognisers/rules_anchored.h"
#include "recognisers/rules_internal.h"

namespace varlo::rules {
namespace {

#include "recognisers/rules_words.inc"

using detail::add;
using detail::alnum_at;
using detail::alnum_before;
using detail::Anchor;
using detail::AnchorWords;
using detail::CharSet;
using detail::chars_of;
using detail::digit_at;
using utf8::one_of;
using detail::scan_near_anchors;
using detail::Spans;

constexpr std::u32string_view kOpeningBrackets = U"〔[［【";

// A superset of what \s may take in a pattern (Unicode white space).
bool maybe_space(char32_t ch) {
  return ch <= 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 || ch == 0x180E ||
         (ch >= 0x2000 && ch <= 0x205F) || ch == 0x3000;
}
// A superset of what \d may take (Unicode decimal digits): no digit is a blank, an ASCII
// character other than 0-9, or a character of the main Han block.
bool maybe_digit(char32_t ch) {
  if (ch < 0x80) return ch >= U'0' && ch <= U'9';
  return !utf8::is_han(ch) && !maybe_space(ch);
}

// True when (?:19|20) follows the opening bracket at `i`, maybe after one blank: the year
// that the bracketed numbers begin with.
bool year_after(std::span<const char32_t> c, std::size_t i) {
  auto year_at = [&](std::size_t j) {
    return j + 1 < c.size() && ((c[j] == U'1' && c[j + 1] == U'9') || (c[j] == U'2' && c[j + 1] == U'0'));
  };
  return year_at(i + 1) || (i + 1 < c.size() && maybe_space(c[i + 1]) && year_at(i + 2));
}

template <class F>
void each_match(const Regex& re, const CharText& t, F&& f) {
  for (auto sc = re.scan(t.text); auto m = sc.next();) f(*m);
}

// Which anchor tests a character may start: one bit per kind, looked up once per character of
// the text. Each pass used to walk the whole text for its own anchor characters; now one walk
// sorts out the few positions that any of them could anchor at.
enum FirstKind : std::uint8_t {
  kOpen = 1,          // （ ( 〔 [ ［ 【: case, document and bracketed numbers
  kZi = 2,            // 字, and 证 of 证字
  kLabel = 4,         // first characters of the identifier labels
  kContract = 8,      // first characters of the contract labels
  kCourier = 16,      // first characters of the courier names
  kTail = 32,         // first characters of 尾号, 后四位 ...
  kProvince = 64,     // province abbreviations
  kDigitish = 128,    // maybe_digit
};

constexpr std::string_view kIdLabels =
    "编号|证号|证 号|证件号|号码|工号|学号|单号|合同号|订单号|许可证号|备案号|批准文号|登记号|"
    "招标编号|项目编号|包件编号|执业证号|丁号|票号|编码|用户号|账户号|户号|证书号|残疾证号|单元号|"
    "宗地号|不动产单元号|流水号|订单|店铺ID|店铺 ID|用户ID|会员ID|ID|会员号|会员卡号|考生号|学籍号|"
    "标识码|运单号|会议号|快手号|抖音号|小红书号|视频号|微信号|QQ号|淘宝号|旺旺号|支付宝账号|交易号|"
    "退款单号|售后单号|工单号|申请号|受理号|批准号|网点号|邮件号|报告号|柜员号|柜员|许可证编号|"
    "准考证号|保单号码|凭证号|业务编号|交易流水号";
constexpr std::string_view kContractLabels = "合同编号|合同号|协议编号|协议号|编号";
constexpr std::string_view kCouriers = "中通|圆通|申通|韵达|顺丰|京东|EMS|邮政|极兔|德邦|百世|丰巢|菜鸟";
constexpr std::string_view kTailWords = "尾号|末四位|后四位|后4位|末4位";

// Every anchor character lies in the Basic Multilingual Plane; every character beyond it may be
// a digit.
using FirstTable = std::array<std::uint8_t, 0x10000>;

const FirstTable& first_table() {
  static const FirstTable table = [] {
    FirstTable f{};
    for (char32_t ch = 0; ch < f.size(); ++ch)
      if (maybe_digit(ch)) f[ch] |= kDigitish;
    auto mark_chars = [&](std::u32string_view chars, std::uint8_t bit) {
      for (char32_t ch : chars) f[ch] |= bit;
    };
    auto mark_words = [&](std::string_view list, std::uint8_t bit) {
      for (const std::u32string& w : detail::literal_words(list)) f[w.front()] |= bit;
    };
    mark_chars(U"（(〔[［【", kOpen);
    mark_chars(U"字证", kZi);
    mark_words(kIdLabels, kLabel);
    mark_words(kContractLabels, kContract);
    mark_words(kCouriers, kCourier);
    mark_words(kTailWords, kTail);
    mark_chars(kProvinceAbbrevs, kProvince);
    return f;
  }();
  return table;
}

// A maximal run of characters that may be digits.
struct DigitRun {
  std::size_t begin, end;
};

// The positions of the text, by kind, where an anchor test of that kind may hold, and the runs
// of characters that may be digits.
struct Candidates {
  using List = std::vector<std::size_t>;
  List open, zi, label, contract, courier, tail, province;
  std::vector<DigitRun> runs;

  explicit Candidates(const CharText& t) {
    // Held in locals: the pushes below could otherwise change them as far as the compiler
    // knows, which reloads them at every character.
    const std::uint8_t* const f = first_table().data();
    const char32_t* const c = t.chars.data();
    const std::size_t n = t.chars.size();
    std::size_t run = 0;     // where the open run began
    std::uint8_t open_run = 0;  // kDigitish while a run is open
    for (std::size_t i = 0; i < n; ++i) {
      const char32_t ch = c[i];
      const std::uint8_t bits = ch < 0x10000 ? f[ch] : std::uint8_t{kDigitish};
      if ((bits ^ open_run) & kDigitish) {
        if (open_run) runs.push_back({run, i});
        else run = i;
        open_run ^= kDigitish;
      }
      if ((bits & ~kDigitish) == 0) [[likely]] continue;
      const std::size_t at = i;
      if (bits & kOpen) open.push_back(at);
      if (bits & kZi) zi.push_back(at);
      if (bits & kLabel) label.push_back(at);
      if (bits & kContract) contract.push_back(at);
      if (bits & kCourier) courier.push_back(at);
      if (bits & kTail) tail.push_back(at);
      if (bits & kProvince) province.push_back(at);
    }
    if (open_run) runs.push_back({run, n});
  }
};

// Anchors at the candidate positions where `is_anchor` holds, as anchors_where would give them.
template <class F>
std::vector<Anchor> anchors_among(const Candidates::List& at, std::size_t reach, F&& is_anchor) {
  std::vector<Anchor> out;
  for (const std::size_t i : at)
    if (is_anchor(i)) detail::add_anchor(out, i, reach);
  return out;
}

// `each_match` for a pattern whose matches start at most `before` characters ahead of an
// anchor and whose attempts read at most `reach` characters past it (see scan_near_anchors).
template <class IsAnchor, class F>
void each_match_among(const Regex& re, const CharText& t, std::size_t before, std::size_t reach,
                      const Candidates::List& at, IsAnchor&& is_anchor, F&& f) {
  for (const RegexMatch& m : scan_near_anchors(re, t, before, anchors_among(at, reach, is_anchor)))
    f(m);
}

void whole_matches(const Regex& re, const CharText& t, Spans& out, Kind k) {
  each_match(re, t, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m);
    add(out, s, e, k);
  });
}

void first_groups(const Regex& re, const CharText& t, Spans& out, Kind k) {
  each_match(re, t, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m, 1);
    add(out, s, e, k);
  });
}

void case_numbers(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(
      R"([（(〔\[]\s?(?:19|20)\d{2}\s?[）)〕\]]\s?[\p{Han}]{1,2}\d{0,6}[\p{Han}]{1,6}\d+(?:[、,，]\d+)*\s?号)");
  // A match starts with its bracket and reaches its last number within 23 characters; from
  // there on only digits and list commas continue it, then a blank and 号 end it.
  const auto& c = t.chars;
  std::vector<Anchor> anchors;
  std::size_t stop = 0;  // the last window's stop: close brackets share it
  for (const std::size_t i : cand.open) {
    const char32_t ch = c[i];
    if (!(ch == U'（' || ch == U'(' || ch == U'〔' || ch == U'[') || !year_after(c, i)) continue;
    std::size_t k = std::min(c.size(), i + 23);
    if (k <= stop) {
      k = stop;
    } else {
      while (k < c.size() && (maybe_digit(c[k]) || c[k] == U',')) ++k;
    }
    stop = k;
    detail::add_anchor(anchors, i, k - i + 3);
  }
  for (const RegexMatch& m : scan_near_anchors(re, t, 0, anchors)) {
    const auto [s, e] = chars_of(t, m);
    add(out, s, e, Kind::CaseNo);
  }
}

// 根据国发〔2023〕5号: the words that lead up to the number stay outside it.
void document_numbers(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(
      R"([\p{Han}A-Za-z](?:[\p{Han}A-Za-z]| [\p{Han}]){0,15}[〔\[［【]\s?(?:19|20)\d{2}\s?[〕\]］】]\s?(?:[\p{Han}]{0,6}?第)?\s?\d+[0-9A-Za-z]*(?:-\d+)?(?:[、,，]\d+)*\s?号)");
  const auto& c = t.chars;
  // A match reaches its opening bracket within 31 characters (15 steps of up to two and one),
  // and the number after it within 17 more. From there on only digits, ASCII letters, dashes
  // and list commas continue it, then a blank and 号 end it: the window ends three characters
  // after the first character past 17 that none of the repeated parts could take.
  auto continues = [](char32_t ch) {
    if (ch < 0x80) return utf8::is_ascii_alnum(ch) || ch == U'-' || ch == U',';
    return !utf8::is_han(ch);
  };
  std::vector<Anchor> anchors;
  std::size_t stop = 0;  // the last window's stop: the runs of close brackets share it
  for (const std::size_t i : cand.open) {
    const char32_t ch = c[i];
    if (!(ch == U'〔' || ch == U'[' || ch == U'［' || ch == U'【') || !year_after(c, i)) continue;
    std::size_t k = std::min(c.size(), i + 17);
    if (k <= stop) {
      k = stop;
    } else {
      while (k < c.size() && continues(c[k])) ++k;
    }
    stop = k;
    detail::add_anchor(anchors, i, k - i + 3);
  }
  for (const RegexMatch& m : scan_near_anchors(re, t, 31, anchors)) {
    const auto [s, e] = chars_of(t, m);
    std::size_t i = s;
    while (i < e && one_of(kLeadChars, c[i])) ++i;
    std::size_t w = i;
    while (w < e && !one_of(kOpeningBrackets, c[w])) ++w;
    std::size_t start = i;
    for (std::size_t j = w; j > i; --j) {
      if (one_of(kCutChars, c[j - 1])) {
        if (w - j >= 2) start = j;
        break;
      }
    }
    add(out, start, e, Kind::DocNo);
  }
}

void zi_numbers(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re =
      Regex::builtin(R"([\p{Han}]{1,10}字\s?(?:19|20)\d{2}\s?第\s?\d{1,8}\s?号)");
  // 字 follows one to ten characters; an attempt reads 19 more after its 字, which may be a
  // later one up to ten characters on.
  auto zi = [&](std::size_t i) { return t.chars[i] == U'字'; };
  each_match_among(re, t, 10, 32, cand.zi, zi, [&](const RegexMatch& m) {
    auto [s, e] = chars_of(t, m);
    while (s < e && one_of(kLeadNoBracket, t.chars[s])) ++s;
    add(out, s, e, Kind::DocNo);
  });
}

void labelled_ids(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(
      detail::cat({"(?:", kIdLabels, ")",
                   R"(\s?[:：]?\s?([\p{Han}]{0,2}[A-Za-z0-9](?:[A-Za-z0-9_\-]|\.[A-Za-z0-9]){4,29}))"}));
  static const AnchorWords labels(kIdLabels);
  // A label of at most six characters, three of separators, then at most 61 characters. The
  // identifier's first ASCII letter or digit comes within five characters after the label
  // (three of separators, two Han characters).
  const auto& c = t.chars;
  auto code_after = [&](std::size_t i) {
    bool found = false;
    labels.each_at(c, i, [&](std::size_t length) {
      for (std::size_t j = i + length; j <= i + length + 5 && j < c.size() && !found; ++j)
        found = utf8::is_ascii_alnum(c[j]);
    });
    return found;
  };
  each_match_among(re, t, 0, 72, cand.label, code_after, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m, 1);
    add(out, s, e, Kind::OtherId);
  });
}

void meeting_ids(const CharText& t, Spans& out) {
  static const Regex re =
      Regex::builtin(R"(会议(?:号|ID)\s?[:：]?\s?(\d{3}[ \-]\d{3,4}[ \-]\d{3,4}))");
  first_groups(re, t, out, Kind::OtherId);
}

void certificates(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:[（(][\p{Han}]{1,2}[）)])?[A-Z]{0,4}[\p{Han}]{1,6}证字\s?[〔\[（(]\d{4}[〕\]）)]\s?第?\s?\d{3,10}号?)");
  // 证字 comes within 4 + 4 + 6 characters of the start; an attempt reads 23 from its 证字,
  // which may be a later one up to 14 characters on.
  const auto& c = t.chars;
  auto zheng_zi = [&](std::size_t i) { return c[i] == U'证' && i + 1 < c.size() && c[i + 1] == U'字'; };
  each_match_among(re, t, 14, 40, cand.zi, zheng_zi, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m);
    add(out, s, e, Kind::OtherId);
  });
}

void long_digits(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(R"(\d{13,25})");
  auto blocks = [&t](std::size_t i) { return alnum_at(t, i) || (i < t.size() && t.chars[i] == U'.'); };
  auto take = [&](std::size_t s, std::size_t e) {
    if ((s > 0 && blocks(s - 1)) || blocks(e)) return;
    add(out, s, e, Kind::OtherId);
  };
  // A match lies inside a run of at least 13 characters that may be digits. In a run of ASCII
  // digits the scan takes 25 digits at a time while 13 or more remain; a run with other
  // characters is searched alone (nothing outside it can be part of a match).
  const auto& c = t.chars;
  for (const auto [i, j] : cand.runs) {
    if (j - i >= 13) {
      const bool ascii = std::all_of(c.begin() + static_cast<std::ptrdiff_t>(i), c.begin() + static_cast<std::ptrdiff_t>(j),
                                     [](char32_t ch) { return ch < 0x80; });
      if (ascii) {
        for (std::size_t s = i; j - s >= 13; s += std::min<std::size_t>(25, j - s))
          take(s, s + std::min<std::size_t>(25, j - s));
      } else {
        const std::string_view run = t.text.substr(0, t.byte_of(j));
        std::size_t from = t.byte_of(i);
        while (const std::optional<RegexMatch> m = re.find(run, from)) {
          const auto [s, e] = chars_of(t, *m);
          take(s, e);
          from = m->end();
        }
      }
    }
  }
}

void contract_numbers(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:合同编号|合同号|协议编号|协议号|编号)\s?[:：]\s?([\p{Han}A-Za-z]{1,12}(?:字|号)?[（(〔\[]?\s?\d{2,4}\s?[）)〕\]]?(?:第)?\s?[0-9A-Za-z\-]{1,12}\s?号))");
  static const AnchorWords labels(kContractLabels);
  // At most 4 + 3 + 13 + 8 + 16 characters. A colon follows the label, maybe after a blank.
  const auto& c = t.chars;
  auto colon = [](char32_t ch) { return ch == U':' || ch == U'：'; };
  auto colon_after = [&](std::size_t i) {
    bool found = false;
    labels.each_at(c, i, [&](std::size_t length) {
      const std::size_t e = i + length;
      found = found || (e < c.size() && colon(c[e])) ||
              (e + 1 < c.size() && maybe_space(c[e]) && colon(c[e + 1]));
    });
    return found;
  };
  each_match_among(re, t, 0, 50, cand.contract, colon_after, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m, 1);
    add(out, s, e, Kind::OtherId);
  });
}

void waybills(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:中通|圆通|申通|韵达|顺丰|京东|EMS|邮政|极兔|德邦|百世|丰巢|菜鸟)(?:快递|速运|物流|快运|冷运)?(?:单号|运单号)?\s?[:：]?\s?([A-Z]{0,4}\d{10,20}))");
  static const AnchorWords couriers(kCouriers);
  // At most 3 + 2 + 3 + 3 + 24 characters.
  const auto& c = t.chars;
  auto courier = [&](std::size_t i) { return couriers.at(c, i); };
  each_match_among(re, t, 0, 40, cand.courier, courier, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m, 1);
    if (!alnum_at(t, e)) add(out, s, e, Kind::OtherId);
  });
}

// An eight-digit year-month-day in ASCII digits, such as 19900101.
bool looks_like_date(std::string_view d) {
  if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int month = (d[4] - '0') * 10 + (d[5] - '0');
  return (d.starts_with("19") || d.starts_with("20")) && month >= 1 && month <= 12;
}

void bracketed_numbers(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(R"(\p{Han}[（(](\d{8,12})[）)])");
  const auto& c = t.chars;
  // The bracket follows one character; an attempt reads at most 15.
  auto bracket = [&](std::size_t i) { return c[i] == U'（' || c[i] == U'('; };
  each_match_among(re, t, 1, 18, cand.open, bracket, [&](const RegexMatch& m) {
    if (looks_like_date(m.str(t.text, 1))) return;
    const auto [s, e] = chars_of(t, m, 1);
    add(out, s, e, Kind::OtherId);
  });
}

void last_four(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re =
      Regex::builtin(R"((?:尾号|末四位|后四位|后4位|末4位)\s?(?:为|是|:|：)?\s?(\d{4}))");
  static constexpr std::string_view kId[] = {"身份证", "证件"};
  static constexpr std::string_view kPhone[] = {"手机", "电话", "号码"};
  static const AnchorWords words(kTailWords);
  auto tail = [&](std::size_t i) { return words.at(t.chars, i); };
  each_match_among(re, t, 0, 16, cand.tail, tail, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m, 1);
    if (digit_at(t, e)) return;
    const Kind k = lexicon::context_has(t.chars, s, kId)      ? Kind::IdNumber
                   : lexicon::context_has(t.chars, s, kPhone) ? Kind::Phone
                                                     : Kind::BankCard;
    add(out, s, e, k);
  });
}

// Codes such as AB12-3456; a province abbreviation just before the code belongs to it.
void mixed_codes(const CharText& t, const Candidates& cand, Spans& out) {
  // [A-Z0-9]+(?:-[A-Z0-9]+)* scanned by hand: a run of code characters, joined by dashes that
  // a code character follows. As a pattern it cost a search per run.
  const auto& c = t.chars;
  const std::size_t size = c.size();
  auto letter = [](char32_t x) { return x >= U'A' && x <= U'Z'; };
  auto digit = [](char32_t x) { return x >= U'0' && x <= U'9'; };
  auto code = [&](char32_t x) { return letter(x) || digit(x); };
  // Only a code with digits is kept, so the codes are looked for from the ASCII digits of the
  // digit runs: each code is the one that scanning the text from its start would take, found
  // by going back over code characters and dashes between them.
  std::size_t done = 0;  // the end of the last code taken
  for (const auto [run_begin, run_end] : cand.runs) {
    for (std::size_t d = std::max(run_begin, done); d < run_end; ++d) {
      if (!digit(c[d])) continue;
      std::size_t s = d;
      for (;;) {
        if (s > 0 && code(c[s - 1])) --s;
        else if (s > 1 && c[s - 1] == U'-' && code(c[s - 2])) s -= 2;
        else break;
      }
      std::size_t e = s, letters = 0, digits = 0;
      for (;;) {
        for (; e < size && code(c[e]); ++e) (letter(c[e]) ? letters : digits) += 1;
        if (e + 1 < size && c[e] == U'-' && code(c[e + 1])) {
          ++e;
          continue;
        }
        break;
      }
      const std::size_t start_at = s, n = e - s;
      done = e;
      d = e - 1;
      if (!((n > 7 && letters >= 2 && digits >= 4) || (n > 9 && letters >= 1 && digits >= 8))) continue;
      if (alnum_before(t, start_at) || alnum_at(t, e)) continue;
      const std::size_t p = start_at > 0 && c[start_at - 1] == U' ' ? start_at - 1 : start_at;
      std::size_t start = start_at;
      for (std::size_t i = p; i > 0 && p - i < 3 && utf8::is_han(c[i - 1]); --i)
        if (one_of(kProvinceAbbrevs, c[i - 1])) start = i - 1;
      add(out, start, e, Kind::OtherId);
    }
  }
}

void regional_numbers(const CharText& t, const Candidates& cand, Spans& out) {
  static const Regex re = Regex::builtin(
      R"([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼][\p{Han}]{0,3}\s?\d{12,20})");
  // The province character starts the match; an attempt reads at most 25 characters.
  static const CharSet provinces(kProvinceAbbrevs);
  // Its digits begin at most five characters after the province character.
  const auto& c = t.chars;
  auto province = [&](std::size_t i) {
    if (!provinces.contains(c[i])) return false;
    for (std::size_t j = i + 1; j <= i + 5 && j < c.size(); ++j)
      if (maybe_digit(c[j])) return true;
    return false;
  };
  each_match_among(re, t, 0, 30, cand.province, province, [&](const RegexMatch& m) {
    const auto [s, e] = chars_of(t, m);
    if (!alnum_at(t, e)) add(out, s, e, Kind::OtherId);
  });
}

void urls(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"((?:https?://[A-Za-z0-9.\-]+(?::\d{2,5})?|www\.[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+)(?:/[A-Za-z0-9._~%/?=&#\-]*)?)");
  whole_matches(re, t, out, Kind::Url);
}

void capitalised_names(const CharText& t, Spans& out) {
  static const std::vector<std::string_view> stops = lexicon::split_bar(kCapitalStops);
  // The matches of [A-Z]{2,}(?: [A-Z]{2,}){1,3}, scanned by hand: the pattern cost a search
  // over the whole text. A match begins where a run of capitals does, takes the whole run and
  // up to three more runs of at least two capitals, each after one blank. A run with no such
  // second run after it has no match that starts inside it either.
  const auto& c = t.chars;
  const std::size_t n = c.size();
  auto upper = [](char32_t ch) { return ch >= U'A' && ch <= U'Z'; };
  auto run_end = [&](std::size_t i) {
    while (i < n && upper(c[i])) ++i;
    return i;
  };
  std::string name;
  for (std::size_t i = 0; i < n;) {
    if (!upper(c[i])) {
      ++i;
      continue;
    }
    const std::size_t s = i, j = run_end(i);
    i = j;
    if (j - s < 2) continue;
    std::size_t e = j;
    int groups = 0;
    for (; groups < 3 && e + 1 < n && c[e] == U' '; ++groups) {
      const std::size_t k = run_end(e + 1);
      if (k - (e + 1) < 2) break;
      e = k;
    }
    if (groups == 0) continue;
    i = e;
    if (e - s < 7 || alnum_before(t, s) || alnum_at(t, e)) continue;
    name.assign(e - s, ' ');
    for (std::size_t k = s; k < e; ++k) name[k - s] = static_cast<char>(c[k]);
    bool stop_word = false;
    for (std::size_t from = 0; from <= name.size() && !stop_word;) {
      const std::size_t blank = std::min(name.find(' ', from), name.size());
      stop_word = std::find(stops.begin(), stops.end(), std::string_view(name).substr(from, blank - from)) != stops.end();
      from = blank + 1;
    }
    if (!stop_word) add(out, s, e, Kind::Person);
  }
}

void buildings(const CharText& t, const Candidates& cand, Spans& out) {
  // The digit runs are possessive and may not start inside a longer run: nothing after a run
  // continues with a digit, and a match that starts inside a run also starts at its beginning,
  // so the findings are the same while a long digit run is no longer retried at every position.
  static const Regex re = Regex::builtin(
      R"((?:[\p{Han}]{1,4}楼)?(?:[A-Za-z]{0,2}(?<!\d)\d++(?:-\d++)?[A-Za-z]?\s?(?:号楼|栋|幢|座|层|楼|单元|室|号)(?:[、,]?\s?)){2,})");
  const auto& c = t.chars;
  const std::size_t n = c.size();
  // The characters of the unit words 号楼栋幢座层单元室, compared one by one: these tests run
  // over every digit run and what follows it.
  auto unit_char = [](char32_t ch) {
    switch (ch) {
      case U'号': case U'楼': case U'栋': case U'幢': case U'座': case U'层': case U'单': case U'元': case U'室':
        return true;
      default:
        return false;
    }
  };
  // Anchors: the first digit of a match's first unit. It does not follow a digit, and after its
  // digits (and maybe a dash and digits) come at most a letter and a blank, then a unit word.
  // Each match starts at most seven characters before it (…楼 and two letters), and goes on
  // only over digits, letters, dashes, blanks, commas and unit characters: its window ends
  // two characters after the first character that none of these could be.
  auto unit_start = [&](std::size_t x) {
    for (std::size_t y = x; y <= x + 1 && y < n; ++y) {
      for (std::size_t z = y; z <= y + 1 && z < n; ++z) {
        if (unit_char(c[z]) && c[z] != U'元') return true;
        if (!maybe_space(c[z])) break;
      }
      if (!((c[y] >= U'A' && c[y] <= U'Z') || (c[y] >= U'a' && c[y] <= U'z'))) break;
    }
    return false;
  };
  auto continues = [&](char32_t ch) {
    return maybe_digit(ch) || utf8::is_ascii_alnum(ch) || ch == U'-' || maybe_space(ch) ||
           ch == U',' || ch == U'、' || unit_char(ch);
  };
  // A match has two units, and what it holds from its anchor on lies before the window's stop: a
  // unit word, later a digit and later another unit word come before the stop. Anchors up to
  // the first word found share the answer.
  auto unit_word = [&](char32_t ch) { return ch != U'元' && unit_char(ch); };
  std::size_t first = 0, until = 0;  // the first word found, and the stop it was found for
  bool two = false, searched = false;
  auto two_units_before = [&](std::size_t p, std::size_t end) {
    if (!searched || p > first || end != until) {
      searched = true;
      until = end;
      std::size_t z = p;
      while (z < end && !unit_word(c[z])) ++z;
      first = z;
      while (z < end && !maybe_digit(c[z])) ++z;
      while (z < end && !unit_word(c[z])) ++z;
      two = z < end;
    }
    return two;
  };
  std::vector<Anchor> anchors;
  std::size_t stop = 0;  // shared by the positions of one run
  for (std::size_t r = 0; r < cand.runs.size(); ++r) {
    const std::size_t a = cand.runs[r].begin, q = cand.runs[r].end;
    // A dash after the run joins the run that begins just after it.
    const bool ok = unit_start(q) || (r + 1 < cand.runs.size() && c[q] == U'-' && cand.runs[r + 1].begin == q + 1 &&
                                      unit_start(cand.runs[r + 1].end));
    if (!ok) continue;
    for (std::size_t p = a; p < q; ++p) {
      if (p > a && utf8::is_ascii_digit(c[p - 1])) continue;
      if (p >= stop) {
        stop = p;
        while (stop < n && continues(c[stop])) ++stop;
      }
      if (two_units_before(p, stop)) detail::add_anchor(anchors, p, stop - p + 2);
    }
  }
  for (const RegexMatch& m : scan_near_anchors(re, t, 7, anchors)) {
    auto [s, e] = chars_of(t, m);
    while (e > s && (c[e - 1] == U'、' || c[e - 1] == U',' || utf8::is_space(c[e - 1]))) --e;
    // It names a building unit (栋, 单元, 室, 号楼, 幢) or holds a dash.
    bool keep = false;
    for (std::size_t k = s; k < e && !keep; ++k) {
      const char32_t ch = c[k];
      keep = ch == U'栋' || ch == U'室' || ch == U'幢' || ch == U'-' ||
             (k + 1 < e && ((ch == U'单' && c[k + 1] == U'元') || (ch == U'号' && c[k + 1] == U'楼')));
    }
    if (keep) add(out, s, e, Kind::Address);
  }
}

}  // namespace

void documents(const CharText& t, std::vector<Span>& out) {
  const Candidates cand(t);
  case_numbers(t, cand, out);
  document_numbers(t, cand, out);
  zi_numbers(t, cand, out);
  labelled_ids(t, cand, out);
  meeting_ids(t, out);
  certificates(t, cand, out);
  long_digits(t, cand, out);
  contract_numbers(t, cand, out);
  waybills(t, cand, out);
  bracketed_numbers(t, cand, out);
  last_four(t, cand, out);
  mixed_codes(t, cand, out);
  regional_numbers(t, cand, out);
  urls(t, out);
  capitalised_names(t, out);
  buildings(t, cand, out);
}

}  // namespace varlo::rules
