// Damaged and hostile files, made by the tests: each must end in a clear message or a sound
// result, never in an abort, a hang, memory out of proportion to the file, or a write over the
// source. Files that must be big to show a fault (a text run longer than the text cap) and what
// the worst cases cost in time and memory are left to scripts/measure-hostile-files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "models/image.h"
#include "documents/legacy.h"
#include "documents/office_scan.h"
#include "legacy_writer.h"
#include "core/mapping.h"
#include "documents/office.h"
#include "documents/ole.h"
#include "documents/pdf.h"
#include "pdf_build.h"
#include "documents/pdfium.h"
#include "base/utf8.h"
#include "scratch.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;
using testing::le16;
using testing::le32;
using testing::read_file;
using testing::rec;
using testing::TempDir;
using testing::write_file;

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

std::string pkg(const std::vector<zip::Entry>& entries) { return *zip::write(entries); }

std::string open_error(const fs::path& p) {
  auto doc = OfficeDoc::open(p);
  return doc ? std::string("(opened)") : doc.error().display();
}

std::string office_error(FileKind kind, std::string_view ext, const std::string& bytes) {
  auto doc = OfficeDoc::open_office(kind, ext, bytes);
  return doc ? std::string("(opened)") : doc.error().display();
}

// --- the source or another file is overwritten ------------------------------------------------

TEST(SaveWithMapping, NeverWritesOverTheSourceNorLeavesAHalfDoneSave) {
  TempDir dir;
  const fs::path source = dir.path() / "合同.txt";
  const fs::path copy = dir.path() / "合同（脱敏）.txt";
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink(source, dir.path() / "link-to-source.json");
  fs::create_directory(dir.path() / "a-folder.json");  // the mapping write fails there
  struct Case {
    const char* what;
    fs::path mapping;
    std::string want;  // empty: saved
  };
  for (const Case& c : std::vector<Case>{
           {"mapping is the source", source, "不能用映射表覆盖原文件"},
           {"another spelling", dir.path() / "sub" / ".." / "合同.txt", "不能用映射表覆盖原文件"},
           {"a link to the source", dir.path() / "link-to-source.json", "不能用映射表覆盖原文件"},
           {"mapping is the copy", copy, "映射表和副本不能是同一个文件"},
           {"mapping cannot be written", dir.path() / "a-folder.json",
            "写不进 " + (dir.path() / "a-folder.json").string()},
           {"mapping in a missing folder", dir.path() / "none" / "m.json",
            "写不进 " + (dir.path() / "none" / "m.json").string()},
       }) {
    write_file(source, "原文 13812345678");
    const std::size_t before = entries_in(dir.path());
    const auto r = save_copy_with_mapping(source, copy, "原文 [手机号1]", c.mapping, "{\"原\":1}");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what;
    EXPECT_EQ(read_file(source), "原文 13812345678") << c.what;
    // Neither the copy nor any temporary file was left behind.
    EXPECT_FALSE(fs::exists(copy)) << c.what;
    EXPECT_EQ(entries_in(dir.path()), before) << c.what;
  }
  // A link planted where the mapping goes (to a file other than the source) is replaced, not
  // written through.
  const fs::path other = dir.path() / "other.txt";
  write_file(other, "别的文件");
  const fs::path planted = dir.path() / "m.json";
  fs::create_symlink(other, planted);
  ASSERT_TRUE(save_copy_with_mapping(source, copy, "原文 [手机号1]", planted, "{}"));
  EXPECT_EQ(read_file(source), "原文 13812345678");
  EXPECT_EQ(read_file(other), "别的文件");
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(read_file(planted), "{}");
  EXPECT_EQ(read_file(copy), "原文 [手机号1]");
}

TEST(SaveWithMapping, StagedFileIsRemovedUnlessCommitted) {
  TempDir dir;
  const fs::path target = dir.path() / "copy.docx";
  {
    auto staged = files::Staged::write(target, "bytes");
    ASSERT_TRUE(staged);
    EXPECT_TRUE(fs::exists(staged->temporary()));
    // Created exclusively, never through a link: the name cannot be guessed and is new.
    EXPECT_NE(staged->temporary().filename().string().find("copy.docx"), std::string::npos);
  }
  EXPECT_EQ(entries_in(dir.path()), 0u);
  auto staged = files::Staged::write(target, "bytes");
  ASSERT_TRUE(staged && staged->commit());
  EXPECT_EQ(read_file(target), "bytes");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// --- sizes bounded by what the file holds; no hang on what is not a file ------------------------

// A sheet part whose one row is `cells`.
std::string sheet(const std::string& rows) {
  return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
}

std::string xlsx(const std::string& shared, const std::string& rows) {
  std::vector<zip::Entry> e{{"xl/worksheets/sheet1.xml", sheet(rows)}};
  if (!shared.empty()) e.push_back({"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"});
  return pkg(e);
}

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A workbook stream whose sheet list names one worksheet `names` times.
std::string xls_naming_one_sheet(std::size_t names, const std::string& cells) {
  auto bof = [](std::uint16_t dt) { return rec(0x0809, le16(0x0600) + le16(dt) + std::string(12, '\0')); };
  const std::string name = testing::xl_string("S", 1);
  const std::size_t bs = rec(0x0085, std::string(6, '\0') + name).size();
  const std::uint32_t pos = static_cast<std::uint32_t>(bof(5).size() + names * bs + 4);
  std::string s = bof(5);
  for (std::size_t i = 0; i < names; ++i) s += rec(0x0085, le32(pos) + '\0' + '\0' + name);
  s += rec(0x000A, "");
  return s + bof(0x10) + cells + rec(0x000A, "");
}

std::string number_cell(std::uint16_t row, std::uint16_t col) {
  return rec(0x0203, testing::cell_head(row, col, 0) + testing::f64(1));
}

TEST(HostileSizes, EndInAClearMessageBeforeMemoryRunsOut) {
  const std::string too_long(office::kTextTooLong);
  // One shared string of 1 MB named by forty cells: 40 MB of flat text from a tiny package.
  const std::string one_mb(1 << 20, 'x');
  const std::string named = repeat("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>", 40);
  // One cell in the last column of every row: sixteen thousand separators a row.
  std::string far_cells;
  for (int r = 1; r <= 2100; ++r)
    far_cells += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
  // A legacy sheet with a cell in the last column of all 65,536 rows.
  std::string last_column;
  for (std::uint32_t r = 0; r < 65536; ++r) last_column += number_cell(static_cast<std::uint16_t>(r), 255);
  // A legacy shared string of 65,535 wide characters named by 300 cells.
  std::string sst_text = le16(65535) + '\x01';
  std::string wide;
  for (int i = 0; i < 65535; ++i) wide += "\x2D\x4E";  // 中
  std::string sst_body = le32(1) + le32(1) + sst_text + wide.substr(0, 8000);
  std::string sst = rec(0x00FC, sst_body);
  for (std::size_t at = 8000; at < wide.size(); at += 8000)
    sst += rec(0x003C, std::string(1, '\x01') + wide.substr(at, 8000));
  std::string labels;
  for (std::uint16_t r = 0; r < 300; ++r) labels += rec(0x00FD, testing::cell_head(r, 0, 0) + le32(0));
  auto bof = [](std::uint16_t dt) { return rec(0x0809, le16(0x0600) + le16(dt) + std::string(12, '\0')); };
  const std::string globals_head = bof(5) + sst;
  const std::string bs = rec(0x0085, le32(0) + '\0' + '\0' + testing::xl_string("S", 1));
  const std::uint32_t sheet_at = static_cast<std::uint32_t>(globals_head.size() + bs.size() + 4);
  const std::string sst_book = globals_head + rec(0x0085, le32(sheet_at) + '\0' + '\0' + testing::xl_string("S", 1)) +
                               rec(0x000A, "") + bof(0x10) + labels + rec(0x000A, "");

  struct Case {
    const char* what;
    FileKind kind;
    std::string ext, bytes, want;
  };
  const std::vector<Case> cases{
      {"shared string named by many cells", FileKind::Excel, "xlsx",
       xlsx("<si><t>" + one_mb + "</t></si>", named), too_long},
      {"a cell in the last column of every row", FileKind::Excel, "xlsx", xlsx("", far_cells), too_long},
      {"legacy: a cell at the end of every row", FileKind::Excel, "xls",
       testing::xls_file(xls_naming_one_sheet(1, last_column)), "工作簿的单元格过多，超出了能处理的范围"},
      {"legacy: a long shared string named by many cells", FileKind::Excel, "xls",
       testing::xls_file(sst_book), too_long},
  };
  for (const Case& c : cases) EXPECT_EQ(office_error(c.kind, c.ext, c.bytes), c.want) << c.what;
}

TEST(HostileSizes, ASheetNamedThousandsOfTimesIsReadOnce) {
  const std::string cells = number_cell(0, 0) + number_cell(3, 2);
  const auto sheets = legacy::read_xls(testing::xls_file(xls_naming_one_sheet(5000, cells)));
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].rows.size(), 4u);
}

TEST(HostileSizes, OnlyOrdinaryFilesAreRead) {
  TempDir dir;
  const fs::path fifo = dir.path() / "管道.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path fifo_doc = dir.path() / "pipe.docx";
  ASSERT_EQ(::mkfifo(fifo_doc.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "endless.txt");
  fs::create_symlink("/dev/zero", dir.path() / "endless.pdf");
  fs::create_directory(dir.path() / "folder.docx");
  const std::string not_file = "不是普通文件（文件夹、管道或设备）";
  struct Case {
    fs::path path;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {fifo, "文件不是 UTF-8 文本: " + not_file},
           {fifo_doc, "打不开 " + fifo_doc.string() + ": " + not_file},
           {dir.path() / "endless.txt", "文件不是 UTF-8 文本: " + not_file},
           {dir.path() / "endless.pdf", "打不开 " + (dir.path() / "endless.pdf").string() + ": " + not_file},
           {dir.path() / "folder.docx", "打不开 " + (dir.path() / "folder.docx").string() + ": " + not_file},
       }) {
    EXPECT_EQ(open_error(c.path), c.want) << c.path;
  }
  // A text file over the cap is refused by its size, before it is read.
  const fs::path big = dir.path() / "big.txt";
  { std::ofstream(big) << ""; }
  fs::resize_file(big, office::kMaxTextBytes + 1);
  EXPECT_EQ(open_error(big), office::kTextTooLong);
}

// --- wrong results reported as success -------------------------------------------------------

TEST(DamagedStructure, IsReportedNotReadAsText) {
  // A Word file whose text stream's sector chain loops back on itself.
  const auto streams = testing::doc_streams({{std::string(6000, 'a'), true}});
  const auto cfb = testing::make_cfb({{"WordDocument", streams.word}, {"1Table", streams.table}});
  std::string looped_doc = cfb.bytes;
  testing::patch32(looped_doc, cfb.fat_entry(cfb.starts[1] + 2), cfb.starts[1]);

  // Two entries of one name: a package no reader can tell apart.
  std::string twice = pkg({{"word/document.xml", "<w:document/>"}, {"word/documenX.xml", "<w:document/>"}});
  for (std::size_t at = twice.find("documenX"); at != std::string::npos; at = twice.find("documenX", at))
    twice[at + 7] = 't';

  struct Case {
    const char* what;
    FileKind kind;
    std::string ext, bytes, want;
  };
  for (const Case& c : std::vector<Case>{
           {"looping sector chain", FileKind::Word, "doc", looped_doc, "文件已损坏：扇区链出现循环"},
           {"two entries of one name", FileKind::Word, "docx", twice, "文件已损坏，或者不是 Office 文件"},
       }) {
    EXPECT_EQ(office_error(c.kind, c.ext, c.bytes), c.want) << c.what;
  }
}

// A UTF-16 part is text too: read as such and written back in its own encoding, never
// "repaired" byte by byte into something malformed.
TEST(DamagedStructure, Utf16PartsStayWellFormed) {
  auto utf16le = [](std::string_view text) { return std::string("\xFF\xFE") + testing::utf16(text); };
  const std::string custom = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a><b tooltip=\"张三 13812345678\"/></a>";
  const std::string other = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>无关内容</a>";
  const std::string binary = "\x89PNG\r\n\x1A\n\xFF\xFE\x00";
  const std::string bytes = pkg({{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>张三</w:t></w:r></w:p></w:body></w:document>"},
                                 {"customXml/item1.xml", utf16le(custom)},
                                 {"customXml/item2.xml", utf16le(other)},
                                 {"word/media/image1.png", binary}});
  auto doc = OfficeDoc::open_zip(FileKind::Word, bytes);
  ASSERT_TRUE(doc) << doc.error().display();
  auto copy = doc->apply({}, [](std::string_view t) {
    std::string out(t);
    if (const auto at = out.find("13812345678"); at != std::string::npos) out.replace(at, 11, "[手机号1]");
    return out;
  });
  ASSERT_TRUE(copy) << copy.error().display();
  const auto entries = zip::read(copy->bytes);
  ASSERT_TRUE(entries);
  auto entry = [&](std::string_view name) {
    for (const auto& e : *entries)
      if (e.name == name) return e.data;
    return std::string("(missing)");
  };
  EXPECT_EQ(entry("customXml/item1.xml"),
            utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a><b tooltip=\"张三 [手机号1]\"/></a>"));
  EXPECT_EQ(entry("customXml/item2.xml"), utf16le(other));  // unchanged, byte for byte
  EXPECT_EQ(entry("word/media/image1.png"), binary);
}

// --- masked copies that still hold the originals ----------------------------------------------

// The text function a masked copy uses outside the runs, reduced to one known original.
std::string mask_phone(std::string_view t) {
  std::string out(t);
  for (auto at = out.find("13812345678"); at != std::string::npos; at = out.find("13812345678"))
    out.replace(at, 11, "[手机号1]");
  return out;
}

TEST(HiddenOriginals, TextOutsideThePlainRunsIsReadOrMasked) {
  struct Case {
    const char* what;
    FileKind kind;
    std::vector<zip::Entry> entries;
    std::string want_text;             // in the flat text
    std::string part, gone;            // `gone` must not be left in `part` of the copy
  };
  const std::string body_open = "<w:document><w:body><w:p><w:r><w:t>";
  const std::string body_close = "</w:t></w:r></w:p></w:body></w:document>";
  const std::vector<Case> cases{
      {"CDATA in a run", FileKind::Word,
       {{"word/document.xml", body_open + "电话<![CDATA[13812345678]]>" + body_close}},
       "电话13812345678", "word/document.xml", "13812345678"},
      {"a run interrupted by a comment", FileKind::Word,
       {{"word/document.xml", body_open + "1381234<!-- x -->5678" + body_close}},
       "13812345678", "word/document.xml", "5678"},
      {"CDATA in a slide", FileKind::PowerPoint,
       {{"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:t><![CDATA[13812345678]]></a:t></a:r></a:p></p:sld>"}},
       "13812345678", "ppt/slides/slide1.xml", "13812345678"},
      {"a picture's alt text", FileKind::Word,
       {{"word/document.xml", body_open + "正文" + body_close.substr(0, body_close.find("</w:body>")) +
                                  "<wp:docPr id=\"1\" name=\"图片 1\" descr=\"13812345678\" title=\"电话13812345678\"/></w:body></w:document>"}},
       "正文", "word/document.xml", "13812345678"},
      {"a shared string longer than a megabyte", FileKind::Excel,
       {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst><si><t>" + std::string(1 << 21, 'x') + "13812345678</t></si></sst>"}},
       "13812345678", "xl/sharedStrings.xml", "13812345678"},
      {"a chart's cached labels", FileKind::Word,
       {{"word/document.xml", body_open + "正文" + body_close},
        {"word/charts/chart1.xml", "<c:chartSpace><c:cat><c:strCache><c:pt idx=\"0\"><c:v>13812345678</c:v></c:pt></c:strCache></c:cat></c:chartSpace>"}},
       "正文", "word/charts/chart1.xml", "13812345678"},
      {"a shared string no cell uses", FileKind::Excel,
       {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst><si><t>表头</t></si><si><r><t>电话</t></r><r><t>13812345678</t></r></si></sst>"}},
       "表头", "xl/sharedStrings.xml", "13812345678"},
  };
  for (const Case& c : cases) {
    auto doc = OfficeDoc::open_zip(c.kind, pkg(c.entries));
    ASSERT_TRUE(doc) << c.what << ": " << doc.error().display();
    EXPECT_NE(doc->text.find(c.want_text), std::string::npos) << c.what << ": " << doc->text;
    // Mask the number wherever the flat text holds it, and everywhere else through the function.
    std::vector<Edit> edits;
    if (const auto at = doc->text.find("13812345678"); at != std::string::npos) {
      const std::size_t start = utf8::count(std::string_view(doc->text).substr(0, at));
      edits.push_back({start, start + 11, "[手机号1]"});
    }
    auto copy = doc->apply(edits, mask_phone);
    ASSERT_TRUE(copy) << c.what << ": " << copy.error().display();
    const auto entries = zip::read(copy->bytes);
    ASSERT_TRUE(entries) << c.what;
    for (const auto& e : *entries) {
      if (e.name == c.part) {
        EXPECT_EQ(e.data.find(c.gone), std::string::npos) << c.what << ": " << e.data;
      }
    }
  }
}

// A workbook embedded behind a chart is a package inside the package: masked by the same rules,
// or dropped when it cannot be.
TEST(HiddenOriginals, EmbeddedPackagesAreMaskedOrDropped) {
  const std::string inner = pkg(
      {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
       {"xl/sharedStrings.xml", "<sst><si><t>13812345678</t></si></sst>"}});
  const std::string body = "<w:document><w:body><w:p><w:r><w:t>正文</w:t></w:r></w:p></w:body></w:document>";
  auto doc = OfficeDoc::open_zip(FileKind::Word, pkg({{"word/document.xml", body},
                                                       {"word/embeddings/Book1.xlsx", inner},
                                                       {"word/embeddings/Broken.xlsx", "not a package 13812345678"}}));
  ASSERT_TRUE(doc) << doc.error().display();
  auto copy = doc->apply({}, mask_phone);
  ASSERT_TRUE(copy) << copy.error().display();
  const auto entries = zip::read(copy->bytes);
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) {
    if (e.name == "word/embeddings/Book1.xlsx") {
      auto masked = OfficeDoc::open_zip(FileKind::Excel, e.data);
      ASSERT_TRUE(masked) << masked.error().display();
      EXPECT_EQ(masked->text.find("13812345678"), std::string::npos) << masked->text;
      EXPECT_NE(masked->text.find("[手机号1]"), std::string::npos) << masked->text;
    }
    if (e.name == "word/embeddings/Broken.xlsx") {
      EXPECT_EQ(e.data, "");
    }
  }
}

// --- PDFs ---------------------------------------------------------------------------------

// JBIG2 data in the embedded form: one segment of `type` whose data starts with width and height.
std::string jbig2_segment(std::uint32_t number, unsigned type, std::uint32_t w, std::uint32_t h) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string data = be32(w) + be32(h) + std::string(11, '\0');
  return be32(number) + static_cast<char>(type) + '\0' + '\1' + be32(static_cast<std::uint32_t>(data.size())) + data;
}

TEST(HostilePdf, ImagesTooLargeToDecodeAreFoundBeforeRendering) {
  struct Case {
    const char* what;
    int width, height;
    std::string dict, data;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{
           {"ordinary JBIG2 page", 100, 100, "/Filter /JBIG2Decode /ColorSpace /DeviceGray /BitsPerComponent 1",
            jbig2_segment(0, 48, 100, 100), false},
           {"JBIG2 region declared huge", 100, 100, "/Filter /JBIG2Decode /ColorSpace /DeviceGray /BitsPerComponent 1",
            jbig2_segment(0, 48, 100, 100) + jbig2_segment(1, 38, 60000, 60000), true},
           {"JBIG2 page declared huge", 100, 100, "/Filter /JBIG2Decode /ColorSpace /DeviceGray /BitsPerComponent 1",
            jbig2_segment(0, 48, 200000, 200000), true},
           {"dictionary size beyond the cap", 20000, 20000, "/ColorSpace /DeviceGray /BitsPerComponent 8", "", true},
       }) {
    testing::PdfBuilder b;
    b.page({{"/Im0", b.image(c.width, c.height, c.dict, c.data)}});
    const auto message = pdf::oversized_image(b.bytes());
    EXPECT_EQ(message.has_value(), c.refused) << c.what << ": " << message.value_or("");
    if (message) {
      EXPECT_TRUE(message->starts_with("扫描页图片太大")) << *message;
    }
  }
}

TEST(HostilePdf, DocumentsOverThePageCapAreRefused) {
  testing::PdfBuilder b;
  for (std::size_t i = 0; i <= pdf::kMaxPages; ++i) b.page();
  const std::string bytes = b.bytes();
  const std::string want = "PDF 有 2001 页，超过 2000 页的上限，暂不支持";
  EXPECT_EQ(pdf::read_pdf(bytes).error().message, want);
  EXPECT_EQ(pdf::page_images(bytes).error(), want);
  pdfium::init(VARLO_PDF_LAYER_DIR);
  if (pdfium::check()) {
    EXPECT_EQ(pdfium::layout(bytes).error(), want);
  }
}

// --- TIFF pages and sizes ---------------------------------------------------------------------

// A little-endian TIFF of 8-bit grey pages, each given as its directory entries' (tag, value)
// pairs besides the strip entries; each page holds mid-grey pixels for the smallest size it names.
std::string tiff(const std::vector<std::vector<std::pair<std::uint16_t, std::uint32_t>>>& pages) {
  std::string out = std::string("II*\0", 4) + le32(8);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    auto tags = pages[p];
    auto smallest = [&](std::uint16_t tag) {
      std::uint32_t v = UINT32_MAX;
      for (const auto& [t, value] : tags)
        if (t == tag) v = std::min(v, value);
      return v;
    };
    const std::uint32_t w = smallest(256), h = smallest(257);
    const std::uint32_t n = static_cast<std::uint32_t>(tags.size() + 2);
    const std::uint32_t data_at = static_cast<std::uint32_t>(out.size() + 2 + 12 * n + 4);
    tags.push_back({273, data_at});
    tags.push_back({279, w * h});
    std::stable_sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.first < b.first; });
    out += le16(n);
    for (const auto& [tag, value] : tags) out += le16(tag) + le16(4) + le32(1) + le32(value);
    const bool last = p + 1 == pages.size();
    out += le32(last ? 0 : data_at + w * h);
    out += std::string(w * h, '\x80');
  }
  return out;
}

std::vector<std::pair<std::uint16_t, std::uint32_t>> grey_page(std::uint32_t w, std::uint32_t h) {
  return {{256, w}, {257, h}, {258, 8}, {259, 1}, {262, 1}, {277, 1}, {278, h}};
}

TEST(HostileImages, TheSizeCheckedIsTheSizeDecoded) {
  for (bool large_first : {false, true}) {
    auto tags = grey_page(10, 10);
    // A second pair of size tags, next to the first.
    tags.insert(tags.begin() + (large_first ? 0 : 1), {256, 30000});
    tags.insert(tags.begin() + (large_first ? 2 : 3), {257, 30000});
    const std::string bytes = tiff({tags});
    const auto size = image::probe(bytes);
    const auto decoded = image::decode(bytes);
    if (decoded) {
      ASSERT_TRUE(size);
      EXPECT_EQ((image::Size{decoded->width, decoded->height}), *size) << large_first;
    } else {
      EXPECT_TRUE(decoded.error().find("too large") != std::string::npos || !size) << decoded.error();
    }
  }
}

// Answers every page with one line naming its size.
class SizeOcr final : public Ocr {
 public:
  std::expected<std::vector<TextLine>, std::string> recognize(const RgbImage& page) const override {
    return std::vector<TextLine>{
        TextLine{"第" + std::to_string(page.width) + "宽", {}, {0, 0, page.width, page.height}, 0.9f}};
  }
};

TEST(HostileImages, EveryPageOfATiffIsAPageOfTheScan) {
  const std::string bytes = tiff({grey_page(12, 10), grey_page(14, 10), grey_page(16, 10)});
  ASSERT_EQ(image::page_count(bytes), 3u);
  const SizeOcr ocr;
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  auto doc = office::open_image("tif", bytes, &ocr, [&](std::size_t page, std::size_t pages) {
    progress.emplace_back(page, pages);
  });
  ASSERT_TRUE(doc) << doc.error().display();
  ASSERT_TRUE(doc->scan);
  EXPECT_EQ(doc->scan->pages.size(), 3u);
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_NE(doc->text.find("第14宽"), std::string::npos) << doc->text;
  // Blacked out, all three pages survive: as a PDF, not as the first page's picture.
  auto copy = doc->write_redacted_with({}, {});
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->extension, "pdf");
}

// Reads a page only when its mark (a black square) is at the top left, as if it were upright.
class UprightOnlyOcr final : public Ocr {
 public:
  std::expected<std::vector<TextLine>, std::string> recognize(const RgbImage& page) const override {
    ++calls;
    if (page.pixels[(2 * page.width + 2) * 3] != 0) return std::vector<TextLine>{};
    return std::vector<TextLine>{TextLine{"张三的电话是13812345678", {}, {0, 0, 40, 20}, 0.95f}};
  }
  mutable int calls = 0;
};

// A page scanned lying on its side reads as nothing; the copy must not claim to be blacked out.
TEST(HostileImages, APageOnItsSideIsReadTurned) {
  // Upright: 100 × 60 with the mark at the top left; stored turned a quarter clockwise, so the
  // mark is at the top right of a 60 × 100 page.
  RgbImage stored{60, 100, std::vector<std::uint8_t>(60 * 100 * 3, 255)};
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 40; x < 60; ++x) std::fill_n(&stored.pixels[(y * 60 + x) * 3], 3, 0);
  const UprightOnlyOcr ocr;
  std::vector<RgbImage> pages{stored};
  auto read = office::ocr_pages(std::move(pages), &ocr, [](std::size_t, std::size_t) {});
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->first, "张三的电话是13812345678\n");
  // The page kept is the one that was read, so the boxes fall on it.
  auto kept = read->second.pages[0].first.unpack();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 100u);
  EXPECT_EQ(kept->height, 60u);
  // An upright page is read once.
  UprightOnlyOcr once;
  RgbImage upright{100, 60, std::vector<std::uint8_t>(100 * 60 * 3, 255)};
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) std::fill_n(&upright.pixels[(y * 100 + x) * 3], 3, 0);
  std::vector<RgbImage> one{upright};
  ASSERT_TRUE(office::ocr_pages(std::move(one), &once, [](std::size_t, std::size_t) {}));
  EXPECT_EQ(once.calls, 1);
}

}  // namespace
}  // namespace varlo
