// ocr_render.h — draws lines of text onto a white page with FreeType, for the OCR tests and the
// benchmark. Not part of the engine.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/ocr.h"
#include "base/utf8.h"

namespace varlo::testing {

inline constexpr const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// One line to draw: its text, the left edge of the pen and the baseline, in pixels.
struct PageLine {
  std::string text;
  int x = 0;
  int baseline = 0;
};

// A white page of `width` × `height` with `lines` drawn in black at `pixel_size`. Empty when the
// font cannot be loaded.
inline RgbImage render_page(std::uint32_t width, std::uint32_t height,
                            const std::vector<PageLine>& lines, int pixel_size) {
  RgbImage page;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return page;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, kCjkFont, 0, &face) || FT_Set_Pixel_Sizes(face, 0, pixel_size)) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return page;
  }
  page.width = width;
  page.height = height;
  page.pixels.assign(std::size_t{width} * height * 3, 255);
  for (const PageLine& line : lines) {
    int pen = line.x;
    for (char32_t c : utf8::decode(line.text)) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
      const FT_GlyphSlot g = face->glyph;
      for (unsigned row = 0; row < g->bitmap.rows; ++row)
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const int x = pen + g->bitmap_left + static_cast<int>(col);
          const int y = line.baseline - g->bitmap_top + static_cast<int>(row);
          if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) continue;
          const int cover = g->bitmap.buffer[row * g->bitmap.pitch + col];
          std::uint8_t* p = &page.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
          for (int ch = 0; ch < 3; ++ch)
            p[ch] = static_cast<std::uint8_t>(std::min(p[ch], static_cast<std::uint8_t>(255 - cover)));
        }
      pen += static_cast<int>(g->advance.x >> 6);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return page;
}

// A sample A4-shaped page (1240 × 1754, about 150 dpi) of Chinese text with digits and English,
// and the lines drawn on it.
inline std::vector<PageLine> sample_lines() {
  const std::vector<std::string> texts = {
      "劳动合同书",
      "甲方：上海云帆信息科技有限公司",
      "乙方：张伟  身份证号 310101199003071234",
      "联系电话 13812345678  邮箱 zhang.wei@example.com",
      "地址：北京市海淀区中关村大街27号",
      "签订日期：2024年3月15日",
      "合同编号 HT-2024-0315",
      "月工资人民币12500元，每月10日发放。",
      "Invoice No. 88231 issued to ACME Trading Ltd.",
      "Total amount: USD 4,250.00",
      "本合同一式两份，双方各执一份。",
      "开户银行：招商银行上海分行",
      "银行账号 6225880212345678",
  };
  std::vector<PageLine> lines;
  int baseline = 160;
  for (const std::string& t : texts) {
    lines.push_back({t, 120, baseline});
    baseline += 84;
  }
  return lines;
}

// Characters to insert, delete or replace to turn `a` into `b`: how far a reading is off.
inline std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace varlo::testing
