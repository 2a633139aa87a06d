/*
 * Drives OfficeDoc from opening a file, through reading it into one flat text, to writing masked
 * and restored copies, using tiny packages built in memory. Small XML wrappers feed a zip writer,
 * the resulting bytes are opened, and spans are found by searching the flat text, so expected
 * positions follow from the text itself. Several writing tests make a round trip: mask, reopen the
 * written bytes, restore, then compare flat texts. Masking fills the Mapping that restoring reads,
 * so both steps must share one. Parts are also read back as raw XML, because flat text alone would
 * not show escaping, attributes or scrubbed metadata.
 */
#include "documents/office.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/mapping.h"
#include "core/mask.h"
#include "base/utf8.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;

// Dereferences the result of zip::write without a check, so the entries passed in must be ones it
// can write.
std::string pkg(const std::vector<zip::Entry>& entries) { return *zip::write(entries); }

std::string wdoc(std::string_view body) {
  return "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body>" + std::string(body) +
         "</w:body></w:document>";
}
std::string wp(std::string_view runs) { return "<w:p>" + std::string(runs) + "</w:p>"; }
std::string wr(std::string_view text) { return "<w:r><w:t>" + std::string(text) + "</w:t></w:r>"; }

// ASSERT_ macros need a function returning void, so a failed open is recorded with EXPECT_TRUE and
// an empty document is returned. The calling test runs on, and its later failures may just follow
// from this one.
OfficeDoc open_ok(FileKind kind, const std::vector<zip::Entry>& entries) {
  auto doc = OfficeDoc::open_zip(kind, pkg(entries));
  EXPECT_TRUE(doc) << doc.error().display();
  return doc ? std::move(*doc) : OfficeDoc{};
}

// A successful open gives a marker that equals none of the expected messages, so a package that
// should have been refused shows up as a failed comparison.
std::string error_of(FileKind kind, const std::string& bytes, const zip::Limits& limits = {}) {
  auto doc = OfficeDoc::open_zip(kind, bytes, limits);
  return doc ? std::string("(opened)") : doc.error().display();
}

// The entry of a written package, read back.
std::string entry(const std::string& package, std::string_view name) {
  const auto entries = zip::read(package);
  if (!entries) return "(not a package)";
  for (const zip::Entry& e : *entries)
    if (e.name == name) return e.data;
  // A missing entry has to fail by itself: the empty string returned would satisfy a check that
  // some text is absent from the part.
  ADD_FAILURE() << "no entry " << name;
  return {};
}

// Finds the nth occurrence, counted from 0, and converts its byte offset to the character offsets
// that spans use. In "张三 李四" the needle 李四 sits at byte 7, but its span is 3 to 5. The needle must
// occur at least nth + 1 times.
Span span_of(const OfficeDoc& doc, std::string_view needle, Kind kind, std::size_t nth = 0) {
  const CharText ct(doc.text);
  std::size_t at = doc.text.find(needle);
  while (nth-- > 0) at = doc.text.find(needle, at + 1);
  EXPECT_NE(at, std::string::npos) << needle;
  const std::uint64_t start = ct.char_at(at);
  return Span{start, start + utf8::count(needle), kind, Source::Rule};
}

class TempDir {
 public:
  // The process id keeps test binaries running at the same time apart, and the counter does the
  // same for several TempDirs within one process.
  TempDir() : path_(fs::temp_directory_path() / ("varlo-office-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(counter_++))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path file(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the returned path.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// ---- file kinds and opening ------------------------------------------------------------

TEST(FileKind, ByLowerCasedExtension) {
  struct Case {
    const char* path;
    std::optional<FileKind> want;
    const char* error;
  };
  // Case is ignored, and only the last path component counts: the dot in "dir.docx/README" gives
  // no extension. A trailing dot, as in "a.", ends in the same message as having no extension.
  for (const Case& c : std::vector<Case>{
           {"报告.DOCX", FileKind::Word, ""},
           {"a/b.c/notes.Md", FileKind::Text, ""},
           {"scan.JPEG", FileKind::Image, ""},
           {"x.xlsm", FileKind::Excel, ""},
           {"deck.ppt", FileKind::PowerPoint, ""},
           {"f.pdf", FileKind::Pdf, ""},
           {"README", std::nullopt, "不支持的文件类型：."},
           {"dir.docx/README", std::nullopt, "不支持的文件类型：."},
           {"a.rtf", std::nullopt, "不支持的文件类型：.rtf"},
           {"a.", std::nullopt, "不支持的文件类型：."},
       }) {
    const auto k = file_kind_of(c.path);
    if (c.want) {
      ASSERT_TRUE(k) << c.path;
      EXPECT_EQ(*k, *c.want) << c.path;
    } else {
      ASSERT_FALSE(k) << c.path;
      EXPECT_EQ(k.error().display(), c.error);
    }
  }
}

// A compound file whose directory names the stream "EncryptedPackage", as password-protected
// packages are stored.
std::string encrypted_compound_file() {
  // One 512-byte header followed by one 512-byte directory sector, which has room for four entries
  // of 128 bytes. What is not filled in below stays zero, including the fourth entry.
  std::string f(512 + 512, '\0');
  f.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  // Names are stored as UTF-16 little-endian. Writing just the low byte of each unit works because
  // the names used here are ASCII; the high bytes are already zero.
  auto put_entry = [&](std::size_t at, std::u16string_view name, char type) {
    for (std::size_t i = 0; i < name.size(); ++i) f[at + 2 * i] = static_cast<char>(name[i]);
    // The length field counts bytes and includes the terminating zero unit: the 16 letters of
    // "EncryptedPackage" give (16 + 1) * 2 = 34.
    f[at + 64] = static_cast<char>((name.size() + 1) * 2);
    f[at + 66] = type;
  };
  // Object type 5 marks the root storage and 2 marks a stream.
  put_entry(512, u"Root Entry", 5);
  put_entry(512 + 128, u"EncryptionInfo", 2);
  put_entry(512 + 256, u"EncryptedPackage", 2);
  return f;
}

TEST(OfficeOpen, ErrorMessages) {
  TempDir dir;
  const std::string word = pkg({{"word/document.xml", wdoc(wp(wr("x")))}});
  struct Case {
    std::string name, bytes, want;
  };
  // The extension decides which format is expected, so a good zip named .doc is still refused.
  // Cutting 10 bytes off the end damages the zip's closing record, which a reader needs to locate
  // the entries. A compound file named .docx gets the password message rather than the one for
  // damage. For "ok\xFF" the reported position is 2, the zero-based offset of the bad byte.
  const std::vector<Case> cases{
      {"bad.txt", "ok\xFF", "文件不是 UTF-8 文本: 第 2 字节起不是有效的 UTF-8"},
      {"legacy.doc", word, "文件已损坏，或者不是 Office 97-2003 文件"},
      {"short.docx", "PK\x03", "文件已损坏，或者不是 Office 文件"},
      {"empty.xlsx", "", "文件已损坏，或者不是 Office 文件"},
      {"truncated.docx", word.substr(0, word.size() - 10), "文件已损坏，或者不是 Office 文件"},
      {"locked.docx", encrypted_compound_file(), "文件设置了打开密码，请先在 Office 里取消密码"},
      {"locked.xls", encrypted_compound_file(), "文件设置了打开密码，请先在 Office 里取消密码"},
      {"scan.png", "\x89PNG", "这是扫描件或图片，需要文字识别，但文字识别模型还没加载好，请稍后再试"},
  };
  for (const Case& c : cases) {
    auto doc = OfficeDoc::open(dir.file(c.name, c.bytes));
    ASSERT_FALSE(doc) << c.name;
    EXPECT_EQ(doc.error().display(), c.want) << c.name;
  }
  // The single byte "x" is no JPEG, yet the answer is still NeedsOcr: the image content does not
  // have to be valid for this error.
  auto scan = OfficeDoc::open(dir.file("scan.jpg", "x"));
  EXPECT_EQ(scan.error().code, DocError::Code::NeedsOcr);
  EXPECT_EQ(scan.error().debug(), "NeedsOcr");

  for (const char* missing : {"gone.txt", "gone.pdf", "gone.docx"}) {
    auto doc = OfficeDoc::open(dir.path() / missing);
    ASSERT_FALSE(doc);
    // A missing text file is reported with the prefix used for bad UTF-8, the other kinds with the
    // path. Only the prefix is compared, because the rest depends on the cause; that cause merely
    // has to be non-empty.
    const std::string want = std::string(missing).ends_with(".txt")
                                 ? "文件不是 UTF-8 文本: "
                                 : "打不开 " + (dir.path() / missing).string() + ": ";
    EXPECT_TRUE(doc.error().display().starts_with(want)) << doc.error().display();
    EXPECT_FALSE(doc.error().cause.empty());
  }
}

TEST(OfficeOpen, PackageErrors) {
  struct Case {
    const char* what;
    FileKind kind;
    std::vector<zip::Entry> entries;
    std::string want;
  };
  // An EncryptedPackage entry wins even when a readable document.xml lies beside it. Headers alone
  // make no Word document, and notes alone make no deck. Broken shared strings stop the open
  // although no cell here refers to them. The bytes C0 AF are an overlong form, which UTF-8
  // forbids.
  const std::vector<Case> cases{
      {"encrypted entry", FileKind::Word,
       {{"EncryptedPackage", "x"}, {"word/document.xml", wdoc("")}},
       "文件设置了打开密码，请先在 Office 里取消密码"},
      {"only a header", FileKind::Word, {{"word/header1.xml", wdoc("")}}, "没有找到 Word 正文（word/document.xml）"},
      {"no slides", FileKind::PowerPoint, {{"ppt/notesSlides/notesSlide1.xml", ""}}, "没有找到幻灯片"},
      {"no sheets", FileKind::Excel, {{"xl/workbook.xml", "<workbook/>"}}, "没有找到 Excel 工作表"},
      {"part not UTF-8", FileKind::Word, {{"word/document.xml", "<w:t>\xC0\xAF</w:t>"}},
       "word/document.xml 不是 UTF-8"},
      {"shared strings not UTF-8", FileKind::Excel,
       {{"xl/sharedStrings.xml", "\xFE"}, {"xl/worksheets/sheet1.xml", "<row/>"}}, "xl/sharedStrings.xml 不是 UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.kind, pkg(c.entries)), c.want) << c.what;

  // A highly compressed part ends in a clear message, not in exhausted memory.
  const std::string bomb = pkg({{"word/document.xml", wdoc(std::string(3 << 20, ' '))}});
  // The part unpacks to a little over 3 MiB, while both size limits are 1 MiB (1 << 20).
  EXPECT_EQ(error_of(FileKind::Word, bomb, zip::Limits{100, 1 << 20, 1 << 20}),
            "文件解压后的内容过大，可能已损坏或是恶意构造的压缩包");
  // Column gaps count too: empty cells far to the right must not blow the flat text up.
  std::string rows;
  // XFD is column 16384, so each row needs 16383 tabs ahead of its one letter. 200 rows make about
  // 3.3 million characters of flat text out of less than 10 KB of XML, so a limit on the unpacked
  // size alone would not catch it.
  for (int i = 0; i < 200; ++i) rows += R"(<row><c r="XFD1" t="str"><v>x</v></c></row>)";
  EXPECT_EQ(error_of(FileKind::Excel, pkg({{"xl/worksheets/sheet1.xml", rows}}), zip::Limits{100, 1 << 20, 1 << 20}),
            "文件解压后的内容过大，可能已损坏或是恶意构造的压缩包");
}

TEST(OfficeOpen, TextFilesAndPackagesThroughThePath) {
  TempDir dir;
  auto text = OfficeDoc::open(dir.file("a.md", "\xEF\xBB\xBF张三\r\n"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "\xEF\xBB\xBF张三\r\n");  // byte-order mark and line ends kept
  EXPECT_EQ(text->kind, FileKind::Text);
  EXPECT_TRUE(text->names.empty());

  auto word = OfficeDoc::open(dir.file("a.DOCM", pkg({{"word/document.xml", wdoc(wp(wr("你好")))}})));
  ASSERT_TRUE(word) << word.error().display();
  EXPECT_EQ(word->kind, FileKind::Word);
  // The first line feed ends the paragraph, the second ends the part.
  EXPECT_EQ(word->text, "你好\n\n");
  EXPECT_FALSE(word->converted_from);
  EXPECT_FALSE(word->ocr);
}

// ---- reading ---------------------------------------------------------------------------

TEST(OfficeRead, WordRunsTablesBreaksAndNodes) {
  // Covers text split over runs, an entity, tab and break elements, an empty text element, a table
  // whose last cell has two paragraphs, and deleted text, which is read like other text.
  const std::string body =
      wp("<w:r><w:t>张</w:t></w:r><w:r><w:t xml:space=\"preserve\">三 </w:t></w:r>") +
      wp(wr("A&amp;B") + "<w:r><w:tab/><w:t></w:t><w:br/><w:t>x</w:t><w:cr/></w:r>") +
      "<w:tbl><w:tr><w:tc>" + wp(wr("a")) + "</w:tc><w:tc>" + wp(wr("b")) + "</w:tc></w:tr>" +
      "<w:tr><w:tc>" + wp(wr("c")) + "</w:tc><w:tc>" + wp(wr("d")) + wp(wr("e")) + "</w:tc></w:tr></w:tbl>" +
      wp("<w:del><w:r><w:delText>旧</w:delText></w:r></w:del>");
  const OfficeDoc doc = open_ok(FileKind::Word, {{"word/document.xml", wdoc(body)}});
  // Inside the table a cell's end turns its last paragraph's line feed into a tab, and the row's
  // end puts a line feed there instead. Hence "a\tb\n", while the two paragraphs of the last cell
  // give "d\ne\n".
  EXPECT_EQ(doc.text, "张三 \nA&B\t\nx\n\na\tb\nc\td\ne\n旧\n\n");
  ASSERT_EQ(doc.nodes.size(), 11u);
  const std::string& xml = doc.parts.at(0);
  struct Want {
    std::size_t char_start, char_len;
    std::string raw;
  };
  // Character positions count the flat text, byte ranges the raw XML: "A&amp;B" is 7 bytes but 3
  // characters, starting at 4 after "张三 " and a line feed. The empty element still has a node, at
  // 8 with length 0, just after the tab.
  const std::vector<Want> want{{0, 1, "张"}, {1, 2, "三 "}, {4, 3, "A&amp;B"}, {8, 0, ""}, {9, 1, "x"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Node& n = doc.nodes[i];
    EXPECT_EQ(n.char_start, want[i].char_start) << i;
    EXPECT_EQ(n.char_len, want[i].char_len) << i;
    EXPECT_EQ(xml.substr(n.byte_start, n.byte_end - n.byte_start), want[i].raw) << i;
  }

  // A cell end never takes away a line feed that a run's own text ends with: the node would
  // then claim a character the flat text does not have.
  const OfficeDoc odd = open_ok(
      FileKind::Word, {{"word/document.xml", wdoc("<w:tbl><w:tr><w:tc><w:r><w:t>a&#10;</w:t></w:r></w:tc></w:tr></w:tbl>")}});
  // The first line feed belongs to the run, the second ends the row, the third ends the part. The
  // node's length of 2 covers "a" and its own line feed.
  EXPECT_EQ(odd.text, "a\n\n\n");
  ASSERT_EQ(odd.nodes.size(), 1u);
  EXPECT_EQ(odd.nodes[0].char_len, 2u);
}

TEST(OfficeRead, PartOrder) {
  const OfficeDoc word = open_ok(FileKind::Word, {
                                                     {"word/header1.xml", wdoc(wp(wr("页眉")))},
                                                     {"word/footer10.xml", wdoc(wp(wr("脚10")))},
                                                     {"word/document.xml", wdoc(wp(wr("正文")))},
                                                     {"word/footer2.xml", wdoc(wp(wr("脚2")))},
                                                     {"word/comments.xml", wdoc(wp(wr("批注")))},
                                                     {"word/settings.xml", wdoc(wp(wr("不读")))},
                                                 });
  // The body comes first wherever it stands in the package. The rest follow in plain string order,
  // which puts footer10 before footer2, and settings.xml is not read.
  EXPECT_EQ(word.text, "正文\n\n批注\n\n脚10\n\n脚2\n\n页眉\n\n");

  auto slide = [](std::string_view t) { return "<p:sld><a:p><a:r><a:t>" + std::string(t) + "</a:t></a:r></a:p></p:sld>"; };
  const OfficeDoc deck = open_ok(FileKind::PowerPoint, {
                                                           {"ppt/notesSlides/notesSlide1.xml", slide("备注1")},
                                                           {"ppt/slides/slide10.xml", slide("十")},
                                                           {"ppt/comments/modernComment_101_AB12.xml", slide("评")},
                                                           {"ppt/slides/slide2.xml", slide("二")},
                                                           {"ppt/slideLayouts/slideLayout1.xml", slide("版式")},
                                                           {"ppt/slides/slide1.xml", slide("一")},
                                                       });
  // Slides go by number, so slide2 precedes slide10, unlike the Word footers. Notes and comments
  // come after the slides, and layouts are left out.
  EXPECT_EQ(deck.text, "一\n\n二\n\n十\n\n备注1\n\n评\n\n");
}


// Archive tools that write entry names in a local code page leave names that are not UTF-8:
// such an entry is none of the parts read, and never makes the package unreadable.
TEST(OfficeRead, EntryNamesThatAreNotUtf8AreSkipped) {
  const std::string gbk_name = "\xB8\xBD\xBC\xFE";  // 附件 in GBK
  // Placed where a part's number would be, so the name still has the right beginning and ending
  // and just the middle is not valid UTF-8.
  const std::string long_junk(200, '\xFF');
  struct Case {
    FileKind kind;
    std::vector<zip::Entry> entries;
    std::string text;
  };
  const std::vector<Case> cases{
      {FileKind::Word,
       {{"word/document.xml", wdoc(wp(wr("正文")))}, {"word/" + gbk_name + ".xml", wdoc(wp(wr("不读")))},
        {"word/header" + long_junk + ".xml", wdoc(wp(wr("不读")))}},
       "正文\n\n"},
      {FileKind::PowerPoint,
       {{"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:t>一</a:t></a:r></a:p></p:sld>"},
        {"ppt/slides/slide" + long_junk + ".xml", "<p:sld><a:p><a:r><a:t>不读</a:t></a:r></a:p></p:sld>"},
        {"ppt/media/" + gbk_name + ".png", "x"}},
       "一\n\n"},
      {FileKind::Excel,
       {{"xl/worksheets/sheet" + long_junk + ".xml", R"(<row><c t="str"><v>不读</v></c></row>)"},
        {"xl/worksheets/sheet1.xml", R"(<row><c t="str"><v>表一</v></c></row>)"}},
       "表一\n\n"},
  };
  for (const Case& c : cases) {
    const OfficeDoc doc = open_ok(c.kind, c.entries);
    EXPECT_EQ(doc.text, c.text) << label(c.kind);
  }
}
TEST(OfficeRead, SheetsCellsSharedStringsAndNumbers) {
  // Four items, indexed from 0. The phonetic reading in rPh is not part of the first item's text,
  // the empty <si/> still takes index 1, and the two runs of item 2 join into "甲乙 ".
  const std::string shared =
      R"(<sst><si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh></si><si/><si><r><t>甲</t></r><r><t xml:space="preserve">乙 </t></r></si><si><t>a&amp;b</t></si></sst>)";
  const std::string sheet1 =
      R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" s="3" t="s"><v> 2 </v></c></row>)"
      R"(<row r="2"><c r="C2" t="str"><v>only c</v></c></row>)"
      R"(<row r="3"><c r="A3"><v>0.30000000000000004</v></c><c r="B3"><v>12.50</v></c><c r="C3"><v>100</v></c><c r="D3"><v>1.5E-3</v></c></row>)"
      R"(<row r="4"><c r="A4"><f>B4*2</f><v>6</v></c><c r="B4" t="s"><v>9</v></c><c r="C4" t="inlineStr"><is><t>行一
行二</t></is></c><c r="D4" t="b"><v>1</v></c><c r="E4" t="s"><v>3</v></c></row></sheetData>)";
  const OfficeDoc doc = open_ok(FileKind::Excel, {
                                                     {"xl/worksheets/sheet2.xml", R"(<row><c t="str"><v>第二页</v></c></row>)"},
                                                     {"xl/sharedStrings.xml", shared},
                                                     {"xl/worksheets/sheet1.xml", sheet1},
                                                 });
  // Missing cells still cost a tab, so columns stay aligned: C2 alone gives two leading tabs.
  // Numbers appear in shortened form (0.30000000000000004 as 0.3, 12.50 as 12.5). In row 4, B4
  // points past the four shared strings and D4 is a boolean; both come out empty. The line break
  // inside C4 becomes a space, which keeps the row on one line.
  EXPECT_EQ(doc.text,
            "東京\t\t甲乙 \n"
            "\t\tonly c\n"
            "0.3\t12.5\t100\t1.5E-3\n"
            "6\t\t行一 行二\t\ta&b\n\n"
            "第二页\n\n");
  ASSERT_EQ(doc.shared_part, 1u);
  ASSERT_EQ(doc.shared_ranges.size(), 4u);
  EXPECT_EQ(doc.parts.at(1).substr(doc.shared_ranges[1].first, doc.shared_ranges[1].second - doc.shared_ranges[1].first),
            "<si/>");

  // Cells with values have nodes; empty cells (and an index past the table) have none.
  std::vector<std::string> refs;
  for (const Node& n : doc.nodes) refs.push_back(n.cell ? n.cell->reference : "?");
  // The final empty reference is the cell on the second sheet, which has no r attribute and is
  // read all the same.
  EXPECT_EQ(refs, (std::vector<std::string>{"A1", "C1", "C2", "A3", "B3", "C3", "D3", "A4", "C4", "E4", ""}));
  const Node& c1 = doc.nodes[1];
  EXPECT_TRUE(c1.cell->shared);
  EXPECT_EQ(c1.cell->shared_index, 2u);
  EXPECT_EQ(c1.cell->style_index, "3");
  // A cell's node spans the whole <c> element, unlike a Word node, which covers just the text
  // inside <w:t>. The part index follows the order of the package: sheet1 was written third, so it
  // is part 2 although it is read first.
  EXPECT_EQ(doc.parts.at(2).substr(c1.byte_start, c1.byte_end - c1.byte_start),
            R"(<c r="C1" s="3" t="s"><v> 2 </v></c>)");
  EXPECT_TRUE(doc.nodes[7].cell->formula);
  EXPECT_FALSE(doc.nodes[0].cell->formula);
}

// ---- writing ---------------------------------------------------------------------------

TEST(OfficeWrite, MaskedRunsAndRestoredCopy) {
  const std::string body =
      wp("<w:r><w:t>张</w:t></w:r><w:r><w:t>三说</w:t></w:r>") +
      wp(wr("电话&lt;13812345678&gt; ") + wr("李四")) +
      wp(wr("地址 上海市\u3000") + "<w:r><w:br/></w:r>" + wr("浦东路1号"));
  // The explicit length of 6 keeps the zero byte and what follows it; building the string from the
  // literal alone would stop at the zero.
  const OfficeDoc doc = open_ok(FileKind::Word, {{"word/document.xml", wdoc(body)},
                                                 {"word/media/image1.png", std::string("\x89PNG\0\xFF", 6)}});
  ASSERT_EQ(doc.text, "张三说\n电话<13812345678> 李四\n地址 上海市\u3000\n浦东路1号\n\n");
  Mapping table;
  const std::vector<Span> spans{span_of(doc, "张三", Kind::Person), span_of(doc, "13812345678", Kind::Phone),
                                span_of(doc, " 李四", Kind::Person),  // the blank at its edge stays outside
                                span_of(doc, "上海市\u3000\n浦东路1号", Kind::Address),
                                span_of(doc, "三说", Kind::Person)};  // overlaps: skipped
  auto masked = doc.write_masked(spans, table);
  ASSERT_TRUE(masked) << masked.error().display();
  EXPECT_EQ(masked->text, "[人名1]说\n电话<[手机号1]> [人名2]\n地址 [地址1]\u3000\n[地址2]\n\n");
  // Three spans give one placeholder apiece, and the address gives two because it runs across a
  // line break: 3 + 2 = 5. The overlapping span adds none.
  EXPECT_EQ(masked->count, 5u);

  const std::string xml = entry(masked->bytes, "word/document.xml");
  // A name split over two runs puts its placeholder in the first one and is just cut out of the
  // second. The check on the phone's run below shows that escapes around a placeholder survive,
  // and that the blank now ending the run calls for xml:space.
  EXPECT_NE(xml.find("<w:t>[人名1]</w:t></w:r><w:r><w:t>说</w:t>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">电话&lt;[手机号1]&gt; </w:t>)"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("13812345678"), std::string::npos);
  EXPECT_EQ(entry(masked->bytes, "word/media/image1.png"), std::string("\x89PNG\0\xFF", 6));

  // The masked copy opens again with the masked text, and restores to the original text.
  auto reopened = OfficeDoc::open_zip(FileKind::Word, masked->bytes);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->text, masked->text);
  auto restored = reopened->write_restored(table);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->count, 5u);
  // Flat texts are compared rather than bytes, since the restored name now sits whole in the first
  // run instead of being split as before.
  EXPECT_EQ(OfficeDoc::open_zip(FileKind::Word, restored->bytes)->text, doc.text);
}

TEST(OfficeWrite, PreserveAttributeOnlyForWordRunsThatNeedIt) {
  // Three states: a run with an edge blank and no attribute gains it, a run that has it already
  // must not get a second one, and a run without edge blanks stays bare.
  const OfficeDoc word = open_ok(
      FileKind::Word,
      {{"word/document.xml", wdoc(wp(wr("甲 ") + "<w:r><w:t xml:space=\"preserve\">乙 </w:t></w:r>" + wr("丙")))}});
  Mapping table;
  auto masked = word.write_masked(std::vector<Span>{span_of(word, "甲", Kind::Person), span_of(word, "乙", Kind::Person),
                                                    span_of(word, "丙", Kind::Person)},
                                  table);
  const std::string xml = entry(masked->bytes, "word/document.xml");
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">[人名1] </w:t>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">[人名2] </w:t>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:t>[人名3]</w:t>"), std::string::npos) << xml;

  // PowerPoint text elements do not get the attribute even with a trailing blank. The table is
  // carried over from the Word document, so numbering goes on at 4.
  const OfficeDoc deck = open_ok(FileKind::PowerPoint,
                                 {{"ppt/slides/slide1.xml", "<a:p><a:r><a:t>丁 </a:t></a:r></a:p>"}});
  auto slide = deck.write_masked(std::vector<Span>{span_of(deck, "丁", Kind::Person)}, table);
  EXPECT_NE(entry(slide->bytes, "ppt/slides/slide1.xml").find("<a:t>[人名4] </a:t>"), std::string::npos);
}

TEST(OfficeWrite, CellsSharedStringsAndFormulas) {
  const std::string shared = "<sst><si><t>张三</t></si><si><t>李四</t></si><si><t>其他</t></si></sst>";
  const std::string sheet =
      R"(<sheetData><row r="1"><c r="A1" s="2" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="str"><f t="shared" ref="B2:B3" si="0">A2&amp;"先生"</f><v>李四先生</v></c><c r="C2"><v>12.50</v></c></row></sheetData>)";
  const OfficeDoc doc = open_ok(FileKind::Excel, {{"xl/sharedStrings.xml", shared}, {"xl/worksheets/sheet1.xml", sheet}});
  ASSERT_EQ(doc.text, "张三\t李四\t其他\n李四\t李四先生\t12.5\n\n");
  Mapping table;
  // 张三 is masked wherever it is; 李四 only in B1 (A2 keeps it) and inside the formula's value.
  const std::vector<Span> spans{span_of(doc, "张三", Kind::Person), span_of(doc, "李四", Kind::Person),
                                span_of(doc, "李四", Kind::Person, 2), span_of(doc, "12.5", Kind::Money)};
  auto masked = doc.write_masked(spans, table);
  ASSERT_TRUE(masked) << masked.error().display();
  // The two masked places of 李四 count separately but share the placeholder [人名2], because the
  // table gives equal text of one kind the same number.
  EXPECT_EQ(masked->count, 4u);
  const std::string xml = entry(masked->bytes, "xl/worksheets/sheet1.xml");
  // The cell stops pointing into the shared table and carries its own text, keeping its style.
  // Changing the shared item instead would alter the other cells that use the same index.
  EXPECT_NE(xml.find(R"(<c r="A1" s="2" t="inlineStr"><is><t xml:space="preserve">[人名1]</t></is></c>)"),
            std::string::npos) << xml;
  // The formula stays and the cell shows the masked value.
  EXPECT_NE(xml.find(R"(<c r="B2" t="str"><f t="shared" ref="B2:B3" si="0">A2&amp;"先生"</f><v>[人名2]先生</v></c>)"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<c r="A2" t="s"><v>1</v></c>)"), std::string::npos) << xml;
  const std::string strings = entry(masked->bytes, "xl/sharedStrings.xml");
  // Item 0 is emptied because no cell refers to it any longer and it would otherwise still hold
  // the name. The element itself stays, since removing it would shift the indexes of the later
  // items. Item 1 keeps its text for A2.
  EXPECT_EQ(strings, "<sst><si><t></t></si><si><t>李四</t></si><si><t>其他</t></si></sst>");

  auto reopened = OfficeDoc::open_zip(FileKind::Excel, masked->bytes);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->text, masked->text);
  EXPECT_EQ(masked->text, "[人名1]\t[人名2]\t其他\n李四\t[人名2]先生\t[金额1]\n\n");
  auto restored = reopened->write_restored(table);
  EXPECT_EQ(OfficeDoc::open_zip(FileKind::Excel, restored->bytes)->text, doc.text);
}

TEST(OfficeWrite, EditsOutsideEveryNodeAreNotCounted) {
  // The text of a cell whose shared index is out of range is empty, so a span over the
  // separators between nodes lands nowhere.
  const OfficeDoc doc = open_ok(FileKind::Word, {{"word/document.xml", wdoc(wp(wr("甲")))}});
  // The flat text is "甲\n\n". Only character 0 belongs to a node; the line feed at 1 is produced
  // by the paragraph's end and has no place in the XML to write to.
  const std::vector<Edit> edits{{0, 1, "[X]"}, {1, 2, "[Y]"}};  // the second covers the line break
  auto out = doc.apply(edits, [](std::string_view t) { return std::string(t); });
  ASSERT_TRUE(out);
  EXPECT_EQ(out->count, 1u);
  EXPECT_EQ(out->text, "[X]\n\n");
}

TEST(OfficeWrite, EveryCopyIsScrubbedAndLinksFollowTheTable) {
  // The name occurs in the body, the tooltip, the creator field and, percent-encoded, in the link.
  // The single span below covers just the body, so the other places must be cleared by scrubbing
  // or through the table.
  const std::vector<zip::Entry> entries{
      {"[Content_Types].xml", "<Types/>"},
      {"docProps/core.xml", "<cp:coreProperties><dc:creator>张三</dc:creator></cp:coreProperties>"},
      {"word/document.xml", wdoc(wp(R"(<w:hyperlink r:id="rId9" w:tooltip="写信给张三">)" + wr("张三") + "</w:hyperlink>"))},
      {"word/comments.xml", wdoc(R"(<w:comment w:author="王五" w:initials="WW">)" + wp(wr("批注")) + "</w:comment>")},
      {"word/_rels/document.xml.rels",
       R"(<Relationships><Relationship Id="rId9" Target="mailto:zhang%40example.com?subject=%E5%BC%A0%E4%B8%89" TargetMode="External"/><Relationship Id="rId1" Target="styles.xml"/></Relationships>)"},
      {"customXml/item1.xml", "<x a=\"\xFF\"/>"},
  };
  const OfficeDoc doc = open_ok(FileKind::Word, entries);
  Mapping table;
  auto masked = doc.write_masked(std::vector<Span>{span_of(doc, "张三", Kind::Person)}, table);
  ASSERT_TRUE(masked);
  std::vector<std::string> names;
  const auto written = zip::read(masked->bytes);
  for (const zip::Entry& e : *written) names.push_back(e.name);
  // Entries keep their names and their order, including those that were never read as text.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "docProps/core.xml", "word/document.xml",
                                             "word/comments.xml", "word/_rels/document.xml.rels", "customXml/item1.xml"}));
  EXPECT_EQ(entry(masked->bytes, "docProps/core.xml"), "<cp:coreProperties><dc:creator></dc:creator></cp:coreProperties>");
  EXPECT_NE(entry(masked->bytes, "word/comments.xml").find(R"(w:author="" w:initials="")"), std::string::npos);
  EXPECT_NE(entry(masked->bytes, "word/document.xml").find(R"(w:tooltip="写信给[人名1]")"), std::string::npos);
  const std::string rels = entry(masked->bytes, "word/_rels/document.xml.rels");
  // Both spellings are checked: a link rewritten in decoded form could still show the name in
  // plain characters, and one left as it was would show it percent-encoded.
  EXPECT_EQ(rels.find("张三"), std::string::npos) << rels;
  EXPECT_EQ(rels.find("%E5%BC%A0"), std::string::npos) << rels;
  EXPECT_NE(rels.find(R"(Target="styles.xml")"), std::string::npos);
  // The invalid byte is replaced by U+FFFD, so the part becomes valid UTF-8 instead of making the
  // write fail.
  EXPECT_EQ(entry(masked->bytes, "customXml/item1.xml"), "<x a=\"\uFFFD\"/>");

  // Restoring brings the originals back into the link (in decoded form) and the tooltip.
  auto restored = OfficeDoc::open_zip(FileKind::Word, masked->bytes)->write_restored(table);
  ASSERT_TRUE(restored);
  EXPECT_NE(entry(restored->bytes, "word/_rels/document.xml.rels").find("subject=张三"), std::string::npos);
  EXPECT_NE(entry(restored->bytes, "word/document.xml").find(R"(w:tooltip="写信给张三")"), std::string::npos);
  // The creator stays empty after restoring: scrubbed metadata leaves no placeholder behind, so
  // the table has nothing to put back.
  EXPECT_EQ(entry(restored->bytes, "docProps/core.xml"), "<cp:coreProperties><dc:creator></dc:creator></cp:coreProperties>");
}

TEST(OfficeWrite, RestoreFindsTolerantPlaceholdersTheTableKnows) {
  Mapping table;
  // Registering the originals by hand gives [人名1] and [机构1], since numbers run separately for each
  // kind.
  table.placeholder(Kind::Person, "张三");
  table.placeholder(Kind::Org, "A&B<公司>");
  const OfficeDoc doc = open_ok(
      FileKind::PowerPoint,
      {{"ppt/slides/slide1.xml", "<a:p><a:r><a:t>【人名1】和［ 机构 1 ］和[人名9]</a:t></a:r></a:p>"}});
  auto restored = doc.write_restored(table);
  ASSERT_TRUE(restored);
  // Full-width brackets and blanks inside them are accepted. [人名9] is not in the table, so it
  // stays as written and is not counted.
  EXPECT_EQ(restored->count, 2u);
  EXPECT_EQ(restored->text, "张三和A&B<公司>和[人名9]\n\n");
  EXPECT_NE(entry(restored->bytes, "ppt/slides/slide1.xml").find("<a:t>张三和A&amp;B&lt;公司&gt;和[人名9]</a:t>"),
            std::string::npos);
}

// The flat-text masking and the document writer keep the same spans, so the same characters are
// replaced; the writer only leaves a span's edge blanks and line breaks outside its placeholders.
TEST(OfficeWrite, OverlappingSpansAreKeptAsFlatTextMaskingKeepsThem) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Span> spans;
    std::string want_flat;  // mask::mask
    std::string want_doc;   // the masked copy's text, for a text file and a Word document
  };
  const auto person = [](std::uint64_t s, std::uint64_t e) { return Span{s, e, Kind::Person, Source::Rule}; };
  // Spans are taken by start position, and one that begins inside a kept span is dropped. This is
  // judged before trimming: in "张三 李四" the span 0 to 3 includes the blank, so 2 to 5 overlaps and
  // 李四 stays readable; judged on trimmed spans, it would have been masked. A kept span of blanks
  // alone writes no placeholder in the document but still shuts out the span starting inside it.
  // In the last case 1 to 3 falls away, leaving 0 to 2 and 2 to 4.
  const std::vector<Case> cases{
      // The first span ends in a blank the writer trims: the second still starts inside the first.
      {"overlap over a trimmed blank", "张三 李四", {person(0, 3), person(2, 5)}, "[人名1]李四", "[人名1] 李四"},
      {"overlap", "张三李四王五", {person(0, 3), person(2, 6)}, "[人名1]四王五", "[人名1]四王五"},
      {"touching", "张三 李四", {person(0, 2), person(3, 5)}, "[人名1] [人名2]", "[人名1] [人名2]"},
      {"blank-only span still covers its characters", "张三  李四", {person(2, 4), person(3, 6)},
       "张三[人名1]李四", "张三  李四"},
      {"given out of order", "张三李四", {person(2, 4), person(1, 3), person(0, 2)}, "[人名1][人名2]",
       "[人名1][人名2]"},
  };
  for (const Case& c : cases) {
    // Each of the three routes gets its own table; a shared one would carry entries from one route
    // into the next and blur the comparison.
    Mapping flat;
    EXPECT_EQ(mask::mask(c.text, c.spans, flat), c.want_flat) << c.name;

    // A text document needs only its kind and its text filled in to be written; it has no parts or
    // nodes.
    OfficeDoc text;
    text.kind = FileKind::Text;
    text.text = c.text;
    Mapping t1;
    EXPECT_EQ(text.write_masked(c.spans, t1)->text, c.want_doc) << c.name;

    const OfficeDoc word = open_ok(FileKind::Word, {{"word/document.xml", wdoc(wp(wr(c.text)))}});
    Mapping t2;
    // The Word text has two more line feeds than the plain text, one for the end of the paragraph
    // and one for the end of the part.
    EXPECT_EQ(word.write_masked(c.spans, t2)->text, c.want_doc + "\n\n") << c.name;
  }
}

TEST(OfficeWrite, TextFilesStayText) {
  OfficeDoc doc;
  doc.kind = FileKind::Text;
  doc.text = "张三\t电话\r\n";
  Mapping table;
  // With no spans the output is the input byte for byte, including the carriage return. For text
  // files the written bytes are the text itself, with no package around it.
  auto none = doc.write_masked({}, table);
  EXPECT_EQ(none->bytes, doc.text);
  auto masked = doc.write_masked(std::vector<Span>{{0, 2, Kind::Person, Source::Rule}}, table);
  EXPECT_EQ(masked->bytes, "[人名1]\t电话\r\n");
  EXPECT_EQ(masked->count, 1u);
}

}  // namespace
}  // namespace varlo

namespace varlo {
namespace {

TEST(OfficeSave, WritesThroughATemporaryFileAndNeverOverTheSource) {
  TempDir dir;
  const fs::path source = dir.file("in.txt", "original");
  const fs::path target = dir.path() / "out.txt";
  ASSERT_TRUE(save_copy(source, target, "copy"));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "copy");
  // The second spelling goes through "." and names the same file, so comparing the two paths as
  // plain strings would not be enough to refuse it.
  for (const fs::path& same : {source, dir.path() / "." / "in.txt"}) {
    EXPECT_FALSE(save_copy(source, same, "x")) << same;
  }
  std::ifstream src(source);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(src), {}), "original");
  // Exactly in.txt and out.txt remain, so neither the successful save nor the two refused ones
  // left a temporary file in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no leftovers
}

}  // namespace
}  // namespace varlo
