// image.h — decoding, scaling and encoding of 8-bit RGB page images, and a compact form to keep
// them in.
//
// Files come from outside: their size is read from the header and checked against kMaxPixels
// before anything is decoded. A photo's orientation tag is applied while decoding, so every user
// of the picture (recognition, boxes, previews, the blacked-out copy) sees it upright.
//
// Thread safety: pure functions; any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/rgb_image.h"

namespace varlo::image {

// The largest image decoded, in pixels (8000 × 8000): larger ones are refused unread.
inline constexpr std::uint64_t kMaxPixels = 64'000'000;

struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Width and height from the header of a JPEG, PNG, TIFF, BMP or WebP file; nothing for other
// content or a header too short to tell.
std::expected<Size, std::string> probe(std::string_view bytes);

// The image as 8-bit RGB, upright. Fails for unknown content, a size above kMaxPixels or data the
// decoder refuses.
std::expected<RgbImage, std::string> decode(std::string_view bytes);

// The number of pages: the directories of a TIFF file (a chain that loops or leaves the file
// ends the count), 1 for every other format.
std::size_t page_count(std::string_view bytes);

// Page `index` (from 0) as 8-bit RGB, upright: page 0 is `decode`; the other pages of a TIFF are
// read with the same size check. Fails like `decode`, or for a page that does not exist.
std::expected<RgbImage, std::string> decode_page(std::string_view bytes, std::size_t index);

// `image` scaled to width × height with a bilinear filter (both at least 1).
RgbImage resize(const RgbImage& image, std::uint32_t width, std::uint32_t height);

// The PNG bytes (8-bit RGB) of `image`.
std::expected<std::string, std::string> encode_png(const RgbImage& image);

// A page image kept losslessly compressed: a scan of many pages would otherwise hold tens of
// megabytes per page for the life of the document. `unpack` gives back the exact pixels.
class Packed {
 public:
  Packed() = default;
  static std::expected<Packed, std::string> pack(const RgbImage& image);
  std::expected<RgbImage, std::string> unpack() const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t bytes() const { return data_.size(); }

 private:
  std::string data_;
  std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace varlo::image
