#include "models/ocr_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace varlo::ocr {
namespace {

RgbImage blank(std::uint32_t w, std::uint32_t h, std::uint8_t v = 255) {
  return RgbImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, v)};
}

void paint(RgbImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
           std::array<std::uint8_t, 3> rgb = {0, 0, 0}) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) img.pixels[(std::size_t{y} * img.width + x) * 3 + c] = rgb[c];
}

// Dark strokes of text lines falling by `degrees` to the right.
RgbImage slanted_lines(std::uint32_t w, std::uint32_t h, float degrees) {
  RgbImage img = blank(w, h);
  const float slope = std::tan(degrees * 3.14159265f / 180.0f);
  for (std::uint32_t top = 60; top + 80 < h; top += 50)
    for (std::uint32_t x = 40; x + 40 < w; ++x) {
      if (x % 24 >= 18) continue;  // gaps between "characters"
      const float y = static_cast<float>(top) + slope * static_cast<float>(x);
      if (y < 0 || y + 12 > static_cast<float>(h)) continue;
      const auto row = static_cast<std::uint32_t>(y);
      paint(img, x, row, x + 1, row + 12);
    }
  return img;
}

TEST(OcrImage, SkewIsZeroWithoutEnoughInk) {
  EXPECT_EQ(skew_angle(blank(800, 600)), 0.0f);
  // 199 dark pixels along a slanted stroke are too few to judge; 200 are enough.
  for (std::uint32_t count : {199u, 200u}) {
    RgbImage img = blank(400, 300);
    for (std::uint32_t x = 0; x < count; ++x) paint(img, x, 100 + x / 20, x + 1, 101 + x / 20);
    if (count == 199) EXPECT_EQ(skew_angle(img), 0.0f);
    else EXPECT_GT(skew_angle(img), 1.0f);
  }
}

TEST(OcrImage, SkewFindsTheSlantAndRotationRemovesIt) {
  for (float degrees : {-3.0f, 1.2f, 2.5f}) {
    const RgbImage page = slanted_lines(900, 700, degrees);
    const float found = skew_angle(page);
    EXPECT_NEAR(found, degrees, 0.1f) << degrees;
    const RgbImage level = rotate(page, found);
    EXPECT_LT(std::fabs(skew_angle(level)), 0.15f) << degrees;
  }
  // A page larger than 1000 pixels is judged on a reduced copy.
  EXPECT_NEAR(skew_angle(slanted_lines(2400, 1200, 2.0f)), 2.0f, 0.15f);
}

TEST(OcrImage, RotationKeepsTheSizeAndFillsUncoveredCornersWhite) {
  RgbImage page = blank(200, 100, 0);
  const RgbImage same = rotate(page, 0.0f);
  // Without turning, every pixel but the last row and column maps onto itself.
  EXPECT_EQ(same.pixels[(50 * 200 + 100) * 3], 0);
  EXPECT_EQ(same.pixels[(99 * 200 + 100) * 3], 255);  // sy = h − 1 falls outside
  const RgbImage turned = rotate(page, 5.0f);
  EXPECT_EQ(turned.width, 200u);
  EXPECT_EQ(turned.height, 100u);
  EXPECT_EQ(turned.pixels[0], 255);                          // a corner comes from outside
  EXPECT_EQ(turned.pixels[(50 * 200 + 100) * 3], 0);         // the centre stays black
}

TEST(OcrDetect, InputSizeIsAMultipleOf32AndAtMost960) {
  struct Case { std::uint32_t w, h; Size want; };
  for (const Case& c : std::initializer_list<Case>{
           {3200, 1000, {960, 288}},    // s = 0.3; 9.375 units round to 9
           {1240, 1754, {672, 960}},    // an A4 page at 150 dpi: 21.2 units round to 21
           {20, 10, {32, 32}},          // small pages are enlarged
           {900, 600, {896, 608}},
           {48, 80, {64, 96}},          // 1.5 and 2.5 units round away from zero
           {960, 960, {960, 960}},
           {1600, 1600, {960, 960}},
       }) {
    EXPECT_EQ(detect_size(c.w, c.h), c.want) << c.w << "x" << c.h;
  }
}

TEST(OcrDetect, InputPlanesAreBlueGreenRedNormalised) {
  const RgbImage px{1, 1, {10, 20, 30}};
  const std::vector<float> in = detect_input(px);
  ASSERT_EQ(in.size(), 3u);
  EXPECT_FLOAT_EQ(in[0], (30 / 255.0f - 0.485f) / 0.229f);
  EXPECT_FLOAT_EQ(in[1], (20 / 255.0f - 0.456f) / 0.224f);
  EXPECT_FLOAT_EQ(in[2], (10 / 255.0f - 0.406f) / 0.225f);
}

struct Map {
  Size size;
  std::vector<float> prob;
  Map(std::uint32_t w, std::uint32_t h) : size{w, h}, prob(std::size_t{w} * h, 0.0f) {}
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, float p) {
    for (std::uint32_t y = y0; y <= y1; ++y)
      for (std::uint32_t x = x0; x <= x1; ++x) prob[std::size_t{y} * size.width + x] = p;
  }
};

TEST(OcrDetect, RegionsAreEnlargedAndMappedBackToThePage) {
  Map m(32, 32);
  m.fill(4, 4, 11, 7, 0.9f);  // 8 × 4 map pixels: offset 8 · 4 · 1.5 / (2 · 12) = 2
  // Page 64 × 96: 2 page pixels per map column, 3 per map row.
  EXPECT_EQ(boxes_from_map(m.prob, m.size, 64, 96), (std::vector<Box>{{4, 6, 28, 30}}));
  // At the page's edges the box is held inside the page.
  Map edge(32, 32);
  edge.fill(0, 28, 31, 31, 0.9f);
  EXPECT_EQ(boxes_from_map(edge.prob, edge.size, 32, 32), (std::vector<Box>{{0, 25, 32, 32}}));
}

TEST(OcrDetect, ThinOrUnsureRegionsAreDropped) {
  struct Case { std::uint32_t rows; float p; bool kept; };
  for (const Case& c : std::initializer_list<Case>{
           {2, 0.9f, false},   // two map pixels high, however long
           {3, 0.9f, true},
           {5, 0.49f, false},  // mean probability below 0.5
           {5, 0.5f, true},
           {5, 0.3f, false},   // not text at all
       }) {
    Map m(64, 32);
    m.fill(2, 10, 60, 10 + c.rows - 1, c.p);
    EXPECT_EQ(boxes_from_map(m.prob, m.size, 64, 32).size(), c.kept ? 1u : 0u)
        << c.rows << " rows at " << c.p;
  }
  // A mean of exactly 0.5 from mixed pixels is kept.
  Map mixed(64, 32);
  mixed.fill(2, 10, 31, 14, 0.25f);
  mixed.fill(32, 10, 61, 14, 0.75f);
  EXPECT_EQ(boxes_from_map(mixed.prob, mixed.size, 64, 32).size(), 1u);
}

TEST(OcrDetect, BoxesComeInTheOrderOfEachRegionsFirstPixel) {
  Map m(64, 64);
  m.fill(2, 20, 20, 40, 0.9f);    // starts lower but reaches further left
  m.fill(40, 10, 60, 50, 0.9f);   // its first pixel is met first
  const std::vector<Box> boxes = boxes_from_map(m.prob, m.size, 64, 64);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_GT(boxes[0][0], boxes[1][0]);
  // A map shorter than its size reads nothing.
  EXPECT_TRUE(boxes_from_map(std::span<const float>(m.prob).first(100), m.size, 64, 64).empty());
}

TEST(OcrDetect, RegionFillingTheWholeMapNeedsNoRecursion) {
  Map m(1024, 1024);
  m.fill(0, 0, 1023, 1023, 0.9f);
  EXPECT_EQ(boxes_from_map(m.prob, m.size, 1024, 1024), (std::vector<Box>{{0, 0, 1024, 1024}}));
}

TEST(OcrSplit, WideBoxesAreCutAtInkGaps) {
  // Box height 30: gaps of at least ⌊0.9 · 30⌋ = 27 columns cut, pieces widen by 30 / 6 = 5.
  struct Case { std::string name; Box box; std::vector<std::pair<int, int>> ink; std::vector<Box> want; };
  for (const Case& c : std::initializer_list<Case>{
           {"gap of 27 cuts", {10, 0, 200, 30}, {{20, 59}, {87, 150}},
            {{15, 0, 65, 30}, {82, 0, 156, 30}}},
           {"gap of 26 does not", {10, 0, 200, 30}, {{20, 59}, {86, 150}}, {{15, 0, 156, 30}}},
           {"first piece may reach left of the box", {10, 0, 200, 30}, {{10, 59}, {100, 199}},
            {{5, 0, 65, 30}, {95, 0, 200, 30}}},
           {"the last piece is held inside the box", {10, 0, 200, 30}, {{12, 80}},
            {{10, 0, 86, 30}}},
           {"no ink: unchanged", {10, 0, 200, 30}, {}, {{10, 0, 200, 30}}},
           {"exactly three times as wide is examined", {10, 0, 100, 30}, {{20, 30}},
            {{15, 0, 36, 30}}},
           {"narrower is not", {10, 0, 99, 30}, {{20, 30}}, {{10, 0, 99, 30}}},
       }) {
    RgbImage img = blank(220, 30);
    for (auto [a, b] : c.ink) paint(img, a, 10, b + 1, 20);
    EXPECT_EQ(split_by_ink(img, c.box), c.want) << c.name;
  }
}

TEST(OcrSplit, OnlyTheMiddleBandCountsAsInk) {
  // ⌊15 · 30 / 100⌋ = 4 rows at the top and bottom are ignored.
  RgbImage img = blank(220, 30);
  paint(img, 20, 0, 60, 4);
  paint(img, 120, 26, 160, 30);
  EXPECT_EQ(split_by_ink(img, {10, 0, 200, 30}), (std::vector<Box>{{10, 0, 200, 30}}));
  // Grey paper: ink is what is 60 levels darker than the bright 90th percentile.
  RgbImage grey = blank(220, 30, 180);
  paint(grey, 20, 10, 60, 20, {130, 130, 130});   // only 50 darker: not ink
  EXPECT_EQ(split_by_ink(grey, {10, 0, 200, 30}), (std::vector<Box>{{10, 0, 200, 30}}));
  paint(grey, 20, 10, 60, 20, {110, 110, 110});
  EXPECT_EQ(split_by_ink(grey, {10, 0, 200, 30}), (std::vector<Box>{{15, 0, 65, 30}}));
}

TEST(OcrRecognize, LineWidthKeepsTheAspectBetween8And3200) {
  struct Case { Box box; std::uint32_t want; };
  for (const Case& c : std::initializer_list<Case>{
           {{0, 0, 200, 10}, 960}, {{0, 0, 24, 48}, 24}, {{0, 0, 5, 60}, 8},
           {{0, 0, 700, 10}, 3200}, {{0, 0, 100, 0}, 3200},
       }) {
    EXPECT_EQ(line_width(c.box), c.want) << c.box[2] << "x" << c.box[3];
  }
}

TEST(OcrRecognize, OrderGroupsSimilarShapesStably) {
  const std::vector<Box> boxes = {{0, 0, 300, 30}, {0, 0, 30, 30}, {0, 0, 100, 10},
                                  {0, 0, 60, 30}, {0, 0, 20, 20}};
  EXPECT_EQ(recognition_order(boxes), (std::vector<std::size_t>{1, 4, 3, 0, 2}));
}

TEST(OcrRecognize, BatchTensorHoldsScaledCropsPaddedWithZeros) {
  RgbImage img = blank(1000, 100, 0);
  paint(img, 0, 0, 100, 48, {255, 0, 51});
  const std::vector<Box> narrow = {{0, 0, 100, 48}, {0, 0, 48, 48}};
  const BatchInput in = batch_input(img, narrow);
  EXPECT_EQ(in.width, 320u);
  EXPECT_EQ(in.line_widths, (std::vector<std::uint32_t>{100, 48}));
  ASSERT_EQ(in.data.size(), 2u * 3 * 48 * 320);
  const std::size_t plane = 48 * 320;
  EXPECT_FLOAT_EQ(in.data[0], (51 / 255.0f - 0.5f) * 2);  // plane 0 from blue
  EXPECT_FLOAT_EQ(in.data[plane], -1.0f);                  // green
  EXPECT_FLOAT_EQ(in.data[2 * plane], 1.0f);               // red
  EXPECT_FLOAT_EQ(in.data[99], in.data[0]);
  EXPECT_EQ(in.data[100], 0.0f);                           // beyond the crop: filler
  EXPECT_EQ(in.data[3 * plane + 48], 0.0f);                // second crop ends at 48
  const BatchInput wide = batch_input(img, std::vector<Box>{{0, 0, 900, 48}, {0, 0, 48, 48}});
  EXPECT_EQ(wide.width, 900u);
  // A box beyond the page leaves its crop as filler instead of reading outside the image.
  const BatchInput outside = batch_input(img, std::vector<Box>{{2000, 0, 2100, 48}});
  EXPECT_EQ(outside.data, std::vector<float>(3 * 48 * 320, 0.0f));
}

TEST(OcrRecognize, CharacterListFromMetadata) {
  struct Case { std::string metadata; std::vector<std::string> want; };
  for (const Case& c : std::initializer_list<Case>{
           {"甲\n乙\n", {"", "甲", "乙", " "}},
           {"甲\r\n乙", {"", "甲", "乙", " "}},
           {"a\n\nb\n", {"", "a", "", "b", " "}},   // an empty line is an entry
           {" x \n", {"", " x ", " "}},             // lines are not trimmed
           {"", {"", " "}},
           {"\xff\n", {"", "\xEF\xBF\xBD", " "}},  // broken UTF-8 is repaired
       }) {
    EXPECT_EQ(parse_characters(c.metadata), c.want) << c.metadata;
  }
}

// Score rows whose best class is `best[t]` with probability about 1 (or the given spread).
std::vector<float> rows(const std::vector<std::size_t>& best, std::size_t classes) {
  std::vector<float> s(best.size() * classes, 0.0f);
  for (std::size_t t = 0; t < best.size(); ++t) s[t * classes + best[t]] = 20.0f;
  return s;
}

TEST(OcrRecognize, GreedyCtcDecoding) {
  const std::vector<std::string> chars = {"", "甲", "乙", "ab", "7", " "};
  struct Case {
    std::string name;
    std::vector<std::size_t> best;
    std::string text;
    std::vector<float> xs;   // box 0..320 read 320 wide over T steps: T = best.size()
  };
  for (const Case& c : std::initializer_list<Case>{
           {"held class gives one character, a blank between gives two", {1, 1, 0, 1}, "甲甲", {80, 280}},
           {"change of class without blank", {1, 2, 2, 4}, "甲乙7", {40, 160, 280}},
           {"two-character label gives two equal positions", {3, 0, 0, 0}, "ab", {40, 40}},
           {"classes beyond the list emit nothing", {6, 6, 1, 6, 1}, "甲甲", {160, 288}},
           {"all blank", {0, 0, 0, 0}, "", {}},
       }) {
    const std::vector<float> s = rows(c.best, 7);
    const TextLine l = decode_line(s, c.best.size(), 7, chars, {0, 0, 320, 48}, 320, 320);
    EXPECT_EQ(l.text, c.text) << c.name;
    EXPECT_EQ(l.char_xs, c.xs) << c.name;
    EXPECT_EQ(l.conf > 0.99f, !c.text.empty()) << c.name;
    EXPECT_EQ(l.bbox, (Box{0, 0, 320, 48}));
  }
}

TEST(OcrRecognize, ConfidenceIsTheMeanProbabilityAtEmittedSteps) {
  const std::vector<std::string> chars = {"", "甲", "乙", " "};
  // Step 0: best 甲 with scores {0, ln 2, 0, 0}: p = 2 / 5. Step 1 holds 甲 at another
  // probability (not counted). Step 2: 乙 with p = 4 / 5.
  const float l2 = std::log(2.0f), l12 = std::log(12.0f);
  const std::vector<float> s = {0, l2, 0, 0, 0, 9, 0, 0, 0, 0, l12, 0};
  const TextLine l = decode_line(s, 3, 4, chars, {0, 0, 30, 10}, 30, 320);
  EXPECT_EQ(l.text, "甲乙");
  EXPECT_NEAR(l.conf, (0.4f + 0.8f) / 2, 1e-5);
  // Ties go to the lower class: an all-equal row is blank.
  const TextLine tie = decode_line(std::vector<float>(4, 1.0f), 1, 4, chars, {0, 0, 30, 10}, 30, 320);
  EXPECT_EQ(tie.text, "");
  EXPECT_EQ(tie.conf, 0.0f);
}

TEST(OcrRecognize, PositionsMapStepsBackToThePageAndStayInTheBox) {
  const std::vector<std::string> chars = {"", "甲", " "};
  // A 100-pixel box at x 50 read 200 wide inside a 400-wide tensor of 10 steps: 40 columns per
  // step, half a page pixel per column. Step 3 centres at 3.5 · 40 · 0.5 + 50 = 120.
  std::vector<std::size_t> best(10, 0);
  best[3] = 1;
  best[9] = 1;
  const TextLine l = decode_line(rows(best, 3), 10, 3, chars, {50, 0, 150, 48}, 200, 400);
  EXPECT_EQ(l.char_xs, (std::vector<float>{120, 150}));  // step 9 would be 240: held at x1
}

}  // namespace
}  // namespace varlo::ocr
