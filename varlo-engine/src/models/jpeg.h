// jpeg.h — JPEG encoding of 8-bit RGB images.
//
// Thread safety: each call uses its own encoder; any number of threads may encode at once.
#pragma once

#include <expected>
#include <string>

#include "base/rgb_image.h"

namespace varlo::jpeg {

// The baseline JPEG bytes of `image` at `quality` (1..100). Fails with the encoder's description
// when the image is empty, its pixel buffer does not hold width × height × 3 bytes, or the
// encoder refuses it (for example a side above 65535 pixels).
std::expected<std::string, std::string> encode(const RgbImage& image, int quality);

}  // namespace varlo::jpeg
