// Masked packages hold no original anywhere: not in the names of a workbook (defined names,
// tables, pivot cache fields), not in embedded objects, not in the pictures that preview them.
#include "documents/office.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/utf8.h"
#include "core/mapping.h"
#include "documents/legacy.h"
#include "legacy_writer.h"
#include "office_suite.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::le16;
using testing::le32;

// The two values planted in all the fixtures below. expect_nowhere() searches for exactly these,
// so a fixture that spelled them another way would not be checked.
constexpr std::string_view kName = "李秀英";
constexpr std::string_view kPhone = "18917654321";

// For packages that must be writable: there is no check of the result, so use it only with entries
// the test itself has made.
std::string pkg(const std::vector<zip::Entry>& entries) { return *zip::write(entries); }

// Reports a failure when the entry is absent, so an empty result without a failure means that the
// entry exists and has no content. The check for dropped objects relies on this difference.
std::string entry(const std::string& package, std::string_view name) {
  const auto entries = zip::read(package);
  if (entries)
    for (const zip::Entry& e : *entries)
      if (e.name == name) return e.data;
  ADD_FAILURE() << "no entry " << name;
  return {};
}

// Every value, as UTF-8 or UTF-16LE, in no entry of the package and of the packages inside it.
void expect_nowhere(const std::string& package, const std::string& where) {
  // Takes the package apart first, because the entries may be compressed and a search over the raw
  // bytes would then find nothing.
  const auto entries = zip::read(package);
  ASSERT_TRUE(entries) << where;
  for (const zip::Entry& e : *entries) {
    for (std::string_view v : {kName, kPhone}) {
      EXPECT_EQ(e.data.find(v), std::string::npos) << where << ": " << v << " in " << e.name;
      // Old binary documents and enhanced metafiles store text in UTF-16, where the UTF-8 search
      // above cannot match.
      EXPECT_EQ(e.data.find(testing::utf16(v)), std::string::npos) << where << ": " << v << " (UTF-16) in " << e.name;
    }
    // Zip files begin with "PK", so an embedded Office package is searched in the same way, to any
    // depth. The path grows as "Word > word/embeddings/...", which shows in a failure where the
    // value was found.
    if (e.data.starts_with("PK")) expect_nowhere(e.data, where + " > " + e.name);
  }
}

// Covers the first occurrence only. The start is turned from bytes into characters: in a text that
// begins with values_line(), the name is at byte 9 but has the span 3 to 6, and the phone number 9
// to 20.
Span span_of(const OfficeDoc& doc, std::string_view needle, Kind kind) {
  const std::size_t at = doc.text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle << " in " << doc.text;
  const std::uint64_t start = CharText(doc.text).char_at(at);
  return Span{start, start + utf8::count(needle), kind, Source::Rule};
}

// The package masked with both values as the detected spans; the copy must open again.
std::string masked(FileKind kind, const std::string& bytes) {
  // Returns an empty string after any failure to open or write, so callers test for that before
  // they look at entries. The EXPECT checks do not leave the function by themselves, which is why
  // each is followed by a return.
  auto doc = OfficeDoc::open_zip(kind, bytes);
  EXPECT_TRUE(doc) << doc.error().display();
  if (!doc) return {};
  Mapping table;
  // Only one span for each value is passed, both from the text. The same values in identifiers,
  // objects and previews have no span, so the writer has to find or remove those on its own.
  auto copy = doc->write_masked(std::vector<Span>{span_of(*doc, kName, Kind::Person), span_of(*doc, kPhone, Kind::Phone)},
                                table);
  EXPECT_TRUE(copy) << copy.error().display();
  if (!copy) return {};
  const auto reopened = OfficeDoc::open_zip(kind, copy->bytes);
  EXPECT_TRUE(reopened) << reopened.error().display();
  if (reopened) {
    // Compares what the writer reports with what the reader finds in the written copy.
    EXPECT_EQ(reopened->text, copy->text);
  }
  return copy->bytes;
}

// --- fixtures -------------------------------------------------------------------------------

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The type is only the last part of the address, so "image" becomes kRelNs followed by "/image".
// Nothing is escaped here, so the arguments must already be valid inside an XML attribute.
std::string rel(std::string_view id, std::string_view type, std::string_view target) {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(kRelNs) + "/" + std::string(type) +
         "\" Target=\"" + std::string(target) + "\"/>";
}
std::string rels(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body + "</Relationships>";
}
// One list of defaults serves every fixture that calls this. The body adds the overrides for parts
// whose exact type cannot be told from the extension, as all XML parts share one default.
std::string types(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
         "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/><Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/>"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>"
         "<Default Extension=\"xlsx\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\"/>" +
         body + "</Types>";
}

// A workbook whose identifiers hold both values: a defined name used by a formula, a table used
// by a structured reference and as a pivot cache's source, and pivot cache fields, one of them
// calculated from another.
std::string named_workbook() {
  const std::string ns = " xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) + "\"";
  // Inline strings keep the text in the sheet itself, so the fixture needs no shared string part.
  const auto cell = [](std::string_view ref, std::string_view text) {
    return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is><t>" + std::string(text) + "</t></is></c>";
  };
  // Both identifiers contain a value but are not equal to it, so masking has to find a value
  // inside a longer name. The first joins the name and the number with an underscore, which makes
  // one valid defined name holding both.
  const std::string name = std::string(kName) + "_" + std::string(kPhone), table = std::string(kName) + "表";
  // The parts depend on each other through these strings: the sheet's formulas use the defined
  // name and the table, the pivot cache takes the table as its source, and the calculated cache
  // field refers to the field before it. That reference is in quotes because the field name starts
  // with a digit. A rename that misses one place leaves a reference to a name that no longer
  // exists.
  return pkg({
      {"[Content_Types].xml",
       types("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
             "<Override PartName=\"/xl/tables/table1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml\"/>"
             "<Override PartName=\"/xl/pivotCache/pivotCacheDefinition1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml\"/>")},
      {"_rels/.rels", rels(rel("rId1", "officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook" + ns + "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
       "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet1!$A$1:$D$2</definedName>"
       "<definedName name=\"" + name + "\">Sheet1!$A$2</definedName><definedName name=\"Total\">" + name + "*2</definedName>"
       "</definedNames><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId2\"/></pivotCaches></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                          rel("rId2", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"))},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet" + ns + "><sheetData><row r=\"1\">" + cell("A1", "姓名") +
       cell("B1", "电话") + "</row><row r=\"2\">" + cell("A2", kName) + cell("B2", kPhone) +
       "<c r=\"C2\"><f>LEN(" + name + ")</f><v>3</v></c><c r=\"D2\"><f>ROWS(" + table +
       "[姓名])</f><v>1</v></c></row></sheetData><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts></worksheet>"},
      {"xl/worksheets/_rels/sheet1.xml.rels", rels(rel("rId1", "table", "../tables/table1.xml"))},
      {"xl/tables/table1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><table xmlns=\"" + std::string(kMainNs) + "\" id=\"1\" name=\"" + table +
       "\" displayName=\"" + table + "\" ref=\"A1:B2\" totalsRowShown=\"0\"><autoFilter ref=\"A1:B2\"/>"
       "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"姓名\"/><tableColumn id=\"2\" name=\"电话\"/></tableColumns>"
       "<tableStyleInfo name=\"TableStyleMedium2\" showFirstColumn=\"0\" showLastColumn=\"0\" showRowStripes=\"1\" showColumnStripes=\"0\"/></table>"},
      {"xl/pivotCache/pivotCacheDefinition1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><pivotCacheDefinition" + ns + " refreshOnLoad=\"1\" recordCount=\"0\">"
       "<cacheSource type=\"worksheet\"><worksheetSource name=\"" + table + "\"/></cacheSource><cacheFields count=\"3\">"
       "<cacheField name=\"姓名\" numFmtId=\"0\"><sharedItems/></cacheField>"
       "<cacheField name=\"" + std::string(kPhone) + "\" numFmtId=\"0\"><sharedItems/></cacheField>"
       "<cacheField name=\"" + std::string(kName) + "合计\" numFmtId=\"0\" formula=\"'" + std::string(kPhone) +
       "'*2\" databaseField=\"0\"/></cacheFields></pivotCacheDefinition>"},
  });
}

// An enhanced metafile of 100 × 50 device units whose one comment holds the values.
std::string emf_showing_values() {
  // 14 characters give 28 bytes of UTF-16, so the comment record is 12 + 28 = 40 bytes. Record
  // sizes must be multiples of 4; with other values this would need padding.
  const std::string text = testing::utf16(std::string(kName) + std::string(kPhone));
  const std::string comment = le32(70) + le32(static_cast<std::uint32_t>(12 + text.size())) +
                              le32(static_cast<std::uint32_t>(text.size())) + text;
  // The end record is 20 bytes and repeats its own size in its last field.
  const std::string eof = le32(14) + le32(20) + le32(0) + le32(16) + le32(20);
  // The header is 88 bytes and states the size of the whole file, here 88 + 40 + 20 = 148, and its
  // 3 records. The bounds run to 99 and 49 because they include the last unit. The test on
  // previews reads the bounds, frame and device size back by their offsets, so the field order
  // must stay.
  std::string header = le32(1) + le32(88) + le32(0) + le32(0) + le32(99) + le32(49) + le32(0) + le32(0) +
                       le32(2540) + le32(1270) + le32(0x464D4520) + le32(0x10000) +
                       le32(static_cast<std::uint32_t>(88 + comment.size() + eof.size())) + le32(3) +
                       le16(1) + le16(0) + le32(0) + le32(0) + le32(0) + le32(1024) + le32(768) + le32(320) + le32(240);
  return header + comment + eof;
}

// A placeable Windows metafile (1 inch = 1440 units, 2 × 1 inches) whose escape record holds
// the values.
std::string wmf_showing_values() {
  // 20 bytes so far: the right and bottom edges, 2880 and 1440, divided by 1440 units per inch
  // give 2 × 1 inches. The checksum added below makes it the 22 bytes that the preview test
  // compares.
  std::string placeable = le32(0x9AC6CDD7) + le16(0) + le16(0) + le16(0) + le16(2880) + le16(1440) + le16(1440) + le32(0);
  std::uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit little-endian words before it. The casts to unsigned
  // char keep bytes above 0x7F from being sign-extended into the upper half.
  for (std::size_t i = 0; i < placeable.size(); i += 2)
    sum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(placeable[i]) | static_cast<unsigned char>(placeable[i + 1]) << 8);
  placeable += le16(sum);
  std::string text = std::string(kName) + std::string(kPhone);
  // Sizes are counted in 16-bit words, so an odd text needs a filler byte. The present values take
  // 9 + 11 = 20 bytes and need none.
  if (text.size() % 2) text += '\0';
  // Height comes before width in this record. It is the one the blanked preview must still have,
  // as it sets the picture's extent.
  const std::string window = le32(5) + le16(0x020C) + le16(1440) + le16(2880);
  // The size is in words: 3 for size and function, 2 for the two fields after them, and 20 / 2 for
  // the text, 15 in all.
  const std::string escape = le32(static_cast<std::uint32_t>(3 + 2 + text.size() / 2)) + le16(0x0626) + le16(15) +
                             le16(static_cast<std::uint32_t>(text.size())) + text;
  const std::string eof = le32(3) + le16(0);
  const std::string records = window + escape + eof;
  // The header is 9 words long. The total covers it and the records but not the placeable part: 9
  // + (10 + 30 + 6) / 2 = 32 words. The largest record is the escape, so its 15 words are repeated
  // here.
  return placeable + le16(1) + le16(9) + le16(0x0300) + le32(static_cast<std::uint32_t>(9 + records.size() / 2)) +
         le16(0) + le32(static_cast<std::uint32_t>(3 + 2 + text.size() / 2)) + le16(0) + records;
}

// The checksum that PNG asks for at the end of each chunk, worked out bit by bit without a table.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) {
    c ^= static_cast<unsigned char>(ch);
    // The bracket is all ones when the lowest bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A 40 × 20 PNG whose text chunk holds the values.
std::string png_showing_values() {
  // Every colour value is 90, so the picture is plainly not white before masking and a preview
  // left as it was cannot pass the later check for 255.
  std::string png = *image::encode_png(RgbImage{40, 20, std::vector<std::uint8_t>(40 * 20 * 3, 90)});
  // Starts with the chunk type, followed by a keyword that a zero byte ends. The s suffix is
  // needed, since a plain literal would lose that zero byte.
  const std::string body = "tEXtComment\0"s + std::string(kName) + std::string(kPhone);
  // PNG numbers are big-endian, unlike le16 and le32 used for the other formats.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The length counts the data without the 4 bytes of the type, here 32 - 4 = 28, while the
  // checksum covers both.
  const std::string chunk = be32(static_cast<std::uint32_t>(body.size() - 4)) + body + be32(crc32(body));
  // The end chunk has no data and takes 12 bytes: length, type and checksum. Inserting before it
  // leaves the picture data untouched.
  return png.insert(png.size() - 12, chunk);  // before IEND
}

// The one line of text that the Word, Excel and PowerPoint fixtures share between the body and the
// embedded documents. The values found in the body are therefore the same as those in the objects.
const std::string& values_line() {
  static const std::string line = "联系人" + std::string(kName) + "，电话" + std::string(kPhone);
  return line;
}

// An Excel package inserted as an object, showing the values.
std::string inner_workbook() {
  // Puts the two values into separate cells, so each must be masked inside the embedded package
  // without the surrounding text of values_line().
  const std::vector<legacy::Sheet> sheets{{"Sheet1", {{legacy::CellVal(std::string(kName)), legacy::CellVal(std::string(kPhone))}}}};
  return *legacy::build_xlsx(sheets);
}

// A Word 97-2003 document as an OLE object (its text in UTF-16).
std::string ole_document() { return testing::doc_file({{testing::utf16(values_line() + "\r"), false}}); }

// A Word document with two objects: a 97-2003 document (OLE, EMF preview) and an Excel package
// (PNG preview).
std::string word_with_objects() {
  // The shape id appears twice, in the shape and in the object, and has to be the same for the two
  // to belong together. The picture and the object each have their own relationship, so the writer
  // can tell a preview from an ordinary picture.
  const auto object = [](std::string_view shape, std::string_view image, std::string_view object_id, std::string_view prog) {
    return "<w:p><w:r><w:object w:dxaOrig=\"1440\" w:dyaOrig=\"720\"><v:shape id=\"" + std::string(shape) +
           "\" type=\"#_x0000_t75\" style=\"width:72pt;height:36pt\" o:ole=\"\"><v:imagedata r:id=\"" + std::string(image) +
           "\" o:title=\"\"/></v:shape><o:OLEObject Type=\"Embed\" ProgID=\"" + std::string(prog) + "\" ShapeID=\"" +
           std::string(shape) + "\" DrawAspect=\"Content\" ObjectID=\"_1\" r:id=\"" + std::string(object_id) + "\"/></w:object></w:r></w:p>";
  };
  // The second preview is addressed from the package root, "/word/media/image2.png", and the other
  // targets relative to the document. Both forms must resolve to an entry, or that preview would
  // stay unblanked.
  return pkg({
      {"[Content_Types].xml",
       types("<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>")},
      {"_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml"))},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:r=\"" + std::string(kRelNs) + "\" xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
       "<w:body><w:p><w:r><w:t>" + values_line() + "</w:t></w:r></w:p>" +
       object("_x0000_i1025", "rId11", "rId10", "Word.Document.8") + object("_x0000_i1026", "rId13", "rId12", "Excel.Sheet.12") +
       "<w:sectPr/></w:body></w:document>"},
      {"word/_rels/document.xml.rels",
       rels(rel("rId10", "oleObject", "embeddings/oleObject1.bin") + rel("rId11", "image", "media/image1.emf") +
            rel("rId12", "package", "embeddings/Microsoft_Excel_Worksheet.xlsx") + rel("rId13", "image", "/word/media/image2.png"))},
      {"word/embeddings/oleObject1.bin", ole_document()},
      {"word/media/image1.emf", emf_showing_values()},
      {"word/embeddings/Microsoft_Excel_Worksheet.xlsx", inner_workbook()},
      {"word/media/image2.png", png_showing_values()},
  });
}

// A workbook with an Excel 97-2003 workbook as an OLE object and its WMF preview.
std::string workbook_with_object() {
  // The text is in a single label record, in UTF-16, inside a compound file. That file does not
  // begin with "PK", so the writer meets it as an old binary object and not as a package.
  const std::string inner = testing::xls_file(testing::workbook(
      {{"Sheet1", testing::rec(0x0204, testing::cell_head(0, 0, 0) + testing::xl_string(values_line(), 2))}}, ""));
  // The sheet names the object and its preview in different elements, oleObject and objectPr, each
  // with its own relationship id.
  return pkg({
      {"[Content_Types].xml",
       types("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")},
      {"_rels/.rels", rels(rel("rId1", "officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
                              std::string(kRelNs) + "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) +
       "\" xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"><sheetData><row r=\"1\">"
       "<c r=\"A1\" t=\"inlineStr\"><is><t>" + values_line() + "</t></is></c></row></sheetData><oleObjects>"
       "<oleObject progId=\"Excel.Sheet.8\" shapeId=\"1025\" r:id=\"rId2\"><objectPr defaultSize=\"0\" r:id=\"rId3\"><anchor moveWithCells=\"1\">"
       "<from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></from>"
       "<to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>6</xdr:row><xdr:rowOff>0</xdr:rowOff></to></anchor></objectPr>"
       "</oleObject></oleObjects></worksheet>"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       rels(rel("rId2", "oleObject", "../embeddings/oleObject1.bin") + rel("rId3", "image", "../media/image1.wmf"))},
      {"xl/embeddings/oleObject1.bin", inner},
      {"xl/media/image1.wmf", wmf_showing_values()},
  });
}

// A presentation with a Word package held in an OLE object's "Package" stream, previewed by a PNG.
std::string presentation_with_object() {
  const std::vector<legacy::Slide> slides{{values_line()}};
  // Starts from a complete presentation made by the library and adds the object to its entries, so
  // the fixture only has to spell out the frame.
  auto entries = *zip::read(*legacy::build_pptx(slides));
  const std::vector<legacy::Block> blocks{legacy::Block::paragraph(values_line())};
  // The preview is a picture inside the object element itself, tied to the slide by rId9, and the
  // object by rId8. Both ids must match the relationships added below.
  const std::string frame =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Object 8\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
      "<p:xfrm><a:off x=\"1524000\" y=\"3048000\"/><a:ext cx=\"3048000\" cy=\"1524000\"/></p:xfrm><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\">"
      "<p:oleObj name=\"Document\" r:id=\"rId8\" imgW=\"3048000\" imgH=\"1524000\" progId=\"Word.Document.12\"><p:embed/>"
      "<p:pic><p:nvPicPr><p:cNvPr id=\"0\" name=\"\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId9\"/>"
      "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"1524000\" y=\"3048000\"/>"
      "<a:ext cx=\"3048000\" cy=\"1524000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>"
      "</p:oleObj></a:graphicData></a:graphic></p:graphicFrame>";
  for (zip::Entry& e : entries) {
    // Inserts before the last closing tag, which makes the frame the last child of the slide's
    // shape tree. rfind picks the outermost end if the tag should occur more than once.
    if (e.name == "ppt/slides/slide1.xml") e.data.insert(e.data.rfind("</p:spTree>"), frame);
    if (e.name == "ppt/slides/_rels/slide1.xml.rels")
      e.data.insert(e.data.rfind("</Relationships>"),
                    rel("rId8", "oleObject", "../embeddings/oleObject1.bin") + rel("rId9", "image", "../media/image1.png"));
    if (e.name == "[Content_Types].xml")
      e.data.insert(e.data.rfind("</Types>"),
                    "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
                    "<Default Extension=\"png\" ContentType=\"image/png\"/>");
  }
  // The Word package is wrapped in a compound file, so the entry does not start with "PK" although
  // a modern document is inside. This is the case of an object that has to be dropped and not
  // masked in place.
  entries.push_back({"ppt/embeddings/oleObject1.bin", testing::make_cfb({{"Package", *legacy::build_docx(blocks)}}).bytes});
  entries.push_back({"ppt/media/image1.png", png_showing_values()});
  return pkg(entries);
}

// --- names -------------------------------------------------------------------------------------

TEST(MaskedNames, DefinedNamesTablesAndCacheFieldsGetNeutralNamesThatFormulasFollow) {
  // The neutral names are numbered for each kind on its own, so the first name, table and field
  // all end in _1. Each definition is checked together with a place that uses it.
  const std::string copy = masked(FileKind::Excel, named_workbook());
  ASSERT_FALSE(copy.empty());
  expect_nowhere(copy, "workbook");
  const std::string workbook = entry(copy, "xl/workbook.xml");
  EXPECT_NE(workbook.find("<definedName name=\"Name_1\">Sheet1!$A$2</definedName>"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("<definedName name=\"Total\">Name_1*2</definedName>"), std::string::npos) << workbook;
  // Names that begin with _xlnm. have a fixed meaning for Excel and must keep their spelling.
  EXPECT_NE(workbook.find("name=\"_xlnm.Print_Area\""), std::string::npos) << workbook;
  const std::string sheet = entry(copy, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<f>LEN(Name_1)</f>"), std::string::npos) << sheet;
  // Only the table name before the bracket changes. The column 姓名 holds no value and stays, which
  // also keeps it equal to the header cell.
  EXPECT_NE(sheet.find("<f>ROWS(Table_1[姓名])</f>"), std::string::npos) << sheet;
  const std::string table = entry(copy, "xl/tables/table1.xml");
  EXPECT_NE(table.find("name=\"Table_1\" displayName=\"Table_1\""), std::string::npos) << table;
  const std::string cache = entry(copy, "xl/pivotCache/pivotCacheDefinition1.xml");
  EXPECT_NE(cache.find("<worksheetSource name=\"Table_1\"/>"), std::string::npos) << cache;
  EXPECT_NE(cache.find("<cacheField name=\"姓名\""), std::string::npos) << cache;
  EXPECT_NE(cache.find("<cacheField name=\"Field_1\""), std::string::npos) << cache;
  // The reference was quoted because the old field name began with a digit; the new name needs no
  // quotes, so they are gone.
  EXPECT_NE(cache.find("<cacheField name=\"Field_2\" numFmtId=\"0\" formula=\"Field_1*2\""), std::string::npos) << cache;
}

TEST(MaskedNames, RenamesAvoidNamesInUseAndLeaveStringsAndSheetsAlone) {
  using office::NameRename;
  // Stands in for the masking function. 6 is the number of bytes in the two characters, and the
  // loop ends because the replacement does not contain the name again.
  const auto fn = [](std::string_view t) {
    std::string s(t);
    for (std::size_t at; (at = s.find("张三")) != std::string::npos;) s.replace(at, 6, "[人名1]");
    return s;
  };
  // Name_1 is already taken, so the renamed entry must become Name_2. The last entry holds the
  // name only as a sheet reference in its content, so it gets no rename.
  const std::string workbook =
      "<definedNames><definedName name=\"Name_1\">1</definedName><definedName name=\"张三\">2</definedName>"
      "<definedName name=\"_xlnm._FilterDatabase\" hidden=\"1\">张三!$A$1</definedName></definedNames>";
  // The first table has two different names that both contain the value. Both map to Table_2, as
  // they belong to one table and Table_1 is used by the other.
  const std::vector<std::string> tables{"<table id=\"1\" name=\"T张三\" displayName=\"张三表\" ref=\"A1:B2\">",
                                        "<table id=\"2\" name=\"Table_1\" displayName=\"Table_1\" ref=\"C1:D2\">"};
  const auto renames = office::name_renames(workbook, tables, fn);
  // The comparison includes the order: defined names first, then for a table its display name
  // before its name.
  EXPECT_EQ(renames, (std::vector<NameRename>{{"张三", "Name_2"}, {"张三表", "Table_2"}, {"T张三", "Table_2"}}));
  struct Case {
    std::string formula, want;
  };
  // A name counts only when it stands alone as an identifier. Text in quotes, sheet names before
  // "!", column names in brackets and longer words that merely contain it must come out unchanged.
  for (const Case& c : std::vector<Case>{
           {"SUM(张三)+张三", "SUM(Name_2)+Name_2"},
           {"张三!A1+'张三'!A1", "张三!A1+'张三'!A1"},              // sheet names are renamed on their own terms
           {"\"张三\"&amp;张三表[[#This Row],[张三]]", "\"张三\"&amp;Table_2[[#This Row],[张三]]"},
           {"张三三+X张三", "张三三+X张三"},                           // only whole names
           {"Sheet1!张三", "Sheet1!Name_2"},
       }) {
    const std::string xml = "<c><f>" + c.formula + "</f></c>";
    // The formula is wrapped in a cell because renaming works on the XML of a part, and the part's
    // path is passed along with it.
    EXPECT_EQ(office::rename_names("xl/worksheets/sheet1.xml", xml, renames), "<c><f>" + c.want + "</f></c>") << c.formula;
  }
}

// --- embedded objects -----------------------------------------------------------------------

TEST(MaskedObjects, ObjectsThatCannotBeMaskedAreDroppedAndEveryPreviewBlanked) {
  struct Case {
    const char* what;
    FileKind kind;
    std::string bytes;
    // The first list names objects whose content must be gone, the second the pictures that must
    // be blank but still of the same size.
    std::vector<std::string> dropped, previews;
  };
  const std::vector<Case> cases{
      {"Word", FileKind::Word, word_with_objects(), {"word/embeddings/oleObject1.bin"},
       {"word/media/image1.emf", "word/media/image2.png"}},
      {"Excel", FileKind::Excel, workbook_with_object(), {"xl/embeddings/oleObject1.bin"}, {"xl/media/image1.wmf"}},
      {"PowerPoint", FileKind::PowerPoint, presentation_with_object(), {"ppt/embeddings/oleObject1.bin"},
       {"ppt/media/image1.png"}},
  };
  // All three formats go through the same checks; only the kind of preview decides which header
  // fields are compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = masked(c.kind, c.bytes);
    ASSERT_FALSE(copy.empty());
    expect_nowhere(copy, c.what);
    // Every entry is still there, so every relationship still holds.
    EXPECT_EQ(zip::read(copy)->size(), zip::read(c.bytes)->size());
    // Dropped means that the entry is kept with no content, since entry() would report an absent
    // one. This also covers the Word package inside a compound file, which expect_nowhere() does
    // not unpack.
    for (const std::string& name : c.dropped) EXPECT_EQ(entry(copy, name), "") << name;
    for (const std::string& name : c.previews) {
      // The header fields are compared with those of the source picture, so the frame in the
      // document keeps its proportions.
      const std::string before = entry(c.bytes, name), after = entry(copy, name);
      if (name.ends_with(".png")) {
        EXPECT_EQ(image::probe(after), image::probe(before)) << name;
        // A size match alone would accept the old picture. Counting 255 over all the colour
        // values, 40 × 20 × 3 = 2400 of them, shows that every pixel is white.
        const auto img = image::decode(after);
        ASSERT_TRUE(img) << name;
        EXPECT_EQ(std::count(img->pixels.begin(), img->pixels.end(), 255), static_cast<std::ptrdiff_t>(img->pixels.size()));
      } else if (name.ends_with(".emf")) {
        // 88 bytes of header and 20 of end record: nothing is left between them, so the comment
        // with the values is gone.
        EXPECT_EQ(after.size(), 108u);
        EXPECT_EQ(after.substr(8, 32), before.substr(8, 32)) << "bounds and frame";
        EXPECT_EQ(after.substr(72, 16), before.substr(72, 16)) << "device size";
      } else {
        // These 22 bytes include the checksum, so an unchanged header also stays valid.
        EXPECT_EQ(after.substr(0, 22), before.substr(0, 22)) << "placeable header";
        EXPECT_NE(after.find(le32(5) + le16(0x020C)), std::string::npos) << "window extent kept";
        // Ends with a bare end record, 3 words long with function 0, without which a metafile is
        // incomplete.
        EXPECT_TRUE(after.ends_with(le32(3) + le16(0)));
      }
    }
  }
  // The Excel package inside the Word document is masked, not dropped.
  const std::string inner = entry(masked(FileKind::Word, word_with_objects()), "word/embeddings/Microsoft_Excel_Worksheet.xlsx");
  const auto reopened = OfficeDoc::open_zip(FileKind::Excel, inner);
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_NE(reopened->text.find("[人名1]"), std::string::npos) << reopened->text;
}

TEST(MaskedObjects, PicturesOutsideObjectsAreKept) {
  const std::string png = png_showing_values();
  // A small package with only the parts the reader needs here. The picture is used by a drawing
  // and not by an object, which is the one difference that must save it from being blanked.
  const std::string doc = pkg({
      {"word/document.xml",
       "<w:document><w:body><w:p><w:r><w:t>正文</w:t></w:r><w:r><w:drawing><a:blip r:embed=\"rId1\"/></w:drawing></w:r></w:p></w:body></w:document>"},
      {"word/_rels/document.xml.rels", rels(rel("rId1", "image", "media/image1.png"))},
      {"word/media/image1.png", png},
  });
  auto opened = OfficeDoc::open_zip(FileKind::Word, doc);
  ASSERT_TRUE(opened);
  // With no spans and a function that returns its input, no text changes, so any difference in the
  // picture would come from the handling of previews.
  const auto copy = opened->apply({}, [](std::string_view t) { return std::string(t); });
  ASSERT_TRUE(copy);
  // Compares bytes and not pixels, so even a picture that was only encoded again would fail.
  EXPECT_EQ(entry(copy->bytes, "word/media/image1.png"), png);
}

TEST(MaskedPackages, CopiesOpenInTheOfficeSuite) {
  if (const std::string why = testing::office_suite_skipped(); !why.empty()) GTEST_SKIP() << why;
  const fs::path dir = fs::temp_directory_path() / ("varlo-objects-convert-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<fs::path> files;
  // The list is a temporary that lives until the loop ends, so the bindings may refer into it.
  for (const auto& [name, kind, bytes] : std::vector<std::tuple<std::string, FileKind, std::string>>{
           {"names.xlsx", FileKind::Excel, named_workbook()},
           {"objects.docx", FileKind::Word, word_with_objects()},
           {"objects.xlsx", FileKind::Excel, workbook_with_object()},
           {"objects.pptx", FileKind::PowerPoint, presentation_with_object()}}) {
    const std::string copy = masked(kind, bytes);
    ASSERT_FALSE(copy.empty()) << name;
    files.push_back(dir / name);
    // The first path names a file that this test does not create, and the save must succeed all
    // the same, because the content comes from the last argument.
    ASSERT_TRUE(save_copy(dir / ("source-" + name), files.back(), copy)) << name;
  }
  // Runs over all four copies at once and makes its own checks, so no result is tested here. The
  // directory can only be removed after it.
  testing::expect_office_suite_opens(dir, files);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varlo
