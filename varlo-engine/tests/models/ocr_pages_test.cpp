// Recognition of rendered pages with the real OCR models (fetched by scripts/setup).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "models/ocr_layout.h"
#include "models/ocr_model.h"
#include "ocr_render.h"
#include "base/utf8.h"

namespace varlo {
namespace {

constexpr int kFontPixels = 36;

const OcrModel& real_model() {
  static const std::unique_ptr<OcrModel> m = [] {
    auto loaded = OcrModel::load(VARLO_OCR_MODELS);
    EXPECT_TRUE(loaded.has_value()) << loaded.error() << " (run scripts/setup)";
    return loaded ? std::move(*loaded) : nullptr;
  }();
  return *m;
}

std::u32string without_spaces(std::string_view s) {
  std::u32string out;
  for (char32_t c : utf8::decode(s))
    if (!utf8::is_space(c)) out.push_back(c);
  return out;
}

// Compares each drawn line with the recognised lines whose vertical centre lies on it (left to
// right, blanks ignored); answers the number of characters wrong and drawn.
struct Score { std::size_t wrong = 0, total = 0; };
Score score(const std::vector<testing::PageLine>& drawn, const std::vector<TextLine>& got) {
  Score s;
  for (const testing::PageLine& d : drawn) {
    std::vector<const TextLine*> on_line;
    for (const TextLine& l : got) {
      const int centre = static_cast<int>(l.bbox[1] + l.bbox[3]) / 2;
      if (centre > d.baseline - kFontPixels && centre < d.baseline + kFontPixels / 3)
        on_line.push_back(&l);
    }
    std::sort(on_line.begin(), on_line.end(),
              [](const TextLine* a, const TextLine* b) { return a->bbox[0] < b->bbox[0]; });
    std::string text;
    for (const TextLine* l : on_line) text += l->text;
    const std::u32string want = without_spaces(d.text);
    const std::size_t wrong = testing::edit_distance(want, without_spaces(text));
    EXPECT_FALSE(on_line.empty()) << "line not found: " << d.text;
    EXPECT_LE(wrong * 10, want.size()) << d.text << " read as " << text;
    s.wrong += wrong;
    s.total += want.size();
  }
  return s;
}

TEST(OcrPages, ReadsARenderedPageOfChineseDigitsAndEnglish) {
  const std::vector<testing::PageLine> drawn = testing::sample_lines();
  const RgbImage page = testing::render_page(1240, 1754, drawn, kFontPixels);
  ASSERT_FALSE(page.pixels.empty()) << "font missing: " << testing::kCjkFont;
  auto lines = real_model().recognize(page);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  const Score s = score(drawn, *lines);
  EXPECT_LE(s.wrong * 50, s.total) << s.wrong << " of " << s.total << " characters wrong";
  for (const TextLine& l : *lines) {
    EXPECT_GT(l.conf, 0.5f);
    EXPECT_EQ(l.char_xs.size(), utf8::count(l.text)) << l.text;
  }
  // The page text keeps every drawn line (rows ending a paragraph or not).
  const std::u32string text = without_spaces(ocr::layout_mapped(*lines).text);
  EXPECT_NE(text.find(U"13812345678"), std::u32string::npos);
  EXPECT_NE(text.find(U"劳动合同书"), std::u32string::npos);
}

TEST(OcrPages, ASkewedScanIsStraightenedAndItsBoxesFitTheReturnedPage) {
  std::vector<testing::PageLine> drawn = testing::sample_lines();
  drawn.resize(6);
  const RgbImage level = testing::render_page(1240, 700, drawn, kFontPixels);
  ASSERT_FALSE(level.pixels.empty());
  RgbImage page = ocr::rotate(level, -1.5f);  // text now falls 1.5° to the right
  const RgbImage scanned = page;
  auto lines = real_model().recognize_deskewed(page);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  EXPECT_NE(page.pixels, scanned.pixels) << "the straightened page is handed back";
  const Score s = score(drawn, *lines);
  EXPECT_LE(s.wrong * 50, s.total) << s.wrong << " of " << s.total << " characters wrong";

  // Blacking out the recognised character runs on the returned page covers its ink.
  auto dark_left = [&](const RgbImage& img) {
    std::vector<bool> covered(std::size_t{img.width} * img.height);
    for (const TextLine& l : *lines) {
      const auto b = ocr::run_box(l, 0, utf8::count(utf8::trim(l.text)) - 1);
      for (std::uint32_t y = b[1]; y < b[3]; ++y)
        for (std::uint32_t x = b[0]; x < b[2]; ++x) covered[std::size_t{y} * img.width + x] = true;
    }
    std::size_t dark = 0, uncovered = 0;
    for (std::size_t i = 0; i < covered.size(); ++i)
      if (img.pixels[i * 3] < 128) {
        ++dark;
        uncovered += covered[i] ? 0 : 1;
      }
    return static_cast<double>(uncovered) / static_cast<double>(std::max<std::size_t>(dark, 1));
  };
  // Line boxes fit the glyphs closely: at the detection scale of this page (0.77) about 2% of the
  // ink lies on glyph edges just outside them; on the slanted original whole strokes do.
  EXPECT_LT(dark_left(page), 0.03);
  EXPECT_GT(dark_left(scanned), 0.1) << "the boxes do not fit the slanted original";
}

}  // namespace
}  // namespace varlo
