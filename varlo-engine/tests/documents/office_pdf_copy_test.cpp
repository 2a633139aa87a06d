// The masked and restored copies of a PDF are Word documents: one paragraph per line of the text.
#include <gtest/gtest.h>

#include "core/mapping.h"
#include "documents/office.h"
#include "pdf_fixtures.h"
#include "documents/pdfium.h"
#include "base/utf8.h"

namespace varlo {
namespace {

using testing::PageSpec;
using testing::TempDir;

class PdfCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pdfium::init(VARLO_PDF_LAYER_DIR); }

  // A text PDF of two lines, opened through the PDF layer.
  OfficeDoc open_two_lines() {
    const std::string pdf = testing::make_pdf({PageSpec{
        595, 842, {{72, 100, 14, "客户张三的电话是13812345678。"}, {72, 130, 14, "第二行写着别的内容。"}}}});
    testing::write_file(dir_.path() / "t.pdf", pdf);
    auto doc = OfficeDoc::open(dir_.path() / "t.pdf");
    EXPECT_TRUE(doc) << doc.error().message << ": " << doc.error().cause;
    return std::move(*doc);
  }

  // The flat text of a written Word copy, read back through our own reader.
  std::string reopen(const std::string& docx) {
    testing::write_file(dir_.path() / "copy.docx", docx);
    auto doc = OfficeDoc::open(dir_.path() / "copy.docx");
    EXPECT_TRUE(doc) << doc.error().message;
    return doc ? doc->text : std::string();
  }

  TempDir dir_;
};

TEST_F(PdfCopy, MaskedCopyIsAWordDocumentOfTheMaskedLines) {
  const OfficeDoc doc = open_two_lines();
  ASSERT_EQ(doc.kind, FileKind::Pdf);
  const std::size_t at = utf8::count(doc.text.substr(0, doc.text.find("13812345678")));
  ASSERT_NE(doc.text.find("13812345678"), std::string::npos) << doc.text;

  Mapping table;
  const std::vector<Span> spans{{at, at + 11, Kind::Phone, Source::Rule}};
  auto copy = doc.write_masked(spans, table);
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(copy->count, 1u);
  EXPECT_NE(copy->text.find("[手机号1]"), std::string::npos);
  EXPECT_EQ(copy->bytes.substr(0, 2), "PK");

  const std::string reread = reopen(copy->bytes);
  EXPECT_NE(reread.find("[手机号1]"), std::string::npos) << reread;
  EXPECT_EQ(reread.find("13812345678"), std::string::npos) << reread;
  EXPECT_NE(reread.find("第二行写着别的内容。"), std::string::npos) << reread;
}

TEST_F(PdfCopy, UnmaskedCopyHoldsTheTextOneParagraphPerLine) {
  const OfficeDoc doc = open_two_lines();
  Mapping table;
  auto copy = doc.write_masked({}, table);
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(copy->text, doc.text);
  // Each line of the PDF text comes back as its own paragraph.
  EXPECT_EQ(reopen(copy->bytes).find("客户张三的电话是13812345678。\n"), 0u);
}

}  // namespace
}  // namespace varlo
