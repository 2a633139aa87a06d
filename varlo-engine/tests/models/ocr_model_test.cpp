// The OCR model pair on tiny synthetic models (scripts/make-test-ocr-models.py): detection reads
// the blue plane (probability 1 − blue / 255); recognition reads the red plane in blocks of 8
// columns, one class per red level.
#include "models/ocr_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varlo {
namespace {

const std::filesystem::path kModels = VARLO_TEST_OCR_MODELS;

// Red levels that the synthetic recogniser reads as each class.
constexpr std::uint8_t kBlank = 128, kJia = 25, kYi = 76, kAb = 179, kSeven = 230, kSpace = 255,
                       kBeyond = 0;

const OcrModel& model() {
  static const std::unique_ptr<OcrModel> m = [] {
    auto loaded = OcrModel::load(kModels / "ok");
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
    return loaded ? std::move(*loaded) : nullptr;
  }();
  return *m;
}

// A page with no text for either model: blue 255 (no detection), red at the blank level.
RgbImage page(std::uint32_t w, std::uint32_t h) {
  RgbImage img{w, h, {}};
  img.pixels.resize(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
    img.pixels[i] = kBlank;
    img.pixels[i + 1] = 255;
    img.pixels[i + 2] = 255;
  }
  return img;
}

void fill(RgbImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
          int red, int blue) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
      if (red >= 0) p[0] = static_cast<std::uint8_t>(red);
      if (blue >= 0) p[2] = static_cast<std::uint8_t>(blue);
    }
}

// Writes one red block of 8 columns per class, starting at column x of rows y0..y1.
void write_line(RgbImage& img, std::uint32_t x, std::uint32_t y0, std::uint32_t y1,
                const std::vector<std::uint8_t>& classes) {
  for (std::uint8_t red : classes) {
    fill(img, x, y0, x + 8, y1, red, -1);
    x += 8;
  }
}

TEST(OcrModelLoad, ReadsTheCharacterList) {
  EXPECT_EQ(model().characters(), (std::vector<std::string>{"", "甲", "乙", "ab", "7", " "}));
}

TEST(OcrModelLoad, Failures) {
  const std::filesystem::path missing = kModels / "no-such-folder";
  const std::string det = (missing / "ch_PP-OCRv4_det_infer.onnx").string();
  struct Case { std::filesystem::path folder; std::string want; };
  for (const Case& c : std::initializer_list<Case>{
           {missing, "加载文字识别模型失败: " + det + ": File at `" + det + "` does not exist"},
           {kModels / "nochars", "识别模型里没有字表"},
       }) {
    auto m = OcrModel::load(c.folder);
    ASSERT_FALSE(m.has_value()) << c.folder;
    EXPECT_EQ(m.error(), c.want);
  }
  // A file that is not a model fails with the runtime's reason under the same context.
  const std::filesystem::path junk = std::filesystem::temp_directory_path() / "varlo-ocr-junk";
  std::filesystem::create_directories(junk);
  std::filesystem::copy_file(kModels / "ok" / "ch_PP-OCRv4_det_infer.onnx",
                             junk / "ch_PP-OCRv4_det_infer.onnx",
                             std::filesystem::copy_options::overwrite_existing);
  { std::ofstream(junk / "rec_logits.onnx") << "not a model"; }
  auto m = OcrModel::load(junk);
  ASSERT_FALSE(m.has_value());
  EXPECT_TRUE(m.error().starts_with("加载文字识别模型失败: " + (junk / "rec_logits.onnx").string() + ": "))
      << m.error();
  std::filesystem::remove_all(junk);
}

TEST(OcrModelDetect, FeedsTheBluePlaneAndMapsRegionsBack) {
  RgbImage img = page(64, 32);
  fill(img, 10, 8, 30, 16, -1, 0);  // sure text: map pixels x 10..29, y 8..15
  auto boxes = model().detect(img);
  ASSERT_TRUE(boxes.has_value()) << boxes.error();
  // Offset 20 · 8 · 1.5 / (2 · 28) ≈ 4.29 on each side, page and map of one size.
  EXPECT_EQ(*boxes, (std::vector<ocr::Box>{{5, 3, 34, 20}}));
  // Red alone is no text for the detector: the planes are not mixed up.
  RgbImage red = page(64, 32);
  fill(red, 10, 8, 30, 16, 0, -1);
  EXPECT_TRUE(model().detect(red)->empty());
}

TEST(OcrModelRead, DecodesTextPositionsAndConfidence) {
  RgbImage img = page(200, 60);
  // 12 steps of 8 columns at x 40: 甲 held over two steps, a blank, 甲 again, 乙, "ab", 7, a
  // class beyond the list, 7, a space, then blanks (and the tensor's filler).
  write_line(img, 40, 0, 48, {kJia, kJia, kBlank, kJia, kYi, kAb, kSeven, kBeyond, kSeven, kSpace});
  const std::vector<ocr::Box> box = {{40, 0, 136, 48}};
  auto lines = model().read_boxes(img, box);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  const TextLine& l = lines->front();
  EXPECT_EQ(l.text, "甲甲乙ab77 ");
  // Centre of each piece in steps, 8 columns per step, plus the box's left edge.
  EXPECT_EQ(l.char_xs, (std::vector<float>{48, 68, 76, 84, 84, 92, 108, 116}));
  EXPECT_EQ(l.bbox, box.front());
  EXPECT_GT(l.conf, 0.95f);  // the space sits between two class centres: less sure
}

TEST(OcrModelRead, NineBoxesTakeTwoRunsAndComeBackInBoxOrder) {
  RgbImage img = page(2000, 9 * 50);
  std::vector<ocr::Box> boxes;
  std::vector<std::string> want;
  for (std::uint32_t i = 0; i < 9; ++i) {
    // Box i holds i + 1 characters 乙 with blanks between; widths differ, so recognition order
    // (by aspect) is not box order.
    const std::uint32_t n = (i * 5) % 9 + 1;
    std::vector<std::uint8_t> classes;
    for (std::uint32_t k = 0; k < n; ++k) classes.insert(classes.end(), {kYi, kBlank});
    const std::uint32_t y = i * 50;
    write_line(img, 0, y, y + 48, classes);
    boxes.push_back({0, y, static_cast<std::uint32_t>(classes.size() * 8), y + 48});
    std::string text;
    for (std::uint32_t k = 0; k < n; ++k) text += "乙";
    want.push_back(text);
  }
  auto lines = model().read_boxes(img, boxes);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  std::vector<std::string> got;
  for (const TextLine& l : *lines) got.push_back(l.text);
  EXPECT_EQ(got, want);
}

TEST(OcrModelRecognize, ReturnsLinesInDetectionOrder) {
  RgbImage img = page(640, 320);
  // The recogniser averages whole columns of a line, and detection widens each box well beyond
  // the text, so the red stripes run the full height of the widened boxes and are wide enough to
  // survive scaling. The upper line lies to the right of the lower one: detection order is by
  // the top-most row, not reading order.
  fill(img, 300, 40, 620, 90, -1, 0);
  fill(img, 332, 0, 364, 135, kYi, -1);
  fill(img, 396, 0, 428, 135, kYi, -1);
  fill(img, 20, 180, 280, 230, -1, 0);
  fill(img, 52, 140, 84, 320, kYi, -1);
  auto lines = model().recognize(img);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  std::vector<std::string> got;
  for (const TextLine& l : *lines) got.push_back(l.text);
  EXPECT_EQ(got, (std::vector<std::string>{"乙乙", "乙"}));
  // An unskewed page is handed back unchanged.
  RgbImage copy = img;
  auto again = model().recognize_deskewed(copy);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(copy.pixels, img.pixels);
}

TEST(OcrModelRecognize, RefusesOversizedOrInconsistentPagesBeforeAllocating) {
  RgbImage huge{100000, 100000, {}};
  EXPECT_EQ(model().recognize(huge).error(), "图片太大，无法识别");
  RgbImage short_buffer{100, 100, std::vector<std::uint8_t>(100)};
  EXPECT_EQ(model().recognize(short_buffer).error(), "图片数据不完整，无法识别");
  EXPECT_TRUE(model().recognize(RgbImage{})->empty());
  EXPECT_TRUE(model().recognize(page(300, 200))->empty());
}

TEST(OcrModelRecognize, ScoresOfAnotherShapeAreRefusedNotOverread) {
  auto m = OcrModel::load(kModels / "badshape");
  ASSERT_TRUE(m.has_value()) << m.error();
  RgbImage img = page(200, 60);
  write_line(img, 0, 0, 48, {kJia, kBlank});
  auto lines = (*m)->read_boxes(img, std::vector<ocr::Box>{{0, 0, 16, 48}});
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error(), "文字识别模型的输出不符合预期");
}

}  // namespace
}  // namespace varlo
