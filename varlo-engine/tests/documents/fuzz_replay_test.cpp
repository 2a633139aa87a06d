// Every seed and every input that ever crashed a fuzz target, fed to the same entry functions
// as ordinary tests, so fixed crashes stay fixed in the normal and the sanitizer builds.
//
// The file readers' seeds are written by the disabled test below from this repository's own
// test builders; after changing it, write them anew with
//   varlo_engine_tests --gtest_also_run_disabled_tests --gtest_filter='FuzzSeeds.*'
#include <gtest/gtest.h>

#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "../fuzz/fuzz_entries.h"
#include "../fuzz/reader_entries.h"
#include "legacy_writer.h"
#include "pdf_build.h"
#include "tiff_build.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;
using namespace varlo::testing;

TEST(FuzzReplay, EveryCorpusInputPasses) {
  // The name does two jobs: it labels failures and it is the folder under VARLO_FUZZ_CORPUS that
  // holds the target's inputs. A new target needs both a row below and a folder of that name with
  // at least one file.
  struct Target {
    std::string name;
    void (*entry)(const std::uint8_t*, std::size_t);
  };
  for (const Target& t : {Target{"detect", fuzz::detect}, Target{"span_json", fuzz::span_json},
                          Target{"check_pattern", fuzz::check_pattern},
                          Target{"zip_archive", fuzz::zip_archive},
                          Target{"office_package", fuzz::office_package},
                          Target{"legacy_file", fuzz::legacy_file}, Target{"pdf_file", fuzz::pdf_file},
                          Target{"image_file", fuzz::image_file},
                          Target{"mapping_file", fuzz::mapping_file}}) {
    const std::vector<fs::path> files = testing::files_in(fs::path(VARLO_FUZZ_CORPUS) / t.name);
    // Without this check an empty folder would pass with nothing replayed. EXPECT rather than
    // ASSERT lets the remaining targets still run.
    EXPECT_FALSE(files.empty()) << t.name;
    for (const fs::path& f : files) {
      // Adds the input's path to failures reported while the entry runs, since the loop covers
      // many files in one test.
      SCOPED_TRACE(f.string());
      const std::string data = testing::read_file(f);
      // An empty file is passed on too, as a valid pointer with size 0.
      t.entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    }
  }
}

// ---- seeds of the file readers -----------------------------------------------------------------

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  // The separator goes between pieces only, so one piece comes out unchanged and an empty list
  // gives an empty string. Nothing is escaped: a piece that contains the separator would look like
  // two.
  for (std::size_t i = 0; i < pieces.size(); ++i)
    out += (i ? std::string(fuzz::kPieceSeparator) : "") + pieces[i];
  return out;
}

// The unframed form of office_package: the kind byte, then names and texts of the parts.
std::string unpacked(FileKind kind, const std::vector<zip::Entry>& entries) {
  std::vector<std::string> pieces;
  // Names and contents alternate in one flat list: two parts give name, data, name, data.
  for (const zip::Entry& e : entries) pieces.insert(pieces.end(), {e.name, e.data});
  // The kind is stored as the enum's number, so renumbering FileKind changes what seeds already on
  // disk mean; they must then be written anew.
  return std::string(1, static_cast<char>(kind)) + joined(pieces);
}

// The PDF with its streams left uncompressed, so the fuzzer mutates their content directly.
std::string plain_bytes(PdfBuilder& b) {
  QPDFWriter w(b.qpdf());
  w.setOutputMemory();
  // A fixed document ID keeps the output the same from run to run; otherwise rewriting the seeds
  // would change PDFs whose content had not changed.
  w.setStaticID(true);
  w.setCompressStreams(false);
  w.write();
  // The buffer exists only after write(). The shared pointer keeps it alive while the next line
  // copies it, by explicit length because PDF bytes may include zeros.
  auto buf = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

std::string image_bytes(std::string_view ext, int w, int h) {
  // OpenCV takes rows before columns and orders colours blue, green, red: this fills the picture
  // with blue, and the next line turns the left half red.
  cv::Mat m(h, w, CV_8UC3, cv::Scalar(255, 0, 0));
  // The rectangle is a view into m, not a copy, so setTo paints m itself.
  m(cv::Rect(0, 0, w / 2, h)).setTo(cv::Scalar(0, 0, 255));
  std::vector<std::uint8_t> out;
  // The extension, dot included, selects the encoder.
  cv::imencode(std::string(ext), m, out);
  return std::string(out.begin(), out.end());
}

// Keys must equal the target names in the replay test, because they become its folder names. A
// seed's position in its list becomes its file number, so append new ones at the end to keep the
// others' names.
std::map<std::string, std::vector<std::string>> reader_seeds() {
  std::map<std::string, std::vector<std::string>> seeds;

  const std::vector<legacy::Block> blocks{legacy::Block::paragraph("张三的电话是 13800138000\n第二行"),
                                          legacy::Block::table({{"姓名", "单位"}, {"李四", "星河科技"}})};
  // Covers a gap (no value in the first cell of row two), text that needs escaping in XML, and a
  // sheet with no rows.
  const std::vector<legacy::Sheet> sheets{{"名单", {{legacy::CellVal{"王五"}, legacy::CellVal{42.5}},
                                                     {std::nullopt, legacy::CellVal{"a&b"}}}},
                                          {"空表", {}}};
  const std::vector<legacy::Slide> slides{{"第一页 张三", "邮箱 zs@example.com"}, {"第二页"}};
  const std::string docx = *legacy::build_docx(blocks), xlsx = *legacy::build_xlsx(sheets),
                    pptx = *legacy::build_pptx(slides);

  seeds["zip_archive"] = {*zip::write(std::vector<zip::Entry>{}),
                          *zip::write(std::vector<zip::Entry>{{"a.txt", "hello hello hello"}, {"dir/", ""},
                                                              {"dir/b.xml", "<x a=\"1\"/>"}}),
                          docx};

  // References into a std::map survive later insertions, so this one and those taken below stay
  // valid as more targets are added.
  auto& office = seeds["office_package"];
  // Each built package is read back into its parts, so these seeds expose the XML itself rather
  // than compressed archive bytes.
  for (auto [kind, package] : {std::pair{FileKind::Word, docx}, std::pair{FileKind::Excel, xlsx},
                               std::pair{FileKind::PowerPoint, pptx}})
    office.push_back(unpacked(kind, *zip::read(package)));
  const std::string w = R"(<w:document xmlns:w="w"><w:body>)";
  // Addresses appear in two ways here: a hyperlink whose rId9 leads to a percent-encoded target in
  // the .rels part, where %40 stands for @, and a field split over several runs between its begin,
  // separate and end marks.
  office.push_back(unpacked(
      FileKind::Word,
      {{"word/document.xml",
        w + R"(<w:p><w:hyperlink r:id="rId9" w:tooltip="写信给张三"><w:r><w:t>张三</w:t></w:r></w:hyperlink>)"
            R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> HYPERLINK "mailto:zs@example.com" </w:instrText></w:r>)"
            R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>zs@example.com</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)"
            R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t xml:space="preserve">甲 </w:t></w:r><w:r><w:tab/><w:t>&amp;乙</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>)"},
       {"word/_rels/document.xml.rels",
        R"(<Relationships><Relationship Id="rId9" Target="mailto:zhang%40example.com?subject=%E5%BC%A0" TargetMode="External"/></Relationships>)"},
       {"word/comments.xml", w + R"(<w:comment w:author="王五"><w:p><w:r><w:t>批注</w:t></w:r></w:p></w:comment></w:body></w:document>)"},
       {"docProps/core.xml", "<cp:coreProperties><dc:creator>张三</dc:creator></cp:coreProperties>"}}));
  // The empty <si/> still takes index 1, so C1, whose index is written with spaces as " 2 ", names
  // the two-run string 甲乙. Column B of row 1 and the whole of row 2 are absent, so positions must
  // come from the cell references, not from counting.
  office.push_back(unpacked(
      FileKind::Excel,
      {{"xl/workbook.xml", R"(<workbook><sheets><sheet name="名单" sheetId="1" r:id="rId1"/></sheets><definedNames><definedName name="x">名单!$A$1</definedName></definedNames></workbook>)"},
       {"xl/sharedStrings.xml", R"(<sst><si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh></si><si/><si><r><t>甲</t></r><r><t xml:space="preserve">乙 </t></r></si></sst>)"},
       {"xl/worksheets/sheet1.xml",
        R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" s="3" t="s"><v> 2 </v></c></row>)"
        R"(<row r="3"><c r="A3"><v>0.30000000000000004</v></c><c r="D3"><v>1.5E-3</v></c></row>)"
        R"(<row r="4"><c r="A4"><f>B4*2</f><v>6</v></c><c r="C4" t="inlineStr"><is><t>行一</t></is></c><c r="D4" t="b"><v>1</v></c></row></sheetData>)"}}));
  // Slide 2 is stored before slide 1, so the order in the package differs from the order of the
  // numbers.
  office.push_back(unpacked(
      FileKind::PowerPoint,
      {{"ppt/slides/slide2.xml", "<p:sld><a:p><a:r><a:t>二</a:t></a:r></a:p></p:sld>"},
       {"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:t>张三</a:t></a:r><a:br/><a:r><a:t>13800138000</a:t></a:r></a:p></p:sld>"},
       {"ppt/notesSlides/notesSlide1.xml", "<p:notes><a:p><a:r><a:t>备注</a:t></a:r></a:p></p:notes>"}}));

  // The two pieces differ in width: UTF-16 text goes with false, one-byte text with true.
  const DocStreams doc = doc_streams({{utf16("张三 13800138000\r"), false}, {"second piece\r", true}});
  const std::string sheet_cells =
      rec(0x0204, cell_head(0, 0, 0) + xl_string("王五", 2)) + rec(0x0203, cell_head(1, 1, 0) + f64(42.5));
  const std::string book = workbook({{"名单", sheet_cells}}, "");
  const std::string deck = ppt_container(
      1000, ppt_container(4080, ppt_rec(1011, std::string(20, '\0'), 0, 0) + ppt_chars("第一页 张三") +
                                    ppt_bytes("Second line")));
  // The first byte tells the forms apart: 0 precedes whole files, 1 the two Word streams, 2 a bare
  // workbook stream, and 3 the presentation stream joined with a second piece. It is built with
  // std::string(1, ...) because a "\0" literal would convert to an empty string.
  seeds["legacy_file"] = {
      std::string(1, '\0') + doc_file({{utf16("张三 13800138000\r"), false}}),
      std::string(1, '\0') + xls_file(book),
      std::string(1, '\0') + ppt_file(deck),
      std::string(1, '\1') + joined({doc.word, doc.table}),
      std::string(1, '\2') + book,
      std::string(1, '\2') + workbook({{"Sheet", sheet_cells}}, "", 0x0500),
      std::string(1, '\3') + joined({deck, std::string(20, '\0')}),
  };

  auto& pdfs = seeds["pdf_file"];
  {
    PdfBuilder b;
    b.page({}, "", {"Zhang San 13800138000 text layer of page one", "second line of the page"});
    b.page({}, "/Rotate 90", {"page two"});
    pdfs.push_back(plain_bytes(b));
  }
  {
    PdfBuilder b;
    const std::string g = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    // Data lengths match the declared sizes: 8 × 4 and 4 × 8 grey pixels take 32 bytes each, 16 ×
    // 2 one-bit pixels take 4, and 2 × 2 CMYK pixels take 16.
    b.page({{"/A", b.image(8, 4, g, std::string(32, '\x10'))}, {"/B", b.image(4, 8, g, std::string(32, '\x80'))}});
    b.page({{"/C", b.image(16, 2, "/BitsPerComponent 1", "\xF0\x0F\xAA\x55")}}, "/Rotate -90");
    b.page({{"/D", b.image(2, 2, "/ColorSpace /DeviceCMYK /BitsPerComponent 8", std::string(16, '\x40'))}});
    pdfs.push_back(plain_bytes(b));
  }
  {
    PdfBuilder b;
    b.page({{"/J", b.image(8, 8, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                           jpeg(8, 8, {200, 10, 10}))}});
    b.page({{"/K", b.image(8, 8, "/Filter /JBIG2Decode", "\x00\x00\x00\x00\x30\x00\x01\x00\x00\x00\x13")}});
    pdfs.push_back(plain_bytes(b));
  }
  {
    PdfBuilder b;
    std::vector<std::vector<bool>> rows(6, std::vector<bool>(16, false));
    // Draws two diagonals: row 0 sets columns 0 and 15, row 5 sets columns 5 and 10.
    for (int i = 0; i < 6; ++i) rows[i][i] = rows[i][15 - i] = true;
    // /K must agree with the encoder: a negative value means Group 4, while the next page leaves
    // it out, and the default of 0 means one-dimensional Group 3.
    b.page({{"/F", b.image(16, 6,
                           "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 "
                           "/Rows 6 /BlackIs1 true >>",
                           fax(rows, COMPRESSION_CCITTFAX4))}});
    b.page({{"/G", b.image(16, 6, "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /Columns 16 >>",
                           fax(rows, COMPRESSION_CCITTFAX3))}});
    pdfs.push_back(plain_bytes(b));
  }
  {
    PdfBuilder b;
    std::string codes;
    // Twelve rounds of four bytes make a 48-byte string.
    for (int i = 0; i < 12; ++i) codes += "\xC4\xE3\xBA\xC3";
    b.gb_font_page(codes);
    pdfs.push_back(plain_bytes(b));
  }

  auto& images = seeds["image_file"];
  for (std::string_view ext : {".png", ".jpg", ".bmp", ".tiff", ".webp"}) images.push_back(image_bytes(ext, 12, 6));
  images.push_back(multipage_tiff(3));
  {
    // A JPEG whose EXIF block turns it upright by 90°.
    const std::string j = image_bytes(".jpg", 8, 4);
    // The explicit length is needed because the block contains zero bytes. It is 8 for the header,
    // 2 for the entry count, 12 for one entry and 4 for the next directory's offset: 26.
    std::string tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    std::string app1 = "\xFF\xE1";
    // The segment length is big-endian and counts its own two bytes but not the marker: 6 + 26 + 2
    // = 34, stored as 00 22.
    app1 += static_cast<char>((body.size() + 2) >> 8);
    app1 += static_cast<char>((body.size() + 2) & 0xFF);
    // The first two bytes of a JPEG are its start marker, so the new segment goes right after them
    // and before everything else.
    images.push_back(j.substr(0, 2) + app1 + body + j.substr(2));
  }

  Mapping m;
  m.placeholder(Kind::Person, "张三");
  m.placeholder(Kind::Phone, "13800138000");
  m.set_custom(Kind::Org, "星河科技", "某公司");
  // The first input is what Mapping itself writes; the other two are handwritten in different
  // shapes, with an array at the top, a null value and an extra key.
  seeds["mapping_file"] = {m.to_json().dump(),
                           R"([{"[人名1]":"张三","[人名3]":"李四"},[["Person","王五","老王"]],{"Partial":null}])",
                           R"({"entries":{"张**":"张三"},"style":"Stars","extra":1})"};
  return seeds;
}

// Writes the seeds into the corpus folders (run by hand, see the top of this file).
TEST(FuzzSeeds, DISABLED_WriteReaderSeeds) {
  for (const auto& [target, inputs] : reader_seeds()) {
    const fs::path dir = fs::path(VARLO_FUZZ_CORPUS) / target;
    fs::create_directories(dir);
    // Seeds of the same number are overwritten and other files in the folder stay. If a list gets
    // shorter, its old higher-numbered seeds remain until removed by hand.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // Pads to two digits, so 9 gives seed-09 and 10 gives seed-10, and names sort in list order
      // up to 99.
      const std::string name = (i < 10 ? "seed-0" : "seed-") + std::to_string(i);
      std::ofstream(dir / name, std::ios::binary) << inputs[i];
    }
  }
}

}  // namespace
}  // namespace varlo
