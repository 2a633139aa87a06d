// Text detection without the model: input size and tensor, regions of the probability map, and
// the ink-based split of wide boxes.
#include <algorithm>
#include <cmath>

#include "models/ocr_stages.h"

namespace varlo::ocr {
namespace {

constexpr float kTextProbability = 0.3f;   // a map pixel above this is text
constexpr float kMinRegionMean = 0.5f;     // regions less sure than this on average are noise
// The longer side of the detection input. The model is trained and usually run at this size; a
// larger input costs time and memory with the square of the side and, on our page set, reads no
// better (it breaks more lines into pieces).
constexpr float kDetectSide = 960.0f;

std::uint32_t round_to_32(float v) {
  const auto units = static_cast<std::uint32_t>(std::max(std::round(v / 32.0f), 1.0f));
  return units * 32;
}

struct Region {
  std::uint32_t min_x, min_y, max_x, max_y;
  float sum = 0;
  std::size_t count = 0;
};

// One region grown from `seed` with an explicit stack, so a page-wide region cannot exhaust the
// call stack; every map pixel is pushed at most once.
Region grow(std::size_t seed, std::span<const float> prob, const std::vector<bool>& text,
            std::vector<bool>& visited, Size map, std::vector<std::size_t>& stack) {
  const std::uint32_t w = map.width;
  Region r{static_cast<std::uint32_t>(seed % w), static_cast<std::uint32_t>(seed / w),
           static_cast<std::uint32_t>(seed % w), static_cast<std::uint32_t>(seed / w)};
  stack.assign(1, seed);
  visited[seed] = true;
  auto push = [&](std::size_t i) {
    if (text[i] && !visited[i]) {
      visited[i] = true;
      stack.push_back(i);
    }
  };
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const auto x = static_cast<std::uint32_t>(i % w), y = static_cast<std::uint32_t>(i / w);
    r.min_x = std::min(r.min_x, x);
    r.max_x = std::max(r.max_x, x);
    r.min_y = std::min(r.min_y, y);
    r.max_y = std::max(r.max_y, y);
    r.sum += prob[i];
    ++r.count;
    if (x > 0) push(i - 1);
    if (x + 1 < w) push(i + 1);
    if (y > 0) push(i - w);
    if (y + 1 < map.height) push(i + w);
  }
  return r;
}

// Column pieces [a, b] of a region, cut where at least max(0.8 · height, 4) columns of its rows
// hold no text pixel at all.
std::vector<std::pair<std::uint32_t, std::uint32_t>> column_pieces(const Region& r,
                                                                   const std::vector<bool>& text,
                                                                   Size map) {
  const std::uint32_t rh = r.max_y - r.min_y + 1;
  const std::uint32_t gap =
      std::max(static_cast<std::uint32_t>(std::floor(0.8f * static_cast<float>(rh))), 4u);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
  std::uint32_t start = r.min_x, empty_run = 0;
  for (std::uint32_t x = r.min_x; x <= r.max_x; ++x) {
    bool empty = true;
    for (std::uint32_t y = r.min_y; y <= r.max_y && empty; ++y)
      empty = !text[std::size_t{y} * map.width + x];
    if (empty) {
      ++empty_run;
      continue;
    }
    if (empty_run >= gap) {
      pieces.emplace_back(start, x - empty_run - 1);
      start = x;
    }
    empty_run = 0;
  }
  pieces.emplace_back(start, r.max_x);
  return pieces;
}

std::uint32_t luminance(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 3];
  return (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u;
}

}  // namespace

Size detect_size(std::uint32_t width, std::uint32_t height) {
  const float s = std::min(kDetectSide / static_cast<float>(std::max({width, height, 1u})), 1.0f);
  return {round_to_32(static_cast<float>(width) * s), round_to_32(static_cast<float>(height) * s)};
}

std::vector<float> detect_input(const RgbImage& scaled) {
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  const std::size_t plane = std::size_t{scaled.width} * scaled.height;
  std::vector<float> data(plane * 3);
  for (std::size_t i = 0; i < plane; ++i)
    for (int c = 0; c < 3; ++c) {
      const float v = static_cast<float>(scaled.pixels[i * 3 + (2 - c)]);  // plane 0 is blue
      data[c * plane + i] = (v / 255.0f - kMean[c]) / kStd[c];
    }
  return data;
}

std::vector<Box> boxes_from_map(std::span<const float> prob, Size map, std::uint32_t page_w,
                                std::uint32_t page_h) {
  const std::size_t n = std::size_t{map.width} * map.height;
  std::vector<Box> boxes;
  if (n == 0 || prob.size() < n) return boxes;
  std::vector<bool> text(n), visited(n);
  for (std::size_t i = 0; i < n; ++i) text[i] = prob[i] > kTextProbability;

  const float rx = static_cast<float>(page_w) / static_cast<float>(map.width);
  const float ry = static_cast<float>(page_h) / static_cast<float>(map.height);
  std::vector<std::size_t> stack;
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (!text[seed] || visited[seed]) continue;
    const Region r = grow(seed, prob, text, visited, map, stack);
    const std::uint32_t rw = r.max_x - r.min_x + 1, rh = r.max_y - r.min_y + 1;
    if (std::min(rw, rh) < 3 || r.sum / static_cast<float>(r.count) < kMinRegionMean) continue;
    for (const auto& [a, b] : column_pieces(r, text, map)) {
      // Enlarge by area × 1.5 / perimeter: the model marks only the core of each text line.
      const float w = static_cast<float>(b - a + 1), h = static_cast<float>(rh);
      const float d = (w * h * 1.5f) / (2.0f * (w + h));
      const float x0 = std::floor(std::max((static_cast<float>(a) - d) * rx, 0.0f));
      const float y0 = std::floor(std::max((static_cast<float>(r.min_y) - d) * ry, 0.0f));
      const float x1 =
          std::min(std::floor((static_cast<float>(b) + 1 + d) * rx), static_cast<float>(page_w));
      const float y1 = std::min(std::floor((static_cast<float>(r.max_y) + 1 + d) * ry),
                                static_cast<float>(page_h));
      if (x1 > x0 + 2 && y1 > y0 + 2)
        boxes.push_back({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                         static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1)});
    }
  }
  return boxes;
}

std::vector<Box> split_by_ink(const RgbImage& image, const Box& box) {
  const auto [bx0, y0, bx1, y1] = box;
  // Only what lies inside the image can be looked at.
  const std::uint32_t x0 = std::min(bx0, image.width), x1 = std::min(bx1, image.width);
  const std::uint32_t bh = y1 > y0 ? y1 - y0 : 0;
  if (bh == 0 || x1 <= x0 || std::uint64_t{x1} - x0 < 3 * std::uint64_t{bh}) return {box};
  const std::uint32_t m = 15 * bh / 100;
  const std::uint32_t band_top = y0 + m, band_end = std::min(y1 - m, image.height);
  if (band_top >= band_end) return {box};

  std::vector<std::uint32_t> samples;
  for (std::uint32_t y = band_top; y < band_end; y += 2)
    for (std::uint32_t x = x0; x < x1; x += 2) samples.push_back(luminance(image, x, y));
  std::sort(samples.begin(), samples.end());
  const std::uint32_t paper = samples[samples.size() * 9 / 10];
  const std::uint32_t threshold = paper >= 60 ? paper - 60 : 0;

  const auto gap = static_cast<std::uint32_t>(std::floor(0.9f * static_cast<float>(bh)));
  const std::int64_t pad = bh / 6;
  std::vector<Box> pieces;
  bool open = false;
  std::uint32_t first = 0, last = 0, free_run = 0;
  for (std::uint32_t x = x0; x < x1; ++x) {
    bool ink = false;
    for (std::uint32_t y = band_top; y < band_end && !ink; ++y) ink = luminance(image, x, y) < threshold;
    if (!ink) {
      ++free_run;
      continue;
    }
    if (open && free_run >= gap) {
      pieces.push_back({static_cast<std::uint32_t>(std::max<std::int64_t>(first - pad, 0)), y0,
                        static_cast<std::uint32_t>(std::min<std::int64_t>(last + pad + 1, bx1)), y1});
      open = false;
    }
    if (!open) {
      open = true;
      first = x;
    }
    last = x;
    free_run = 0;
  }
  if (!open) return {box};
  pieces.push_back({static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{first} - pad, bx0)),
                    y0, static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{last} + pad + 1, bx1)),
                    y1});
  return pieces;
}

}  // namespace varlo::ocr
