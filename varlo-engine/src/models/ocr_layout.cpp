/*
 * Joins the recognised lines of a page into running text and finds the pixel box of a run of
 * characters within a line. Line indices are first grouped into rows by vertical position, then
 * each row is ordered from left to right and joined, and finally the rows are strung together with
 * line feeds where a paragraph seems to end. Each code point added to a text is matched by one
 * entry in `origins`, and the two must stay in step for the mapping to hold. The box calculation
 * uses the same trimmed character indices that those entries record.
 */
#include "models/ocr_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/pdftext.h"
#include "base/utf8.h"

namespace varlo::ocr {
namespace {

float centre(const TextLine& l) {
  return (static_cast<float>(l.bbox[1]) + static_cast<float>(l.bbox[3])) / 2.0f;
}
// Converted before subtracting, so a reversed box gives a negative height instead of wrapping
// round.
float height(const TextLine& l) {
  return static_cast<float>(l.bbox[3]) - static_cast<float>(l.bbox[1]);
}

// One visual row, with `origins` holding one entry per code point of `text`. `height` starts at 1
// so the limits derived from it are never zero.
struct Row {
  std::string text;
  std::vector<std::optional<LineChar>> origins;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t height = 1;
  bool has_tab = false;
};

// Lines whose vertical centres lie close, measured against the taller of the two heights, share a
// row. Only the three newest rows are candidates: a line never reaches back further up the page.
std::vector<std::vector<std::size_t>> group_rows(std::span<const TextLine> lines) {
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto key = [&](std::size_t i) {
    // Widened to 64 bits so the sum of two coordinates cannot overflow.
    return (std::uint64_t{lines[i].bbox[1]} + lines[i].bbox[3]) / 2;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });

  // The row's centre is the running mean `centre_sum` / member count, so it shifts as lines join.
  struct Group { std::vector<std::size_t> members; float centre_sum = 0; float max_height = 0; };
  std::vector<Group> groups;
  for (std::size_t i : order) {
    const float c = centre(lines[i]);
    const float h = height(lines[i]);
    Group* target = nullptr;
    for (std::size_t back = 0; back < 3 && back < groups.size(); ++back) {
      Group& g = groups[groups.size() - 1 - back];
      const float m = g.centre_sum / static_cast<float>(g.members.size());
      // The newest row that fits wins, even if an older one is closer. With centres 12 apart, two
      // lines of height 20 stay separate (limit 9), while a line of height 40 joins (limit 18).
      if (std::fabs(c - m) < 0.45f * std::max(h, g.max_height)) {
        target = &g;
        break;
      }
    }
    if (!target) target = &groups.emplace_back();
    target->members.push_back(i);
    target->centre_sum += c;
    target->max_height = std::max(target->max_height, h);
  }
  std::vector<std::vector<std::size_t>> rows;
  rows.reserve(groups.size());
  for (Group& g : groups) rows.push_back(std::move(g.members));
  return rows;
}

// Needs at least one member, since the row's edges come from the first and last after sorting.
Row build_row(std::span<const TextLine> lines, std::vector<std::size_t> members) {
  std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
    return lines[a].bbox[0] < lines[b].bbox[0];
  });
  Row row;
  for (std::size_t i : members)
    row.height = std::max(row.height, lines[i].bbox[3] - std::min(lines[i].bbox[3], lines[i].bbox[1]));
  const float s = static_cast<float>(row.height);
  char32_t last = U' ';  // an empty row text counts as ending with a space
  for (std::size_t n = 0; n < members.size(); ++n) {
    const TextLine& line = lines[members[n]];
    const std::vector<char32_t> chars = utf8::decode(utf8::trim(line.text));
    if (n > 0) {
      // Negative when the boxes overlap; then only a letter or digit at the joint can bring in a
      // space.
      const float gap =
          static_cast<float>(line.bbox[0]) - static_cast<float>(lines[members[n - 1]].bbox[2]);
      const char32_t first = chars.empty() ? U' ' : chars.front();
      char32_t sep = 0;
      // For a row 40 high, a gap above 18 pixels gives a tab and one above 8 a space. Below that,
      // a space goes in only if an ASCII letter or digit touches the joint, so Chinese text split
      // into two boxes closes up again.
      if (gap > 0.45f * s) sep = U'\t';
      else if (gap > 0.2f * s || utf8::is_ascii_alnum(last) || utf8::is_ascii_alnum(first))
        sep = U' ';
      if (sep) {
        utf8::append(row.text, sep);
        row.origins.emplace_back();
        row.has_tab = row.has_tab || sep == U'\t';
        last = sep;
      }
    }
    for (std::size_t k = 0; k < chars.size(); ++k) {
      utf8::append(row.text, chars[k]);
      row.origins.push_back(LineChar{members[n], k});
      last = chars[k];
    }
  }
  row.left = lines[members.front()].bbox[0];
  row.right = lines[members.back()].bbox[2];
  return row;
}

// Tests the last code point, not the last byte, since the Chinese marks take several bytes in
// UTF-8. The ASCII full stop is not in the list, so a row ending in one is still joined to the
// next unless the layout separates them.
bool ends_paragraph(std::string_view text) {
  if (text.empty()) return true;
  const std::vector<char32_t> chars = utf8::decode(text);
  static constexpr std::u32string_view kFinal = U"。！？；：…!?;:";
  return kFinal.find(chars.back()) != std::u32string_view::npos;
}

// Relative character width: ASCII and the halfwidth forms count 0.55, everything else 1. Callers
// use only ratios of these weights.
float weight(char32_t c) {
  return c <= 0x7F || (c >= 0xFF61 && c <= 0xFFDC) ? 0.55f : 1.0f;
}

}  // namespace

MappedPage layout_mapped(std::span<const TextLine> lines) {
  MappedPage page;
  if (lines.empty()) return page;
  std::vector<Row> rows;
  for (std::vector<std::size_t>& members : group_rows(lines)) {
    // Dropped before the margins are measured, so a page number cannot shift them. A number that
    // shares its row with other text stays.
    if (members.size() == 1 && pdftext::is_page_number(lines[members.front()].text)) continue;
    rows.push_back(build_row(lines, std::move(members)));
  }
  if (rows.empty()) return page;

  const std::size_t n = rows.size();
  std::vector<std::uint32_t> lefts, rights;
  for (const Row& r : rows) {
    lefts.push_back(r.left);
    rights.push_back(r.right);
  }
  std::sort(lefts.begin(), lefts.end());
  std::sort(rights.begin(), rights.end());
  // Taken a tenth in from each extreme so a few stray rows do not set the margins: with 20 rows,
  // the third smallest left edge and the second largest right edge. 64 bits keep the sums below
  // from wrapping.
  const std::uint64_t left_margin = lefts[n / 10];
  const std::uint64_t right_margin = rights[9 * n / 10];

  for (std::size_t i = 0; i < n; ++i) {
    const Row& row = rows[i];
    page.text += row.text;
    page.origins.insert(page.origins.end(), row.origins.begin(), row.origins.end());
    bool feed = true;  // after the last row
    if (i + 1 < n) {
      const Row& next = rows[i + 1];
      // With height 40 and margins 100 and 900, a next row starting at 145 counts as indented. A
      // row ending at 770 counts as short (770 + 120 < 900), one ending at 790 does not.
      feed = ends_paragraph(row.text) || row.has_tab || next.has_tab ||
             next.left > left_margin + row.height ||
             std::uint64_t{row.right} + 3 * std::uint64_t{row.height} < right_margin;
    }
    if (feed) {
      page.text += '\n';
      page.origins.emplace_back();
    }
  }
  return page;
}

std::array<std::uint32_t, 4> run_box(const TextLine& line, std::size_t a, std::size_t b) {
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::max(a, b);
  const auto [x0, y0, x1, y1] = line.bbox;
  const std::vector<char32_t> chars = utf8::decode(line.text);
  // `char_xs` follows the untrimmed text, so trimmed indices are shifted by the leading spaces.
  std::size_t k = 0;
  while (k < chars.size() && utf8::is_space(chars[k])) ++k;
  // Positions may outnumber the characters only in a malformed line; a missing character then
  // weighs as a wide one rather than being read past the text.
  auto w = [&](std::size_t i) { return i < chars.size() ? weight(chars[i]) : 1.0f; };

  const std::vector<float>& p = line.char_xs;
  float left = 0, right = 0;
  if (!p.empty() && k + hi < p.size()) {
    if (k + lo == 0) {
      left = static_cast<float>(x0);
    } else {
      const std::size_t i = k + lo;
      // Splits the distance between two neighbouring centres by their weights: a wide character at
      // 100 and a narrow one at 131 meet at 100 + 31 / 1.55 = 120. The right edge uses the same
      // rule, so adjacent runs share their border before rounding.
      left = p[i - 1] + w(i - 1) * (p[i] - p[i - 1]) / (w(i - 1) + w(i));
    }
    if (k + hi + 1 >= p.size()) {
      right = static_cast<float>(x1);
    } else {
      const std::size_t j = k + hi;
      right = p[j] + w(j) * (p[j + 1] - p[j]) / (w(j) + w(j + 1));
    }
  } else {
    // Without usable centres, the box width is shared out by weight. In "ab中", 210 pixels wide and
    // 20 high, the last character starts at 1.1 / 2.1 of the width, 110; the margin of 11 moves
    // that to about 99.
    const std::vector<char32_t> trimmed = utf8::decode(utf8::trim(line.text));
    const std::size_t t = trimmed.size();
    float total = 0, before = 0, through = 0;
    for (std::size_t i = 0; i < t; ++i) {
      const float wi = weight(trimmed[i]);
      total += wi;
      if (i < std::min(lo, t)) before += wi;
      if (i < std::min(hi + 1, t)) through += wi;
    }
    // Keeps the division defined when the trimmed text is empty.
    total = std::max(total, 0.01f);
    const float width = static_cast<float>(x1) - static_cast<float>(x0);
    const float margin = y1 < y0 ? 0.0f : 0.55f * static_cast<float>(y1 - y0);
    left = static_cast<float>(x0) + before * width / total - margin;
    right = static_cast<float>(x0) + through * width / total + margin;
  }
  // Held inside the line's box and rounded outwards. The extra bounds only matter for malformed
  // lines (reversed box, positions outside it or not numbers); they keep the casts defined.
  const float lo_edge = static_cast<float>(x0);
  const float hi_edge = static_cast<float>(std::max(x0, x1));
  // A NaN fails the comparison and becomes `lo_edge`; `std::clamp` would pass it through to the
  // cast.
  auto hold = [&](float v) { return v >= lo_edge ? std::min(v, hi_edge) : lo_edge; };
  const float l = std::floor(hold(left));
  const float r = std::ceil(hold(right));
  return {static_cast<std::uint32_t>(l), y0, static_cast<std::uint32_t>(r), y1};
}

}  // namespace varlo::ocr
