// Image operations of page recognition: resizing, deskew estimate and rotation.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "models/ocr_stages.h"
#include "models/opencv_bridge.h"

namespace varlo::ocr {
namespace {

// Linear interpolation when enlarging; area averaging when shrinking, which widens the filter's
// support to the reduction so no source row or column is skipped.
int filter_for(int from, int to) { return to < from ? cv::INTER_AREA : cv::INTER_LINEAR; }

double radians(float degrees) { return static_cast<double>(degrees) * std::numbers::pi / 180.0; }

struct Point { float x, y; };

// Projects every dark point onto the axis at right angles to a line slanted by `degrees` and
// counts the points per one-pixel bin. The result is the sum of squared deviations from the mean
// count: high when text rows and the gaps between them fall into separate bins, low when they
// smear together. Four points over four bins score 12 when all share one bin and 0 when spread
// evenly. `counts` is the caller's buffer, refilled here so that trying many angles does not
// allocate each time.
double profile_score(std::span<const Point> points, std::size_t bins, float degrees,
                     std::vector<std::uint32_t>& counts) {
  const float c = static_cast<float>(std::cos(radians(degrees)));
  const float s = static_cast<float>(std::sin(radians(degrees)));
  const float half = static_cast<float>(bins) / 2.0f;
  counts.assign(bins, 0);
  for (const Point& p : points) {
    const float v = std::floor(half + c * p.y - s * p.x);
    const std::size_t bin = v > 0 ? static_cast<std::size_t>(v) : 0;
    if (bin < bins) ++counts[bin];
  }
  double sum = 0;
  for (std::uint32_t n : counts) sum += n;
  const double mean = sum / static_cast<double>(bins);
  double score = 0;
  for (std::uint32_t n : counts) score += (n - mean) * (n - mean);
  return score;
}

}  // namespace

// Zero turns OpenCV's own threading off, so each call runs on the thread that makes it. The
// setting is process-wide, and `OcrModel::load` makes it before any page is read.
void image_work_on_caller() { cv::setNumThreads(0); }

// Works in two passes, width first and then height, because one call takes a single filter for
// both axes. Going from 100×50 to 96×64, the width shrinks by area averaging while the height
// grows by linear interpolation.
RgbImage resize(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width && height == image.height) return image;
  cv::Mat src = view(image);
  // Each axis gets the filter that suits its own direction of change.
  cv::Mat across;
  cv::resize(src, across, cv::Size(static_cast<int>(width), src.rows), 0, 0,
             filter_for(src.cols, static_cast<int>(width)));
  cv::Mat out;
  cv::resize(across, out, cv::Size(static_cast<int>(width), static_cast<int>(height)), 0, 0,
             filter_for(src.rows, static_cast<int>(height)));
  return from_mat(out);
}

// Copies row by row without clipping, so the rectangle must lie wholly inside `image`.
RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* from = image.pixels.data() + ((std::size_t{y} + row) * image.width + x) * 3;
    std::copy_n(from, std::size_t{width} * 3, out.pixels.data() + std::size_t{row} * width * 3);
  }
  return out;
}

// Returns the slant in degrees, positive when text runs down towards the right; `rotate` takes the
// same value unchanged to level it. The answer is 0 when there is too little to judge by.
float skew_angle(const RgbImage& image) {
  if (image.width == 0 || image.height == 0) return 0;
  const float s = std::min(1000.0f / static_cast<float>(std::max(image.width, image.height)), 1.0f);
  const auto w = static_cast<std::uint32_t>(std::floor(s * static_cast<float>(image.width)));
  const auto h = static_cast<std::uint32_t>(std::floor(s * static_cast<float>(image.height)));
  // A very thin image can vanish when shrunk: 3000×2 is scaled by a third, and its height floors
  // to 0.
  if (w == 0 || h == 0) return 0;
  const RgbImage small = resize(image, w, h);

  std::vector<Point> dark;
  // Points are stored relative to the centre, which keeps their projections short and fits the bin
  // layout below.
  const float cx = static_cast<float>(w) / 2.0f, cy = static_cast<float>(h) / 2.0f;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &small.pixels[(std::size_t{y} * w + x) * 3];
      // A channel sum below 384 means an average below 128, the darker half of the range.
      if (p[0] + p[1] + p[2] < 384)
        dark.push_back({static_cast<float>(x) - cx, static_cast<float>(y) - cy});
    }
  if (dark.size() < 200) return 0;

  // A projection is never longer than (w + h) / 2, and bin 0 lies w + h below the centre, so every
  // point lands inside at any angle. All angles therefore count the same points over the same
  // bins, which makes their scores comparable.
  const std::size_t bins = 2 * (std::size_t{w} + h);
  std::vector<std::uint32_t> counts;
  auto search = [&](float start, float step, int reach) {
    float best = start;
    double best_score = profile_score(dark, bins, start, counts);
    for (int j = -reach; j <= reach; ++j) {
      const float theta = start + static_cast<float>(j) * step;
      const double score = profile_score(dark, bins, theta, counts);
      // Strictly greater, so on a tie the starting angle, scored first, is kept.
      if (score > best_score) {
        best = theta;
        best_score = score;
      }
    }
    return best;
  };
  // The coarse pass covers -5 to +5 degrees in steps of 0.2; the fine pass then covers 0.2 to
  // either side in steps of 0.02, reaching the neighbouring coarse angles.
  const float coarse = search(0.0f, 0.2f, 25);
  return search(coarse, 0.02f, 10);
}

// Goes through the output pixels and looks up where each one comes from in the source, so the
// result has no holes. The size stays the same: corners turned out of the frame are lost, and
// areas with no source stay white.
RgbImage rotate(const RgbImage& image, float degrees) {
  RgbImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.assign(image.pixels.size(), 255);
  const float c = static_cast<float>(std::cos(radians(degrees)));
  const float s = static_cast<float>(std::sin(radians(degrees)));
  const float cx = static_cast<float>(image.width) / 2.0f;
  const float cy = static_cast<float>(image.height) / 2.0f;
  const float max_x = static_cast<float>(image.width) - 1.0f;
  const float max_y = static_cast<float>(image.height) - 1.0f;
  const std::size_t stride = std::size_t{image.width} * 3;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const float dy = static_cast<float>(y) - cy;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const float dx = static_cast<float>(x) - cx;
      const float sx = cx + dx * c - dy * s;
      const float sy = cy + dx * s + dy * c;
      // The strict upper bounds guarantee a right and a lower neighbour for the blend: at width
      // 100, `sx` stays below 99, so the columns read are at most 98 and 99.
      if (!(sx >= 0 && sy >= 0 && sx < max_x && sy < max_y)) continue;  // stays white
      const float fx0 = std::floor(sx), fy0 = std::floor(sy);
      const float fx = sx - fx0, fy = sy - fy0;
      const std::uint8_t* p00 =
          image.pixels.data() + static_cast<std::size_t>(fy0) * stride + static_cast<std::size_t>(fx0) * 3;
      const std::uint8_t* p10 = p00 + 3;
      const std::uint8_t* p01 = p00 + stride;
      const std::uint8_t* p11 = p01 + 3;
      std::uint8_t* o = out.pixels.data() + std::size_t{y} * stride + std::size_t{x} * 3;
      for (int ch = 0; ch < 3; ++ch) {
        // Bilinear blend whose four weights add up to 1: `fx` 0.25 and `fy` 0.5 give 0.375, 0.125,
        // 0.375 and 0.125.
        const float v = (1 - fx) * (1 - fy) * p00[ch] + fx * (1 - fy) * p10[ch] +
                        (1 - fx) * fy * p01[ch] + fx * fy * p11[ch];
        o[ch] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

}  // namespace varlo::ocr
