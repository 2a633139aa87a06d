#include "detection/compact.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "recognisers/en.h"
#include "recognisers/ids.h"
#include "recognisers/names.h"
#include "recognisers/orgs.h"
#include "recognisers/quantities.h"
#include "detection/recognisers.h"
#include "recognisers/rules.h"
#include "recognisers/rules_internal.h"
#include "base/utf8.h"

namespace varlo {
namespace {

using Chars = std::span<const char32_t>;

bool is_word_char(char32_t c) { return utf8::is_han(c) || utf8::is_ascii_alnum(c); }

struct Line {
  std::size_t h, m;  // [h, m); m is the line feed after it or the end of the text
};

bool spaced_out(Chars c, Line l) {
  if (l.m - l.h < 3) return false;
  std::size_t han = 0, tri = 0;
  for (std::size_t p = l.h; p < l.m; ++p) {
    if (utf8::is_han(c[p])) ++han;
    if (p >= l.h + 2 && utf8::is_han(c[p - 2]) && c[p - 1] == U' ' && utf8::is_han(c[p])) ++tri;
  }
  return han > 3 && 2 * tri >= han;
}

// UTF-8 of `c` appended to `out`, as utf8::append writes it; inline because every character
// of the text passes here.
inline void put(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 2);
  } else if (c < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 4);
  }
}

// The compacted text and, per character, the input character it came from. The pass itself
// keeps 32-bit indices (a text has fewer than 2^32 characters: CharText maps bytes to
// characters in 32 bits); the public functions answer 64-bit ones.
template <class Index>
struct CompactedAs {
  std::string text;
  std::vector<Index> map;
};

// Appends the line (as UTF-8), without the blanks that only space out digits and Han
// characters when the line is spaced out. Answers whether anything was dropped.
template <class Index>
bool copy_line(Chars c, Line l, bool spaced, CompactedAs<Index>& out) {
  if (!spaced) {
    for (std::size_t p = l.h; p < l.m; ++p) {
      put(out.text, c[p]);
      out.map.push_back(static_cast<Index>(p));
    }
    return false;
  }
  // Nearest non-white character after each position, found right to left first.
  std::vector<char32_t> next_solid(l.m - l.h + 1, 0);
  for (std::size_t p = l.m; p-- > l.h;)
    next_solid[p - l.h] = utf8::is_space(c[p]) ? next_solid[p - l.h + 1] : c[p];
  bool dropped = false;
  char32_t prev_solid = 0;
  for (std::size_t p = l.h; p < l.m; ++p) {
    const char32_t ch = c[p];
    if (ch == U' ' || ch == U'\u3000') {
      const char32_t after = next_solid[p - l.h + 1];
      const auto joins = [](char32_t x) { return x != 0 && (utf8::is_ascii_digit(x) || utf8::is_han(x)); };
      if (joins(prev_solid) && joins(after)) {
        dropped = true;
        continue;
      }
    }
    if (!utf8::is_space(ch)) prev_solid = ch;
    put(out.text, ch);
    out.map.push_back(static_cast<Index>(p));
  }
  return dropped;
}

// Leading digits (1 or 2 of them for `max_digits` = 2) followed by one of `marks`.
bool starts_with_number_mark(Chars c, Line l, std::size_t max_digits, std::u32string_view marks) {
  std::size_t p = l.h;
  while (p < l.m && utf8::is_ascii_digit(c[p])) ++p;
  const std::size_t digits = p - l.h;
  return digits >= 1 && digits <= max_digits && p < l.m && marks.find(c[p]) != std::u32string_view::npos;
}

// A clause or item numbered the Chinese way: 第三条, 第十二章, 一、, （二）.
bool starts_with_chinese_item(Chars c, Line l) {
  constexpr std::u32string_view kNumerals = U"一二三四五六七八九十百零〇两";
  const auto numeral = [&](char32_t ch) { return kNumerals.find(ch) != std::u32string_view::npos; };
  std::size_t p = l.h;
  const bool ordinal = p < l.m && c[p] == U'第';
  const bool bracket = p < l.m && (c[p] == U'（' || c[p] == U'(');
  if (ordinal || bracket) ++p;
  const std::size_t from = p;
  while (p < l.m && p < from + 4 && (numeral(c[p]) || (ordinal && utf8::is_ascii_digit(c[p])))) ++p;
  if (p == from || p >= l.m) return false;
  if (ordinal) return std::u32string_view(U"条章节款项部编").find(c[p]) != std::u32string_view::npos;
  if (bracket) return c[p] == U'）' || c[p] == U')';
  return c[p] == U'、';
}

bool starts_with_field_label(Chars c, Line l) {
  for (std::size_t p = l.h; p < l.m && p < l.h + 10; ++p) {
    if (c[p] == U':' || c[p] == U'：') return p > l.h;
    if (!utf8::is_han(c[p])) return false;
  }
  return false;
}

bool ends_in_number_fragment(Chars c, Line l, std::size_t w) {
  if (!(utf8::is_ascii_digit(c[w]) || c[w] == U'-') || w == l.h) return false;
  std::size_t digits = 0;
  for (std::size_t p = w + 1; p-- > l.h;) {
    if (utf8::is_ascii_digit(c[p])) {
      ++digits;
    } else if (c[p] != U' ' && c[p] != U'-') {
      break;
    }
  }
  return digits >= 2;
}

// Two-character groups of hex digits, blank-separated ("09 0a 3e 30"): the rows of a hex dump
// or a table of two-digit numbers. `from_end` counts them back from the last non-white character
// `w` of the line, otherwise forward from its start.
bool hex_pair(Chars c, std::size_t p) {
  auto hex = [](char32_t x) { return utf8::is_ascii_digit(x) || (x >= U'a' && x <= U'f') || (x >= U'A' && x <= U'F'); };
  return hex(c[p]) && hex(c[p + 1]);
}
std::size_t pair_groups(Chars c, Line l, std::size_t w, bool from_end) {
  std::size_t groups = 0;
  if (from_end) {
    for (std::size_t e = w + 1; e >= l.h + 2 && hex_pair(c, e - 2); e -= 3) {
      if (e - 2 > l.h && c[e - 3] != U' ') break;
      ++groups;
      if (e < l.h + 3) break;
    }
  } else {
    for (std::size_t p = l.h; p + 2 <= l.m && hex_pair(c, p); p += 3) {
      if (p + 2 < l.m && c[p + 2] != U' ') break;
      ++groups;
    }
  }
  return groups;
}

// Two lines that are each one number of the same width ("00000020", "00000030"): a column of
// numbers, such as the offsets of a hex dump, not one number wrapped.
bool same_width_numbers(Chars c, Line a, Line b) {
  auto all_digits = [&](Line l) {
    return std::all_of(c.begin() + static_cast<std::ptrdiff_t>(l.h), c.begin() + static_cast<std::ptrdiff_t>(l.m),
                       [](char32_t x) { return utf8::is_ascii_digit(x); });
  };
  return a.m - a.h == b.m - b.h && a.m > a.h && all_digits(a) && all_digits(b);
}

// The line ends in a web address, an e-mail address or a code identifier that is already whole:
// its last part has a file extension or a domain ending (".html", ".org"), or it ends in a query
// value ("?number=2119"), or it is a name_with_underscores. The next line does not go on with it.
bool ends_in_whole_link(Chars c, Line l, std::size_t w) {
  std::size_t b = w + 1;
  while (b > l.h && !utf8::is_space(c[b - 1])) --b;
  const std::u32string_view word(c.data() + b, w + 1 - b);
  const bool link = word.find(U"://") != word.npos || word.starts_with(U"www.") || word.find(U'@') != word.npos;
  if (!link) return word.find(U'_') != word.npos && utf8::is_ascii_alnum(word.back());
  const std::size_t last = word.find_last_of(U"/@?&=.");
  if (last == word.npos || last + 1 == word.size()) return false;
  const std::size_t tail = word.size() - last - 1;
  if (word[last] == U'=') return true;
  if (word[last] != U'.' || tail > 5) return false;
  for (std::size_t k = last + 1; k < word.size(); ++k)
    if (!utf8::is_ascii_alnum(word[k])) return false;
  return true;
}

// Whether the line feed after `line` stays, given the line after it.
bool keep_break(Chars c, Line line, Line next, bool spaced, bool plain_text) {
  std::optional<std::size_t> w;
  for (std::size_t p = line.m; p-- > line.h;)
    if (!utf8::is_space(c[p])) {
      w = p;
      break;
    }
  const bool has_first = next.m > next.h;
  const char32_t first = has_first ? c[next.h] : 0;
  const bool continues_number = w && ends_in_number_fragment(c, line, *w) && has_first &&
                                utf8::is_ascii_digit(first) &&
                                !starts_with_number_mark(c, next, 2, U"、.．)）") &&
                                pair_groups(c, line, *w, true) < 3 && pair_groups(c, next, 0, false) < 3;
  if (!plain_text) return true;
  if (line.m == line.h || utf8::is_space(c[line.m - 1])) return true;
  if (same_width_numbers(c, line, next)) return true;
  if (continues_number) return false;
  if (!w || !has_first || !is_word_char(c[*w]) || !is_word_char(first)) return true;
  if (ends_in_whole_link(c, line, *w)) return true;
  if (!spaced) {
    std::size_t gaps = 0;
    for (std::size_t p = line.h; p < line.m; ++p) {
      if (c[p] == U'\t') return true;
      if (p >= line.h + 2 && c[p - 1] == U' ' && !utf8::is_space(c[p - 2]) && !utf8::is_space(c[p])) ++gaps;
    }
    if (gaps > 1) return true;
  }
  if (starts_with_number_mark(c, next, static_cast<std::size_t>(-1), U" 、.．)）")) return true;
  if (starts_with_chinese_item(c, next)) return true;
  return starts_with_field_label(c, next);
}

std::vector<Line> split_lines(Chars c) {
  std::vector<Line> lines;
  std::size_t h = 0;
  for (std::size_t p = 0; p < c.size(); ++p)
    if (c[p] == U'\n') {
      lines.push_back({h, p});
      h = p + 1;
    }
  lines.push_back({h, c.size()});
  return lines;
}

// Bytes of the UTF-8 form of `chars`, so the compacted text is allocated once.
std::size_t utf8_size(Chars chars) {
  std::size_t n = 0;
  for (char32_t c : chars) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return n;
}

// Hard-wrapped with blank lines: at least 8 paragraphs, 60 % of them ending mid-sentence.
bool blank_line_wrapped(Chars c) {
  std::size_t n = 0, a = 0;
  std::size_t from = 0;
  while (from <= c.size()) {
    std::size_t to = from;
    while (to < c.size() && !(c[to] == U'\n' && to + 1 < c.size() && c[to + 1] == U'\n')) ++to;
    std::size_t end = to;
    while (end > from && utf8::is_space(c[end - 1])) --end;
    if (end > from) {
      ++n;
      if (is_word_char(c[end - 1])) ++a;
    }
    if (to >= c.size()) break;
    from = to + 2;
  }
  return n >= 8 && 10 * a >= 6 * n;
}

// The lines of a hard-wrapped text once only the first line feed of each group of blank lines
// is kept, together with the blanks that open the paragraph after the group. Each such line is
// still one stretch of the input, so the lines index the input itself and no collapsed copy of
// the text is needed.
std::vector<Line> collapsed_lines(Chars c) {
  std::vector<Line> lines;
  std::size_t h = 0;
  for (std::size_t p = 0; p < c.size(); ++p) {
    if (c[p] != U'\n') continue;
    lines.push_back({h, p});
    std::size_t j = p + 1;
    bool more_breaks = false;
    while (j < c.size() && (c[j] == U'\n' || c[j] == U'\u3000' || c[j] == U' ')) {
      more_breaks |= c[j] == U'\n';
      ++j;
    }
    h = more_breaks ? j : p + 1;
    p = h - 1;
  }
  lines.push_back({h, c.size()});
  return lines;
}

// Joins `lines` (stretches of `chars`, in order) into the compacted text. Without `always`,
// none when nothing was dropped.
template <class Index>
std::optional<CompactedAs<Index>> join_lines(Chars chars, const std::vector<Line>& lines,
                                             bool plain_text, bool always) {
  CompactedAs<Index> out;
  out.text.reserve(utf8_size(chars));
  out.map.reserve(chars.size());
  bool dropped = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool spaced = spaced_out(chars, lines[i]);
    dropped |= copy_line(chars, lines[i], spaced, out);
    if (i + 1 == lines.size()) break;
    if (keep_break(chars, lines[i], lines[i + 1], spaced, plain_text)) {
      out.text.push_back('\n');
      out.map.push_back(static_cast<Index>(lines[i].m));
    } else {
      dropped = true;
    }
  }
  if (!dropped && !always) return std::nullopt;
  return out;
}

template <class Index>
std::optional<CompactedAs<Index>> compact_any(Chars chars, bool plain_text) {
  if (!plain_text || !blank_line_wrapped(chars))
    return join_lines<Index>(chars, split_lines(chars), plain_text, false);
  // Collapsing the blank lines is a change of its own, so this answer is never none.
  return join_lines<Index>(chars, collapsed_lines(chars), true, true);
}

std::optional<Compacted> widened(std::optional<CompactedAs<std::uint64_t>> c) {
  if (!c) return std::nullopt;
  return Compacted{std::move(c->text), std::move(c->map)};
}

}  // namespace

std::optional<Compacted> compact_inner(std::span<const char32_t> chars, bool plain_text) {
  return widened(join_lines<std::uint64_t>(chars, split_lines(chars), plain_text, false));
}

std::optional<Compacted> compact_text(std::span<const char32_t> chars, bool plain_text) {
  return widened(compact_any<std::uint64_t>(chars, plain_text));
}

namespace {

// --- the recognisers on the compacted copy -------------------------------------------------

using compact_internal::Pass;

// The passes of rules::detect in its order (landline_extensions, which reads every other pass's
// spans, comes after them), with quantities::detect as its four scans. The windowed ones decide
// each finding from the text at most a few dozen characters around it. The others keep state
// across lines or over the whole text and read the whole copy: table headers and rosters, lists
// whose items count each other, masked names counted over the text, brands seen once and then
// found everywhere, the English recogniser's gate on any capital letter, lines that open a
// meeting list.
struct RoadPass {
  Pass run;
  bool windowed;
};

void orgs_with_gazetteer(const CharText& t, std::vector<Span>& out) {
  std::vector<Span> more = orgs::detect(t, true);
  out.insert(out.end(), more.begin(), more.end());
}
void orgs_without_gazetteer(const CharText& t, std::vector<Span>& out) {
  std::vector<Span> more = orgs::detect(t, false);
  out.insert(out.end(), more.begin(), more.end());
}

constexpr RoadPass kRulePasses[] = {
    {rules::detail::numbers, true},
    {rules::detail::bracketed_landlines, true},
    {rules::detail::emails, true},
    {rules::detail::credit_codes, true},
    {rules::detail::passports, true},
    {rules::detail::vehicle_plates, true},
    {rules::detail::association_plates, true},
    {rules::detail::ipv4, true},
    {rules::detail::wechat, true},
    {rules::detail::qq, true},
    {rules::detail::street_addresses, true},
    {rules::detail::persons, true},
    {rules::documents, true},
    {rules::detail::masked_numbers, true},
    {rules::tab_tables, false},
    {rules::table_persons, false},
    {rules::detail::number_lists, false},
    {rules::detail::estates, true},
    {rules::detail::masked_names, false},
    {rules::detail::dotted_names, true},
    {rules::detail::bank_branches, true},
    {rules::detail::court_tribunals, true},
    {rules::detail::village_groups, true},
    {rules::detail::labelled_addresses, true},
    {rules::detail::communities, true},
    {rules::detail::meeting_lists, false},
    {ids::detect, true},
    {names::detect, false},
    {en::detect, false},
    {quantities::money, true},
    {quantities::dates, true},
    {quantities::numbers, true},
    {quantities::money_columns, false},
};

// Character ranges of the compacted copy, [begin, end).
struct Range {
  std::size_t begin, end;
};

// Every place where the copy differs from the input: the copy positions before which something
// was dropped or a line break replaced, with the start and the end when the copy loses
// characters there.
std::vector<std::size_t> changed_places(const std::vector<std::uint32_t>& map, std::size_t input_size) {
  std::vector<std::size_t> at;
  if (map.empty()) return at;
  if (map.front() != 0) at.push_back(0);
  for (std::size_t i = 0; i + 1 < map.size(); ++i)
    if (map[i + 1] != map[i] + 1) at.push_back(i + 1);
  if (map.back() + 1 != input_size) at.push_back(map.size());
  return at;
}

// Findings that differ between the copy and the text touch a changed place or lie this close to
// one (the farthest any windowed pass looks beside what it reports). They must be seen whole.
constexpr std::size_t kNear = 32;
// A window reaches this far beyond the near zone of its changed places: the findings within this
// distance of a cut edge are the ones the cut may spoil, and they are dropped.
constexpr std::size_t kGuard = 32;
// A window first reaches this far either side of a changed place: its guard, the near zone and
// room for a finding as long as most (an address, a labelled number), so that few windows must
// be widened and run again.
constexpr std::size_t kReach = kNear + kGuard + 48;
// Windows closer than this run as one: every run of the passes costs a fixed amount besides
// the characters it reads.
constexpr std::size_t kJoinGap = 128;

// Windows reaching `reach` characters either side of each changed place, merged when they come
// closer than kJoinGap.
std::vector<Range> windows_around(const std::vector<std::size_t>& places, std::size_t reach, std::size_t size) {
  std::vector<Range> out;
  for (std::size_t p : places) {
    const Range w{p > reach ? p - reach : 0, std::min(size, p + reach)};
    if (!out.empty() && w.begin <= out.back().end + kJoinGap)
      out.back().end = std::max(out.back().end, w.end);
    else
      out.push_back(w);
  }
  return out;
}


// What one window answers: the windowed passes' findings, each list's spans offset into the
// copy, or, when the window cut off a finding near one of its changed places, the stretch of the
// copy such findings cover.
struct WindowRun {
  std::vector<std::vector<Span>> kept;
  std::optional<Range> cut;
};

WindowRun run_window(const CharText& ct, Range w, std::span<const std::size_t> places,
                     std::span<const Pass> passes) {
  const std::size_t n = ct.size();
  const std::size_t lo = w.begin == 0 ? 0 : w.begin + kGuard;
  const std::size_t hi = w.end == n ? n : w.end - kGuard;
  // The copy is valid UTF-8 (it was written from characters), so the window's bytes are a slice
  // of it and need no encoding of their own.
  const std::size_t from = ct.byte_of(w.begin);
  const CharText wt(ct.text.substr(from, ct.byte_of(w.end) - from));
  WindowRun r;
  r.kept.resize(passes.size());
  for (std::size_t k = 0; k < passes.size(); ++k) {
    std::vector<Span> found;
    passes[k](wt, found);
    for (Span s : found) {
      s.start += w.begin;
      s.end += w.begin;
      if (s.start >= lo && s.end <= hi) {
        r.kept[k].push_back(s);
        continue;
      }
      // Cut off by the window: harmless unless it comes near a changed place.
      const auto p = std::lower_bound(places.begin(), places.end(), s.start > kNear ? s.start - kNear : 0);
      if (p == places.end() || *p > s.end + kNear) continue;
      if (!r.cut) r.cut = Range{s.start, s.end};
      r.cut->begin = std::min<std::size_t>(r.cut->begin, s.start);
      r.cut->end = std::max<std::size_t>(r.cut->end, s.end);
    }
  }
  return r;
}

// The findings of the windowed passes on the copy `ct` around the changed places, one list per
// pass. A window's findings are kept when they lie at least kGuard characters inside its cut
// edges: the passes see there the text they would see in the whole copy. A window that cut off
// a finding near a changed place is widened to hold it with its guard (taking in the windows it
// then reaches) and run again.
std::vector<std::vector<Span>> windowed_findings(const CharText& ct, const std::vector<std::size_t>& places,
                                                 std::span<const Pass> passes) {
  const std::size_t n = ct.size();
  std::vector<Range> todo = windows_around(places, kReach, n);
  std::vector<std::pair<Range, std::vector<std::vector<Span>>>> done;
  for (std::size_t i = 0; i < todo.size();) {
    Range w = todo[i];
    const auto first = std::lower_bound(places.begin(), places.end(), w.begin);
    const auto last = std::upper_bound(first, places.end(), w.end);
    WindowRun r = run_window(ct, w, {first, last}, passes);
    if (!r.cut) {
      done.emplace_back(w, std::move(r.kept));
      ++i;
      continue;
    }
    // The cut finding lies partly within kGuard of an edge; the window now holds it and its
    // guard, and grows by at least one character on the side that cut it.
    w.begin = std::min(w.begin, r.cut->begin > kGuard ? r.cut->begin - kGuard : 0);
    w.end = std::max(w.end, std::min(n, r.cut->end + kGuard));
    while (!done.empty() && done.back().first.end + kJoinGap >= w.begin) {
      w.begin = std::min(w.begin, done.back().first.begin);
      done.pop_back();
    }
    std::size_t j = i + 1;
    while (j < todo.size() && todo[j].begin <= w.end + kJoinGap) w.end = std::max(w.end, todo[j++].end);
    todo.erase(todo.begin() + static_cast<std::ptrdiff_t>(i) + 1, todo.begin() + static_cast<std::ptrdiff_t>(j));
    todo[i] = w;
  }
  std::vector<std::vector<Span>> out(passes.size());
  for (auto& [w, kept] : done)
    for (std::size_t k = 0; k < passes.size(); ++k) out[k].insert(out[k].end(), kept[k].begin(), kept[k].end());
  return out;
}

// What the recognisers find on the compacted copy. `windowed` runs the windowed passes only
// around the changed places; otherwise every pass reads the whole copy.
std::vector<Span> recognise_copy(const Recognisers& road, const CharText& ct,
                                 const std::vector<std::uint32_t>& map, std::size_t input_size,
                                 bool windowed) {
  std::vector<Span> found;
  if (!windowed) return recognise(ct, road, {});

  const std::vector<std::size_t> places = changed_places(map, input_size);
  std::size_t covered = 0;
  for (const Range w : windows_around(places, kReach, ct.size())) covered += w.end - w.begin;
  // Windows over most of the copy would read it all again and pay for the cut edges besides.
  if (2 * covered > ct.size()) return recognise_copy(road, ct, map, input_size, false);

  std::vector<Pass> passes;
  for (const RoadPass& p : kRulePasses)
    if (p.windowed) passes.push_back(p.run);
  if (road.orgs) passes.push_back(road.gazetteer ? orgs_with_gazetteer : orgs_without_gazetteer);

  const std::vector<std::vector<Span>> near = windowed_findings(ct, places, passes);

  std::size_t next = 0;
  for (const RoadPass& p : kRulePasses) {
    if (p.windowed) {
      const std::vector<Span>& mine = near[next++];
      found.insert(found.end(), mine.begin(), mine.end());
    } else {
      p.run(ct, found);
    }
  }
  rules::detail::landline_extensions(ct, found);
  rules::drop_inside_words(ct, found);  // as rules::detect does on the whole copy
  {
    std::vector<Span> more = road.dict.detect(ct);
    found.insert(found.end(), more.begin(), more.end());
  }
  if (road.orgs) found.insert(found.end(), near.back().begin(), near.back().end());
  return found;
}

}  // namespace

// The compacted copy, what the recognisers found on it and where the model is to look, kept
// from the first step of the pass to the last.
struct CopyPass::State {
  std::optional<CompactedAs<std::uint32_t>> compacted;
  std::optional<CharText> ct;  // views compacted->text
  std::vector<Span> found;
  std::vector<std::pair<std::size_t, std::size_t>> windows;  // model windows on the copy
  std::vector<CharText> window_texts;                       // view compacted->text
  std::size_t input_size = 0;                               // characters of the text
  std::vector<std::uint64_t> line_breaks;                   // where the text has one, in order
};

CopyPass::CopyPass(std::span<const char32_t> chars, bool plain_text, bool model_windows)
    : state_(std::make_unique<State>()) {
  State& st = *state_;
  st.input_size = chars.size();
  st.compacted = compact_any<std::uint32_t>(chars, plain_text);
  if (!st.compacted) return;
  const std::vector<std::uint32_t>& map = st.compacted->map;
  const CharText& ct = st.ct.emplace(st.compacted->text);
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (chars[i] == U'\n') st.line_breaks.push_back(i);
  if (!model_windows || map.size() < 2) return;
  // The model sees only 60 characters either side of each removal; nearby windows merge.
  for (std::size_t i = 0; i + 1 < map.size(); ++i) {
    if (map[i + 1] == map[i] + 1) continue;
    const std::size_t ws = i >= 59 ? i - 59 : 0;
    const std::size_t we = std::min(i + 61, map.size());
    if (!st.windows.empty() && ws <= st.windows.back().second)
      st.windows.back().second = std::max(st.windows.back().second, we);
    else
      st.windows.emplace_back(ws, we);
  }
  st.window_texts.reserve(st.windows.size());
  for (auto [ws, we] : st.windows) {
    const std::size_t from = ct.byte_of(ws);
    st.window_texts.emplace_back(ct.text.substr(from, ct.byte_of(we) - from));
  }
}

CopyPass::CopyPass(const Recognisers& road, std::span<const char32_t> chars, bool plain_text, bool windowed)
    : CopyPass(chars, plain_text, road.ner != nullptr) {
  recognise(road, windowed);
}

CopyPass::~CopyPass() = default;

void CopyPass::recognise(const Recognisers& road, bool windowed) {
  State& st = *state_;
  if (!st.compacted) return;
  st.found = recognise_copy(road, *st.ct, st.compacted->map, st.input_size, windowed);
}

const std::vector<CharText>& CopyPass::model_windows() const { return state_->window_texts; }

std::expected<void, std::string> CopyPass::finish(const Recognisers& road, std::vector<Span>& main,
                                                  std::vector<Span>& unsure) {
  State& st = *state_;
  std::vector<NerFindings> model;
  if (road.ner && !st.window_texts.empty()) {
    // All windows go to the model at once, so that it can run them side by side.
    auto found = road.ner->detect_each(st.window_texts, road.unsure_threshold);
    if (!found) return std::unexpected(found.error());
    model = std::move(*found);
  }
  finish_with(model, main, unsure);
  return {};
}

void CopyPass::finish_with(std::span<const NerFindings> model, std::vector<Span>& main,
                           std::vector<Span>& unsure) {
  State& st = *state_;
  if (!st.compacted) return;
  const std::vector<std::uint32_t>& map = st.compacted->map;
  std::vector<Span>& found = st.found;
  // Two English lines joined where the line break was dropped (Purchasing Manager + Golden
  // Harbor Trading Ltd., Kevin + Harbor Trading Ltd.) run into one word that is not in the text:
  // a finding across that seam reads words from both lines, and the text's own pass finds what
  // each line holds.
  const auto& copy = st.ct->chars;
  // A finding that runs over two joined line breaks spans three lines of the text, such as a
  // signature's closing, name and department (祝好 / 卢晓燕 / 财务部): no name is wrapped so.
  const auto across_joined_lines = [&](std::size_t from, std::size_t to) {
    int joined_breaks = 0;
    for (std::size_t i = from; i + 1 < to; ++i) {
      if (map[i + 1] == map[i] + 1) continue;
      if (utf8::is_ascii_letter(copy[i]) && copy[i + 1] >= U'A' && copy[i + 1] <= U'Z') return true;
      const auto next = std::upper_bound(st.line_breaks.begin(), st.line_breaks.end(), std::uint64_t{map[i]});
      if (next != st.line_breaks.end() && *next < map[i + 1] && ++joined_breaks == 2) return true;
    }
    return false;
  };

  for (std::size_t k = 0; k < model.size() && k < st.windows.size(); ++k) {
    const std::size_t ws = st.windows[k].first;
    const CharText& window = st.window_texts[k];
    for (Span s : model[k].found) {
      if (s.end > window.size()) continue;  // a misbehaving model must not reach past its window
      s.start += ws;
      s.end += ws;
      found.push_back(s);
    }
    for (const Span& s : model[k].unsure) {
      if (s.end <= s.start || s.end > window.size() || across_joined_lines(ws + s.start, ws + s.end)) continue;
      unsure.push_back({map[ws + s.start], map[ws + s.end - 1] + 1, s.kind, s.source});
    }
  }

  main.reserve(main.size() + found.size());
  for (const Span& s : found) {
    if (s.end <= s.start || s.end > map.size() || across_joined_lines(s.start, s.end)) continue;
    main.push_back({map[s.start], map[s.end - 1] + 1, s.kind, s.source});
  }
}

namespace {

std::expected<void, std::string> pass_over_copy(const Recognisers& road, std::span<const char32_t> chars,
                                                bool plain_text, bool windowed, std::vector<Span>& main,
                                                std::vector<Span>& unsure) {
  CopyPass pass(road, chars, plain_text, windowed);
  return pass.finish(road, main, unsure);
}

}  // namespace

std::expected<void, std::string> compaction_pass(const Recognisers& road, std::span<const char32_t> chars,
                                                 bool plain_text, std::vector<Span>& main,
                                                 std::vector<Span>& unsure) {
  return pass_over_copy(road, chars, plain_text, true, main, unsure);
}

namespace compact_internal {
std::vector<Pass> windowed_passes() {
  std::vector<Pass> out;
  for (const RoadPass& p : kRulePasses)
    if (p.windowed) out.push_back(p.run);
  out.push_back(orgs_with_gazetteer);
  out.push_back(orgs_without_gazetteer);
  return out;
}
std::size_t guard() { return kGuard; }
std::vector<Span> rules_by_pass(const CharText& text) {
  std::vector<Span> out;
  for (const RoadPass& p : kRulePasses) p.run(text, out);
  rules::detail::landline_extensions(text, out);
  rules::drop_inside_words(text, out);
  return out;
}
}  // namespace compact_internal

std::expected<void, std::string> compaction_pass_whole(const Recognisers& road, std::span<const char32_t> chars,
                                                       bool plain_text, std::vector<Span>& main,
                                                       std::vector<Span>& unsure) {
  return pass_over_copy(road, chars, plain_text, false, main, unsure);
}

}  // namespace varlo
