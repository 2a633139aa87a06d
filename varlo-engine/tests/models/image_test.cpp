// Decoding untrusted image files and keeping page images compressed.
#include "models/image.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "scratch.h"
#include "tiff_build.h"

namespace varlo::image {
namespace {

// A w × h picture whose left half is red and right half blue, encoded by OpenCV as `ext`.
std::string encoded(std::string_view ext, int w, int h) {
  cv::Mat m(h, w, CV_8UC3, cv::Scalar(255, 0, 0));  // blue (BGR)
  m(cv::Rect(0, 0, w / 2, h)).setTo(cv::Scalar(0, 0, 255));  // red
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(cv::imencode(std::string(ext), m, out)) << ext;
  return std::string(out.begin(), out.end());
}

const std::uint8_t* px(const RgbImage& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(std::size_t{y} * img.width + x) * 3];
}

TEST(Image, ProbesAndDecodesEveryFormatAsRgb) {
  for (std::string_view ext : {".png", ".jpg", ".bmp", ".tiff", ".webp"}) {
    const std::string bytes = encoded(ext, 40, 30);
    EXPECT_EQ(probe(bytes), (Size{40, 30})) << ext;
    auto img = decode(bytes);
    ASSERT_TRUE(img) << ext << ": " << img.error();
    EXPECT_EQ(img->width, 40u);
    EXPECT_GT(px(*img, 2, 2)[0], 200) << ext;  // red stays in the R channel
    EXPECT_LT(px(*img, 2, 2)[2], 60) << ext;
    EXPECT_GT(px(*img, 38, 2)[2], 200) << ext;
  }
}

// A JPEG with an EXIF block holding only the orientation tag.
std::string with_orientation(const std::string& jpeg, std::uint16_t orientation) {
  std::string tiff("MM\0*\0\0\0\x08", 8);
  tiff += std::string("\0\x01", 2);                      // one entry
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);    // 0x0112 SHORT count 1
  tiff += static_cast<char>(0);
  tiff += static_cast<char>(orientation);
  tiff += std::string("\0\0", 2);
  tiff += std::string("\0\0\0\0", 4);                    // no next IFD
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const std::size_t len = body.size() + 2;
  std::string app1 = "\xFF\xE1";
  app1 += static_cast<char>(len >> 8);
  app1 += static_cast<char>(len & 0xFF);
  return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

TEST(Image, PhotoOrientationIsApplied) {
  const std::string jpeg = encoded(".jpg", 40, 20);
  auto upright = decode(with_orientation(jpeg, 1));
  ASSERT_TRUE(upright) << upright.error();
  EXPECT_EQ(upright->width, 40u);
  // 6: the camera was turned; the picture must be turned 90° clockwise to be upright.
  auto turned = decode(with_orientation(jpeg, 6));
  ASSERT_TRUE(turned) << turned.error();
  EXPECT_EQ(turned->width, 20u);
  EXPECT_EQ(turned->height, 40u);
  EXPECT_GT(px(*turned, 10, 2)[0], 200);   // the red left half is now on top
  EXPECT_GT(px(*turned, 10, 37)[2], 200);  // the blue right half at the bottom
}

// A file that starts like WebP but that the WebP library refuses must not reach the decoder:
// it would offer the bytes to its other readers, and the medical-image one aborts the process
// on this file (the four letters at 128 claim it).
TEST(Image, WebPIsWhatTheWebPLibraryReads) {
  std::string bad("RIFF\x24\x01\0\0WEBPVP8 \x18\x01\0\0", 20);
  bad += std::string("\x30\x01\0\x9d\x01\x2b\x28\0\x1e\0", 10);  // start code 9d 01 2b, not 2a
  bad.resize(128, '\0');
  bad += "DICM";
  bad.resize(300, '\0');
  EXPECT_FALSE(probe(bad));
  EXPECT_FALSE(decode(bad));
  bad[25] = '\x2a';  // the right start code: a 40 x 30 frame to the library
  EXPECT_EQ(probe(bad), (Size{40, 30}));
}

// The pixel cap is checked on the frame the decoder reads. Here a stuffed FF 00 is followed by
// what a by-length walk would take for a segment, leading it into a comment that holds a 1 × 1
// frame header; the decoder skips the comment and reads the real 40 × 30 frame.
TEST(Image, JpegSizeIsTheFrameTheDecoderReads) {
  const std::string jpeg = encoded(".jpg", 40, 30);
  std::string hidden("\xFF\xD8\xFF\x00\x00\x0A\x12\x34\xFF\xFE\x00\x11\x00\x00", 14);
  hidden += std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13);
  hidden += jpeg.substr(2);
  EXPECT_EQ(probe(hidden), (Size{40, 30}));
  auto img = decode(hidden);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width, 40u);
  EXPECT_EQ(img->height, 30u);
  // Without FF right after the start marker the decoder does not take the file for a JPEG.
  EXPECT_FALSE(probe(std::string("\xFF\xD8\x00", 3) + jpeg.substr(2)));
}

TEST(Image, TiffPagesAreTheCountedOnes) {
  const std::string tiff = testing::multipage_tiff(3);
  ASSERT_EQ(page_count(tiff), 3u);
  auto last = decode_page(tiff, 2);
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(last->width, 10u);
  EXPECT_EQ(px(*last, 1, 1)[0], 80);
  EXPECT_FALSE(decode_page(tiff, 3));
  // Every other format has its one page.
  const std::string png = encoded(".png", 8, 8);
  EXPECT_EQ(page_count(png), 1u);
  EXPECT_FALSE(decode_page(png, 1));
}

TEST(Image, RefusesUnknownEmptyAndOversizedImages) {
  std::string huge = encoded(".png", 8, 8);
  huge[16] = huge[20] = 0;  // IHDR: 0x00??.... → 9000 × 9000
  huge[17] = huge[21] = 0;
  huge[18] = huge[22] = 0x23;
  huge[19] = huge[23] = 0x28;
  ASSERT_EQ(probe(huge), (Size{9000, 9000}));
  for (const std::string& bad : {huge, std::string("GIF89a....."), std::string(), encoded(".png", 8, 8).substr(0, 40)})
    EXPECT_FALSE(decode(bad)) << bad.size();
}

TEST(Image, PackedPagesComeBackExactlyAndSmaller) {
  RgbImage page{300, 200, std::vector<std::uint8_t>(300 * 200 * 3, 255)};
  for (std::size_t i = 0; i < page.pixels.size(); i += 97) page.pixels[i] = static_cast<std::uint8_t>(i);
  auto packed = Packed::pack(page);
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->width(), 300u);
  EXPECT_LT(packed->bytes(), page.pixels.size() / 4);
  auto back = packed->unpack();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->pixels, page.pixels);
  EXPECT_FALSE(Packed::pack(RgbImage{}));
}

}  // namespace
}  // namespace varlo::image
