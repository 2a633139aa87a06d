/*
 * Tests the writers that turn blocks, sheets and slides into new docx, xlsx and pptx packages. The
 * text helpers are checked first against tables of inputs and outputs. Each builder then gets
 * content made in memory, and its package is unpacked again through names_of and part so that
 * exact XML fragments can be compared. Each builder test also reopens its package with
 * OfficeDoc::open_zip, which shows that the ordinary reader accepts it and finds the text.
 */
#include <gtest/gtest.h>

#include "documents/legacy.h"
#include "documents/office.h"
#include "documents/zip.h"

namespace varlo::legacy {
namespace {

// Keeps archive order, so comparing the result also fixes the order in which a builder writes its
// parts. An unreadable package gives an empty list.
std::vector<std::string> names_of(const std::string& package) {
  std::vector<std::string> names;
  const auto entries = zip::read(package);
  if (entries)
    for (const zip::Entry& e : *entries) names.push_back(e.name);
  return names;
}

std::string part(const std::string& package, std::string_view name) {
  const auto entries = zip::read(package);
  if (entries)
    for (const zip::Entry& e : *entries)
      if (e.name == name) return e.data;
  // Non-fatal: the test carries on with an empty string, so the caller's fragment searches then
  // fail too.
  ADD_FAILURE() << "no part " << name;
  return {};
}

std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  // Steps one byte past each hit, so overlapping matches count too: "aa" is found twice in "aaa".
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(LegacyBuild, EscapeAndRuns) {
  struct Case {
    std::string in, want;
  };
  // Carriage return, vertical tab, DEL and the controls U+0080 to U+009F tried here are dropped,
  // while tab and newline stay. U+00A0 comes right after that range and must survive. The
  // apostrophe is left unescaped.
  for (const Case& c : std::vector<Case>{
           {"a<b&c\"d>e'", "a&lt;b&amp;c&quot;d&gt;e'"},
           {"x\ry\vz\u0085w\u009Fv\x7F", "xyzwv"},
           {"tab\tand\nline", "tab\tand\nline"},
           {"\x01\x1F中\u00A0文", "中\u00A0文"},
       }) {
    EXPECT_EQ(esc(c.in), c.want) << c.in;
  }
  EXPECT_EQ(word_runs(""), R"(<w:r><w:t xml:space="preserve"></w:t></w:r>)");
  // A newline ends the text run and becomes a break run of its own; the text after it starts a new
  // run.
  EXPECT_EQ(word_runs("a\n<b"),
            R"(<w:r><w:t xml:space="preserve">a</w:t></w:r><w:r><w:br/></w:r><w:r><w:t xml:space="preserve">&lt;b</w:t></w:r>)");
}

TEST(LegacyBuild, ColumnLettersAndNumbers) {
  // Columns count from 0 and the letters have no zero digit: 26 one-letter plus 676 two-letter
  // names make 702, so 701 is ZZ and 702 is AAA.
  for (const auto& [c, want] : std::vector<std::pair<std::size_t, std::string>>{
           {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}}) {
    EXPECT_EQ(column_letters(c), want) << c;
  }
  // Numbers are written without an exponent, however large or small, and without binary noise such
  // as 0.1000000000000000055.
  for (const auto& [v, want] : std::vector<std::pair<double, std::string>>{
           {2, "2"}, {0.5, "0.5"}, {0.1, "0.1"}, {-12.34, "-12.34"}, {1e21, "1" + std::string(21, '0')},
           {1e-7, "0.0000001"}, {13812345678, "13812345678"}}) {
    EXPECT_EQ(number_text(v), want) << v;
  }
}

TEST(LegacyBuild, WordTablesArePaddedToTheWidestRow) {
  const std::vector<Block> blocks = {
      Block::paragraph("甲\n乙"),
      Block::table({{"a", "b", "c"}, {"d"}, {"e", "f"}}),
      Block::table({{"1", "2", "3", "4", "5", "6", "7"}}),
      Block::paragraph(""),
  };
  const auto docx = build_docx(blocks);
  ASSERT_TRUE(docx) << docx.error();
  EXPECT_EQ(names_of(*docx), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));
  const std::string doc = part(*docx, "word/document.xml");
  // The column widths match 9000 units shared by integer division: 9000 / 3 = 3000, and 9000 / 7 =
  // 1285 with the remainder dropped.
  EXPECT_EQ(count(doc, R"(<w:gridCol w:w="3000"/>)"), 3u);
  EXPECT_EQ(count(doc, R"(<w:gridCol w:w="1285"/>)"), 7u);
  EXPECT_EQ(count(doc, "<w:tc>"), 9u + 7u);  // 3 rows of 3, 1 row of 7
  // Each table is followed by an empty paragraph, which also keeps two neighbouring tables from
  // touching.
  EXPECT_EQ(count(doc, "</w:tbl><w:p/>"), 2u);
  // The short row {"d"} is filled up with cells that hold an empty run, so its cell count matches
  // the grid.
  EXPECT_NE(doc.find(R"(<w:tr><w:tc><w:p><w:r><w:t xml:space="preserve">d</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t xml:space="preserve"></w:t></w:r></w:p></w:tc>)"),
            std::string::npos);
  EXPECT_TRUE(doc.ends_with(R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr></w:body></w:document>)"));
  EXPECT_EQ(part(*docx, "_rels/.rels").find(R"(Target="word/document.xml")") != std::string::npos, true);

  // The package reads back through the ordinary package reader.
  const auto reopened = OfficeDoc::open_zip(FileKind::Word, *docx);
  ASSERT_TRUE(reopened) << reopened.error().display();
  for (const char* t : {"甲", "乙", "a", "f", "7"}) EXPECT_NE(reopened->text.find(t), std::string::npos) << t;
}

TEST(LegacyBuild, Workbook) {
  EXPECT_EQ(build_xlsx({}).error(), "Excel 文件里没有工作表");
  // 28 cells put the last one at index 27, column AB. The row comes fourth in its sheet, after
  // three empty ones, hence the reference AB4.
  std::vector<std::optional<CellVal>> row4(28);
  row4[27] = CellVal(std::string("AB4 的<值>"));
  row4[0] = CellVal(2.0);
  const std::vector<Sheet> sheets = {
      {"Q1/Q2: [草稿]", {{}, {}, {}, row4}},
      {"[]:*?/\\", {{CellVal(0.5)}, {std::nullopt}}},
      {std::string(40, 'x'), {}},
  };
  const auto xlsx = build_xlsx(sheets);
  ASSERT_TRUE(xlsx) << xlsx.error();
  EXPECT_EQ(names_of(*xlsx),
            (std::vector<std::string>{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                      "xl/worksheets/sheet3.xml", "[Content_Types].xml", "_rels/.rels",
                                      "xl/workbook.xml", "xl/_rels/workbook.xml.rels"}));
  const std::string s1 = part(*xlsx, "xl/worksheets/sheet1.xml");
  // Empty rows and cells are left out, so the explicit r attributes alone carry the position of
  // what remains.
  EXPECT_NE(s1.find(R"(<sheetData><row r="4"><c r="A4"><v>2</v></c><c r="AB4" t="inlineStr"><is><t xml:space="preserve">AB4 的&lt;值&gt;</t></is></c></row></sheetData>)"),
            std::string::npos);
  EXPECT_NE(part(*xlsx, "xl/worksheets/sheet2.xml").find(R"(<sheetData><row r="1"><c r="A1"><v>0.5</v></c></row></sheetData>)"),
            std::string::npos);
  const std::string wb = part(*xlsx, "xl/workbook.xml");
  // Characters that Excel forbids in sheet names are removed. The second name consists only of
  // such characters, so nothing is left and it falls back to Sheet2.
  EXPECT_NE(wb.find(R"(<sheet name="Q1Q2 草稿" sheetId="1" r:id="rId1"/>)"), std::string::npos);
  EXPECT_NE(wb.find(R"(<sheet name="Sheet2" sheetId="2" r:id="rId2"/>)"), std::string::npos);
  // The closing quote matters: it proves that the 40-letter name was cut to exactly 31, Excel's
  // limit.
  EXPECT_NE(wb.find(R"(<sheet name=")" + std::string(31, 'x') + "\""), std::string::npos);
  const auto reopened = OfficeDoc::open_zip(FileKind::Excel, *xlsx);
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_NE(reopened->text.find("AB4 的<值>"), std::string::npos);
}

TEST(LegacyBuild, Presentation) {
  const std::vector<Slide> slides = {{"标题\n第二行", "正文"}, {"二"}, {}};
  const auto pptx = build_pptx(slides);
  ASSERT_TRUE(pptx) << pptx.error();
  const auto names = names_of(*pptx);
  // Two parts per slide plus nine shared ones: 3 * 2 + 9 = 15. The slide parts come first, so the
  // shared ones start at index 6.
  EXPECT_EQ(names.size(), 15u);
  EXPECT_EQ(names[0], "ppt/slides/slide1.xml");
  EXPECT_EQ(names[1], "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_EQ(names[6], "[Content_Types].xml");
  EXPECT_EQ(names[14], "ppt/theme/theme1.xml");
  const std::string pres = part(*pptx, "ppt/presentation.xml");
  // Slide ids count up from 256, the lowest the format permits, and relationship ids from rId3, so
  // the third slide gets 258 and rId5.
  EXPECT_NE(pres.find(R"(<p:sldIdLst><p:sldId id="256" r:id="rId3"/><p:sldId id="257" r:id="rId4"/><p:sldId id="258" r:id="rId5"/></p:sldIdLst>)"),
            std::string::npos);
  EXPECT_NE(part(*pptx, "ppt/_rels/presentation.xml.rels").find(R"(Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide3.xml")"),
            std::string::npos);
  const std::string s1 = part(*pptx, "ppt/slides/slide1.xml");
  // Only the first line of the first text is styled as a title; its second line already has body
  // size.
  EXPECT_NE(s1.find(R"(<a:p><a:r><a:rPr lang="zh-CN" sz="2800" b="1"/><a:t>标题</a:t></a:r></a:p><a:p><a:r><a:rPr lang="zh-CN" sz="1800"/><a:t>第二行</a:t></a:r></a:p><a:p><a:r><a:rPr lang="zh-CN" sz="1800"/><a:t>正文</a:t></a:r></a:p></p:txBody>)"),
            std::string::npos);
  EXPECT_NE(part(*pptx, "ppt/slides/slide3.xml").find("<a:lstStyle/><a:p/></p:txBody>"), std::string::npos);
  EXPECT_TRUE(theme_xml().ends_with("</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>"));
  const auto reopened = OfficeDoc::open_zip(FileKind::PowerPoint, *pptx);
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_NE(reopened->text.find("第二行"), std::string::npos);

  // No slide at all still gives a presentation with one empty title.
  const auto empty = build_pptx({});
  ASSERT_TRUE(empty);
  // One slide is supplied for the empty list, giving 2 + 9 = 11 parts.
  EXPECT_EQ(names_of(*empty).size(), 11u);
  EXPECT_NE(part(*empty, "ppt/slides/slide1.xml").find(R"(<a:rPr lang="zh-CN" sz="2800" b="1"/><a:t></a:t>)"),
            std::string::npos);
}

}  // namespace
}  // namespace varlo::legacy
