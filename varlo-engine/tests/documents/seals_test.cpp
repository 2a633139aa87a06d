// Seals and QR codes on generated pages.
#include "documents/seals.h"

#include <gtest/gtest.h>

#include <cmath>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace varlo::office {
namespace {

RgbImage white(std::uint32_t w, std::uint32_t h) {
  return RgbImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, 255)};
}

void set(RgbImage& img, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height)) return;
  auto* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 3];
  p[0] = r, p[1] = g, p[2] = b;
}

// A ring between radii `inner` and `outer` around (cx, cy).
void ring(RgbImage& img, int cx, int cy, double inner, double outer, std::uint8_t r, std::uint8_t g,
          std::uint8_t b) {
  for (int y = cy - static_cast<int>(outer) - 1; y <= cy + outer + 1; ++y)
    for (int x = cx - static_cast<int>(outer) - 1; x <= cx + outer + 1; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      if (d >= inner && d <= outer) set(img, x, y, r, g, b);
    }
}

void rect(RgbImage& img, int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g,
          std::uint8_t b) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) set(img, x, y, r, g, b);
}

bool black(const RgbImage& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

TEST(Seals, RedSealGivesOneCellAlignedBoxAndIsCovered) {
  RgbImage page = white(1240, 1754);
  ring(page, 600, 900, 62, 75, 220, 30, 30);  // a red seal about 150 pixels across
  rect(page, 560, 880, 640, 900, 220, 30, 30);  // its red text band inside
  const auto boxes = find_seals(page);
  ASSERT_EQ(boxes.size(), 1u);
  const PixelBox& b = boxes[0];
  for (std::uint32_t v : {b.x0, b.y0, b.x1, b.y1}) EXPECT_EQ(v % 12, 0u) << v;
  EXPECT_LE(b.x0, 525u);
  EXPECT_GE(b.x1, 676u);
  EXPECT_LE(b.y0, 825u);
  EXPECT_GE(b.y1, 976u);
  EXPECT_LT(b.x1 - b.x0, 200u);
  cover_seals(page);
  EXPECT_TRUE(black(page, 600, 826));
  EXPECT_TRUE(black(page, b.x0 - 1, b.y0 - 1));  // the margin of an eighth of the height
  EXPECT_FALSE(black(page, 100, 100));
}

TEST(Seals, ShapeTestsForRedAreas) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    std::size_t want;
  } cases[] = {
      {"tall strip at the right edge (a seal cut by the page)", 1200, 400, 1240, 600, 1},
      {"same strip in the middle of the page", 600, 400, 640, 600, 0},
      {"red underline", 200, 400, 900, 412, 0},
      {"red heading, long and flat", 200, 400, 900, 460, 0},
  };
  for (const Case& c : cases) {
    RgbImage page = white(1240, 1754);
    rect(page, c.x0, c.y0, c.x1, c.y1, 220, 30, 30);
    EXPECT_EQ(find_seals(page).size(), c.want) << c.name;
  }
}

TEST(Seals, FragmentsBesideASealAreAbsorbedFarOnesDropped) {
  RgbImage page = white(1240, 1754);
  rect(page, 600, 600, 720, 720, 220, 30, 30);  // the seal: 120 × 120
  rect(page, 750, 640, 770, 670, 220, 30, 30);  // a fragment 30 pixels beside it
  rect(page, 300, 300, 330, 330, 220, 30, 30);  // a fragment far away
  const auto boxes = find_seals(page);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (PixelBox{600, 600, 780, 720}));  // the union: 1.5 × 120 wide
}

TEST(Seals, DarkRingsButNotDiscs) {
  // Drawn on a 400-pixel-wide page, so the ring search sees it at its own scale.
  RgbImage page = white(400, 400);
  ring(page, 150, 150, 28, 32, 0, 0, 0);
  rect(page, 320, 320, 321, 321, 0, 0, 0);
  auto boxes = find_seals(page);
  ASSERT_EQ(boxes.size(), 1u);
  const double big = 1.12 * 30 + 3;  // the ring's radius, give or take the sampling grid
  EXPECT_NEAR(boxes[0].x0, 150 - big, 5);
  EXPECT_NEAR(boxes[0].x1, 150 + big, 5);
  EXPECT_NEAR(boxes[0].y0, 150 - big, 5);

  RgbImage disc = white(400, 400);
  ring(disc, 150, 150, 0, 32, 0, 0, 0);
  EXPECT_TRUE(find_seals(disc).empty());

  EXPECT_TRUE(find_seals(RgbImage{}).empty());
  EXPECT_TRUE(find_seals(white(5, 5)).empty());
}

TEST(Seals, RingOverlappingARedSealIsNotAddedTwice) {
  RgbImage page = white(800, 800);
  rect(page, 300, 300, 420, 420, 220, 30, 30);
  ring(page, 360, 360, 50, 56, 0, 0, 0);
  EXPECT_EQ(find_seals(page).size(), 1u);
}

// A QR symbol drawn at `module` pixels per module with its top left corner at (x, y).
void draw_qr(RgbImage& page, int x, int y, int module) {
  const ZXing::BitMatrix m =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(
          std::string("https://example.com/invoice/20240315"), 0, 0);
  for (int my = 0; my < m.height(); ++my)
    for (int mx = 0; mx < m.width(); ++mx)
      if (m.get(mx, my)) rect(page, x + mx * module, y + my * module, x + (mx + 1) * module, y + (my + 1) * module, 0, 0, 0);
}

TEST(QrCodes, FoundPaddedAndCovered) {
  RgbImage page = white(1240, 1754);
  draw_qr(page, 800, 1300, 6);
  const auto boxes = find_qr_codes(page);
  ASSERT_EQ(boxes.size(), 1u);
  const PixelBox& b = boxes[0];
  EXPECT_LT(b.x0, 800u);  // padded beyond the symbol
  EXPECT_LT(b.y0, 1300u);
  EXPECT_GT(b.x1, 900u);
  EXPECT_LE(b.x1, 1240u);
  cover_qr_codes(page);
  for (std::uint32_t y = 1300; y < b.y1 - 10; y += 7)
    for (std::uint32_t x = 800; x < b.x1 - 10; x += 7) ASSERT_TRUE(black(page, x, y)) << x << "," << y;
  EXPECT_FALSE(black(page, 100, 100));

  // A large scan is searched on a reduced copy; the box comes back in full-size pixels.
  RgbImage big = white(3400, 4000);
  draw_qr(big, 2000, 3000, 16);
  const auto far = find_qr_codes(big);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_NEAR(far[0].x0, 2000 - 0.08 * 29 * 16, 40);

  EXPECT_TRUE(find_qr_codes(white(300, 300)).empty());
  EXPECT_TRUE(find_qr_codes(RgbImage{}).empty());
}

}  // namespace
}  // namespace varlo::office
