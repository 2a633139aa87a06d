#include "recognisers/rules.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <span>

#include "recognisers/en.h"
#include "recognisers/ids.h"
#include "recognisers/names.h"
#include "recognisers/quantities.h"
#include "recognisers/rules_internal.h"
#include "recognisers/rules_anchored.h"

namespace varlo::rules {

namespace detail {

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

std::string alternation(const std::vector<std::string_view>& words) {
  std::string longer, singles;
  for (std::string_view w : words) {
    if (utf8::count(w) != 1) {
      // A longer word after a single character that begins it would change places with it.
      if (singles.find(w.substr(0, utf8::seq_len(static_cast<unsigned char>(w[0])))) != std::string::npos)
        return join_bar(words);
      longer.append(longer.empty() ? "" : "|").append(w);
    } else if (w == "]" || w == "\\" || w == "^" || w == "-" || w == "[") {
      return join_bar(words);
    } else {
      singles.append(w);
    }
  }
  if (singles.empty()) return longer;
  return longer + (longer.empty() ? "" : "|") + "[" + singles + "]";
}

std::vector<std::u32string> literal_words(std::string_view bar_list) {
  std::vector<std::u32string> out;
  for (std::string_view w : lexicon::split_bar(bar_list)) {
    w = w.substr(0, std::min(w.size(), w.find_first_of("[(\\")));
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
// Branch-free: it runs over every character between and after anchors.
std::size_t utf8_length(char32_t c) {
  return 1 + std::size_t{c >= 0x80} + std::size_t{c >= 0x800} + std::size_t{c >= 0x10000};
}
constexpr std::size_t kWholeTextReach = 256;
// Anchors at most this many characters apart are searched together.
constexpr std::size_t kGroupGap = 64;
// Farther than this many characters, finding a byte offset by the byte map beats walking there.
constexpr std::size_t kLongWalk = 96;
}  // namespace

std::vector<RegexMatch> scan_near_anchors(const Regex& re, const CharText& t, std::size_t before,
                                          std::span<const Anchor> anchors) {
  std::vector<RegexMatch> out;
  const auto& c = t.chars;
  const std::size_t n = c.size();
  std::size_t pos = 0;  // byte offset where the next match may start
  // A match that a search over the whole text found beyond the anchors it was made for: it is
  // the leftmost match from any later start up to its own, so later anchors take it unsearched.
  std::optional<RegexMatch> ahead;
  std::size_t i = 0, b = 0;  // a character and its byte offset, moving forward with the anchors
  // The farthest window end so far and its byte offset: the walk to the next anchors and the
  // next window's end start from there rather than walk the same characters again.
  std::size_t ei = 0, eb = 0;
  // Sparse anchors jump ahead through the byte map: walking every character between them cost
  // a pass over the whole text per scan.
  auto walk_to = [&](std::size_t to) {
    if (ei > i && ei <= to) {
      i = ei;
      b = eb;
    }
    if (to > i + kLongWalk) {
      i = to;
      b = t.byte_of(to);
      return b;
    }
    for (; i < to; ++i) b += utf8_length(c[i]);
    return b;
  };
  for (std::size_t j = 0; j < anchors.size();) {
    // Anchors close together share one search: a window per anchor would try the starts after
    // each anchor again for every anchor before them.
    const bool whole = anchors[j].reach > kWholeTextReach;
    std::size_t k = j;
    std::size_t end_char = anchors[j].last() + anchors[j].reach;
    while (!whole && k + 1 < anchors.size() && anchors[k + 1].reach <= kWholeTextReach &&
           anchors[k + 1].at <= anchors[k].last() + kGroupGap) {
      ++k;
      end_char = std::max(end_char, anchors[k].last() + anchors[k].reach);
    }
    const std::size_t first = anchors[j].at;
    const std::size_t first_byte = walk_to(first);
    const std::size_t last_char = anchors[k].last();
    j = k + 1;
    const std::size_t last = walk_to(last_char);  // byte offset of the group's last anchor
    if (last < pos) continue;
    std::size_t from = first_byte;
    for (std::size_t q = 0; q < before && q < first; ++q) from -= utf8_length(c[first - 1 - q]);
    from = std::max(from, pos);
    if (ahead && ahead->begin() < from) ahead.reset();
    std::size_t end = t.text.size();
    if (!whole) {
      const std::size_t stop = std::min(n, end_char);
      std::size_t q = last_char;
      end = last;
      if (ei > q && ei <= stop) {
        q = ei;
        end = eb;
      }
      if (stop > q + kLongWalk) {
        q = stop;
        end = t.byte_of(stop);
      }
      for (; q < stop; ++q) end += utf8_length(c[q]);
      if (q > ei) {
        ei = q;
        eb = end;
      }
    }
    const std::string_view window = t.text.substr(0, end);
    for (;;) {
      // Only a search over the whole text answers for starts past the last anchor.
      bool exact_beyond = whole;
      std::optional<RegexMatch> m;
      if (ahead) {
        m = std::exchange(ahead, std::nullopt);
        exact_beyond = true;
      } else {
        m = re.find(window, from);
      }
      if (!m) {
        if (exact_beyond) return out;  // nothing from here to the end of the text
        break;
      }
      if (m->begin() > last) {
        if (exact_beyond) ahead = std::move(m);
        break;
      }
      pos = m->end();
      out.push_back(std::move(*m));
      if (pos > last) break;
      from = pos;
    }
  }
  return out;
}

}  // namespace detail

std::vector<Span> detect(const CharText& text) {
  using namespace detail;
  std::vector<Span> spans;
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
