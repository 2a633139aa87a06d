// pdftext.h — turning text extracted from a PDF, one visual line per line, back into reading text.
//
// Extracted text cuts paragraphs at every line end, carries page numbers between the lines and,
// for letter-spaced Chinese, a blank between every two characters. The reflow drops blank and
// page-number lines, closes up letter spacing and decides for every two neighbouring lines
// whether the break stays, the lines are glued, or they are joined with one blank — so that
// detection sees whole sentences.
//
// Character classes here: "CJK" is U+4E00..U+9FFF; a "blank" is U+0020 only; trimming uses the
// Unicode White_Space property.
//
// Thread safety: pure functions; the three patterns are compiled once, on first use, and then
// shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::pdftext {

// What happens between two neighbouring lines.
enum class Join : std::uint8_t {
  Break = 0,  // the line feed stays
  Glue = 1,   // joined with nothing between
  Space = 2,  // joined with one blank
};

// True when `line` is a page header or footer: 第 N 页 (optionally with 共 M 页 / 总共 M 页),
// N between two dashes, N / M, or Page N (of M). White space around it is ignored; the word
// "Page" is case-sensitive.
bool is_page_number(std::string_view line);

// `line` with letter-spacing blanks closed up. A line is letter-spaced when it has at least four
// CJK characters and at least half as many CJK-blank-CJK triples as CJK characters; other lines
// come back unchanged. In a letter-spaced line a single blank survives only between two ASCII
// letters, a run of two or more blanks inside the line becomes one blank, and blanks at either
// end disappear.
std::string unspace(std::string_view line);

// True for a line that looks like a table row: two blanks in a row or a tab, or a CJK-blank-CJK
// triple together with more than three blank-separated pieces.
bool is_table_row(std::string_view line);

// Number of display columns of `line`: CJK symbols (U+3000..U+303F), CJK ideographs and
// half/full-width forms (U+FF00..U+FFEF) count 2, everything else 1.
std::size_t display_width(std::string_view line);

// One decision per pair of neighbouring lines (lines.size() - 1 of them; none for fewer than two
// lines). A break stays after labels, sentence ends, short lines and table rows and before list
// items and labels; otherwise lines are glued, or joined with a blank between two ASCII letters
// or digits.
std::vector<Join> join_lines(std::span<const std::string> lines);

// The reading text of extracted `text`: lines split at LF (CRLF counts as one break), trailing
// white space removed, unspaced, blank and page-number lines dropped, then joined by
// `join_lines`. A kept line keeps its leading white space. The result is empty when no line is
// kept and otherwise ends with one LF.
std::string reflow(std::string_view text);

// The reflow with an index map: `map[i]` is the code-point position in the input of result
// character i, or none for a blank or line feed the reflow inserted.
struct Indexed {
  std::string text;
  std::vector<std::optional<std::size_t>> map;
};

// Like `reflow`, except that a kept line also loses its leading white space, and the page-number
// test looks at the line as it came (before unspacing). Every LF of the input ends a line. Input
// that is not valid UTF-8 is read with U+FFFD in place of each bad sequence.
Indexed reflow_indexed(std::string_view text);

}  // namespace varlo::pdftext
