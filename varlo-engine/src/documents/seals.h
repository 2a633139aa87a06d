// seals.h — finding seals (印章) and QR codes (二维码) on page images, and covering them.
//
// Text recognition does not see either, so the blacked-out export covers them on every page it
// writes. Seals are areas of red ink (found on a grid of 12-pixel cells) and dark rings (found on
// a copy scaled to 400 pixels wide); QR codes are located, not decoded, by the QR-code finder.
// All boxes are in image pixels, x1 and y1 exclusive, and lie inside the image.
//
// Deterministic, no model involved; the finders never fail (an empty or tiny image gives no
// boxes). Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rgb_image.h"

namespace varlo::office {

struct PixelBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PixelBox&) const = default;
};

// Seal boxes: red-cell areas in the order found, then ring seals, each grown by the red fragments
// that lie close beside it.
std::vector<PixelBox> find_seals(const RgbImage& image);

// Padded boxes of the QR symbols found on `image`; a candidate that is mostly blank is dropped.
std::vector<PixelBox> find_qr_codes(const RgbImage& image);

// Paint every seal black, with a margin of an eighth of its height (at least 1 pixel).
void cover_seals(RgbImage& image);
// Paint every (padded) QR-code box black.
void cover_qr_codes(RgbImage& image);

// Paint the pixels of columns [x0, x1) and rows [y0, y1) black, clipped to the image.
void paint_black(RgbImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                 std::uint32_t y1);

}  // namespace varlo::office
