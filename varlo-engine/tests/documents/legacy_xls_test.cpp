/*
 * Builds Excel 95 and 97-2003 workbooks record by record in memory and checks the sheets or the
 * error text that read_xls gives for them. Small helpers return single records as byte strings;
 * these are joined into a globals part and one part per sheet, which workbook() makes a stream and
 * xls_file() puts into a file. Cells point into the globals by position, so the order of the
 * format and string records there decides what a cell must read as. The last test checks the date
 * conversion alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "documents/legacy.h"
#include "legacy_writer.h"

using namespace std::string_literals;

namespace varlo::legacy {
namespace {

using testing::cell_head;
using testing::f64;
using testing::le16;
using testing::le32;
using testing::rec;
using testing::utf16;
using testing::workbook;
using testing::xl_string;
using testing::xls_file;
using testing::XlsSheet;

using Row = std::vector<std::optional<CellVal>>;

CellVal N(double v) { return v; }
CellVal S(std::string s) { return s; }

std::string xf(std::uint16_t fmt) { return rec(0x00E0, le16(0) + le16(fmt) + std::string(16, '\0')); }
std::string format(std::uint16_t idx, std::string_view text) {
  return rec(0x041E, le16(idx) + xl_string(text, 2));
}
// Bit 1 marks an integer and bit 0 a value stored times 100, so the number sits above them: 42
// becomes 42 * 4 + 2 = 170. The value must fit in 30 bits.
std::uint32_t rk_int(std::int32_t v) { return static_cast<std::uint32_t>(v) << 2 | 2; }
// Keeps only the upper half of the double, whose two lowest bits must be clear because they are
// the flags. 40000.25 needs 17 fraction bits and the upper half has 20, so nothing is lost.
std::uint32_t rk_double(double v) {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(v) >> 32);
}
// The result must be exactly 8 bytes, either f64() or special(), since the fields after it are
// found by position.
std::string formula(std::uint16_t row, std::uint16_t col, std::uint16_t xfi, const std::string& result) {
  return rec(0x0006, cell_head(row, col, xfi) + result + le16(0) + le32(0) + le16(3) + "\x1E\x01\x00"s);
}
// The closing FF FF tells the reader that these 8 bytes are not a double. The type then selects
// text in a later record (0), a boolean (1), an error (2) or empty text (3).
std::string special(unsigned char type, unsigned char value) {
  return std::string{static_cast<char>(type), '\0', static_cast<char>(value), '\0', '\0', '\0'} +
         "\xFF\xFF"s;
}

// Shared strings split over two CONTINUE records: the first string changes from UTF-16 to
// one byte per character at the split, the second has rich-text runs cut by the split, the
// third starts its characters in a record of their own.
std::string split_sst() {
  // The first string announces 4 characters but only 2 fit here. The next record opens with a new
  // flag byte, 0, and gives "ab" in single bytes. The 4 bytes of the second string's run are cut 2
  // and 2, and that continuation has no flag byte, because only character data repeats it.
  const std::string sst = le32(3) + le32(3) + le16(4) + "\x01" + utf16("张三");
  const std::string c1 = "\x00"s + "ab" + le16(2) + "\x08" + le16(1) + "xy" + "\0\0"s;
  const std::string c2 = "\0\0"s + le16(1) + "\x01";
  const std::string c3 = "\x01"s + utf16("末");
  return rec(0x00FC, sst) + rec(0x003C, c1) + rec(0x003C, c2) + rec(0x003C, c3);
}

std::string globals8() {
  // Cells name these formats by position, 0 to 5. Positions 1, 2 and 5 are dates or times; 3 and 4
  // are not, as their "d" stands in quotes or inside a colour name.
  return split_sst() + format(164, "yyyy/mm/dd hh:mm") + format(165, "0.00\"d\"") +
         format(166, "[Red]0.0") + format(167, "[h]:mm") + xf(0) + xf(14) + xf(164) + xf(165) +
         xf(166) + xf(167);
}

std::string cells8() {
  std::string c;
  c += rec(0x0203, cell_head(4, 2, 0) + f64(1.5));
  c += rec(0x027E, cell_head(4, 3, 0) + le32(rk_int(42)));
  c += rec(0x027E, cell_head(4, 4, 0) + le32(rk_int(1234) | 1));  // 12.34
  // One record for columns 2 to 4 of row 5: a format and a number for each, then the last column.
  // The formats 1, 2 and 3 yield a date, a date with time and a plain 5.
  c += rec(0x00BD, le16(5) + le16(2) + le16(1) + le32(rk_int(40000)) + le16(2) +
                       le32(rk_double(40000.25)) + le16(3) + le32(rk_int(5)) + le16(4));
  c += rec(0x00FD, cell_head(6, 2, 0) + le32(0));
  c += rec(0x00FD, cell_head(6, 3, 0) + le32(1));
  c += rec(0x00FD, cell_head(6, 4, 0) + le32(2));
  c += rec(0x00FD, cell_head(6, 5, 0) + le32(99));  // no such shared string
  c += rec(0x0204, cell_head(7, 2, 0) + xl_string("标签", 2));
  // The second byte says whether the first is a boolean (0) or an error code (1).
  c += rec(0x0205, cell_head(7, 3, 0) + "\x01\x00"s);
  c += rec(0x0205, cell_head(7, 4, 0) + "\x07\x01"s);
  c += rec(0x0205, cell_head(7, 5, 0) + "\x2A\x01"s);
  c += formula(8, 2, 0, f64(3));
  c += formula(8, 3, 0, special(0, 0));
  c += rec(0x04BC, std::string(10, '\0'));  // a shared formula between the cell and its text
  c += rec(0x0207, xl_string("公式结果", 2));
  c += formula(8, 4, 0, special(1, 0));
  c += formula(8, 5, 0, special(2, 0x17));
  c += formula(8, 6, 0, special(3, 0));
  c += rec(0x0203, cell_head(9, 2, 5) + f64(1.5));
  c += rec(0x0203, cell_head(9, 3, 4) + f64(2));
  c += rec(0x0203, cell_head(9, 4, 0) + f64(std::numeric_limits<double>::quiet_NaN()));
  // An embedded chart: its records are not cells of the sheet.
  c += rec(0x0809, le16(0x0600) + le16(0x20) + std::string(12, '\0')) +
       rec(0x0203, cell_head(0, 0, 0) + f64(99)) + rec(0x000A, "");
  return c;
}

TEST(ReadXls, CellsOfABiff8Sheet) {
  const auto r = read_xls(xls_file(workbook({{"数据", cells8()}, {"图表", "", 2}}, globals8())));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);  // the chart sheet is left out
  const Sheet& s = r->front();
  EXPECT_EQ(s.name, "数据");
  const std::optional<CellVal> _;
  const std::vector<Row> want = {
      {}, {}, {}, {},
      {_, _, N(1.5), N(42), N(12.34)},
      {_, _, S("2009-07-06"), S("2009-07-06 06:00"), N(5)},
      {_, _, S("张三ab"), S("xy"), S("末")},
      {_, _, S("标签"), S("TRUE"), S("Div0"), S("NA")},
      {_, _, N(3), S("公式结果"), S("FALSE"), S("Ref")},  // an empty text result is no value
      {_, _, S("1899-12-31 12:00"), N(2), S("Num")},
  };
  ASSERT_EQ(s.rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s.rows[i], want[i]) << "row " << i + 1;
}

TEST(ReadXls, Biff5WithItsCodePage) {
  // Strings here have no flag byte: the format has a one-byte length, 0x0A for its 10 characters,
  // and labels a two-byte one.
  const std::string globals = rec(0x0042, le16(936)) + rec(0x041E, le16(164) + "\x0Ayyyy-mm-dd"s) +
                              xf(0) + xf(164);
  std::string cells = rec(0x0204, cell_head(0, 0, 0) + le16(4) + "\xD5\xC5\xC8\xFD"s) +
                      rec(0x0203, cell_head(0, 1, 1) + f64(40000)) +
                      formula(0, 2, 0, special(0, 0)) + rec(0x0207, le16(3) + "abc");
  // An 8-bit sheet name in the workbook's code page.
  const auto stream = workbook({{"\xB1\xED\xD2\xBB", cells}}, globals, 0x0500);
  const auto r = read_xls(xls_file(stream, "Book"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().name, "表一");
  EXPECT_EQ(r->front().rows, (std::vector<Row>{{S("张三"), S("2009-07-06"), S("abc")}}));
}

TEST(ReadXls, EmptySheetAndOversizedStringCount) {
  // The string count claims four billion entries; only what is there is read.
  const std::string sst = rec(0x00FC, le32(1) + le32(0xFFFFFFFF) + xl_string("唯一", 2));
  const auto r = read_xls(xls_file(workbook(
      {{"空", ""}, {"有", rec(0x00FD, cell_head(0, 0, 0) + le32(0))}}, sst)));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[0].rows.empty());
  EXPECT_EQ((*r)[1].rows, (std::vector<Row>{{S("唯一")}}));
}

TEST(ReadXls, Errors) {
  const std::string prefix = "Excel 97-2003 文件读取失败：";
  const std::string bof8 = rec(0x0809, le16(0x0600) + le16(5) + std::string(12, '\0'));
  // The sheet entry points to offset 9999, past the end of this short stream. The workbook itself
  // is readable, so the message names the sheet instead of starting with the common prefix.
  const std::string bad_sheet =
      bof8 + rec(0x0085, le32(9999) + "\0\0"s + xl_string("坏表", 1)) + rec(0x000A, "");
  struct Case {
    const char* what;
    std::string bytes, error;
  };
  for (const Case& c : std::vector<Case>{
           {"not a compound file", std::string(600, 'x'), prefix + "不是 Office 97-2003 文件"},
           {"no workbook stream", xls_file("x", "Other"), prefix + "文件里缺少 Workbook"},
           {"not starting with BOF", xls_file(rec(0x000A, "")), prefix + "工作簿流的开头不是 BOF 记录"},
           {"older BIFF", xls_file(rec(0x0809, le16(0x0400) + le16(5))),
            prefix + "不支持的 BIFF 版本（只读 Excel 95 和 97-2003 格式）"},
           {"password", xls_file(workbook({{"a", ""}}, rec(0x002F, "\x01\x00"s))),
            prefix + "工作簿设置了打开密码，请先在 Excel 里取消密码"},
           {"sheet position outside the stream", xls_file(bad_sheet),
            "工作表 坏表 读取失败：工作表数据的位置不对"},
       }) {
    const auto r = read_xls(c.bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(ReadXls, SerialDates) {
  struct Case {
    double serial;
    std::optional<std::string> want;
  };
  // Day 0 is 1899-12-30, so 60 is 1900-02-28 and no 29 February 1900 appears. The time is written
  // only when the value is not a whole day after rounding: 59 seconds past midnight still shows
  // 00:00, while 40000.9999999 becomes the plain next day. Values past 9999-12-31 and NaN give
  // nothing.
  for (const Case& c : std::vector<Case>{
           {40000.25, "2009-07-06 06:00"},
           {40000, "2009-07-06"},
           {1, "1899-12-31"},
           {0, "1899-12-30"},
           {-1, "1899-12-29"},
           {60, "1900-02-28"},
           {40000 + 59.0 / 86400, "2009-07-06 00:00"},  // seconds are not written
           {40000.9999999, "2009-07-07"},               // rounds into the next day
           {2958465, "9999-12-31"},
           {2958466, std::nullopt},
           {1e300, std::nullopt},
           {std::nan(""), std::nullopt},
       }) {
    EXPECT_EQ(serial_date_text(c.serial), c.want) << c.serial;
  }
}

}  // namespace
}  // namespace varlo::legacy
