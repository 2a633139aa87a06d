// Legacy files written by a real office suite (sources in fixtures/legacy-src, converted with
// `--convert-to doc|xls|ppt`; the presentation's container was repacked without its 440 KB
// preview picture, its record stream is untouched). They must open into the expected text, and
// their masked copies must read back and still convert in that suite.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "documents/legacy.h"
#include "core/mapping.h"
#include "documents/office.h"
#include "base/utf8.h"
#include "office_suite.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;

// VARLO_FIXTURES is a macro supplied by the build, so the tests do not depend on the working
// directory.
fs::path fixture(const std::string& name) { return fs::path(VARLO_FIXTURES) / name; }

struct Fixture {
  std::string file;
  FileKind kind;
  std::vector<std::string> lines;  // expected in the flat text, in this order
};

// Built on the first call and then shared by reference. In the expected text a tab separates the
// cells of a row, and a line break inside a cell stays a newline.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> f = {
      {"legacy.doc", FileKind::Word,
       {"合同甲方：张三，电话13812345678。", "邮箱 zhangsan@example.com Café €5", "姓名\t李四",
        "身份证\t110101199003071234\n第二段", "结尾：王五"}},
      {"legacy.xls", FileKind::Excel,
       {"姓名\t电话\t金额\t日期", "张三\t13812345678\t1234.5\t2009-07-06", "李四\t42\t2469",
        "Div0\t-0.1", "zhangsan@example.com"}},
      {"legacy.ppt", FileKind::PowerPoint,
       {"项目负责人张三", "电话 13812345678\n第二行", "第二页 王五", "【演讲者备注】\n备注：联系李四"}},
  };
  return f;
}

// No needle is contained in another, so the spans made from them cannot overlap.
const std::vector<std::pair<std::string, Kind>>& needles() {
  static const std::vector<std::pair<std::string, Kind>> n = {
      {"张三", Kind::Person}, {"李四", Kind::Person}, {"王五", Kind::Person},
      {"13812345678", Kind::Phone}, {"zhangsan@example.com", Kind::Email},
      {"110101199003071234", Kind::IdNumber}};
  return n;
}

// Finds every occurrence of every needle. The search yields byte offsets while spans count
// characters, so both ends are converted: in "电话：张三" the name starts at byte 9, which is character
// 3, and its span is 3 to 5.
std::vector<Span> spans_for(const std::string& text) {
  const CharText ct(text);
  std::vector<Span> spans;
  for (const auto& [needle, kind] : needles())
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      spans.push_back({ct.char_at(at), ct.char_at(at) + utf8::count(needle), kind, Source::Rule});
  // The search goes needle by needle, so the spans must be put into text order afterwards.
  std::ranges::sort(spans, {}, &Span::start);
  return spans;
}

TEST(LegacyFixtures, OpenIntoTheirText) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.file);
    const auto doc = OfficeDoc::open(fixture(f.file));
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(doc->kind, f.kind);
    EXPECT_EQ(doc->converted_from, f.file.substr(f.file.find('.') + 1));
    std::size_t from = 0;
    // Each search starts behind the previous match, so the lines must appear in the listed order
    // and not merely somewhere.
    for (const std::string& line : f.lines) {
      const auto at = doc->text.find(line, from);
      ASSERT_NE(at, std::string::npos) << line << "\nin:\n" << doc->text;
      from = at + line.size();
    }
  }
}

// The old format is recognised by content, not by name. converted_from still reports the extension
// the file carried, here docx.
TEST(LegacyFixtures, LegacyContentUnderANewExtension) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("varlo-legacy-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(fixture("legacy.doc"), dir / "renamed.docx", fs::copy_options::overwrite_existing);
  const auto doc = OfficeDoc::open(dir / "renamed.docx");
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->converted_from, "docx");
  EXPECT_NE(doc->text.find("张三"), std::string::npos);
  fs::remove_all(dir);
}

// A full round trip. write_masked fills the mapping table and write_restored needs that same table
// to bring the text back, so the order of the calls is fixed. The masked copy is already a zip
// package, hence open_zip instead of open.
TEST(LegacyFixtures, MaskedCopiesReadBackAndRestore) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.file);
    const auto doc = OfficeDoc::open(fixture(f.file));
    ASSERT_TRUE(doc);
    Mapping table;
    const auto spans = spans_for(doc->text);
    const auto masked = doc->write_masked(spans, table);
    ASSERT_TRUE(masked) << masked.error().display();
    EXPECT_EQ(masked->count, spans.size());
    const auto reopened = OfficeDoc::open_zip(f.kind, masked->bytes);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->text, masked->text);
    // Checks the reopened file rather than the reported text, so an original value left in the
    // written text would show up.
    for (const auto& [needle, kind] : needles())
      EXPECT_EQ(reopened->text.find(needle), std::string::npos) << needle;
    const auto restored = reopened->write_restored(table);
    ASSERT_TRUE(restored);
    EXPECT_EQ(OfficeDoc::open_zip(f.kind, restored->bytes)->text, doc->text);
  }
}

TEST(LegacyFixtures, MaskedCopiesConvertInTheOfficeSuite) {
  // A non-empty reason means the suite cannot be used here, and the test is skipped instead of
  // failing.
  if (const std::string why = testing::office_suite_skipped(); !why.empty()) GTEST_SKIP() << why;
  const fs::path dir = fs::temp_directory_path() / ("varlo-legacy-convert-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<fs::path> copies;
  for (const Fixture& f : fixtures()) {
    const auto doc = OfficeDoc::open(fixture(f.file));
    ASSERT_TRUE(doc);
    Mapping table;
    const auto masked = doc->write_masked(spans_for(doc->text), table);
    ASSERT_TRUE(masked);
    // The appended x turns legacy.doc into masked-legacy.docx, matching the package format of the
    // masked bytes.
    const fs::path copy = dir / ("masked-" + f.file + "x");
    ASSERT_TRUE(save_copy(fixture(f.file), copy, masked->bytes));
    copies.push_back(copy);
  }
  // Called once after the loop, so all three copies are handed over together.
  testing::expect_office_suite_opens(dir, copies);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varlo
