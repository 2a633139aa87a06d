// pdf_detail.h — the pieces of the PDF reader that its tests look at directly. Not for other
// modules: use pdf.h.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/rgb_image.h"

namespace varlo::pdf::detail {

// One image XObject of a page's resources.
struct ImageEntry {
  int obj = 0, gen = 0;                     // the image stream's object number and generation
  std::uint32_t width = 0, height = 0;
  std::optional<std::string> color_space;   // the name, or an array's first name, without "/"
  std::optional<int> bits;                  // /BitsPerComponent
  std::vector<std::string> filters;         // /Filter names without "/", in order
};

// The images that `page`'s resources (inherited ones included) name, in resource-name order.
// Images without a positive /Width and /Height are left out. Throws what qpdf throws.
std::vector<ImageEntry> list_images(QPDFObjectHandle page);

// The image as 8-bit RGB, or the user-facing message of why it cannot be decoded.
std::expected<RgbImage, std::string> decode_image(QPDF& doc, const ImageEntry& image);

// `img` turned clockwise by `degrees` (0, 90, 180 or 270; anything else leaves it as it is).
RgbImage rotate(RgbImage img, int degrees);

// Grey rows from CCITT fax data: one byte per pixel, 255 white, 0 black, `columns` per row, at
// most `rows` rows. Group 4 when `k` < 0, else Group 3. Stops at the first line the decoder
// cannot read and keeps the lines before it. Empty when no line could be read.
struct FaxParams {
  int k = 0;
  std::uint16_t columns = 1728;
  std::uint16_t rows = 0;
};
std::vector<std::vector<std::uint8_t>> decode_fax(std::string_view data, const FaxParams& p);

// The embedded character map that replaces the GB-encoded predefined ones (code spaces only).
std::string_view code_space_map();
// The to-Unicode map: one-byte ASCII codes and every two-byte GBK code, in groups of 100.
const std::string& to_unicode_map();
// Number of (code, character) pairs in to_unicode_map().
std::size_t to_unicode_pairs();

// Gives every Type0 font with a GB-encoded predefined character map the embedded code-space map
// as its encoding, the to-Unicode map when it has none, and fixed widths on its descendant.
// Returns the number of fonts changed.
std::size_t fix_gb_fonts(QPDF& doc);

// True when `text` (already reflowed) counts as a text layer for a document of `pages` pages.
bool has_text_layer(std::string_view text, std::size_t pages);

}  // namespace varlo::pdf::detail
