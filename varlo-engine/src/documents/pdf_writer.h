// pdf_writer.h — image-only PDFs: every page one JPEG picture and nothing else.
//
// The blacked-out copies of PDFs and scans are written with it, so nothing of the source's text,
// fonts or metadata can survive in them.
//
// Object numbers are fixed: 1 is the page tree; image j (from 0) is 3j + 2, its content stream
// 3j + 3 and its page 3j + 4; the catalogue of n pages is 3n + 2.
//
// Thread safety: pure function.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "base/page_size.h"
#include "base/rgb_image.h"

namespace varlo::office {

// The bytes of a PDF 1.5 with one page per image, in order, each image JPEG-encoded at quality 85
// and drawn over the whole page. Page j takes sizes[j] when `sizes` is given and long enough (and
// the size is finite and positive); otherwise it is 595 points wide with the image's proportions.
// An empty list gives a PDF without pages. A JPEG encoding error ends the call with the encoder's
// description; nothing partial is returned.
std::expected<std::string, std::string> images_to_pdf_sized(
    std::span<const RgbImage> images, std::optional<std::span<const PageSize>> sizes);

// One page picture already encoded as JPEG, with its size in pixels. Writers of many pages encode
// each page as soon as it is painted, so only the compressed pictures are held at once.
struct JpegPage {
  std::string jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// `image` encoded at the writer's JPEG quality (85); fails with the encoder's description.
std::expected<JpegPage, std::string> encode_page(const RgbImage& image);

// The PDF of `images_to_pdf_sized` built from pages already encoded by `encode_page`.
std::string jpeg_pages_to_pdf(std::span<const JpegPage> pages,
                              std::optional<std::span<const PageSize>> sizes);

}  // namespace varlo::office
