// legacy.h — Word, Excel and PowerPoint 97-2003 files: their text content, and small Office Open
// XML packages rebuilt from it.
//
// The readers (`read_doc`, `read_xls`, `read_ppt`) turn a whole legacy file, given as bytes, into
// the plain content model below: paragraphs and tables of a Word document, sheets of cell values
// of a workbook, texts of the slides of a presentation. Formatting and everything else is
// dropped. The builders (`build_docx`, `build_xlsx`, `build_pptx`) write that model as a
// complete package in memory, so a legacy document is opened, masked and written like any
// package. Readers fail with one user-facing Chinese message and never return a partial
// result; hostile input never makes them crash, loop or allocate beyond a small multiple of the
// input's size.
//
// Thread safety: everything here is a pure function.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varlo::legacy {

// One piece of a Word document body: a paragraph holding one text, or a table holding rows of
// cell texts (a paragraph inside a cell is separated by a line feed).
struct Block {
  enum class Type : std::uint8_t { Paragraph, Table };
  Type type = Type::Paragraph;
  std::string text;                             // paragraphs only
  std::vector<std::vector<std::string>> rows;   // tables only

  static Block paragraph(std::string text) { return {Type::Paragraph, std::move(text), {}}; }
  static Block table(std::vector<std::vector<std::string>> rows) {
    return {Type::Table, {}, std::move(rows)};
  }
  bool operator==(const Block&) const = default;
};

// The value of one spreadsheet cell: a number or a text. An empty cell has no CellVal.
using CellVal = std::variant<double, std::string>;

// A worksheet: row k of `rows` is sheet row k + 1, entry j of a row is column j + 1. Rows may
// end before the sheet's last column; a row without values may be empty.
struct Sheet {
  std::string name;
  std::vector<std::vector<std::optional<CellVal>>> rows;
  bool operator==(const Sheet&) const = default;
};

// The texts of one slide, in the order they were met.
using Slide = std::vector<std::string>;

// --- readers ---------------------------------------------------------------------------------

// The paragraphs and tables of a Word 97-2003 document (every story: body, footnotes, headers).
// Field codes are dropped and their displayed results kept.
std::expected<std::vector<Block>, std::string> read_doc(std::string_view bytes);

// The worksheets of an Excel 95 or 97-2003 workbook in workbook order (hidden ones included,
// chart sheets and macro modules left out). Numbers stay numbers; texts, booleans ("TRUE",
// "FALSE"), error values ("Div0", "NA", ...) and cached formula results become cells; numbers
// with a date or time format become "YYYY-MM-DD" or "YYYY-MM-DD hh:mm".
std::expected<std::vector<Sheet>, std::string> read_xls(std::string_view bytes);

// The texts of the slides of a PowerPoint 97-2003 presentation; speaker notes, when there are
// any, come last as one slide that starts with "【演讲者备注】".
std::expected<std::vector<Slide>, std::string> read_ppt(std::string_view bytes);

// The record walk under `read_ppt`: walks the records of `body` in `mode` (0 top level, 1 slide
// list, 2 inside a slide, 3 notes, 4 ignored) at nesting `depth`, starting slides in `slides`
// and collecting texts there and in `notes`. Bodies nested deeper than 64 levels are not
// entered.
void walk_ppt(std::string_view body, int mode, int depth, std::vector<Slide>& slides,
              std::vector<std::string>& notes);

// The text of a date serial number (days since 1899-12-30, fraction = time of day):
// "2009-07-06", or "2009-07-06 06:00" when the time, rounded to whole seconds, is not
// midnight. None when the value is not a date the calendar can show (years 1 to 9999).
std::optional<std::string> serial_date_text(double serial);

// --- builders --------------------------------------------------------------------------------

// A Word package: one paragraph per paragraph block, one bordered table per table block.
std::expected<std::string, std::string> build_docx(std::span<const Block> blocks);
// A workbook package with inline-string cells; fails with "Excel 文件里没有工作表" when
// `sheets` is empty.
std::expected<std::string, std::string> build_xlsx(std::span<const Sheet> sheets);
// A presentation package, one text box per slide; no slide gives one empty slide.
std::expected<std::string, std::string> build_pptx(std::span<const Slide> slides);

// The ZIP archive of (path, text) parts in the given order.
std::expected<std::string, std::string> zip_parts(
    std::span<const std::pair<std::string, std::string>> parts);
// `text` made safe for XML character data and double-quoted attribute values: control
// characters other than tab and line feed (carriage returns and U+007F..U+009F included) are
// removed, then & < > and " are escaped.
std::string esc(std::string_view text);
// The WordprocessingML runs of one paragraph's text; line feeds become break runs.
std::string word_runs(std::string_view text);
// The fixed theme part of a built presentation.
std::string theme_xml();
// The spreadsheet column letters of 0-based column `c` (0 → A, 26 → AA).
std::string column_letters(std::size_t c);
// The shortest decimal text that reads back as `v`, without exponent ("3", "0.1").
std::string number_text(double v);

}  // namespace varlo::legacy
