// ocr.h — the OCR model pair as the engine and the document object see it.
//
// The engine stores at most one Ocr; the document object only borrows it, read-only, and calls
// `recognize` once per page image with the engine's lock held, up to `pages_at_once` pages at a
// time from as many threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/rgb_image.h"

namespace varlo {

// One recognised text line of a page image.
struct TextLine {
  std::string text;                      // may begin or end with spaces
  std::vector<float> char_xs;            // x centre of each character, page pixels (may be empty)
  std::array<std::uint32_t, 4> bbox{};   // x0, y0, x1, y1 in page pixels; x1, y1 one past
  float conf = 0;                        // mean probability of the emitted characters, 0..1
};

class Ocr {
 public:
  virtual ~Ocr() = default;
  // The lines recognised on `page`; an image without text gives an empty list. A page whose text
  // runs at a slant is straightened first, and the boxes refer to the straightened page (same
  // size); callers that draw or black out boxes on the page should use `recognize_deskewed`.
  virtual std::expected<std::vector<TextLine>, std::string> recognize(const RgbImage& page) const = 0;

  // As `recognize`, and when the page was straightened `page` is replaced by the straightened
  // image, so the boxes match the picture the caller keeps. On failure `page` is unchanged.
  virtual std::expected<std::vector<TextLine>, std::string> recognize_deskewed(RgbImage& page) const {
    return recognize(page);
  }

  // How many pages the document object may recognise at the same time, each on its own thread;
  // at least 1. A recogniser that answers more than 1 must allow that many concurrent calls.
  virtual std::size_t pages_at_once() const { return 1; }
};

}  // namespace varlo
