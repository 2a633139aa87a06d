/*
 * Runs the recogniser passes over one text in a fixed order and provides the helpers they build
 * patterns and search with. Each pass gets the same read-only text and appends its candidates to
 * one shared vector, so the order of the calls is the order of the findings. The helpers turn word
 * lists into pattern text or into decoded words, and run a pattern only in the neighbourhood of
 * given positions instead of over the whole text.
 */
#include "rules.h"

#include <algorithm>
#include <span>

#include "en.h"
#include "ids.h"
#include "names.h"
#include "quantities.h"
#include "rules_internal.h"
#include "rules_anchored.h"

namespace varlo::rules {

namespace detail {

// Clamps both ends instead of failing: in a text of 10 characters, 8 to 15 gives the last two, and
// a start beyond the end gives an empty string.
std::string slice(const CharText& t, std::size_t start, std::size_t end) {
  end = std::min(end, t.size());
  start = std::min(start, end);
  return t.slice(start, end);
}

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

std::string join_bar(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view w : words) out.append(out.empty() ? "" : "|").append(w);
  return out;
}

// Gathers the one-character words into a class at the end: 甲乙, 丙, 丁 become "甲乙|[丙丁]". With 甲
// before 甲乙 the plain list is returned, as the order would change. Words must not be empty, since
// w[0] is read.
std::string alternation(const std::vector<std::string_view>& words) {
  std::string longer, singles;
  for (std::string_view w : words) {
    if (utf8::count(w) != 1) {
      // A longer word after a single character that begins it would change places with it.
      if (singles.find(w.substr(0, utf8::seq_len(static_cast<unsigned char>(w[0])))) != std::string::npos)
        return join_bar(words);
      longer.append(longer.empty() ? "" : "|").append(w);
    } else if (w == "]" || w == "\\" || w == "^" || w == "-" || w == "[") {
      // These characters have a meaning of their own inside a class.
      return join_bar(words);
    } else {
      singles.append(w);
    }
  }
  // Avoids ending the pattern with an empty class.
  if (singles.empty()) return longer;
  return longer + (longer.empty() ? "" : "|") + "[" + singles + "]";
}

std::vector<std::u32string> literal_words(std::string_view bar_list) {
  std::vector<std::u32string> out;
  for (std::string_view w : split_bar(bar_list)) {
    // Keeps only the literal text before the first pattern sign: "甲[乙丙]" becomes "甲".
    w = w.substr(0, std::min(w.size(), w.find_first_of("[(\\")));
    // An empty word would match at every position in word_at.
    if (w.empty()) continue;
    const std::vector<char32_t> cs = utf8::decode(w);
    out.emplace_back(cs.begin(), cs.end());
  }
  return out;
}

bool word_at(std::span<const char32_t> c, std::size_t i, const std::vector<std::u32string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::u32string& w) {
    return i + w.size() <= c.size() &&
           std::equal(w.begin(), w.end(), c.begin() + static_cast<std::ptrdiff_t>(i));
  });
}

namespace {
std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
}  // namespace

// Anchors must be sorted by `at`, and no `at` may lie beyond the end of the text, because the byte
// offset only moves forward. The pattern must not match empty text, or the inner loop would not
// advance.
std::vector<RegexMatch> scan_near_anchors(const Regex& re, const CharText& t, std::size_t before,
                                          std::span<const Anchor> anchors) {
  std::vector<RegexMatch> out;
  const auto& c = t.chars;
  const std::size_t n = c.size();
  std::size_t pos = 0;  // byte offset where the next match may start
  std::size_t i = 0, b = 0;  // a character and its byte offset, moving forward with the anchors
  for (const Anchor& a : anchors) {
    for (; i < a.at; ++i) b += utf8_length(c[i]);
    // This anchor lies inside the previous match.
    if (b < pos) continue;
    std::size_t from = b;
    for (std::size_t k = 0; k < before && k < i; ++k) from -= utf8_length(c[i - 1 - k]);
    from = std::max(from, pos);
    std::size_t end = b;
    for (std::size_t k = i; k < n && k < i + a.reach; ++k) end += utf8_length(c[k]);
    // The window is cut only at its end, so match offsets hold for the whole text.
    const std::string_view window = t.text.substr(0, end);
    while (auto m = re.find(window, from)) {
      // A match that starts after this anchor is left to a later one.
      if (m->begin() > b) break;
      pos = m->end();
      out.push_back(std::move(*m));
      if (pos > b) break;
      from = pos;
    }
  }
  return out;
}

}  // namespace detail

std::vector<Span> detect(const CharText& text) {
  using namespace detail;
  std::vector<Span> spans;
  // resolve keeps the first of candidates with the same range, so for equal ranges an earlier pass
  // decides the kind.
  numbers(text, spans);
  bracketed_landlines(text, spans);
  emails(text, spans);
  credit_codes(text, spans);
  passports(text, spans);
  vehicle_plates(text, spans);
  association_plates(text, spans);
  ipv4(text, spans);
  wechat(text, spans);
  qq(text, spans);
  street_addresses(text, spans);
  persons(text, spans);
  documents(text, spans);
  masked_numbers(text, spans);
  tab_tables(text, spans);
  table_persons(text, spans);
  number_lists(text, spans);
  estates(text, spans);
  masked_names(text, spans);
  dotted_names(text, spans);
  bank_branches(text, spans);
  court_tribunals(text, spans);
  village_groups(text, spans);
  labelled_addresses(text, spans);
  communities(text, spans);
  meeting_lists(text, spans);
  ids::detect(text, spans);
  names::detect(text, spans);
  en::detect(text, spans);
  quantities::detect(text, spans);
  // Last, so that landlines found by any pass above take their extension along.
  landline_extensions(text, spans);
  return spans;
}

}  // namespace varlo::rules
