// Pages of PDFs as documents: span boxes, page sizes, previews and blacked-out copies of a PDF
// with a text layer, and a scanned PDF opened through recognition.
#include <gtest/gtest.h>

#include "models/image.h"
#include "documents/office.h"
#include "documents/pdf_writer.h"
#include "pdf_fixtures.h"
#include "documents/pdfium.h"
#include "base/utf8.h"

namespace varlo {
namespace {

using testing::PageSpec;
using testing::TempDir;

// Answers every page with one fixed line, counting the calls.
class OneLineOcr final : public Ocr {
 public:
  // The counter goes up before the line is built, so the first call reads 第1页. It is mutable
  // because recognize is const.
  std::expected<std::vector<TextLine>, std::string> recognize(const RgbImage&) const override {
    ++calls;
    return std::vector<TextLine>{TextLine{"扫描页第" + std::to_string(calls) + "页", {}, {10, 10, 200, 40}, 0.9f}};
  }
  mutable std::size_t calls = 0;
};

class PdfPages : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the PDF layer is ready before a test opens or
  // renders a PDF.
  static void SetUpTestSuite() { pdfium::init(VARLO_PDF_LAYER_DIR); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    testing::write_file(dir_.path() / name, bytes);
    return dir_.path() / name;
  }

  TempDir dir_;
};

// Takes a point as fractions of the page and tests the red byte of that pixel alone. Both
// fractions must stay below 1, because 1.0 would index one column or row too far. On an 842 × 595
// image, (0.55, 0.55) is pixel (463, 327).
bool dark(const RgbImage& img, float fx, float fy) {
  const auto x = static_cast<std::uint32_t>(fx * static_cast<float>(img.width));
  const auto y = static_cast<std::uint32_t>(fy * static_cast<float>(img.height));
  return img.pixels[(std::size_t{y} * img.width + x) * 3] < 60;
}

TEST_F(PdfPages, TextLayerBoxesPreviewsAndBlackedOutCopy) {
  // The second page has the first one's width and height swapped, so a mix-up of pages or sides
  // shows in the size checks.
  const std::string pdf = testing::make_pdf(
      {PageSpec{595, 842, {{72, 100, 14, "客户张三的电话是13812345678。"}, {72, 130, 14, "第二行写着别的内容，够二十个字了吧。"}}},
       PageSpec{842, 595, {{72, 100, 14, "第二页横放，也写上足够多的文字内容。"}}}});
  auto doc = OfficeDoc::open(write("t.pdf", pdf));
  ASSERT_TRUE(doc) << doc.error().display();
  ASSERT_TRUE(doc->pdf);
  EXPECT_EQ(doc->page_sizes(), (std::vector<office::PageSize>{{595, 842}, {842, 595}}));

  // find gives a byte offset while spans count characters. The eight characters before the number
  // on its line take 24 bytes in UTF-8, so the raw offset would point far past it.
  const std::size_t at = utf8::count(doc->text.substr(0, doc->text.find("13812345678")));
  const auto boxes = doc->span_boxes(at, at + 11);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].page, 0u);
  EXPECT_GT(boxes[0].x0, 72.0f / 595);
  EXPECT_LT(boxes[0].x1, 0.8f);
  // Box edges are fractions of the page, measured from the top. Together the two checks make the
  // box overlap the band from 90 to 100 points, where the first line is drawn.
  EXPECT_LT(boxes[0].y0, 100.0f / 842);
  EXPECT_GT(boxes[0].y1, 90.0f / 842);

  auto preview = doc->page_image(1, 800);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_NEAR(image::probe(*preview)->width, 800, 2);
  // Page arguments count from zero but messages count from one, so index 4 is reported as page 5.
  EXPECT_EQ(doc->page_image(4, 800).error(), "没有第 5 页");
  EXPECT_EQ(doc->auto_boxes(2).error(), "没有第 3 页");
  auto found = doc->auto_boxes(0);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->empty());

  const std::vector<Span> findings{Span{at, at + 11, Kind::Phone}};
  // The second box names page index 7 of a two-page document. It must be passed over without
  // failing the copy.
  const std::vector<PageBox> manual{{1, 0.5f, 0.5f, 0.6f, 0.6f}, {7, 0, 0, 1, 1}};
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  auto copy = doc->write_redacted_with(findings, manual, [&](std::size_t page, std::size_t pages) {
    progress.emplace_back(page, pages);
  });
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(copy->extension, "pdf");
  // With no font in the file and no text in its layout, the number can't be selected or searched
  // under the black box.
  EXPECT_EQ(copy->bytes.find("/Font"), std::string::npos);
  auto layout = pdfium::layout(copy->bytes);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->sizes, (std::vector<office::PageSize>{{595, 842}, {842, 595}}));
  EXPECT_FALSE(pdfium::has_text(*layout));
  auto page1 = pdfium::render_page(copy->bytes, 0, 1.0f);
  auto page2 = pdfium::render_page(copy->bytes, 1, 1.0f);
  ASSERT_TRUE(page1 && page2);
  // Samples the middle of the phone box, then the middle of the manual box. The last point lies
  // outside the manual box on a page without findings, so a page blacked out whole would fail.
  EXPECT_TRUE(dark(*page1, (boxes[0].x0 + boxes[0].x1) / 2, (boxes[0].y0 + boxes[0].y1) / 2));
  EXPECT_TRUE(dark(*page2, 0.55f, 0.55f));
  EXPECT_FALSE(dark(*page2, 0.3f, 0.8f));
}

TEST_F(PdfPages, ScannedPdfIsRenderedAndRecognisedPageByPage) {
  const RgbImage white{600, 800, std::vector<std::uint8_t>(600 * 800 * 3, 255)};
  const std::vector<RgbImage> pages{white, white};
  // The pages are plain white images with no text layer, so their text can come only from the
  // recogniser.
  const auto path = write("scan.pdf", office::images_to_pdf_sized(pages, std::nullopt).value());

  std::size_t reported = 0;
  // Without a recogniser the open must fail before the first progress report.
  auto refused = OfficeDoc::open_full(path, nullptr, [&](std::size_t, std::size_t) { ++reported; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, DocError::Code::NeedsOcr);
  EXPECT_EQ(reported, 0u);

  const OneLineOcr ocr;
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  auto doc = OfficeDoc::open_full(path, &ocr, [&](std::size_t p, std::size_t n) {
    progress.emplace_back(p, n);
    // p counts from one, so at the report for page 2 exactly one call has been made. This equality
    // needs each page to finish before the next is reported.
    EXPECT_EQ(ocr.calls, p - 1) << "progress comes before the page is recognised";
  });
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
  EXPECT_TRUE(doc->ocr);
  EXPECT_FALSE(doc->pdf);
  EXPECT_EQ(doc->converted_from, "pdf");
  // The numbers come from the call counter, so this also shows that each page was recognised once
  // and in page order.
  EXPECT_EQ(doc->text, "扫描页第1页\n扫描页第2页\n");
  ASSERT_EQ(doc->scan->pages.size(), 2u);
  // Rendered at 200 dots per inch: 595 points become about 1653 pixels.
  EXPECT_NEAR(doc->page_sizes()[0].width, 1653, 2);
  auto copy = doc->write_redacted_with({}, {});
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->extension, "pdf");
}

}  // namespace
}  // namespace varlo
