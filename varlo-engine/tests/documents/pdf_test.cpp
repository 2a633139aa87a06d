/*
 * Tests the two ways of reading a PDF: read_pdf for its text layer, and page_images for one
 * picture a page when there is too little text. Inputs are built in memory by helpers from the
 * testing namespace, or written by hand where the file has to be odd, and results are compared
 * with exact text, messages or pixels. Functions in pdf::detail are called directly where a count,
 * a map or a single row has to be seen before it becomes part of a larger result.
 */
#include "documents/pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "pdf_build.h"
#include "documents/pdf_detail.h"
#include "pdf_fixtures.h"

namespace varlo {
namespace {

using testing::PdfBuilder;

// Messages are compared to the letter, so a change of wording has to be made here as well. Both
// entry points give this one for a file that does not load.
constexpr std::string_view kDamaged = "PDF 文件结构损坏，请用 PDF 阅读器「另存为」或「打印为 PDF」后再试";
constexpr std::string_view kNothing = "这个 PDF 里既没有文字，也没有可识别的图片";

// Pixels are packed rows of three bytes without padding: (3, 1) in a picture 4 wide starts at byte
// (1 * 4 + 3) * 3 = 21. There is no bounds check, so the caller must know the size.
std::array<std::uint8_t, 3> pixel(const RgbImage& img, std::size_t x, std::size_t y) {
  const std::size_t at = (y * img.width + x) * 3;
  return {img.pixels[at], img.pixels[at + 1], img.pixels[at + 2]};
}
using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// ---- text layer ------------------------------------------------------------------------------

std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// A PDF of `pages` pages whose text holds `counted` letters in all, spread over the pages, each
// page's letters on one line between punctuation that does not count.
std::string text_pdf(std::size_t pages, std::size_t counted) {
  std::vector<testing::PageSpec> specs(pages);
  for (std::size_t p = 0; p < pages; ++p) {
    // The remainder goes to the first pages: 199 letters over 15 pages give 14 to the first 4 and
    // 13 to the other 11.
    const std::size_t n = counted / pages + (p < counted % pages ? 1 : 0);
    specs[p].items.push_back({72, 100, 12, "— " + letters(n) + " ,.;"});
  }
  return testing::make_pdf(specs);
}

// A document is scanned when it has fewer than 200 counted characters and also fewer than 20 a
// page on average. The cases sit on both sides of each limit: 99 on 5 pages is 19.8 a page and
// scanned, 100 is not.
TEST(PdfText, ScannedBelowTwentyPerPageAndTwoHundredInAll) {
  struct Case {
    std::size_t pages, counted;
    bool scanned;
  };
  for (const Case& c : std::initializer_list<Case>{
           {1, 19, true},
           {1, 20, false},
           {5, 99, true},
           {5, 100, false},
           {15, 199, true},  // below 200 and below 20 per page
           {15, 200, false}, // 200 is enough whatever the page count
       }) {
    const auto r = pdf::read_pdf(text_pdf(c.pages, c.counted));
    // The scanned flag sets this failure apart from a broken file, so a caller can tell when to go
    // on to page_images.
    if (c.scanned) {
      ASSERT_FALSE(r) << c.pages << "/" << c.counted;
      EXPECT_TRUE(r.error().scanned);
      EXPECT_EQ(r.error().debug(), "Scanned");
    } else {
      ASSERT_TRUE(r) << c.pages << "/" << c.counted << ": " << r.error().message;
    }
  }
}

// Calls the counting rule directly, which allows combinations such as text with 0 pages.
TEST(PdfText, CountsOnlyIdeographsAndAsciiLettersAndDigits) {
  struct Case {
    std::string text;
    std::size_t pages;
    bool enough;
  };
  // Ten ideographs, eight letters and a digit: one short of the 20 a single page needs, so the
  // result shows whether an added character counted.
  const std::string nineteen = "一二三四五六七八九十abcdefgh9";
  for (const Case& c : std::initializer_list<Case>{
           {nineteen, 1, false},
           {nineteen + "0", 1, true},
           {nineteen + "ЖЖЖЖ，。！  __", 1, false},  // Cyrillic, punctuation, blanks
           {nineteen + "ａ", 1, false},             // full-width letters are not ASCII
           {nineteen + "〇", 1, false},             // U+3007 lies outside the ideograph block
           {nineteen + "0", 0, true},               // no pages counts as one
           {letters(199), 15, false},
           {letters(200), 15, true},
       }) {
    EXPECT_EQ(pdf::detail::has_text_layer(c.text, c.pages), c.enough) << c.text;
  }
}

// The two items lie 30 points apart and come out as two lines, each closed by a newline. They hold
// well over 20 counted characters; with fewer, read_pdf would report a scan.
TEST(PdfText, ReadsChineseTextReflowed) {
  const std::string pdf = testing::make_pdf({{595, 842,
      {{72, 100, 12, "甲方：上海澜栖信息科技有限公司"},
       {72, 130, 12, "本合同自双方签字盖章之日起生效，有效期为三年，联系人张伟，电话13812345678。"}}}});
  const auto r = pdf::read_pdf(pdf);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r,
            "甲方：上海澜栖信息科技有限公司\n"
            "本合同自双方签字盖章之日起生效，有效期为三年，联系人张伟，电话13812345678。\n");
}

TEST(PdfText, LoadAndPasswordFailuresHaveTheirMessages) {
  // Forty letters are above the 20 needed for one page, so a failure below comes from the
  // encryption and not from the text-layer check.
  const std::string plain = text_pdf(1, 40);
  // An empty user password lets the file open without asking, although an owner password is set.
  const std::string no_password = testing::qpdf(plain, "--encrypt '' owner 256 --");
  const std::string with_password = testing::qpdf(plain, "--encrypt user owner 256 --");
  // An empty file also gives an error when read, so a failed encryption step has to stop the test
  // here.
  ASSERT_FALSE(no_password.empty());
  ASSERT_FALSE(with_password.empty());

  const auto opened = pdf::read_pdf(no_password);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_NE(opened->find(letters(40)), std::string::npos);

  EXPECT_EQ(pdf::read_pdf(with_password).error().message,
            "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的 AES-256 加密。请在 PDF 阅读器里"
            "取消密码，或「打印为 PDF」后再试");
  EXPECT_EQ(pdf::read_pdf("not a pdf at all").error().message, kDamaged);
  EXPECT_EQ(pdf::read_pdf("").error().message, kDamaged);
}

// A hand-written PDF whose trailer names an encryption dictionary of an unknown handler: the
// load error talks about encryption without being a password refusal.
std::string unknown_encryption_pdf() {
  // Objects are numbered from 1 by their place in this list; the trailer's /Root 1 and /Encrypt 4
  // rely on that order.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Filter /NoSuchHandler /V 1 /R 2 /O <00> /U <00> /P -4 >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The table needs the byte at which an object begins, so the offset is taken before the object
    // is written.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list and belongs to no object, hence the count of objects plus
  // one.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    // A table entry must be exactly 20 bytes: 10 digits, a blank, 5 digits, a blank, n, a blank
    // and a newline. The buffer also has room for the closing null.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  // /Size counts the 4 objects plus entry 0 and is written by hand, so adding an object means
  // changing it.
  out += "trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<01> <01>] >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The message for a refused password names AES-256; this one speaks of an unsupported encryption
// method in general.
TEST(PdfText, EncryptionTheReaderCannotHandleHasTheGeneralMessage) {
  const auto r = pdf::read_pdf(unknown_encryption_pdf());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "这个 PDF 加了密：可能设有打开密码，或用了暂不支持的加密方式。请在 PDF 阅读器里取消"
            "密码，或「打印为 PDF」后再试");
}

// Follows the path of a real scan: read_pdf reports it, then page_images gets the same bytes.
TEST(PdfText, ImageOnlyPdfIsScannedAndItsPagesAreAvailable) {
  PdfBuilder b;
  b.page({{"/Im0", b.image(4, 2, "/ColorSpace /DeviceGray /BitsPerComponent 8", std::string(8, '\x80'))}});
  const std::string bytes = b.bytes();
  const auto text = pdf::read_pdf(bytes);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().scanned);
  const auto images = pdf::page_images(bytes);
  ASSERT_TRUE(images) << images.error();
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ(pixel(images->front(), 3, 1), (Rgb{128, 128, 128}));
}

// ---- GB fonts --------------------------------------------------------------------------------

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // The search goes on one character after the last hit, so overlapping hits count. Patterns that
  // begin and end with a newline need this, as two neighbouring lines share one.
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Length, number of lines and opening text are pinned, so an edit to the map has to be matched
// here.
TEST(PdfGbFonts, CodeSpaceMapIsFixed) {
  const std::string_view map = pdf::detail::code_space_map();
  EXPECT_EQ(map.size(), 261u);
  EXPECT_EQ(count_of(map, "\n"), 17u);
  EXPECT_TRUE(map.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                              "/CMapName /VarloGBK def\n2 begincodespacerange\n<0000> <0080>\n"
                              "<00008140> <0000FEFE>\n"));
}

TEST(PdfGbFonts, ToUnicodeMapCoversAsciiAndEveryTwoByteCode) {
  const std::string& map = pdf::detail::to_unicode_map();
  // The 95 are the single bytes 0x20 to 0x7E. The rest is 126 lead bytes (0x81 to 0xFE) times 190
  // trail bytes (0x40 to 0xFE without 0x7F), which is 23,940.
  EXPECT_EQ(pdf::detail::to_unicode_pairs(), 95u + 23940u);
  EXPECT_TRUE(map.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                              "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                              "100 beginbfchar\n<20> <0020>\n"));
  EXPECT_TRUE(map.ends_with("<FEFE> <E4C5>\nendbfchar\nendcmap\nend\nend\n"));
  // 24,035 pairs: 240 full groups and one of 35.
  EXPECT_EQ(count_of(map, " beginbfchar\n"), 241u);
  // The leading newline ties the match to the whole number; without it, 100 could be the tail of a
  // longer one.
  EXPECT_EQ(count_of(map, "\n100 beginbfchar\n"), 240u);
  EXPECT_EQ(count_of(map, "\n35 beginbfchar\n"), 1u);
  // A code must have one line and no more, since a second mapping would leave the choice to the
  // PDF reader.
  for (std::string_view line : {"\n<41> <0041>\n", "\n<7E> <007E>\n", "\n<B0A1> <554A>\n",
                                "\n<8140> <4E02>\n", "\n<A3A0> <3000>\n", "\n<A6D9> <FE10>\n"}) {
    EXPECT_EQ(count_of(map, line), 1u) << line;
  }
  // 0x7F is no trail byte in GBK, and the single bytes 0x1F and 0x80 lie just outside the range
  // that is mapped.
  EXPECT_EQ(count_of(map, "\n<817F> "), 0u);
  EXPECT_EQ(count_of(map, "\n<1F> "), 0u);
  EXPECT_EQ(count_of(map, "\n<80> "), 0u);
}

// A bare document for building fonts object by object. The handles it gives out refer to doc, so
// it has to outlive their use.
struct GbDoc {
  QPDF doc;
  QPDFObjectHandle add(const std::string& text) {
    return doc.makeIndirectObject(QPDFObjectHandle::parse(&doc, text));
  }
};

// Three of the six fonts qualify. The others fail for one reason each: a different encoding, a
// name in lower case (PDF names are case-sensitive), or a Type1 font.
TEST(PdfGbFonts, GbFontsGetTheMapsAndOthersAreLeftAlone) {
  GbDoc d;
  // A QPDF object holds no document until one is loaded or made empty, so this comes before the
  // first object is added.
  d.doc.emptyPDF();
  QPDFObjectHandle cid = d.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light >>");
  QPDFObjectHandle own_map = d.doc.newStream(std::string("own"));
  QPDFObjectHandle plain = d.add("<< /Type /Font /Subtype /Type0 /Encoding /GBK-EUC-H >>");
  plain.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
  QPDFObjectHandle with_map = d.add("<< /Type /Font /Subtype /Type0 /Encoding /GB-EUC-H >>");
  with_map.replaceKey("/ToUnicode", own_map);
  QPDFObjectHandle direct = d.add(
      "<< /Type /Font /Subtype /Type0 /Encoding /GBK2K-V /DescendantFonts [<< /Subtype /CIDFontType2 >>] >>");
  QPDFObjectHandle identity = d.add("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>");
  QPDFObjectHandle lower = d.add("<< /Type /Font /Subtype /Type0 /Encoding /gbk-euc-h >>");
  QPDFObjectHandle type1 = d.add("<< /Type /Font /Subtype /Type1 /Encoding /GBK-EUC-H >>");
  // Read before the call, because new objects get the numbers that follow: the code map is
  // expected at highest + 1 and the Unicode map at highest + 2.
  const int highest = d.doc.getAllObjects().back().getObjectID();

  EXPECT_EQ(pdf::detail::fix_gb_fonts(d.doc), 3u);

  QPDFObjectHandle cmap = d.doc.getObjectByID(highest + 1, 0);
  QPDFObjectHandle to_unicode = d.doc.getObjectByID(highest + 2, 0);
  ASSERT_TRUE(cmap.isStream());
  ASSERT_TRUE(to_unicode.isStream());
  EXPECT_TRUE(d.doc.getObjectByID(highest + 3, 0).isNull());  // one shared map, built once
  EXPECT_EQ(cmap.getDict().getKey("/Type").getName(), "/CMap");
  EXPECT_EQ(cmap.getDict().getKey("/CMapName").getName(), "/VarloGBK");
  // Raw data comes back with no filter undone, so the comparison also shows that the map is stored
  // uncompressed.
  const auto data = cmap.getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            pdf::detail::code_space_map());

  // The font with its own Unicode map gets the new encoding like the others, but its map must
  // survive.
  for (QPDFObjectHandle font : {plain, with_map, direct}) {
    EXPECT_EQ(font.getKey("/Encoding").getObjGen(), cmap.getObjGen()) << font.unparse();
  }
  EXPECT_EQ(plain.getKey("/ToUnicode").getObjGen(), to_unicode.getObjGen());
  EXPECT_EQ(direct.getKey("/ToUnicode").getObjGen(), to_unicode.getObjGen());
  EXPECT_EQ(with_map.getKey("/ToUnicode").getObjGen(), own_map.getObjGen());

  // Widths go to a descendant reached through a reference only.
  EXPECT_EQ(cid.getKey("/DW").getIntValue(), 1000);
  // /W holds a first code and a list of widths: 32 followed by 95 entries covers 32 to 126, so
  // index 94 is code 126. These are half an em wide, against the default of a full em.
  ASSERT_EQ(cid.getKey("/W").getArrayNItems(), 2);
  EXPECT_EQ(cid.getKey("/W").getArrayItem(0).getIntValue(), 32);
  EXPECT_EQ(cid.getKey("/W").getArrayItem(1).getArrayNItems(), 95);
  EXPECT_EQ(cid.getKey("/W").getArrayItem(1).getArrayItem(94).getIntValue(), 500);
  EXPECT_FALSE(direct.getKey("/DescendantFonts").getArrayItem(0).hasKey("/W"));

  // An untouched font still has a name as its encoding, where a changed one refers to the map
  // stream.
  for (QPDFObjectHandle font : {identity, lower, type1}) {
    EXPECT_TRUE(font.getKey("/Encoding").isName()) << font.unparse();
    EXPECT_FALSE(font.hasKey("/ToUnicode")) << font.unparse();
  }
}

// An encoding for Chinese that is not based on GB byte codes must not qualify, and the maps must
// not be added when no font needs them.
TEST(PdfGbFonts, NoGbFontAddsNothing) {
  GbDoc d;
  d.doc.emptyPDF();
  d.add("<< /Type /Font /Subtype /Type0 /Encoding /UniGB-UCS2-H >>");
  const std::size_t before = d.doc.getObjectCount();
  EXPECT_EQ(pdf::detail::fix_gb_fonts(d.doc), 0u);
  EXPECT_EQ(d.doc.getObjectCount(), before);
}

TEST(PdfGbFonts, TextInAGbEncodedFontIsExtracted) {
  // Without the embedded maps the extractor has no way to read these two-byte codes (the
  // predefined map is not installed), and the page counts as scanned.
  PdfBuilder b;
  std::string codes, want;
  // Twelve rounds give 24 ideographs, above the 20 a page needs to count as text.
  for (int i = 0; i < 12; ++i) codes += "\xC4\xE3\xBA\xC3", want += "你好";  // GBK 你好
  b.gb_font_page(codes);
  const auto r = pdf::read_pdf(b.bytes());
  ASSERT_TRUE(r) << r.error().debug();
  // The half-em space before OK is the spacing set between Chinese and Latin text, no blank.
  EXPECT_EQ(*r, want + "OK\n");
}

// ---- page images -----------------------------------------------------------------------------

std::string grey(std::size_t n, char v) { return std::string(n, v); }

// Page 1 has a tall and then a wide image of 20,000 pixels, page 3 a wide and then a tall one of
// 200, so shape cannot explain the winner.
TEST(PdfImages, LargestImagePerPageAndLaterOnEqualArea) {
  PdfBuilder b;
  const std::string g = "/ColorSpace /DeviceGray /BitsPerComponent 8";
  b.page({{"/A", b.image(100, 200, g, grey(20000, '\x10'))},
          {"/B", b.image(200, 100, g, grey(20000, '\x20'))},
          {"/C", b.image(10, 10, g, grey(100, '\x30'))}});
  b.page({});  // no image: left out
  b.page({{"/A", b.image(20, 10, g, grey(200, '\x40'))}, {"/B", b.image(10, 20, g, grey(200, '\x50'))}});
  const auto images = pdf::page_images(b.bytes());
  ASSERT_TRUE(images) << images.error();
  // A page without an image leaves no gap, so index 1 is the third page.
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].width, 200u);
  EXPECT_EQ(pixel((*images)[0], 0, 0), (Rgb{0x20, 0x20, 0x20}));
  EXPECT_EQ((*images)[1].width, 10u);  // equal areas: the later one in the list
  EXPECT_EQ(pixel((*images)[1], 0, 0), (Rgb{0x50, 0x50, 0x50}));
}

TEST(PdfImages, PagesTurnByTheirOwnRotate) {
  // Two pixels side by side: red, then blue.
  const std::string red_blue("\xFF\x00\x00\x00\x00\xFF", 6);
  struct Case {
    std::string rotate;
    std::uint32_t width;
    Rgb first;  // the top left pixel after turning
  };
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  for (const Case& c : std::initializer_list<Case>{
           {"", 2, red},
           {"/Rotate 90", 1, red},   // red goes to the top
           {"/Rotate 180", 2, blue},
           {"/Rotate 270", 1, blue},
           {"/Rotate -90", 1, blue}, // same as 270
           {"/Rotate 450", 1, red},  // same as 90
           {"/Rotate 45", 2, red},   // not a quarter turn
           {"/Rotate 90.0", 2, red}, // not an integer
       }) {
    PdfBuilder b;
    b.page({{"/Im", b.image(2, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8", red_blue)}}, c.rotate);
    const auto images = pdf::page_images(b.bytes());
    ASSERT_TRUE(images) << c.rotate << ": " << images.error();
    const RgbImage& img = images->front();
    EXPECT_EQ(img.width, c.width) << c.rotate;
    // With two pixels in all, a width of 1 also proves a height of 2.
    EXPECT_EQ(img.width * img.height, 2u) << c.rotate;
    EXPECT_EQ(pixel(img, 0, 0), c.first) << c.rotate;
  }
}

// PDF lets a page inherit /Rotate from its parent node, but page_images goes by the page's own
// entry. If the inherited 90 were applied, the width would be 1.
TEST(PdfImages, InheritedRotateIsIgnored) {
  PdfBuilder b;
  b.page({{"/Im", b.image(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", "\x00\xFF")}});
  b.qpdf().getRoot().getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  const std::string bytes = b.bytes();
  const auto images = pdf::page_images(bytes);
  ASSERT_TRUE(images) << images.error();
  EXPECT_EQ(images->front().width, 2u);
}

TEST(PdfImages, RotateTurnsClockwise) {
  // A pixel has its index in all three channels, so reading one channel is enough to see where it
  // went.
  const RgbImage img{3, 2, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}};
  // 0 1 2      90: 3 0     180: 5 4 3     270: 2 5
  // 3 4 5          4 1          2 1 0          1 4
  //                5 2                         0 3
  struct Case {
    int degrees;
    std::vector<std::uint8_t> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {90, {3, 0, 4, 1, 5, 2}}, {180, {5, 4, 3, 2, 1, 0}}, {270, {2, 5, 1, 4, 0, 3}}, {0, {0, 1, 2, 3, 4, 5}}}) {
    const RgbImage r = pdf::detail::rotate(img, c.degrees);
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < r.pixels.size(); i += 3) got.push_back(r.pixels[i]);
    EXPECT_EQ(got, c.want) << c.degrees;
    // A quarter turn swaps the sides: 90 and 270 leave a remainder by 180 and give a width of 2,
    // while 0 and 180 keep 3.
    EXPECT_EQ(r.width, c.degrees % 180 ? 2u : 3u) << c.degrees;
  }
}

struct RawCase {
  std::string name;
  int width, height;
  std::string dict;
  std::string data;
  std::vector<Rgb> want;  // row by row
};

// Without a usable colour space the layout comes from bytes divided by pixels: 6 for 2 pixels is
// RGB, 2 for 2 is grey. Four bytes give a step of 2 with three read, so the second pixel starts at
// the third byte and gets 3, 4 and 255 for the missing one.
TEST(PdfImages, RawSamplesDecode) {
  // 0xA0 0x40 is 1010 0000 0100 0000, so pixels 0, 2 and 9 are white. In CMYK, black is added to
  // each ink and the sum, capped at 255, taken from 255: FF 10 00 20 gives 0, 255 - 0x30 and 255 -
  // 0x20.
  for (const RawCase& c : std::initializer_list<RawCase>{
           {"1-bit, set bit is white", 10, 1, "/BitsPerComponent 1", std::string("\xA0\x40", 2),
            {kWhite, kBlack, kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite}},
           {"1-bit, rows padded to bytes, missing bytes white", 3, 3, "/BitsPerComponent 1 /ColorSpace /DeviceGray",
            std::string("\x00\xE0", 2), {kBlack, kBlack, kBlack, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}},
           {"grey", 2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", "\x10\x20", {{16, 16, 16}, {32, 32, 32}}},
           {"grey, short data is white", 2, 1, "/ColorSpace /CalGray", "\x10", {{16, 16, 16}, kWhite}},
           {"RGB", 2, 1, "/ColorSpace /DeviceRGB", "\x01\x02\x03\x04\x05\x06", {{1, 2, 3}, {4, 5, 6}}},
           {"RGB, short data is 255", 2, 1, "/ColorSpace [/CalRGB << >>]", "\x01\x02\x03\x04", {{1, 2, 3}, {4, 255, 255}}},
           {"CMYK", 2, 1, "/ColorSpace /DeviceCMYK", std::string("\x00\x00\x00\x00\xFF\x10\x00\x20", 8),
            {kWhite, {0, 255 - 0x30, 255 - 0x20}}},
           {"CMYK, short data is no ink", 2, 1, "/ColorSpace /DeviceCMYK", std::string("\x00\x00\x00\x80", 4),
            {{127, 127, 127}, kWhite}},
           {"no colour space: three bytes a pixel", 2, 1, "", "\x01\x02\x03\x04\x05\x06", {{1, 2, 3}, {4, 5, 6}}},
           {"no colour space: one byte a pixel", 2, 1, "", "\x07\x08", {{7, 7, 7}, {8, 8, 8}}},
           {"indexed goes by the estimate, palette not applied", 2, 1,
            "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]", std::string("\x00\x01", 2), {kBlack, {1, 1, 1}}},
           {"ICC-based goes by the estimate", 1, 1, "/ColorSpace [/ICCBased << /N 3 >>]", "\x09\x08\x07", {{9, 8, 7}}},
           {"two bytes a pixel read as RGB", 2, 1, "", "\x01\x02\x03\x04", {{1, 2, 3}, {3, 4, 255}}},
       }) {
    PdfBuilder b;
    b.page({{"/Im", b.image(c.width, c.height, c.dict, c.data)}});
    const auto images = pdf::page_images(b.bytes());
    ASSERT_TRUE(images) << c.name << ": " << images.error();
    const RgbImage& img = images->front();
    // The loop below indexes by the expected pixels, so a wrong size must stop the test first.
    ASSERT_EQ(img.width * img.height, c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(pixel(img, i % img.width, i / img.width), c.want[i]) << c.name << " pixel " << i;
    }
  }
}

TEST(PdfImages, CompressedSamplesAreInflated) {
  PdfBuilder b;
  b.page({{"/Im", b.image(3, 1, "/ColorSpace /DeviceGray /Filter /FlateDecode", testing::deflate("\x01\x02\x03"))}});
  const auto images = pdf::page_images(b.bytes());
  ASSERT_TRUE(images) << images.error();
  EXPECT_EQ(pixel(images->front(), 2, 0), (Rgb{3, 3, 3}));
}

TEST(PdfImages, HugeCompressedSamplesAreReadOnlyAsFarAsNeeded) {
  // 20 MB of zeros behind a 2 × 2 image: the first bytes decide, the rest is never kept.
  PdfBuilder b;
  b.page({{"/Im", b.image(2, 2, "/Filter /FlateDecode /BitsPerComponent 8",
                          testing::deflate(std::string(20'000'000, '\0')))}});
  const auto images = pdf::page_images(b.bytes());
  ASSERT_TRUE(images) << images.error();
  // Zeros would be black as grey or RGB, so white proves the estimate.
  EXPECT_EQ(pixel(images->front(), 1, 1), kWhite);  // estimated as CMYK without ink
}

// Filters are undone in the order listed, so the wrapped stream has to be inflated before it is a
// JPEG.
TEST(PdfImages, JpegDecodesAlsoBehindAnotherFilter) {
  const std::string jpeg = testing::jpeg(16, 8, {200, 40, 40});
  for (bool wrapped : {false, true}) {
    PdfBuilder b;
    const std::string dict = wrapped ? "/ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode]"
                                     : "/ColorSpace /DeviceRGB /Filter /DCTDecode";
    b.page({{"/Im", b.image(16, 8, dict, wrapped ? testing::deflate(jpeg) : jpeg)}});
    const auto images = pdf::page_images(b.bytes());
    ASSERT_TRUE(images) << wrapped << ": " << images.error();
    const RgbImage& img = images->front();
    EXPECT_EQ(img.width, 16u);
    EXPECT_EQ(img.height, 8u);
    const Rgb p = pixel(img, 5, 5);
    // JPEG is lossy, so the colour may be off by a few steps.
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 40, 4);
    EXPECT_NEAR(p[2], 40, 4);
  }
}

TEST(PdfImages, CmykJpegBecomesRgb) {
  PdfBuilder b;
  // Ink values go in inverted, 0 for full and 255 for none. Read the other way round, full black
  // ink would make the pixel black.
  b.page({{"/Im", b.image(8, 8, "/ColorSpace /DeviceCMYK /Filter /DCTDecode", testing::jpeg(8, 8, {255, 0, 255, 255}))}});
  const auto images = pdf::page_images(b.bytes());
  ASSERT_TRUE(images) << images.error();
  const Rgb p = pixel(images->front(), 3, 3);  // full magenta ink, nothing else
  EXPECT_NEAR(p[0], 255, 4);
  EXPECT_NEAR(p[1], 0, 4);
  EXPECT_NEAR(p[2], 255, 4);
}

TEST(PdfImages, UndecodableImagesFailWithTheirMessage) {
  struct Case {
    std::string name, dict, data;
    std::string want;  // the whole message, or its start when `prefix`
    bool prefix = false;
  };
  // JPEG 2000 stands behind another filter here and its data is no deflate stream, yet the message
  // must name the format, so the filter list has to be looked at before the data.
  for (const Case& c : std::initializer_list<Case>{
           {"JBIG2", "/Filter /JBIG2Decode", "xx",
            "扫描页是 JBIG2 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试"},
           {"JPEG 2000", "/Filter [/FlateDecode /JPXDecode]", "xx",
            "扫描页是 JPEG 2000 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试"},
           {"bad JPEG", "/Filter /DCTDecode", "not a jpeg", "扫描页 JPEG 解码失败：", true},
           {"16 bits", "/ColorSpace /DeviceGray /BitsPerComponent 16", "xxxx", "扫描页的像素格式暂不支持（16 位）"},
           {"4 bits", "/ColorSpace /DeviceGray /BitsPerComponent 4", "xxxx", "扫描页的像素格式暂不支持（4 位）"},
           {"fax garbage", "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 2 >>",
            std::string(4, '\0'), "扫描页（传真压缩）解码失败"},
       }) {
    PdfBuilder b;
    b.page({{"/Im", b.image(2, 2, c.dict, c.data)}});
    const auto images = pdf::page_images(b.bytes());
    ASSERT_FALSE(images) << c.name;
    // The decoder's own words follow the fixed part, so just the start is compared.
    if (c.prefix) {
      EXPECT_TRUE(images.error().starts_with(c.want)) << c.name << ": " << images.error();
      EXPECT_GT(images.error().size(), c.want.size()) << c.name;  // the decoder's description
    } else {
      EXPECT_EQ(images.error(), c.want) << c.name;
    }
  }
}

TEST(PdfImages, LastErrorOnlyWhenNoPageGivesAnImage) {
  PdfBuilder jbig2_then_jpx;
  // Both pages fail for different reasons, and the message is that of the second.
  jbig2_then_jpx.page({{"/Im", jbig2_then_jpx.image(2, 2, "/Filter /JBIG2Decode", "x")}});
  jbig2_then_jpx.page({{"/Im", jbig2_then_jpx.image(2, 2, "/Filter /JPXDecode", "x")}});
  EXPECT_EQ(pdf::page_images(jbig2_then_jpx.bytes()).error(),
            "扫描页是 JPEG 2000 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试");

  // One good page is enough: the failed page is dropped and the call succeeds with a single image.
  PdfBuilder mixed;
  mixed.page({{"/Im", mixed.image(2, 2, "/Filter /JBIG2Decode", "x")}});
  mixed.page({{"/Im", mixed.image(1, 1, "/ColorSpace /DeviceGray", "\x05")}});
  const auto some = pdf::page_images(mixed.bytes());
  ASSERT_TRUE(some) << some.error();
  EXPECT_EQ(some->size(), 1u);

  PdfBuilder none;
  none.page({}, "", {"only text"});
  EXPECT_EQ(pdf::page_images(none.bytes()).error(), kNothing);
  EXPECT_EQ(pdf::page_images("garbage").error(), kDamaged);
}

// The data is a single byte, so the size message shows that the dimensions were checked before the
// data was used. 20000 by 20000 is 400,000,000 pixels.
TEST(PdfImages, OversizedImagesAreRefusedBeforeDecoding) {
  for (const std::string& dict : {std::string("/ColorSpace /DeviceGray"), std::string("/Filter /DCTDecode"),
                                  std::string("/Filter /CCITTFaxDecode /DecodeParms << /Columns 65535 /Rows 65535 >>")}) {
    PdfBuilder b;
    // The fax image is just 10 wide by its own entry; what must be refused are the 65535 columns
    // and rows in its parameters.
    b.page({{"/Im", b.image(dict.find("CCITT") != std::string::npos ? 10 : 20000, 20000, dict, "x")}});
    const auto images = pdf::page_images(b.bytes());
    ASSERT_FALSE(images) << dict;
    EXPECT_TRUE(images.error().starts_with("扫描页图片太大")) << dict << ": " << images.error();
  }
}

TEST(PdfImages, MissingImageObjectFailsWithTheReaderMessage) {
  PdfBuilder b;
  b.page({});
  pdf::detail::ImageEntry missing;
  missing.obj = 999;
  // A size of 1 by 1 keeps the size limit out of play, so the missing object is what fails.
  missing.width = missing.height = 1;
  const auto r = pdf::detail::decode_image(b.qpdf(), missing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("读取图片失败：")) << r.error();
}

// ---- fax -------------------------------------------------------------------------------------

// A picture with structure on every row: a black bar whose left end moves, and a black frame.
std::vector<std::vector<bool>> fax_rows(std::size_t columns, std::size_t rows) {
  std::vector<std::vector<bool>> out(rows, std::vector<bool>(columns, false));
  for (std::size_t y = 0; y < rows; ++y) {
    // The bar is a quarter of the width and starts left of the middle, so it stays inside the row;
    // with 64 columns, row 5 starts at 35 % 32 = 3. Fewer than 2 columns would make the remainder
    // one by zero.
    for (std::size_t x = (y * 7) % (columns / 2); x < (y * 7) % (columns / 2) + columns / 4; ++x) out[y][x] = true;
    out[y][0] = out[y][columns - 1] = true;
  }
  return out;
}

// In rows, true is black, and inverted swaps the two. A failed ASSERT leaves just this function,
// so the calling loop goes on to its next case.
void expect_rows(const RgbImage& img, const std::vector<std::vector<bool>>& rows, bool inverted,
                 const std::string& what) {
  ASSERT_EQ(img.height, rows.size()) << what;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      const bool black = rows[y][x] != inverted;
      ASSERT_EQ(pixel(img, x, y), black ? kBlack : kWhite) << what << " at " << x << "," << y;
    }
  }
}

TEST(PdfFax, GroupThreeAndFourDecode) {
  const auto small = fax_rows(64, 12);
  // 1728 columns is the default of the PDF fax filter, so this picture can be decoded without
  // /Columns.
  const auto wide = fax_rows(1728, 4);
  struct Case {
    std::string name;
    std::vector<std::vector<bool>> rows;
    std::string data, parms;
    bool inverted;
  };
  // /K picks the coding: below 0 is group 4, 0 is group 3 in one dimension, above 0 allows mixed
  // lines. /BlackIs1 true gives the negative of the same data. In the last case a string, a real
  // number and an integer stand where an integer, an integer and a boolean belong, so the defaults
  // 0, 1728 and false apply.
  for (const Case& c : std::initializer_list<Case>{
           {"group 4", small, testing::fax(small, COMPRESSION_CCITTFAX4), "<< /K -1 /Columns 64 /Rows 12 >>", false},
           {"group 4, black is 1", small, testing::fax(small, COMPRESSION_CCITTFAX4),
            "<< /K -1 /Columns 64 /Rows 12 /BlackIs1 true >>", true},
           {"group 3 with end-of-line codes", small, testing::fax(small, COMPRESSION_CCITTFAX3),
            "<< /Columns 64 /Rows 12 >>", false},
           {"group 3, mixed 1-D and 2-D lines", small,
            testing::fax(small, COMPRESSION_CCITTFAX3, -1, GROUP3OPT_2DENCODING), "<< /K 4 /Columns 64 >>", false},
           {"group 3 without end-of-line codes", small,
            testing::fax(small, COMPRESSION_CCITTRLE, FAXMODE_NORTC | FAXMODE_NOEOL), "<< /K 0 /Columns 64 >>", false},
           {"no parameters: group 3, 1728 columns, rows from the height", wide,
            testing::fax(wide, COMPRESSION_CCITTFAX3), "", false},
           {"parameters of the wrong type count as missing", wide, testing::fax(wide, COMPRESSION_CCITTFAX3),
            "<< /K (x) /Columns 64.5 /BlackIs1 1 >>", false},
       }) {
    PdfBuilder b;
    const std::string dict = "/Filter /CCITTFaxDecode" + (c.parms.empty() ? "" : " /DecodeParms " + c.parms);
    b.page({{"/Im", b.image(static_cast<int>(c.rows.front().size()), static_cast<int>(c.rows.size()), dict, c.data)}});
    const auto images = pdf::page_images(b.bytes());
    ASSERT_TRUE(images) << c.name << ": " << images.error();
    EXPECT_EQ(images->front().width, c.rows.front().size()) << c.name;
    expect_rows(images->front(), c.rows, c.inverted, c.name);
  }
}

TEST(PdfFax, TruncatedStreamKeepsTheLinesBeforeTheDamage) {
  const auto rows = fax_rows(256, 64);
  for (int compression : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3}) {
    const std::string data = testing::fax(rows, compression);
    const pdf::detail::FaxParams p{compression == COMPRESSION_CCITTFAX4 ? -1 : 0, 256, 64};
    // The whole stream must give 64 lines first, otherwise a short result below would prove
    // nothing.
    ASSERT_EQ(pdf::detail::decode_fax(data, p).size(), 64u) << compression;
    const auto cut = pdf::detail::decode_fax(data.substr(0, data.size() / 2), p);
    // How many lines survive depends on the coding, so just bounds are checked: more than 5, fewer
    // than 64.
    EXPECT_GT(cut.size(), 5u) << compression;
    EXPECT_LT(cut.size(), 64u) << compression;
    for (std::size_t y = 0; y < cut.size(); ++y) {
      for (std::size_t x = 0; x < 256; ++x) {
        // decode_fax gives one byte a pixel, 0 for black and 255 for white, while true is black in
        // rows.
        ASSERT_EQ(cut[y][x], rows[y][x] ? 0 : 255) << compression << " at " << x << "," << y;
      }
    }
  }
}

TEST(PdfFax, NeverDecodesMoreRowsThanAsked) {
  const auto rows = fax_rows(64, 12);
  // The stream holds 12 rows and 5 are asked for. Empty data and a width of 0 both give an empty
  // result.
  EXPECT_EQ(pdf::detail::decode_fax(testing::fax(rows, COMPRESSION_CCITTFAX4), {-1, 64, 5}).size(), 5u);
  EXPECT_TRUE(pdf::detail::decode_fax("", {-1, 64, 5}).empty());
  EXPECT_TRUE(pdf::detail::decode_fax(testing::fax(rows, COMPRESSION_CCITTFAX4), {-1, 0, 5}).empty());
}

}  // namespace
}  // namespace varlo
