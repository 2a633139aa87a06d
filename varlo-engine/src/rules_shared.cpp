// Helpers and word lists of the rule recogniser that other recognisers use too.
#include <algorithm>
#include <string>

#include "rules.h"
#include "utf8.h"

namespace varlo::rules {
namespace {

#include "rules_shared_words.inc"

// Surname character → the characters before it that make an ordinary word with it.
struct Glue {
  char32_t surname;
  std::u32string_view before;
};
constexpr Glue kGlued[] = {
    {U'习', U"学实练复见研演补"},
    {U'于', U"属对由关等至在用基免归限处便易善敢忠终过高低大小多少鉴出急乐勇苦陷位源取"},
    {U'付', U"支交应偿预垫给对拨兑托寄"},
    {U'单', U"订下买账清名表菜传简报保运"},
    {U'司', U"公上总分子母寿官"},
    {U'后', U"售之以最然前往背身随落午其此今日稍"},
    {U'周', U"每本上下这那一二三四五六七八九十两几0123456789"},
    {U'方', U"甲乙丙丁双对我他各多官地南北东西前后上下"},
    {U'计', U"会审设统估合共预总伙算"},
    {U'费', U"服务维用消经学运话车电水税缴收付免路房旅会师"},
};

}  // namespace

// Cuts at each bar and drops empty pieces, so "a||b|" gives just "a" and "b", and an empty literal
// gives an empty list. The results are views into the literal, not copies, so its storage has to
// outlive the vector.
std::vector<std::string_view> split_bar(std::string_view literal) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= literal.size()) {
    const std::size_t bar = literal.find('|', pos);
    const std::size_t end = bar == std::string_view::npos ? literal.size() : bar;
    if (end > pos) out.push_back(literal.substr(pos, end - pos));
    // Steps over the bar. With no bar left, end is the literal's size, so pos becomes size + 1 and
    // the loop ends.
    pos = end + 1;
  }
  return out;
}

// The list is split on the first call and kept for the life of the program, so callers may hold
// the reference. The other four list getters work the same way.
const std::vector<std::string_view>& provinces() {
  static const auto v = split_bar(kProvinces);
  return v;
}
const std::vector<std::string_view>& cities() {
  static const auto v = split_bar(kCities);
  return v;
}
const std::vector<std::string_view>& surnames() {
  static const auto v = split_bar(kSurnames);
  return v;
}
const std::vector<std::string_view>& common_surnames() {
  static const auto v = split_bar(kCommonSurnames);
  return v;
}
const std::vector<std::string_view>& non_name_words() {
  static const auto v = split_bar(kNonNameWords);
  return v;
}

bool context_has(std::span<const char32_t> chars, std::size_t pos,
                 std::span<const std::string_view> words) {
  pos = std::min(pos, chars.size());
  // Up to 24 raw characters are read so that up to 12 remain once white space is gone, which lets
  // a cue word match even when it is letter-spaced.
  const std::size_t from = pos > 24 ? pos - 24 : 0;
  std::u32string kept;
  for (std::size_t i = from; i < pos; ++i)
    if (!utf8::is_space(chars[i])) kept.push_back(chars[i]);
  if (kept.size() > 12) kept.erase(0, kept.size() - 12);
  std::string window;
  for (char32_t c : kept) utf8::append(window, c);
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    // An empty word would be found in every window, so it is ruled out first.
    return !w.empty() && window.find(w) != std::string::npos;
  });
}

bool starts_with_place(std::string_view text) {
  auto starts = [text](std::string_view w) { return text.starts_with(w); };
  return std::any_of(provinces().begin(), provinces().end(), starts) ||
         std::any_of(cities().begin(), cities().end(), starts);
}

bool is_surname(char32_t c) {
  static const std::u32string singles = [] {
    std::u32string s;
    for (std::string_view w : surnames()) {
      const auto cs = utf8::decode(w);
      // Compound surnames of two or more characters are left out, because the lookup tests one
      // character at a time.
      if (cs.size() == 1) s.push_back(cs[0]);
    }
    return s;
  }();
  return singles.find(c) != std::u32string::npos;
}

bool glued_surname(std::span<const char32_t> chars, std::size_t pos) {
  if (pos == 0 || pos >= chars.size()) return false;
  // The first row for a surname decides the answer, so characters for one surname must share a
  // row. With 支付, the row for 付 contains 支 and the result is true.
  for (const Glue& g : kGlued)
    if (g.surname == chars[pos]) return g.before.find(chars[pos - 1]) != std::u32string_view::npos;
  return false;
}

bool begins_with_non_name(std::string_view text) {
  return std::any_of(non_name_words().begin(), non_name_words().end(),
                     [text](std::string_view w) { return text.starts_with(w); });
}

}  // namespace varlo::rules
