// ocr_layout.h — turning the recognised lines of a page into running text, and back to boxes.
//
// `layout_mapped` puts the lines of one page into reading order and joins them: lines side by
// side form a row (a tab between columns, a space where words meet, nothing between Chinese
// characters), and rows are joined without a separator unless a paragraph ends (final
// punctuation, a tabbed row, an indented next row or a row that stops short of the right
// margin). Rows that hold nothing but a page number are left out. Every character of the text
// records where it came from, so a span of the text can be traced back to the lines it covers.
//
// `run_box` gives the pixel box of a run of characters of one line, from the measured character
// centres when the line has them and from an estimate by character widths otherwise.
//
// Character indices into a line count code points of its text trimmed of White_Space at both
// ends. Thread safety: pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "models/ocr.h"

namespace varlo::ocr {

// Where one character of the page text came from: the line's index in the list given to
// `layout_mapped` and the character's index in that line's trimmed text.
struct LineChar {
  std::size_t line = 0;
  std::size_t index = 0;
  bool operator==(const LineChar&) const = default;
};

struct MappedPage {
  std::string text;                             // ends with a line feed unless empty
  std::vector<std::optional<LineChar>> origins; // one per code point; none for inserted white space
};

// The page text of `lines` (one page, any order) in reading order, with its origin map. No lines,
// or only page-number rows, give an empty text.
MappedPage layout_mapped(std::span<const TextLine> lines);

// The box (x0, y0, x1, y1) in page pixels of the characters `a` to `b` (both included, either
// order) of `line`'s trimmed text. Always within the line's box and of its full height.
std::array<std::uint32_t, 4> run_box(const TextLine& line, std::size_t a, std::size_t b);

}  // namespace varlo::ocr
