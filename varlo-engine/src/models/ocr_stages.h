// ocr_stages.h — the steps of page recognition that need no model, for ocr_model.cpp and tests.
//
// Images are 8-bit RGB (see RgbImage); boxes are (x0, y0, x1, y1) in pixels with x1 and y1 one
// past the covered pixels. Every function but image_work_on_caller is pure and may run on any
// thread; callers pass images whose pixel buffer matches their size (ocr_model.cpp checks pages
// before they get here).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/ocr.h"

namespace varlo::ocr {

using Box = std::array<std::uint32_t, 4>;

// --- Image operations ------------------------------------------------------------------------

// From now on OpenCV does its image work on the calling thread, in the whole process. The model
// runtime's pools do the parallel work of a page; a pool of OpenCV's own, as large as the
// machine, would wake between model runs and compete with them for the same processors.
void image_work_on_caller();

// `image` scaled to width × height with a linear filter whose support widens when shrinking, so
// thin strokes survive a reduction. Both sizes must be at least 1.
RgbImage resize(const RgbImage& image, std::uint32_t width, std::uint32_t height);

// The sub-rectangle (x, y, width, height) of `image`, which must lie inside it.
RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height);

// The slant of the text lines in degrees, from −5.2 to 5.2 (positive: lines fall to the right);
// 0 when the page has too little ink to tell.
float skew_angle(const RgbImage& image);

// A new image of the same size, turned about its centre so that text slanted by `degrees` runs
// level; white where nothing of the source falls.
RgbImage rotate(const RgbImage& image, float degrees);

// --- Text detection --------------------------------------------------------------------------

struct Size { std::uint32_t width = 0, height = 0; bool operator==(const Size&) const = default; };

// The detection model's input size for a page: at most 960 on the longer side, both sides
// multiples of 32 (at least 32).
Size detect_size(std::uint32_t width, std::uint32_t height);

// The detection input tensor [1, 3, H, W] for `image` already scaled to W × H: planes blue,
// green, red, each normalised with the model's mean and deviation.
std::vector<float> detect_input(const RgbImage& scaled);

// Boxes in page pixels (page `page_w` × `page_h`) from the probability map `prob` of `map`
// size (row-major, at least width × height values): connected text regions, split at wide empty
// column runs, enlarged and mapped back. In the order of each region's first map pixel.
std::vector<Box> boxes_from_map(std::span<const float> prob, Size map, std::uint32_t page_w,
                                std::uint32_t page_h);

// `box` cut at wide ink-free column runs of the page inside it, left to right; boxes less than
// three times as wide as high, and boxes without ink, come back unchanged. Never empty.
std::vector<Box> split_by_ink(const RgbImage& image, const Box& box);

// --- Line recognition ------------------------------------------------------------------------

inline constexpr std::uint32_t kLineHeight = 48;   // the recognition model's input height
inline constexpr std::size_t kBatch = 8;           // lines per model run
inline constexpr std::uint32_t kMinBatchWidth = 320;

// The crop width of a box scaled to the line height, kept between 8 and 3200.
std::uint32_t line_width(const Box& box);

// Box indices in recognition order: ascending aspect ratio, stable.
std::vector<std::size_t> recognition_order(std::span<const Box> boxes);

// The recognition input for one batch: `boxes` cut from `image` (clipped to it), each scaled to
// its line width × 48, in a zero-filled tensor [n, 3, 48, width] with planes blue, green, red and
// values from −1 to 1. `width` is the widest line width, at least 320.
struct BatchInput {
  std::vector<float> data;
  std::uint32_t width = 0;
  std::vector<std::uint32_t> line_widths;
};
BatchInput batch_input(const RgbImage& image, std::span<const Box> boxes);

// The class list a model's "character" metadata describes: the blank, one entry per line (kept
// exactly, a final line feed adds none, CR before LF removed), then a space.
std::vector<std::string> parse_characters(std::string_view metadata);

// Greedy CTC decoding of one line: `scores` holds `steps` rows of `classes` scores. The line of
// `box`, read from a crop `line_w` wide inside a tensor `batch_w` wide.
TextLine decode_line(std::span<const float> scores, std::size_t steps, std::size_t classes,
                     std::span<const std::string> characters, const Box& box, std::uint32_t line_w,
                     std::uint32_t batch_w);

}  // namespace varlo::ocr
