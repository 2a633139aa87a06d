// Identifiers and personal attributes the main rule passes leave: invoice-number lists, labelled
// identifiers, VINs, property certificates, ages, ethnicity and health information.
#include "recognisers/ids.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recognisers/lexicon.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::ids {
namespace {

#include "recognisers/ids_words.inc"

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

std::string labelled_pattern(std::string_view labels, std::string_view value) {
  return cat({R"re((?:)re", labels, R"re()\s?(?:为|是)?\s?[:：]?\s?()re", value, R"re())re"});
}

// The largest number of characters in one entry of a "|"-separated list.
std::size_t longest_entry(std::string_view list) {
  std::size_t n = 0;
  for (std::string_view w : lexicon::split_bar(list)) n = std::max(n, utf8::count(w));
  return n;
}

// A pattern whose every match starts with one of a few words (entry `list` of
// Patterns::word_lists), compiled anchored: it is tried only where one of those words starts.
struct Led {
  std::size_t list;
  Regex at;
};

// A prefiltered pattern and its literals (entry `list` of Patterns::word_lists): every match
// holds one of them at most `max_chars_before` characters after its start.
struct Lit {
  const Regex* re;
  std::size_t list;
  std::size_t max_chars_before;
};

struct Patterns {
  // The words that start the matches of each row of `labeled` (in row order) and of each Led
  // pattern.
  std::vector<std::vector<std::string_view>> word_lists;
  Led led(std::string_view words, std::string_view pattern) {
    word_lists.push_back(lexicon::split_bar(words));
    return {word_lists.size() - 1, Regex::builtin(cat({R"re(\G(?:)re", pattern, ")"}))};
  }
  Lit lit(const Regex& re, std::string_view literals, std::size_t max_chars_before) {
    word_lists.push_back(lexicon::split_bar(literals));
    return {&re, word_lists.size() - 1, max_chars_before};
  }
  std::vector<Labeled> labeled = [this] {
    std::vector<Labeled> rows;
    const auto row = [&](std::string_view labels, std::string_view value, Kind kind) {
      rows.push_back({Regex::builtin(labelled_pattern(labels, value)), kind});
      word_lists.push_back(lexicon::split_bar(labels));
    };
    row(R"re(纳税人识别号|税务登记号|税号)re", R"re([0-9A-Z]{15,20})re", Kind::TaxId);
    row(R"re(发票代码|发票号码|发票号|票据代码|票据号码|电子票据代码|电子票据号码)re", R"re(\d{8,20})re", Kind::Invoice);
    row(R"re(保单号|保险单号|投保单号|保单编号|保险合同号)re", R"re([0-9A-Za-z][0-9A-Za-z\-]{7,29})re", Kind::Policy);
    row(R"re(病历号|病案号|住院号|门诊号|就诊号|就诊卡号|诊疗卡号|检查号|检验号|影像号|CT号|MRI号|MR号|X线号|超声号|放射号|病理号)re", R"re([0-9A-Za-z][0-9A-Za-z\-]{3,19})re", Kind::MedicalNo);
    row(R"re(医保卡号|社保卡号|医保号|社保号|医疗保险号|社会保障号|社会保障卡号|医保编号|社保电脑号|电脑号)re", R"re([0-9A-Za-z]{6,24})re", Kind::SocialCard);
    row(R"re(车架号|车辆识别代号|车辆识别号|VIN码|VIN)re", R"re([A-HJ-NPR-Z0-9]{17})re", Kind::Vin);
    row(R"re(发动机号|发动机号码|电动机号)re", R"re([0-9A-Za-z][0-9A-Za-z\-]{4,19})re", Kind::EngineNo);
    row(R"re(港澳通行证|往来港澳通行证|台湾通行证|往来台湾通行证|台胞证|回乡证|通行证号|通行证)re", R"re([CHMLTcj]?\d{8,10}|[A-Z]\d{8})re", Kind::Permit);
    row(R"re(邮编|邮政编码)re", R"re(\d{6})re", Kind::Postcode);
    row(R"re(执业证号|律师执业证号|执业证书号|执业证编号|律师证号)re", R"re(\d{17}|[0-9A-Za-z]{8,20})re", Kind::LawyerLicense);
    row(R"re(工商注册号|注册号)re", R"re(\d{15}|\d{13})re", Kind::BizRegNo);
    row(R"re(房产证号|房屋所有权证号|不动产权证号|不动产证号|土地证号)re", R"re([\p{Han}0-9A-Za-z（）()〔〕\-]{6,40}?号|[0-9A-Za-z\-]{6,30})re", Kind::PropertyCert);
    return rows;
  }();
  Led invoice_list = led(R"re(发票号码|发票号|发票代码|票据号码|票据代码)re",
                         R"re((?:发票号码|发票号|发票代码|票据号码|票据代码)\s?(?:分别为|分别是|依次为|为|是)?\s?[:：]?\s?(\d{8,20}(?:\s?[、，,\-－~～至和及/ ]\s?\d{8,20})+))re");
  Regex invoice_number = Regex::builtin(R"re(\d{8,20})re");
  // 房 is preceded by at most six characters and a blank.
  Regex property_old = Regex::builtin(R"re([\p{Han}]{1,6} ?房 ?权 ?证 ?[\p{Han} ]{0,14}?字 ?第 ?\d{5,15} ?号)re",
                                      {{"房权", "房 权"}, 7});
  Regex property_new = Regex::builtin(R"re([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼]\s?[（(〔\[]\s?(?:19|20)\d{2}\s?[）)〕\]]\s?[\p{Han}]{0,12}?不动产(?:权|证明)第\s?\d{5,8}\s?号)re",
                                      {{"不动产"}, 23});  // 1 + 1 + 1 + 1 + 4 + 1 + 1 + 1 + 12 characters before it
  Regex age = Regex::builtin(R"re(\d{1,3}\s?(?:周岁|岁)(?:半|\d{1,2}个?月)?)re",
                            {{"岁"}, 5});  // 3 digits, a blank and 周 before it
  Led age_label = led("年龄|年纪", R"re((?:年龄|年纪)\s?[:：]?\s?(\d{1,3}))re");
  Regex ethnicity =
      Regex::builtin(cat({R"re((?:)re", kEthnicNames, R"re()族)re"}), {{"族"}, longest_entry(kEthnicNames)});
  Led health_label = led(kHealthLabels, cat({"(?:", kHealthLabels, R"re()[ \t]*[:：][ \t]*([^\n。；;]{1,60}))re"}));
  Led health_verb = led(kDiagnosisVerbs, cat({"(?:", kDiagnosisVerbs, R"re()([\p{Han}A-Za-z0-9·\-]{0,12}?(?:)re",
                                                kDiseaseEndings, R"re()))re"}));
  Led carrier = led("HIV|艾滋病|乙肝病毒|乙型肝炎病毒",
                    R"re((?:HIV|艾滋病毒?|乙肝病毒|乙型肝炎病毒)(?:阳性|感染者|携带者)|艾滋病(?:人|患者))re");
  // The prefiltered patterns above, searched from where their literals are found in the same
  // pass as the words (entries of word_lists, as for the Led patterns).
  Lit property_old_at = lit(property_old, "房权|房 权", 7);
  Lit property_new_at = lit(property_new, "不动产", 23);
  Lit age_at = lit(age, "岁", 5);
  Lit ethnicity_at = lit(ethnicity, "族", longest_entry(kEthnicNames));
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// A match in characters [s, e) of the text.
struct Range {
  std::size_t s, e;
};

Range chars_of(const CharText& text, ByteRange b) { return {text.char_at(b.begin), text.char_at(b.end)}; }

void add(std::vector<Span>& spans, Range r, Kind kind) {
  if (r.s < r.e) spans.push_back(Span{r.s, r.e, kind, Source::Rule});
}

std::u32string_view view(const CharText& text, std::size_t s, std::size_t e) {
  return std::u32string_view(text.chars.data() + s, e - s);
}

std::u32string_view trim_end(std::u32string_view s) {
  while (!s.empty() && utf8::is_space(s.back())) s.remove_suffix(1);
  return s;
}
std::u32string_view trim_start(std::u32string_view s) {
  while (!s.empty() && utf8::is_space(s.front())) s.remove_prefix(1);
  return s;
}

bool starts_with_any(std::u32string_view s, std::initializer_list<std::u32string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::u32string_view w) { return s.starts_with(w); });
}
bool ends_with_any(std::u32string_view s, std::initializer_list<std::u32string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::u32string_view w) { return s.ends_with(w); });
}
using utf8::one_of;

std::size_t utf8_size(std::u32string_view s) {
  std::size_t n = 0;
  for (char32_t c : s) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return n;
}

// Ages are read from at most six digits; a longer run is no age.
constexpr std::size_t kAgeDigits = 6;

using Starts = std::vector<std::vector<std::size_t>>;

// Byte offsets where the words of each of Patterns::word_lists start, overlapping ones included,
// ascending, found in one pass over the text for all lists. The pass steps from character to
// character and looks closer only at those that begin some word (a bit per code point below
// U+10000; every word begins with such a character).
Starts word_starts(std::string_view s) {
  struct Entry {
    std::string_view word;
    std::size_t list;
  };
  // Words grouped by their first two bytes (every word has at least two), and the group of
  // each two-byte key (1 + index; 0: no word starts so).
  struct Index {
    std::vector<std::vector<Entry>> groups;
    std::vector<std::uint8_t> group_of = std::vector<std::uint8_t>(1 << 16, 0);
    std::array<std::uint64_t, (1 << 16) / 64> first{};
  };
  static const Index index = [] {
    Index ix;
    const auto& lists = patterns().word_lists;
    for (std::size_t r = 0; r < lists.size(); ++r) {
      for (std::string_view l : lists[r]) {
        auto& g = ix.group_of[static_cast<unsigned char>(l[0]) << 8 | static_cast<unsigned char>(l[1])];
        if (g == 0) {
          ix.groups.emplace_back();
          g = static_cast<std::uint8_t>(ix.groups.size());
        }
        ix.groups[g - 1].push_back({l, r});
        const std::vector<char32_t> c = utf8::decode(l.substr(0, utf8::seq_len(static_cast<unsigned char>(l[0]))));
        // The pass below would not see any other first character.
        if (c.empty() || c[0] >= 0x10000 || (c[0] < 0x80 && (c[0] < 'A' || c[0] > 'Z'))) std::abort();
        ix.first[c[0] >> 6] |= std::uint64_t{1} << (c[0] & 63);
      }
    }
    return ix;
  }();
  std::vector<std::vector<std::size_t>> out(patterns().word_lists.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t b = 0; b + 1 < n;) {
    const unsigned char lead = p[b];
    // Every ASCII character that begins a word is a capital: eight bytes of other ASCII
    // characters are passed at once.
    if (lead < 0x80 && b + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + b, 8);
      constexpr std::uint64_t kHigh = 0x8080808080808080ull;
      // A byte x below 0x80 gets its high bit from x + 0x3F when x >= 'A', from x + 0x25 when
      // x > 'Z'; no sum carries into the next byte.
      if ((w & kHigh) == 0 &&
          ((w + 0x3F3F3F3F3F3F3F3Full) & ~(w + 0x2525252525252525ull) & kHigh) == 0) {
        b += 8;
        continue;
      }
    }
    char32_t c;
    std::size_t len;
    if (lead < 0x80) {
      c = lead;
      len = 1;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      c = static_cast<char32_t>((lead & 0x0F) << 12 | (p[b + 1] & 0x3F) << 6 | (p[b + 2] & 0x3F));
      len = 3;
    } else {
      b += utf8::seq_len(lead);  // two and four bytes: no word begins so
      continue;
    }
    if (!(index.first[c >> 6] >> (c & 63) & 1)) {
      b += len;
      continue;
    }
    const std::uint8_t g = index.group_of[lead << 8 | p[b + 1]];
    if (g != 0) {
      for (const Entry& e : index.groups[g - 1]) {
        if (!s.substr(b).starts_with(e.word)) continue;
        if (out[e.list].empty() || out[e.list].back() != b) out[e.list].push_back(b);
      }
    }
    b += len;
  }
  return out;
}

// The successive matches of a prefiltered pattern, as its Scanner finds them on the whole text,
// searched only near the literals that `starts` found: the leftmost match is the first one that
// begins at most `max_chars_before` characters before one of them, and no match reaches farther
// than kLitWindow bytes past its literal.
constexpr std::size_t kLitWindow = 256;

template <class F>
void each_lit_match(const CharText& text, const Lit& lit, const Starts& starts, F f) {
  const std::string_view t = text.text;
  const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80; };
  std::size_t pos = 0;  // where the previous match ended
  for (const std::size_t at : starts[lit.list]) {
    if (at < pos) continue;
    std::size_t from = at;
    for (std::size_t k = 0; k < lit.max_chars_before && from > pos; ++k) {
      --from;
      while (from > pos && continuation(from)) --from;
    }
    std::size_t end = std::min(t.size(), at + kLitWindow);
    while (end < t.size() && continuation(end)) ++end;
    const auto m = lit.re->find(t.substr(0, end), from);
    if (!m || m->begin() > at) continue;
    pos = m->end();
    f(*m);
  }
}

// The successive matches of a Led pattern, as a scan of the whole text finds them: the first
// start that matches is the leftmost match, and the next search begins after it.
template <class F>
void each_led_match(const CharText& text, const Led& led, const Starts& starts, F f) {
  std::size_t pos = 0;
  for (const std::size_t at : starts[led.list]) {
    if (at < pos) continue;
    const auto m = led.at.find(text.text, at);
    if (!m || m->begin() != at) continue;
    pos = m->end();
    f(*m);
  }
}

// 1. "发票号码分别为 12345678、23456789": every number of the list is an invoice.
void invoice_lists(const CharText& text, const Starts& starts, std::vector<Span>& spans) {
  const Patterns& p = patterns();
  each_led_match(text, p.invoice_list, starts, [&](const RegexMatch& m) {
    const ByteRange list = *m.group(1);
    const std::string_view body = text.text.substr(list.begin, list.end - list.begin);
    for (auto n = p.invoice_number.scan(body); auto num = n.next();)
      add(spans, chars_of(text, {list.begin + num->begin(), list.begin + num->end()}), Kind::Invoice);
  });
}

// 2. A value after its label; one that an ASCII letter or digit continues is something longer.
// Each row's pattern is tried only where one of its labels starts: the first start that matches
// is the leftmost match, and the next search begins after it.
void labelled(const CharText& text, const Starts& starts, std::vector<Span>& spans) {
  const Patterns& p = patterns();
  // A label of at most 7 characters, 5 of blanks and separators, a value of at most 41, each
  // character of at most 4 bytes.
  constexpr std::size_t kWindow = 256;
  for (std::size_t row_index = 0; row_index < p.labeled.size(); ++row_index) {
    const Labeled& row = p.labeled[row_index];
    std::size_t pos = 0;
    for (const std::size_t at : starts[row_index]) {
      if (at < pos) continue;
      const auto m = match_at(row.re, text.text, at, kWindow);
      if (!m) continue;
      pos = m->end();
      const Range r = chars_of(text, *m->group(1));
      if (row.kind != Kind::PropertyCert && r.e < text.chars.size() &&
          utf8::is_ascii_alnum(text.chars[r.e]))
        continue;
      add(spans, r, row.kind);
    }
  }
}

bool vin_char(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z' && ch != 'I' && ch != 'O' && ch != 'Q');
}

// The matches of the VIN pattern (17 characters of its class, one after the other): every run of
// the class holds them end to end from its first character. A run of 17 starting anywhere in
// [b, b + 16] holds byte b + 16, so where that byte is outside the class the 17 starts are
// skipped at once; Chinese text is mostly bytes of multi-byte characters, never in the class.
std::vector<ByteRange> vin_matches(std::string_view s) {
  std::vector<ByteRange> out;
  // Invariant: b is 0 or the byte before b is outside the class.
  for (std::size_t b = 0; b + 17 <= s.size();) {
    if (!vin_char(s[b + 16])) {
      b += 17;
      continue;
    }
    std::size_t x = b + 16;
    while (x > b && vin_char(s[x - 1])) --x;
    std::size_t e = b + 17;
    while (e < s.size() && vin_char(s[e])) ++e;
    for (; e - x >= 17; x += 17) out.push_back({x, x + 17});
    b = e + 1;
  }
  return out;
}

// 3. A VIN standing alone, trusted only with a valid check digit.
void vins(const CharText& text, std::vector<Span>& spans) {
  const auto& c = text.chars;
  for (const ByteRange& m : vin_matches(text.text)) {
    const std::string_view v = text.text.substr(m.begin, m.end - m.begin);
    // Most runs of the class are long numbers, which vin_ok turns down for want of a letter.
    if (std::all_of(v.begin(), v.end(), [](char ch) { return ch <= '9'; }) || !vin_ok(v)) continue;
    const Range r = chars_of(text, m);
    if (r.s > 0 && utf8::is_ascii_alnum(c[r.s - 1])) continue;
    if (r.e < c.size() && utf8::is_ascii_alnum(c[r.e])) continue;
    add(spans, r, Kind::Vin);
  }
}

void whole(const CharText& text, const Starts& starts, std::vector<Span>& spans, const Lit& lit,
           Kind kind) {
  each_lit_match(text, lit, starts,
                 [&](const RegexMatch& m) { add(spans, chars_of(text, {m.begin(), m.end()}), kind); });
}

// 6. "35岁", "3岁半": a person's stated age, not an age limit or a range.
void ages(const CharText& text, const Starts& starts, std::vector<Span>& spans) {
  const auto& c = text.chars;
  each_lit_match(text, patterns().age_at, starts, [&](const RegexMatch& m) {
    const std::string_view match = m.str(text.text);
    const std::size_t digits =
        std::find_if(match.begin(), match.end(), [](char ch) { return ch < '0' || ch > '9'; }) -
        match.begin();
    const auto value = utf8::ascii_number(match.substr(0, digits), kAgeDigits);
    if (!value || *value < 1 || *value > 120) return;
    const Range r = chars_of(text, {m.begin(), m.end()});
    const bool has_p = r.s > 0;
    const char32_t p = has_p ? c[r.s - 1] : 0;
    const std::u32string_view after = view(text, r.e, std::min(c.size(), r.e + 6));
    const std::u32string_view before = view(text, r.s > 5 ? r.s - 5 : 0, r.s);

    if (starts_with_any(trim_start(after), {U"以上", U"以下", U"以内", U"之间", U"及以", U"至",
                                            U"到", U"-", U"~", U"（含）", U"(含)", U"含）"}))
      return;
    if (after.find(U"以下") != std::u32string_view::npos ||
        after.find(U"以上") != std::u32string_view::npos)
      return;
    if (has_p && one_of(U"-~超于至到", p)) return;
    const std::u32string_view b = trim_end(before);
    if (ends_with_any(b, {U"不超过", U"不满", U"未满", U"超过", U"低于", U"高于", U"不低于",
                          U"不高于", U"小于", U"大于", U"在"}))
      return;
    if (b.ends_with(U"年满") && utf8_size(after) > 2 && starts_with_any(after, {U"的", U"以", U"、"}))
      return;
    if (has_p && (p == '.' || utf8::is_ascii_digit(p))) return;
    add(spans, r, Kind::Age);
  });
}

// 7. "年龄：35": the number, with 岁 when it follows.
void labelled_ages(const CharText& text, const Starts& starts, std::vector<Span>& spans) {
  each_led_match(text, patterns().age_label, starts, [&](const RegexMatch& m) {
    const auto value = utf8::ascii_number(m.str(text.text, 1), kAgeDigits);
    if (!value || *value < 1 || *value > 120) return;
    Range r = chars_of(text, *m.group(1));
    if (r.e < text.chars.size() && text.chars[r.e] == U'岁') ++r.e;
    add(spans, r, Kind::Age);
  });
}

// 8. "汉族" in a personal context: after 民族, in brackets after a name, or in a list of personal
// details (男，汉族，…). A people named in running prose is not about a person.
void ethnicity(const CharText& text, const Starts& starts, std::vector<Span>& spans) {
  const auto& c = text.chars;
  each_lit_match(text, patterns().ethnicity_at, starts, [&](const RegexMatch& m) {
    const Range r = chars_of(text, {m.begin(), m.end()});
    const std::u32string_view w = view(text, r.s > 10 ? r.s - 10 : 0, r.s);
    const bool has_a = r.e < c.size();
    const char32_t a = has_a ? c[r.e] : 0;
    const std::u32string_view wt = trim_end(w);

    // The last three characters of wt that are not white space, in order.
    char32_t last[3] = {};
    std::size_t kept = 0;
    for (std::size_t i = wt.size(); i > 0 && kept < 3; --i)
      if (!utf8::is_space(wt[i - 1])) last[2 - kept++] = wt[i - 1];
    const std::u32string_view tail(last + 3 - kept, kept);
    const bool label = ends_with_any(tail, {U"民族", U"民族:", U"民族："});

    const bool bracket = ends_with_any(wt, {U"(", U"（"}) && (!has_a || one_of(U"，,、）)", a)) &&
                         w.size() >= 2 && utf8::is_han(w[w.size() - 2]);

    const bool personal =
        std::any_of(w.begin(), w.end(), [](char32_t ch) { return one_of(U"男女岁", ch); }) ||
        w.find(U"出生") != std::u32string_view::npos;
    const bool listed = personal && !w.empty() && one_of(U"，,、 ", w.back()) &&
                        (!has_a || one_of(U"，,、。；; \n", a));

    if (label || bracket || listed) add(spans, r, Kind::Ethnicity);
  });
}

// 9. "诊断：…" up to the end of the clause; an empty form field (underscores) is nothing.
void health_after_label(const CharText& text, const Starts& starts, std::vector<Span>& spans) {
  each_led_match(text, patterns().health_label, starts, [&](const RegexMatch& m) {
    const Range r = chars_of(text, *m.group(1));
    std::u32string_view g = view(text, r.s, r.e);
    while (!g.empty() && (utf8::is_space(g.back()) || g.back() == ',' || g.back() == U'，'))
      g.remove_suffix(1);
    if (g.empty() || g.front() == '_' || g.front() == U'＿') return;
    add(spans, {r.s, r.s + g.size()}, Kind::Health);
  });
}

// 10. "患有高血压病", "确诊为肺癌": the disease after the verb. After 系 ("is") only carrier and
// infection status count; 系…病 is too often not medical.
void health_after_verb(const CharText& text, const Starts& starts, std::vector<Span>& spans) {
  each_led_match(text, patterns().health_verb, starts, [&](const RegexMatch& m) {
    const Range r = chars_of(text, *m.group(1));
    const std::u32string_view g = view(text, r.s, r.e);
    if (m.str(text.text).starts_with("系") && !g.ends_with(U"携带者") && !g.ends_with(U"感染"))
      return;
    if (g.size() < 2 || g == U"疾病" || g.starts_with(U"病例")) return;
    add(spans, r, Kind::Health);
  });
}

}  // namespace

const std::vector<Labeled>& labeled() { return patterns().labeled; }

bool vin_ok(std::string_view v) {
  if (v.size() != 17) return false;
  static constexpr int kWeights[17] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  int letters = 0;
  int digits = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
      ++digits;
    } else if (c >= 'A' && c <= 'H') {
      value = c - 'A' + 1;
    } else if (c >= 'J' && c <= 'N') {
      value = c - 'J' + 1;
    } else if (c == 'P') {
      value = 7;
    } else if (c == 'R') {
      value = 9;
    } else if (c >= 'S' && c <= 'Z') {
      value = c - 'S' + 2;
    } else {
      return false;  // I, O, Q, lower case and anything else
    }
    if (c > '9') ++letters;
    sum += value * kWeights[i];
  }
  const int check = sum % 11;
  const char want = check == 10 ? 'X' : static_cast<char>('0' + check);
  return v[8] == want && letters >= 1 && digits >= 5;
}

void detect(const CharText& text, std::vector<Span>& spans) {
  const Patterns& p = patterns();
  const Starts starts = word_starts(text.text);
  invoice_lists(text, starts, spans);
  labelled(text, starts, spans);
  vins(text, spans);
  whole(text, starts, spans, p.property_old_at, Kind::PropertyCert);
  whole(text, starts, spans, p.property_new_at, Kind::PropertyCert);
  ages(text, starts, spans);
  labelled_ages(text, starts, spans);
  ethnicity(text, starts, spans);
  health_after_label(text, starts, spans);
  health_after_verb(text, starts, spans);
  each_led_match(text, p.carrier, starts,
                 [&](const RegexMatch& m) { add(spans, chars_of(text, {m.begin(), m.end()}), Kind::Health); });
}

std::vector<std::string_view> ethnic_names() { return lexicon::split_bar(kEthnicNames); }
std::vector<std::string_view> disease_endings() { return lexicon::split_bar(kDiseaseEndings); }

}  // namespace varlo::ids
