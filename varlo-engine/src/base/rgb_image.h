// rgb_image.h — the in-memory picture that image reading, recognition, rendering and the
// image-only PDF writer pass to each other.
#pragma once

#include <cstdint>
#include <vector>

namespace varlo {

// An 8-bit RGB image, rows top to bottom, 3 bytes per pixel, no padding.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace varlo
