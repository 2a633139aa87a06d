// Numbers with check digits: phones, landlines, identity and bank-card numbers, credit codes,
// passports, plates, masked numbers, number lists and landline extensions.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "recognisers/rules_internal.h"

namespace varlo::rules {
namespace {

using detail::add;
using detail::alnum_at;
using detail::alnum_before;
using detail::chars_of;
using detail::digit_at;
using detail::digit_before;
using detail::slice;
using detail::Spans;

using Words = std::initializer_list<std::string_view>;

bool ctx(std::span<const char32_t> chars, std::size_t pos, Words words) {
  return lexicon::context_has(chars, pos, std::span<const std::string_view>(words.begin(), words.size()));
}

// The word lists that decide borderline digit runs by the words before them.
enum Context : std::uint8_t { kIdWords, kIdShort, kCardWords, kAccountWords, kPhoneWords, kFaxWords, kExtWords };
constexpr std::size_t kContextCount = 7;
const std::array<std::vector<std::string_view>, kContextCount>& context_lists() {
  static const std::array<std::vector<std::string_view>, kContextCount> lists{{
      {"身份证", "证件号", "身份号"},
      {"身份证", "证件号"},
      {"卡号", "银行卡", "账号", "账户", "卡"},
      {"账号", "帐号", "账户", "帐户", "卡号", "银行卡", "收款账", "付款账", "支行", "分行", "银行",
       "A/C", "Account", "ACCOUNT", "信用社", "营业部"},
      {"电话", "手机", "联系方式", "联系号码", "Tel", "tel", "TEL", "电联"},
      {"电话", "座机", "传真", "Tel", "tel"},
      {"电话", "座机", "传真", "分机"},
  }};
  return lists;
}

// Which context lists occur before one position, each answered on the first question about it
// and kept in a word that the caller may hold on to (bit 8 + i: list i answered, bit i: it
// occurs), so that windows of digit runs that start at the same place share their looks at the
// context. Most runs ask about one or two lists.
class Before {
 public:
  Before(std::span<const char32_t> chars, std::size_t pos, std::uint16_t* cache = nullptr)
      : chars_(chars), pos_(pos), mask_(cache ? cache : &own_) {}
  bool has(Context c) {
    const auto answered = static_cast<std::uint16_t>(1u << (8 + c));
    if (!(*mask_ & answered)) {
      if (!built_) {
        window_ = lexicon::context_window(chars_, pos_, buf_);
        built_ = true;
      }
      *mask_ |= answered;
      if (lexicon::window_has(window_, context_lists()[c])) *mask_ |= static_cast<std::uint16_t>(1u << c);
    }
    return (*mask_ >> c) & 1u;
  }

 private:
  std::span<const char32_t> chars_;
  std::size_t pos_;
  std::uint16_t own_ = 0;
  std::uint16_t* mask_;
  bool built_ = false;
  lexicon::ContextBuffer buf_;
  std::string_view window_;
};

std::optional<Kind> classify(std::span<const char32_t> chars, std::size_t start,
                             std::string_view d, bool joined, Before& before);

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool mobile_lead(std::string_view d, std::size_t i) {
  return d.size() > i + 1 && d[i] == '1' && d[i + 1] >= '3' && d[i + 1] <= '9';
}

// No number that classify_digits recognises has more digits than this, nor fewer than seven.
constexpr std::size_t kLongestClassified = 25;

// ASCII letters and digits of characters [start, end).
std::string digit_string(const CharText& t, std::size_t start, std::size_t end) {
  std::string out;
  for (std::size_t i = start; i < end; ++i)
    if (utf8::is_ascii_alnum(t.chars[i])) out.push_back(static_cast<char>(t.chars[i]));
  return out;
}

// Cuts a digit run that is no number as a whole into the largest recognisable windows of its
// letter-and-digit groups. Windows with more digits than any recognisable number are skipped
// without classifying them, which keeps a long line of single digits linear.
void split_runs(const CharText& t, std::size_t start, std::size_t end, Spans& out) {
  struct Run {
    std::size_t start, end;
  };
  std::vector<Run> runs;
  for (std::size_t i = start; i < end;) {
    if (!utf8::is_ascii_alnum(t.chars[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < end && utf8::is_ascii_alnum(t.chars[j])) ++j;
    runs.push_back({i, j});
    i = j;
  }
  const std::size_t r = runs.size();
  // The window's digit string is a piece of the digits of all runs.
  const std::string all = digit_string(t, start, end);
  std::vector<std::size_t> prefix(r + 1, 0);  // digits in runs [0, i)
  for (std::size_t i = 0; i < r; ++i) prefix[i + 1] = prefix[i] + (runs[i].end - runs[i].start);
  std::vector<bool> used(r, false);
  std::vector<std::uint16_t> context(r, 0);  // per run: the context lists before it
  for (std::size_t k = std::min(r, kLongestClassified); k >= 1; --k) {
    for (std::size_t i = 0; i + k <= r; ++i) {
      const std::size_t count = prefix[i + k] - prefix[i];
      if (count > kLongestClassified || count < 7) continue;
      if (std::any_of(used.begin() + static_cast<std::ptrdiff_t>(i),
                      used.begin() + static_cast<std::ptrdiff_t>(i + k), [](bool u) { return u; }))
        continue;
      const std::size_t s = runs[i].start, e = runs[i + k - 1].end;
      const std::string_view digits =
          std::string_view(all).substr(prefix[i], prefix[i + k] - prefix[i]);
      Before before(t.chars, s, &context[i]);
      if (auto kind = classify(t.chars, s, digits, k > 1, before)) {
        add(out, s, e, *kind);
        std::fill(used.begin() + static_cast<std::ptrdiff_t>(i),
                  used.begin() + static_cast<std::ptrdiff_t>(i + k), true);
      }
    }
  }
}

// ASCII letters and digits, by code: the run scans below ask at every character of a text.
constexpr std::array<bool, 128> kAsciiAlnum = [] {
  std::array<bool, 128> a{};
  for (char32_t c = 0; c < 128; ++c)
    a[c] = (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
  return a;
}();
bool ascii_alnum(char32_t c) { return c < 128 && kAsciiAlnum[c]; }

constexpr std::string_view kCreditAlphabet = "0123456789ABCDEFGHJKLMNPQRTUWXY";

// A maximal run of characters of one class: characters [begin, end), bytes [from, to).
struct Run {
  std::size_t begin, end, from, to;
};

// The maximal runs [begin, end) of at least `min_chars` characters for which `in_class` holds,
// to `found` in text order; `runs_of` keeps those that `keep(begin, end)` accepts, with their
// byte offsets (only kept runs pay for them).
//
// The character `min_chars` - 1 after a place where no run can have begun decides the next
// step: outside the class, no long run starts before it and the scan jumps past it; inside, the
// run around it is measured. Text without long runs costs one test every `min_chars` characters.
template <class InClass, class Found>
void for_each_run(const CharText& t, std::size_t min_chars, InClass in_class, Found found) {
  const char32_t* ch = t.chars.data();
  const std::size_t n = t.chars.size();
  // No run begins before i: i is 0 or the character before it is outside the class.
  for (std::size_t i = 0; i + min_chars <= n;) {
    const std::size_t probe = i + min_chars - 1;
    if (!in_class(ch[probe])) {
      i = probe + 1;
      continue;
    }
    std::size_t begin = probe, end = probe + 1;
    while (begin > i && in_class(ch[begin - 1])) --begin;
    while (end < n && in_class(ch[end])) ++end;
    if (end - begin >= min_chars) found(begin, end);
    i = end + 1;
  }
}

template <class InClass, class Keep>
std::vector<Run> runs_of(const CharText& t, std::size_t min_chars, InClass in_class, Keep keep) {
  std::vector<Run> runs;
  for_each_run(t, min_chars, in_class, [&](std::size_t begin, std::size_t end) {
    if (keep(begin, end)) runs.push_back({begin, end, t.byte_of(begin), t.byte_of(end)});
  });
  return runs;
}

// Successive matches of `re` from byte `from`, searched on the text cut at byte `to`: the same
// matches as a scan of the whole text there, for a pattern without look-ahead none of whose
// matches can reach past `to`.
template <class Found>
void scan_range(const Regex& re, const CharText& t, std::size_t from, std::size_t to, Found found) {
  const std::string_view upto = t.text.substr(0, to);
  while (from < to) {
    const auto m = re.find(upto, from);
    if (!m) return;
    found(*m);
    from = m->end();
  }
}

}  // namespace

bool id_checksum_ok(std::string_view text) {
  // 17 ASCII digits and one ASCII check character make exactly 18 bytes.
  if (text.size() != 18 || !all_ascii_digits(text.substr(0, 17))) return false;
  static constexpr std::array<int, 17> kWeights{7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr std::string_view kCheck = "10X98765432";
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) sum += (text[i] - '0') * kWeights[i];
  char last = text[17];
  if (last >= 'a' && last <= 'z') last = static_cast<char>(last - 'a' + 'A');
  if (last != kCheck[static_cast<std::size_t>(sum % 11)]) return false;
  const int month = (text[10] - '0') * 10 + (text[11] - '0');
  const int day = (text[12] - '0') * 10 + (text[13] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool credit_code_ok(std::string_view text) {
  if (text.size() != 18) return false;
  static constexpr std::array<int, 17> kWeights{1, 3, 9, 27, 19, 26, 16, 17, 20,
                                                29, 25, 13, 8, 24, 10, 30, 28};
  // The value of each byte in the alphabet, -1 outside it.
  static constexpr std::array<std::int8_t, 256> kValue = [] {
    std::array<std::int8_t, 256> v{};
    v.fill(-1);
    for (std::size_t i = 0; i < kCreditAlphabet.size(); ++i)
      v[static_cast<unsigned char>(kCreditAlphabet[i])] = static_cast<std::int8_t>(i);
    return v;
  }();
  int values[18];
  for (std::size_t i = 0; i < 18; ++i) {
    values[i] = kValue[static_cast<unsigned char>(text[i])];
    if (values[i] < 0) return false;
  }
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) sum += values[i] * kWeights[i];
  const int c = sum % 31;
  return (c == 0 ? 0 : 31 - c) == values[17];
}

bool luhn_ok(std::string_view digits) {
  if (!all_ascii_digits(digits)) return false;
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, twice = !twice) {
    int d = *it - '0';
    if (twice && (d *= 2) > 9) d -= 9;
    sum += d;
  }
  return sum % 10 == 0;
}

std::optional<Kind> classify_digits(std::span<const char32_t> chars, std::size_t start,
                                    std::string_view digits, bool joined) {
  Before before(chars, start);
  return classify(chars, start, digits, joined, before);
}

namespace {

std::optional<Kind> classify(std::span<const char32_t> chars, std::size_t start,
                             std::string_view d, bool joined, Before& before) {
  const std::size_t n = d.size();
  if (n == 0) return std::nullopt;
  if (start > 0 && start <= chars.size()) {
    const char32_t before = chars[start - 1];
    if (before >= 'A' && before <= 'Z') return std::nullopt;
    if (before >= 'a' && before <= 'z') {
      if (n == 11 && mobile_lead(d, 0)) return Kind::Phone;
      return std::nullopt;
    }
  }
  const bool digits_only = all_ascii_digits(d);
  if (n == 13 && d.starts_with("86") && mobile_lead(d, 2)) return Kind::Phone;
  if (n == 11 && mobile_lead(d, 0)) return Kind::Phone;
  if (joined && n >= 11 && n <= 13 && d.starts_with("86") && d[2] != '1' && start < chars.size() &&
      chars[start] == U'+')
    return Kind::Landline;
  if (n == 18 && (id_checksum_ok(d) || before.has(kIdWords)))
    return Kind::IdNumber;
  if (n == 15 && before.has(kIdShort)) return Kind::IdNumber;
  if (n >= 15 && n <= 19 && digits_only &&
      (luhn_ok(d) || d.starts_with("62") ||
       before.has(kCardWords)))
    return Kind::BankCard;
  if (n >= 10 && n <= 25 && digits_only &&
      before.has(kAccountWords))
    return Kind::BankCard;
  if ((n == 10 || n == 12) && d[0] == '1') {
    if (mobile_lead(d, 0) &&
        before.has(kPhoneWords))
      return Kind::Phone;
    return std::nullopt;
  }
  if (d[0] == '0' && n >= 10 && n <= 12) {
    if (joined || before.has(kFaxWords)) return Kind::Landline;
    return std::nullopt;
  }
  if (n == 7 || n == 8) {
    if (before.has(kExtWords)) return Kind::Landline;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

void numbers(const CharText& t, Spans& out) {
  // The successive matches of (?:\+?86[ \-]?)?[0-9]++(?:[ \-—－][0-9]++)*+[Xx]? written out:
  // a digit run and its single separators. Called at every run of a text, so no regular
  // expression machinery. A match starts at a digit or at a +86 that a digit follows, maybe
  // after one space or hyphen; from a digit the 86 prefix ends where the plain runs would.
  const std::vector<char32_t>& ch = t.chars;
  const std::size_t n = ch.size();
  const auto digit = [&](std::size_t i) { return i < n && utf8::is_ascii_digit(ch[i]); };
  const auto run_end = [&](std::size_t i) {
    while (digit(i)) ++i;
    return i;
  };
  // A match holds only digits, separators, + and a final X, and no match of fewer than seven
  // characters has the seven digits that classify asks for: the scan runs only on the runs of
  // seven such characters or more, which it enters as it would coming from outside them.
  const auto matchable = [](char32_t c) {
    return c < 0x80 ? (c >= U'0' && c <= U'9') || c == U' ' || c == U'-' || c == U'+' ||
                          c == U'X' || c == U'x'
                    : c == U'—' || c == U'－';
  };
  for_each_run(t, 7, matchable, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end;) {
      // Digits and + are the only characters that can start a match, and both come before ':'.
      if (ch[s] > U'9') {
        ++s;
        continue;
      }
      std::size_t e = s;
      if (digit(s)) {
        e = run_end(s);
      } else if (ch[s] == U'+' && s + 2 < n && ch[s + 1] == U'8' && ch[s + 2] == U'6') {
        if (digit(s + 3))
          e = run_end(s + 3);
        else if (s + 3 < n && (ch[s + 3] == U' ' || ch[s + 3] == U'-') && digit(s + 4))
          e = run_end(s + 4);
      }
      if (e == s) {
        ++s;
        continue;
      }
      bool joined = false;
      while (e < n && (ch[e] == U' ' || ch[e] == U'-' || ch[e] == U'—' || ch[e] == U'－') &&
             digit(e + 1)) {
        joined = true;
        e = run_end(e + 1);
      }
      if (e < n && (ch[e] == U'X' || ch[e] == U'x')) ++e;
      // The separator of a +86 prefix counts too.
      joined = joined || (ch[s] == U'+' && !digit(s + 3));
      if (!digit_before(t, s) && !digit_at(t, e)) {
        // No number that classify recognises has fewer than seven digits or more than
        // kLongestClassified, and no window of the run has more than the run.
        char digits[kLongestClassified];
        std::size_t count = 0;
        for (std::size_t i = s; i < e; ++i) {
          if (!utf8::is_ascii_alnum(ch[i])) continue;
          if (count < kLongestClassified) digits[count] = static_cast<char>(ch[i]);
          ++count;
        }
        if (count < 7) {
          s = e;
          continue;
        }
        // A single run from a digit on is the one window split_runs would try, with the same
        // question: only runs with separators or a + before them can be cut differently.
        std::optional<Kind> kind;
        if (count <= kLongestClassified)
          kind = classify_digits(t.chars, s, std::string_view(digits, count), joined);
        if (kind)
          add(out, s, e, *kind);
        else if (joined || ch[s] == U'+')
          split_runs(t, s, e, out);
      }
      s = e;
    }
  });
}

void bracketed_landlines(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(R"([（(]0\d{2,3}[）)][ \-]?\d{3,4}[ \-]?\d{4})");
  // Every match starts with a bracket and a 0 and holds at most 16 characters: the pattern is
  // tried only at the 0s after a bracket, where the scan would look for its next match.
  static constexpr std::string_view kWide = "（";
  const std::string_view text = t.text;
  std::size_t resume = 0;  // byte where the scan would go on
  for (std::size_t at = 1; at < text.size(); ++at) {
    const void* zero = std::memchr(text.data() + at, '0', text.size() - at);
    if (zero == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
    std::size_t start;
    if (text[at - 1] == '(') start = at - 1;
    else if (at >= kWide.size() && text.substr(at - kWide.size(), kWide.size()) == kWide) start = at - kWide.size();
    else continue;
    if (start < resume) continue;
    const auto m = match_at(re, text, start, 16 * 4);
    if (!m) continue;
    const auto [s, e] = chars_of(t, *m);
    add(out, s, e, Kind::Landline);
    resume = m->end();
  }
}

namespace {

// Does the alnum run [begin, end) have the shape of a credit code,
// [0-9A-HJ-NPQRTUWXY]{2}[0-9]{6}[0-9A-HJ-NPQRTUWXY]{10}?
bool credit_code_shape(const CharText& t, std::size_t begin, std::size_t end) {
  if (end - begin != 18) return false;
  const auto coded = [](char32_t c) {
    return utf8::is_ascii_digit(c) ||
           (c >= U'A' && c <= U'Z' && c != U'I' && c != U'O' && c != U'S' && c != U'V' && c != U'Z');
  };
  for (std::size_t i = 0; i < 18; ++i) {
    const char32_t c = t.chars[begin + i];
    if (i >= 2 && i < 8 ? !utf8::is_ascii_digit(c) : !coded(c)) return false;
  }
  return true;
}

}  // namespace

void credit_codes(const CharText& t, Spans& out) {
  // A code is a run of exactly 18 ASCII letters and digits: the pattern of its shape matches
  // only whole runs where no letter or digit stands either side.
  const auto alnum = [](char32_t c) { return ascii_alnum(c); };
  for_each_run(t, 18, alnum, [&](std::size_t s, std::size_t e) {
    if (!credit_code_shape(t, s, e)) return;
    char bytes[18];  // ASCII: one byte a character
    for (std::size_t i = 0; i < 18; ++i) bytes[i] = static_cast<char>(t.chars[s + i]);
    const std::string_view code(bytes, 18);
    if (!credit_code_ok(code)) return;
    const bool digits_only = all_ascii_digits(code);
    if (digits_only && code[0] != '1' && code[0] != '5' && code[0] != '9') return;
    // An identity number has the same shape; only the context makes it a credit code.
    if (digits_only && id_checksum_ok(code) &&
        !ctx(t.chars, s, {"信用代码", "社会信用", "税号", "纳税人识别号"}))
      return;
    add(out, s, e, Kind::CreditCode);
  });
}

void passports(const CharText& t, Spans& out) {
  // The successive matches of
  //   [EeGg][0-9]{8}|[Ee][A-HJ-NP-Za-hj-np-z][0-9]{7}|[DSPdsp][0-9]{7}
  // written out. Each holds the start of a run of seven ASCII digits or more and one or two
  // letters before it; a run holds at most one, and one that ends inside a run leaves nothing
  // for the scan until the run ends.
  const std::vector<char32_t>& ch = t.chars;
  const auto series_letter = [](char32_t c) {
    return utf8::is_ascii_letter(c) && c != U'I' && c != U'O' && c != U'i' && c != U'o';
  };
  const auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  for_each_run(t, 7, digit, [&](std::size_t d, std::size_t end) {
    std::size_t p = 0, len = 0;
    if (d >= 2 && (ch[d - 2] == U'E' || ch[d - 2] == U'e') && series_letter(ch[d - 1])) {
      p = d - 2;
      len = 9;
    } else if (d >= 1) {
      switch (ch[d - 1]) {
        case U'E':
        case U'e':
        case U'G':
        case U'g':
          if (end - d >= 8) len = 9;
          break;
        case U'D':
        case U'S':
        case U'P':
        case U'd':
        case U's':
        case U'p':
          len = 8;
          break;
        default:
          break;
      }
      p = d - 1;
    }
    if (len > 0 && !alnum_before(t, p) && !digit_at(t, p + len)) add(out, p, p + len, Kind::Passport);
  });
}

void vehicle_plates(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼] ?[A-Za-zＡ-Ｚ][·•\s]?)"
      R"((?:[A-Z0-9]{4} ?[挂学警]|[A-Z0-9]{5} ?挂|[A-Z0-9]{5,6}|[A-Z0-9０-９]{0,4}[×*＊xX]{1,5}[A-Z0-9]{0,3}))");
  // A plate is at most 16 characters and starts with a province and a letter, maybe one space
  // apart: the pattern is tried only there, on a window that holds any plate.
  static constexpr std::u32string_view kProvinces = U"京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼";
  const auto letter = [&t](std::size_t i) {
    return i < t.size() && (utf8::is_ascii_letter(t.chars[i]) || (t.chars[i] >= U'Ａ' && t.chars[i] <= U'Ｚ'));
  };
  // The provinces are all in the main Han block: one bit each there.
  static const std::bitset<0xA000 - 0x4E00> kProvinceBits = [] {
    std::bitset<0xA000 - 0x4E00> bits;
    for (char32_t c : kProvinces) bits.set(c - 0x4E00);
    return bits;
  }();
  std::size_t resume = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t.chars[i];
    if (c < 0x4E00 || c >= 0xA000 || !kProvinceBits[c - 0x4E00] || i < resume) continue;
    if (!letter(i + 1) && !(i + 1 < t.size() && t.chars[i + 1] == U' ' && letter(i + 2))) continue;
    const auto m = match_at(re, t.text, t.byte_of(i), 16 * 4);
    if (!m) continue;
    const auto [s, e] = chars_of(t, *m);
    resume = e;
    std::size_t counted = 0;
    for (std::size_t k = s + 2; k < e; ++k)
      if (t.chars[k] != U' ' && t.chars[k] != U'·' && t.chars[k] != U'•') ++counted;
    if (counted > 4 && !alnum_at(t, e)) add(out, s, e, Kind::LicensePlate);
  }
}

void association_plates(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(R"(老协\s?\d{3,6})");
  for (auto sc = re.scan(t.text); auto m = sc.next();) {
    const auto [s, e] = chars_of(t, *m);
    if (!digit_at(t, e)) add(out, s, e, Kind::LicensePlate);
  }
}

namespace {

void masked_number(const CharText& t, const RegexMatch& m, Spans& out) {
  static const Regex mask = Regex::builtin("[*＊×]{2,}|[xX]{3,}");
  const auto [s, e] = chars_of(t, m);
  const std::string_view body = m.str(t.text);
  if (std::count_if(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; }) < 3)
    return;
  if (!mask.is_match(body) || alnum_before(t, s) || alnum_at(t, e)) return;
  const std::string before = slice(t, s >= 16 ? s - 16 : 0, s);
  auto said = [&before](Words words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return before.find(w) != std::string::npos; });
  };
  const std::size_t n = e - s;
  Kind kind = Kind::OtherId;
  if (said({"信用代码", "纳税人识别号", "组织机构代码", "注册号"})) {
    kind = Kind::CreditCode;
  } else if (said({"身份证", "证件号", "身份号码"})) {
    kind = Kind::IdNumber;
  } else if (said({"卡号", "账号", "银行卡", "账户"})) {
    kind = Kind::BankCard;
  } else if (said({"手机", "电话", "联系方式"})) {
    kind = Kind::Phone;
  } else if (n == 11) {
    kind = t.chars[s] == U'1' ? Kind::Phone : Kind::OtherId;
  } else if (n == 18) {
    const bool letter = std::any_of(t.chars.begin() + static_cast<std::ptrdiff_t>(s),
                                    t.chars.begin() + static_cast<std::ptrdiff_t>(e),
                                    [](char32_t c) { return c >= 'A' && c <= 'Z'; });
    kind = letter ? Kind::CreditCode : Kind::IdNumber;
  }
  add(out, s, e, kind);
}

}  // namespace

void masked_numbers(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin("[0-9A-Za-z*＊×]{7,24}");
  // The pattern cuts each run of its characters into the same pieces wherever the scan comes
  // from, and a piece holds a mask only where its run does: runs without one are not searched.
  const auto masking = [](char32_t c) { return c == U'*' || c == U'＊' || c == U'×'; };
  const auto in_class = [](char32_t c) {
    return c < 128 ? kAsciiAlnum[c] || c == U'*' : c == U'＊' || c == U'×';
  };
  const auto has_mask = [&](std::size_t begin, std::size_t end) {
    std::size_t stars = 0, xs = 0;
    for (std::size_t i = begin; i < end && stars < 2 && xs < 3; ++i) {
      stars = masking(t.chars[i]) ? stars + 1 : 0;
      xs = t.chars[i] == U'x' || t.chars[i] == U'X' ? xs + 1 : 0;
    }
    return stars >= 2 || xs >= 3;
  };
  for (const Run& run : runs_of(t, 7, in_class, has_mask))
    scan_range(re, t, run.from, run.to, [&](const RegexMatch& m) { masked_number(t, m, out); });
}

void number_lists(const CharText& t, Spans& out) {
  // A number never starts a list in the middle of a digit run: the scan would otherwise retry
  // every position of a long run. The possessive runs give up nothing a match could use,
  // because no element continues with a digit.
  static const Regex re = Regex::builtin(
      R"((?<!\d)\d{8,}+(?:\s?-\s?\d{8,}+)?(?:\s?[,，、;；]\s?\d{8,}+(?:\s?-\s?\d{8,}+)?){2,})");
  static const Regex number = Regex::builtin(R"(\d{8,})");
  // A list lies in one stretch of characters that are neither Han nor ASCII other than digits,
  // white space and -,; and holds three runs of eight digits or more. Only stretches with three
  // such runs of digit-like characters are searched, from the first of them; the look-behind
  // still sees the character before, as the text is only cut at the end.
  const auto in_stretch = [](char32_t c) {
    if (c < 0x80)
      return utf8::is_ascii_digit(c) || c == U' ' || (c >= 0x09 && c <= 0x0D) || c == U'-' ||
             c == U',' || c == U';';
    return !utf8::is_han(c);
  };
  const auto digit_like = [](char32_t c) {
    return c < 0x80 ? utf8::is_ascii_digit(c)
                    : c != U'，' && c != U'、' && c != U'；' && !utf8::is_space(c);
  };
  // The kept stretches start at their first run of eight.
  const auto three_runs = [&](std::size_t begin, std::size_t end) {
    std::size_t long_runs = 0, length = 0;
    for (std::size_t i = begin; i < end && long_runs < 3; ++i) {
      length = digit_like(t.chars[i]) ? length + 1 : 0;
      if (length == 8) ++long_runs;
    }
    return long_runs == 3;
  };
  for (const Run& run : runs_of(t, 8 * 3 + 2, in_stretch, three_runs)) {
    std::size_t first = run.begin;
    for (std::size_t length = 0; length < 8; ++first)
      length = digit_like(t.chars[first]) ? length + 1 : 0;
    first -= 8;
    const std::size_t from = t.byte_of(first);
    scan_range(re, t, from, run.to, [&](const RegexMatch& m) {
      const std::string_view list = m.str(t.text);
      for (auto inner = number.scan(list); auto n = inner.next();) {
        const ByteRange b{m.begin() + n->begin(), m.begin() + n->end()};
        const auto [s, e] = chars_of(t, b);
        add(out, s, e, Kind::OtherId);
      }
    });
  }
}

void landline_extensions(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(
      R"(^(?:[ \t]?(?:转|-|－|—|分机|内线|ext\.?|Ext\.?|EXT\.?|x|X)[ \t]?(?:分机)?[ \t]?[0-9]{1,5})"
      R"(|[ \t]?[（(](?:分机|转|内线)?[ \t]?[0-9]{1,5}[）)]))");
  for (Span& span : out) {
    if (span.kind != Kind::Landline || span.end > t.size()) continue;
    const std::size_t end = span.end;
    const std::string after = slice(t, end, std::min(t.size(), end + 16));
    const auto m = re.find(after);
    if (!m) continue;
    const std::size_t new_end = end + utf8::count(m->str(after));
    if (!digit_at(t, new_end)) span.end = new_end;
  }
}

}  // namespace detail
}  // namespace varlo::rules
