// pdf.h — reading a PDF without the rendering layer: its text layer, or one picture per page of
// a scan for text recognition.
//
// Both functions take the whole file as bytes and work on their own in-memory copy; nothing is
// written back. Everything in the file is untrusted: sizes are checked before anything is
// allocated for them and no decoder reads past its data.
//
// Thread safety: the functions share no state between calls and may run on any thread at the
// same time.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rgb_image.h"

namespace varlo::pdf {

// What the user reads when a PDF has no usable text layer.
inline constexpr std::string_view kScannedMessage =
    "这个 PDF 没有文字层，是扫描件或图片，需要文字识别";

// A failed read. `scanned` marks the one failure callers must tell apart from all others: the
// PDF has no usable text layer and its pages should go to text recognition.
struct Error {
  bool scanned = false;
  std::string message;  // the user-facing message (kScannedMessage when scanned)

  static Error scan();
  static Error other(std::string message);
  // "Scanned", or the message.
  std::string debug() const;
  bool operator==(const Error&) const = default;
};

// Largest page image, in pixels, that `page_images` decodes; larger images are refused before
// anything is allocated for them.
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// Documents with more pages are refused (`too_many_pages`) before any page is read: every page
// costs a render or a recognition, and a blacked-out copy renders them all.
inline constexpr std::size_t kMaxPages = 2000;
// "PDF 有 <n> 页，超过 2000 页的上限，暂不支持".
std::string too_many_pages(std::size_t n);

// The first image that some page of the PDF uses and that is too large to decode, as a
// user-facing message; nothing when every image is within kMaxImagePixels. The size is the
// one the decoder would use: the image dictionary's, and for JBIG2 data also every page and
// region size that the data itself declares. Reads only dictionaries and segment headers.
std::optional<std::string> oversized_image(std::string_view bytes);

// The text of the PDF's text layer, reflowed into reading text (ends with a line feed). Fails
// with Error::scan() when the text holds fewer than 200 CJK ideographs and ASCII letters and
// digits and also fewer than 20 per page; with a user-facing message for a damaged or
// password-protected file or a failed extraction. Chinese fonts set in the GB-encoded
// predefined character maps are given an embedded map first, so their text can be extracted.
std::expected<std::string, Error> read_pdf(std::string_view bytes);

// One 8-bit RGB picture per page that holds an image, in page order: the page's largest image,
// decoded and turned by the page's own /Rotate. Pages without a usable image are left out.
// Fails when no page gives an image: with the last decoding error, or "这个 PDF 里既没有文字，
// 也没有可识别的图片" when there was none.
std::expected<std::vector<RgbImage>, std::string> page_images(std::string_view bytes);

// The same pictures handed to `take` one at a time, each as soon as it is decoded, so that only
// one is held decoded at once; an error of `take` stops the walk and is returned. The result is
// the number of pictures taken.
using PageImageFn = std::function<std::expected<void, std::string>(RgbImage)>;
std::expected<std::size_t, std::string> each_page_image(std::string_view bytes, const PageImageFn& take);

}  // namespace varlo::pdf
