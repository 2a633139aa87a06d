/*
 * Checks the PDF that images_to_pdf_sized builds from RGB images, mostly by comparing its raw text
 * object by object. The helpers make single-colour images and cut one numbered object's dictionary
 * or stream out of the file, so the tests pin exact object numbers, spacing and two-decimal sizes.
 * A change in the writer's numbering or formatting therefore breaks them even if the PDF still
 * opens. The last test instead renders a page through pdfium and compares pixels.
 */
#include "documents/pdf_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pdf_fixtures.h"
#include "documents/pdfium.h"

namespace varlo::office {
namespace {

RgbImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r = 200, std::uint8_t g = 30,
               std::uint8_t b = 30) {
  RgbImage img{w, h, {}};
  img.pixels.reserve(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b});
  return img;
}

// The text of object `n` from its header up to "stream" or "endobj"; empty when it is missing.
std::string object(const std::string& pdf, std::size_t n) {
  // The leading newline keeps a search for object 1 from matching inside "11 0 obj".
  const std::string head = std::string("\n").append(std::to_string(n)).append(" 0 obj\n");
  const std::size_t at = pdf.find(head);
  if (at == std::string::npos) return "";
  const std::size_t body = at + head.size();
  // An object without a stream ends at its own "endobj", which comes before any later object's
  // "stream"; a missing keyword gives npos, so the minimum picks the other one.
  const std::size_t end = std::min(pdf.find("stream\n", body), pdf.find("endobj", body));
  return pdf.substr(body, end - body);
}

// Returns the bytes between "stream\n" (7 characters) and "\nendstream". Object `n` must exist and
// have a stream, as there is no check here like the one in object().
std::string stream(const std::string& pdf, std::size_t n) {
  const std::string head = std::string("\n").append(std::to_string(n)).append(" 0 obj\n");
  const std::size_t at = pdf.find("stream\n", pdf.find(head)) + 7;
  return pdf.substr(at, pdf.find("\nendstream", at) - at);
}

// Object 1 is the page tree, then each image takes three numbers: picture, content stream, page.
// Two images fill 2 to 7, which leaves 8 for the catalog.
TEST(ImagePdf, ObjectNumbersOfTwoPages) {
  const std::vector<RgbImage> images{solid(1000, 1414), solid(800, 600)};
  auto pdf = images_to_pdf_sized(images, std::nullopt);
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_TRUE(pdf->starts_with("%PDF-1.5\n"));
  EXPECT_EQ(object(*pdf, 1), "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 >>\n");
  struct Page {
    std::size_t image;
    std::string size, width, height;
  };
  // Without given sizes a page is 595 wide and keeps the image's proportions: 595 * 1414 / 1000 =
  // 841.33 and 595 * 600 / 800 = 446.25.
  for (const Page& p : {Page{2, "595.00 841.33", "1000", "1414"}, Page{5, "595.00 446.25", "800", "600"}}) {
    EXPECT_EQ(object(*pdf, p.image),
              "<< /Type /XObject /Subtype /Image /Width " + p.width + " /Height " + p.height +
                  " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                  std::to_string(stream(*pdf, p.image).size()) + " >>\n");
    EXPECT_TRUE(stream(*pdf, p.image).starts_with("\xFF\xD8\xFF"));  // a JPEG
    // Splitting `size` at fixed positions works only while the width has six characters, as
    // "595.00" does.
    EXPECT_EQ(stream(*pdf, p.image + 1), "q " + p.size.substr(0, 6) + " 0 0 " + p.size.substr(7) +
                                             " 0 0 cm /Im0 Do Q");
    const std::string n = std::to_string(p.image);
    EXPECT_EQ(object(*pdf, p.image + 2),
              "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 " + p.size + "] /Contents " +
                  std::to_string(p.image + 1) + " 0 R /Resources << /XObject << /Im0 " + n +
                  " 0 R >> >> >>\n");
  }
  EXPECT_EQ(object(*pdf, 8), "<< /Type /Catalog /Pages 1 0 R >>\n");
  EXPECT_EQ(object(*pdf, 9), "");
  EXPECT_NE(pdf->find("/Root 8 0 R"), std::string::npos);
  // The cross-reference table is sound.
  EXPECT_NE(testing::pdf_tool("qpdf --check", *pdf).find("No syntax or stream encoding errors"),
            std::string::npos);
}

TEST(ImagePdf, SizesAreTakenByPositionAndTheRestIs595Wide) {
  const std::vector<RgbImage> images{solid(100, 100), solid(100, 50), solid(50, 100)};
  // Two sizes for three images: the second is unusable because of its NaN width, and the third
  // image has none, so both fall back to 595 wide.
  const std::vector<PageSize> sizes{{612, 792}, {NAN, 10}};
  auto pdf = images_to_pdf_sized(images, sizes);
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_NE(object(*pdf, 4).find("/MediaBox [0 0 612.00 792.00]"), std::string::npos);
  EXPECT_EQ(stream(*pdf, 3), "q 612.00 0 0 792.00 0 0 cm /Im0 Do Q");
  EXPECT_NE(object(*pdf, 7).find("/MediaBox [0 0 595.00 297.50]"), std::string::npos);  // bad size
  EXPECT_NE(object(*pdf, 10).find("/MediaBox [0 0 595.00 1190.00]"), std::string::npos);  // none
}

TEST(ImagePdf, NoImagesGiveAPdfWithoutPages) {
  auto pdf = images_to_pdf_sized({}, std::nullopt);
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_EQ(object(*pdf, 1), "<< /Type /Pages /Kids [] /Count 0 >>\n");
  EXPECT_EQ(object(*pdf, 2), "<< /Type /Catalog /Pages 1 0 R >>\n");
  EXPECT_NE(pdf->find("/Root 2 0 R"), std::string::npos);
}

// A valid image comes first, so a failure on a later page must discard the whole document.
TEST(ImagePdf, AnEncodingFailureReturnsNothing) {
  RgbImage short_buffer = solid(10, 10);
  short_buffer.pixels.resize(10);
  // The cases are an image of zero size, a 10 x 10 image with 10 bytes instead of 300, and a full
  // buffer (70000 * 3 = 210000) whose width exceeds JPEG's 16-bit dimensions.
  for (const RgbImage& bad : {RgbImage{}, short_buffer, RgbImage{70000, 1, std::vector<std::uint8_t>(210000)}}) {
    const std::vector<RgbImage> images{solid(10, 10), bad};
    auto pdf = images_to_pdf_sized(images, std::nullopt);
    ASSERT_FALSE(pdf);
    EXPECT_TRUE(pdf.error().starts_with("JPEG")) << pdf.error();
  }
}

TEST(ImagePdf, ThePictureFillsThePage) {
  pdfium::init(VARLO_PDF_LAYER_DIR);
  const std::vector<RgbImage> images{solid(200, 100, 200, 30, 30)};
  const std::vector<PageSize> sizes{{400, 300}};  // stretched: the picture still covers it all
  auto pdf = images_to_pdf_sized(images, sizes);
  ASSERT_TRUE(pdf) << pdf.error();
  // Scale 0.5 turns the 400 x 300 page into 200 x 150 pixels.
  auto img = pdfium::render_page(*pdf, 0, 0.5f);
  ASSERT_TRUE(img) << img.error();
  ASSERT_EQ(img->width, 200u);
  ASSERT_EQ(img->height, 150u);
  // Samples near two opposite corners and at the centre would show a margin or an unstretched
  // picture; the tolerance of 8 allows for JPEG loss.
  for (auto [x, y] : {std::pair{2, 2}, {100, 75}, {197, 147}}) {
    const std::uint8_t* p = &img->pixels[(std::size_t(y) * img->width + x) * 3];
    EXPECT_NEAR(p[0], 200, 8) << x << "," << y;
    EXPECT_NEAR(p[1], 30, 8) << x << "," << y;
    EXPECT_NEAR(p[2], 30, 8) << x << "," << y;
  }
}

}  // namespace
}  // namespace varlo::office
