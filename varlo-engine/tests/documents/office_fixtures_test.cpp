// Packages written by a real office suite: masked and restored copies must survive a round trip
// through our reader, and the masked copy must still convert in that suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/mapping.h"
#include "documents/office.h"
#include "base/utf8.h"
#include "office_suite.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;

struct Needle {
  std::string text;
  Kind kind;
};

// Built once and returned by reference. No needle contains another, so the spans made from them
// cannot overlap.
const std::vector<Needle>& needles() {
  static const std::vector<Needle> n{{"张三", Kind::Person},
                                     {"李四", Kind::Person},
                                     {"王五", Kind::Person},
                                     {"13812345678", Kind::Phone},
                                     {"zhangsan@example.com", Kind::Email},
                                     {"110101199003071234", Kind::IdNumber}};
  return n;
}

// Turns byte positions into character positions, with the end exclusive: in "电话13812345678" the
// number starts at byte 6, which is character 2, and gives the span 2 to 13. The spans come out
// grouped by needle, not in text order, so write_masked must cope with unsorted input.
std::vector<Span> spans_for(const std::string& text) {
  const CharText ct(text);
  std::vector<Span> spans;
  for (const Needle& n : needles())
    for (std::size_t at = text.find(n.text); at != std::string::npos; at = text.find(n.text, at + 1))
      spans.push_back({ct.char_at(at), ct.char_at(at) + utf8::count(n.text), n.kind, Source::Rule});
  return spans;
}

// An unreadable package and an absent entry both give an empty string, which lets a check for a
// Word part run on the other kinds too.
std::string entry(const std::string& package, std::string_view name) {
  const auto entries = zip::read(package);
  if (entries)
    for (const zip::Entry& e : *entries)
      if (e.name == name) return e.data;
  return {};
}

struct Fixture {
  const char* file;
  FileKind kind;
};
constexpr Fixture kFixtures[] = {
    {"sample.docx", FileKind::Word}, {"sample.xlsx", FileKind::Excel}, {"sample.pptx", FileKind::PowerPoint}};

// VARLO_FIXTURES comes from the build and must be a string literal naming the fixture directory.
fs::path fixture(const char* name) { return fs::path(VARLO_FIXTURES) / name; }

// Goes from the original to a masked copy, reopens that, restores it and reopens it again. Each
// step works on the bytes of the one before, so an error in writing shows up as a difference in
// the text read back.
TEST(OfficeFixtures, MaskAndRestoreRoundTrip) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    auto doc = OfficeDoc::open(fixture(f.file));
    ASSERT_TRUE(doc) << doc.error().display();
    ASSERT_EQ(doc->kind, f.kind);
    // Without this the later checks that the name is gone would also pass for a file whose text
    // was never read.
    ASSERT_NE(doc->text.find("张三"), std::string::npos);

    Mapping table;
    const std::vector<Span> spans = spans_for(doc->text);
    // Fills the table with the pairs of placeholder and original that write_restored needs below,
    // so the same object must be used for both.
    auto masked = doc->write_masked(spans, table);
    ASSERT_TRUE(masked) << masked.error().display();
    EXPECT_EQ(masked->count, spans.size());
    auto reopened = OfficeDoc::open_zip(f.kind, masked->bytes);
    ASSERT_TRUE(reopened) << reopened.error().display();
    // The text reported by the writer must be the text a reader finds in the written bytes, or
    // positions taken from one would not fit the other.
    EXPECT_EQ(reopened->text, masked->text);
    for (const Needle& n : needles()) EXPECT_EQ(masked->text.find(n.text), std::string::npos) << n.text;
    // Nothing of the originals in the metadata or the link targets either.
    EXPECT_EQ(entry(masked->bytes, "docProps/core.xml").find("张三"), std::string::npos);
    // The mail address is also a link target, which is kept in the relationships part and not in
    // the document text.
    EXPECT_EQ(entry(masked->bytes, "word/_rels/document.xml.rels").find("zhangsan@"), std::string::npos);

    // Restores from the reopened copy and not from doc, so only the masked bytes and the table can
    // bring the originals back.
    auto restored = reopened->write_restored(table);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->count, spans.size());
    auto back = OfficeDoc::open_zip(f.kind, restored->bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, doc->text);
  }
}

// The fixture with `changes` made to its entries: a replaced entry keeps its place, a new one
// goes at the end.
std::string planted(const char* file, const std::vector<zip::Entry>& changes) {
  std::ifstream in(fixture(file), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // value() throws when the fixture cannot be read as a package, so the test stops here instead of
  // going on with no entries.
  auto entries = zip::read(bytes).value();
  for (const zip::Entry& c : changes) {
    auto at = std::find_if(entries.begin(), entries.end(), [&](const zip::Entry& e) { return e.name == c.name; });
    if (at != entries.end()) at->data = c.data;
    else entries.push_back(c);
  }
  return zip::write(entries).value();
}

// `text` with `needle` put in front of the first text of the first <a:t> element.
std::string with_slide_text(const std::string& xml, std::string_view needle) {
  std::string out = xml;
  // The offset of 5 below is the length of "<a:t>", which puts the needle right after the tag.
  // Text without such an element is returned unchanged.
  const std::size_t at = out.find("<a:t>");
  if (at != std::string::npos) out.insert(at + 5, needle);
  return out;
}

std::string fixture_entry(const char* file, std::string_view name) {
  std::ifstream in(fixture(file), std::ios::binary);
  return entry(std::string((std::istreambuf_iterator<char>(in)), {}), name);
}

// Whether the office suite converts every package (bytes and extension) to PDF, in one run of
// it; nothing when it is not checked here.
std::optional<bool> converts(const std::vector<std::pair<std::string, std::string>>& packages) {
  // An empty optional means not checked, which the caller must keep apart from false, a failed
  // conversion.
  if (!testing::office_suite_skipped().empty()) return std::nullopt;
  // The process number keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("varlo-planted-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<fs::path> copies;
  for (const auto& [bytes, ext] : packages) {
    // The running number gives masked0.docx, masked1.xlsx and so on. The stems must differ because
    // each PDF takes the stem of its source.
    copies.push_back(dir / ("masked" + std::to_string(copies.size()) + "." + ext));
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the suite opens it.
    std::ofstream(copies.back(), std::ios::binary) << bytes;
  }
  bool ok = testing::office_suite_converts(dir, copies);
  for (fs::path pdf : copies) {
    pdf.replace_extension(".pdf");
    // The order matters: file_size throws for a missing file, so exists must be asked first. The
    // lower limit of 500 bytes rejects an empty or cut-off PDF.
    ok = ok && fs::exists(pdf) && fs::file_size(pdf) > 500;
  }
  fs::remove_all(dir);
  return ok;
}

// A name found in the body also stands in parts the writer never reads: properties, people,
// custom XML, building blocks, charts, comments, sheet names and formulas, slide masters and
// layouts. The masked copy holds it in no entry, in any spelling, and the restored copy has it
// back where it was.
TEST(OfficeFixtures, MaskedPackagesHoldTheOriginalNowhere) {
  const std::string app =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"><HeadingPairs><vt:vector size="2" baseType="variant"><vt:variant><vt:lpstr>标题</vt:lpstr></vt:variant><vt:variant><vt:i4>1</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size="1" baseType="lpstr"><vt:lpstr>张三的合同</vt:lpstr></vt:vector></TitlesOfParts></Properties>)";
  // Holds the name in three ways: as plain text in the title, as the sheet in a reference, and as
  // character references in the cached value, which only a decoding search can find.
  const std::string chart =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>张三的销售</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:ser><c:tx><c:strRef><c:f>张三!$B$1</c:f><c:strCache><c:pt idx="0"><c:v>&#x5F20;&#x4E09;</c:v></c:pt></c:strCache></c:strRef></c:tx></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>)";
  std::string workbook = fixture_entry("sample.xlsx", "xl/workbook.xml");
  // Gives a sheet the name itself, so that the references planted below point to a sheet that has
  // to be renamed.
  workbook.replace(workbook.find("名单"), std::string("名单").size(), "张三");
  // 9 is the length of "</sheets>", so the defined names follow directly after the sheet list.
  workbook.insert(workbook.find("</sheets>") + 9,
                  R"(<definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">张三!$A$1:$C$5</definedName></definedNames>)");
  std::string sheet2 = fixture_entry("sample.xlsx", "xl/worksheets/sheet2.xml");
  // Goes before the first closing row tag, so the new cell B1 ends the first row. Its formula
  // refers to the renamed sheet from another one.
  sheet2.insert(sheet2.find("</row>"), R"(<c r="B1"><f>张三!A1&amp;"x"</f><v>x</v></c>)");

  struct Case {
    const char* file;
    FileKind kind;
    std::vector<zip::Entry> changes;
    // Not every planted entry is listed: the document properties, the people part and the workbook
    // parts are checked for masking only.
    std::vector<std::string> restored_in;  // entries that hold the name again after restoring
  };
  const std::vector<Case> cases{
      {"sample.docx", FileKind::Word,
       {{"docProps/app.xml", app},
        {"word/people.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w15:people xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml"><w15:person w15:author="张三"><w15:presenceInfo w15:providerId="None" w15:userId="张三"/></w15:person></w15:people>)"},
        {"customXml/item1.xml", R"(<?xml version="1.0"?><contract><party role="甲方" name="张三">张三</party></contract>)"},
        {"word/glossary/document.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:glossaryDocument xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docParts><w:docPart><w:docPartBody><w:p><w:r><w:t>张三</w:t></w:r></w:p></w:docPartBody></w:docPart></w:docParts></w:glossaryDocument>)"},
        {"word/charts/chart1.xml", chart}},
       {"customXml/item1.xml", "word/glossary/document.xml", "word/charts/chart1.xml"}},
      {"sample.xlsx", FileKind::Excel,
       {{"docProps/app.xml", app},
        {"xl/workbook.xml", workbook},
        {"xl/worksheets/sheet2.xml", sheet2},
        {"xl/comments1.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>张三</author></authors><commentList><comment ref="A1" authorId="0"><text><r><t>张三的备注</t></r></text></comment></commentList></comments>)"},
        {"xl/charts/chart1.xml", chart}},
       {"xl/comments1.xml", "xl/charts/chart1.xml"}},
      {"sample.pptx", FileKind::PowerPoint,
       {{"docProps/app.xml", app},
        {"ppt/slideMasters/slideMaster1.xml",
         with_slide_text(fixture_entry("sample.pptx", "ppt/slideMasters/slideMaster1.xml"), "张三")},
        {"ppt/slideLayouts/slideLayout1.xml",
         with_slide_text(fixture_entry("sample.pptx", "ppt/slideLayouts/slideLayout1.xml"), "张三")}},
       {"ppt/slideMasters/slideMaster1.xml", "ppt/slideLayouts/slideLayout1.xml"}},
  };
  std::vector<std::pair<std::string, std::string>> copies;  // masked bytes and extension
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The changes are made before opening, so the writer sees them as part of an ordinary package.
    auto doc = OfficeDoc::open_zip(c.kind, planted(c.file, c.changes));
    ASSERT_TRUE(doc) << doc.error().display();
    ASSERT_NE(doc->text.find("张三"), std::string::npos);
    Mapping table;
    auto masked = doc->write_masked(spans_for(doc->text), table);
    ASSERT_TRUE(masked) << masked.error().display();
    const auto written = zip::read(masked->bytes);
    ASSERT_TRUE(written);
    for (const zip::Entry& e : *written) {
      EXPECT_EQ(e.data.find("张三"), std::string::npos) << e.name;
      // The decoded search finds a name written as character references, which the plain search
      // above misses.
      EXPECT_EQ(office::unescape(e.data).find("张三"), std::string::npos) << e.name << " (decoded)";
    }
    if (c.kind == FileKind::Excel) {
      // The sheet got a valid name, and the references follow it.
      const std::string wb = entry(masked->bytes, "xl/workbook.xml");
      // A placeholder has square brackets, which Excel does not allow in a sheet name, so the
      // sheet gets a plain name instead.
      EXPECT_NE(wb.find(R"(<sheet name="Sheet1")"), std::string::npos) << wb;
      EXPECT_NE(wb.find("'Sheet1'!$A$1:$C$5"), std::string::npos) << wb;
      // The reference was planted without quotes and comes back with them, while the escaped & and
      // the string after it stay as they were.
      EXPECT_NE(entry(masked->bytes, "xl/worksheets/sheet2.xml").find("<f>'Sheet1'!A1&amp;\"x\"</f>"), std::string::npos);
      EXPECT_NE(entry(masked->bytes, "xl/charts/chart1.xml").find("<c:f>'Sheet1'!$B$1</c:f>"), std::string::npos);
    }
    const std::string ext = c.kind == FileKind::Word ? "docx" : c.kind == FileKind::Excel ? "xlsx" : "pptx";
    // Collected here and converted after the loop, because the suite is started once for all
    // copies.
    copies.emplace_back(masked->bytes, ext);

    auto reopened = OfficeDoc::open_zip(c.kind, masked->bytes);
    ASSERT_TRUE(reopened) << reopened.error().display();
    auto restored = reopened->write_restored(table);
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_EQ(OfficeDoc::open_zip(c.kind, restored->bytes)->text, doc->text);
    // Searches the decoded text, so the name counts as restored however its characters are
    // escaped.
    for (const std::string& name : c.restored_in)
      EXPECT_NE(office::unescape(entry(restored->bytes, name)).find("张三"), std::string::npos) << name;
  }
  // Without the suite only this last check is left out; the test does not report itself as
  // skipped, since the others have run.
  if (const auto ok = converts(copies)) {
    EXPECT_TRUE(*ok) << "the office suite refuses a masked copy";
  }
}

TEST(OfficeFixtures, MaskedCopiesStillConvert) {
  // Converting is all this test is about, so it is skipped as a whole when the suite cannot be
  // used.
  if (const std::string why = testing::office_suite_skipped(); !why.empty()) GTEST_SKIP() << why;
  // The prefix differs from the one in converts(), so the two never share a directory within one
  // process.
  const fs::path dir = fs::temp_directory_path() / ("varlo-convert-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<fs::path> copies;
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    auto doc = OfficeDoc::open(fixture(f.file));
    ASSERT_TRUE(doc);
    Mapping table;
    auto masked = doc->write_masked(spans_for(doc->text), table);
    ASSERT_TRUE(masked);
    copies.push_back(dir / (std::string("masked-") + f.file));
    // Writes through save_copy, the library's own way to store a copy, so that step is tested as
    // well.
    ASSERT_TRUE(save_copy(fixture(f.file), copies.back(), masked->bytes));
  }
  testing::expect_office_suite_opens(dir, copies);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varlo
