// Seal and QR-code finding. The thresholds were tuned on scanned contracts and certificates: red
// seals survive as red even through poor scanners, but the pale edges of a page (where seals are
// often cut) need a looser test.
#include "documents/seals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include <ZXing/ReadBarcode.h>

#include "models/image.h"

namespace varlo::office {
namespace {

// Side of a grid cell in pixels of the unscaled image. Stage 1 turns cell indices into pixel
// coordinates by multiplying by it, whereas stage 2 works on its own scaled copy.
constexpr std::uint32_t kCell = 12;

// The weights add up to 100, so white gives 255 and the result fits a byte. `luma100` leaves out
// the division, so its thresholds are a hundred times larger: 15000 stands for grey 150 and 12800
// for 128.
std::uint32_t grey(const std::uint8_t* p) { return (30u * p[0] + 59u * p[1] + 11u * p[2]) / 100; }
std::uint32_t luma100(const std::uint8_t* p) { return 30u * p[0] + 59u * p[1] + 11u * p[2]; }

// The helpers index `pixels` without bounds checks, so the finders and `paint_black` test this
// first. The product is formed in std::size_t so that it does not wrap at 32 bits.
bool well_formed(const RgbImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == std::size_t{image.width} * image.height * 3;
}

// Boxes are half-open, so boxes that merely touch do not overlap: columns 0 to 10 and 10 to 20
// fail `b.x0 < a.x1`.
bool overlaps(const PixelBox& a, const PixelBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

PixelBox unite(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// --- stage 1: red cells -------------------------------------------------------------------------

struct Cells {
  std::uint32_t cols = 0, rows = 0;
  // Row by row, `cols * rows` entries; cell (x, y) is at `y * cols + x`.
  std::vector<std::uint8_t> marked;
};

Cells red_cells(const RgbImage& image) {
  const std::uint32_t w = image.width, h = image.height;
  // Rounded up so that the right and bottom remainders get cells too: a width of 100 gives 9
  // columns, the last only 4 pixels wide.
  Cells c{(w + kCell - 1) / kCell, (h + kCell - 1) / kCell, {}};
  c.marked.assign(std::size_t{c.cols} * c.rows, 0);
  // The looser colour test applies in a strip of 8% of the width on the left and right. At width
  // 1000 the strips are 80 pixels wide, and a cell that reaches into one is tested loosely as a
  // whole.
  const auto margin = static_cast<std::uint32_t>(static_cast<float>(w) * 0.08f);
  const std::uint32_t right_limit = w > margin ? w - margin : 0;
  for (std::uint32_t cy = 0; cy < c.rows; ++cy)
    for (std::uint32_t cx = 0; cx < c.cols; ++cx) {
      const std::uint32_t left = cx * kCell, top = cy * kCell;
      const bool in_margin = left < margin || left + kCell > right_limit;
      const std::uint32_t right = std::min(left + kCell, w), bottom = std::min(top + kCell, h);
      std::uint32_t red = 0;
      for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = left; x < right; ++x) {
          const std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 3];
          // Signed, because green or blue may exceed red and the differences then go below zero.
          const int r = p[0], dg = r - p[1], db = r - p[2];
          // A pale pixel such as (180, 150, 160) has differences 30 and 20: it counts in the
          // margin but not in the middle of the page.
          if ((r > 140 && dg > 50 && db > 40) || (in_margin && r > 170 && dg > 25 && db > 15)) ++red;
        }
      // At least 4% of the cell must be red: 6 of 144 pixels in a full cell (6 * 25 = 150). Cut
      // cells are measured against their own smaller area.
      if (red * 25 >= (right - left) * (bottom - top)) c.marked[std::size_t{cy} * c.cols + cx] = 1;
    }
  return c;
}

// Bounds are cell indices and inclusive, so a width is `max_x - min_x + 1`; `n` counts marked
// cells only, not the area of the bounds.
struct Component {
  std::uint32_t n = 0, min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

// Flood fill with an explicit stack, so a large red area cannot exhaust the call stack. Components
// come out in the row-by-row order of their first cell.
std::vector<Component> components(const Cells& c) {
  std::vector<Component> out;
  std::vector<std::uint8_t> seen(c.marked.size(), 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  for (std::uint32_t y = 0; y < c.rows; ++y)
    for (std::uint32_t x = 0; x < c.cols; ++x) {
      const std::size_t i = std::size_t{y} * c.cols + x;
      if (!c.marked[i] || seen[i]) continue;
      Component comp{0, x, x, y, y};
      seen[i] = 1;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++comp.n;
        comp.min_x = std::min(comp.min_x, px);
        comp.max_x = std::max(comp.max_x, px);
        comp.min_y = std::min(comp.min_y, py);
        comp.max_y = std::max(comp.max_y, py);
        // Two cells each way: one unmarked cell inside a seal's ring does not split it.
        for (std::uint32_t ny = py >= 2 ? py - 2 : 0; ny <= std::min(py + 2, c.rows - 1); ++ny)
          for (std::uint32_t nx = px >= 2 ? px - 2 : 0; nx <= std::min(px + 2, c.cols - 1); ++nx) {
            const std::size_t j = std::size_t{ny} * c.cols + nx;
            if (c.marked[j] && !seen[j]) {
              // Marked when pushed, not when popped; otherwise several neighbours could push the
              // same cell and `n` would count it more than once.
              seen[j] = 1;
              stack.emplace_back(nx, ny);
            }
          }
      }
      out.push_back(comp);
    }
  return out;
}

// Accepted red areas and the fragments set aside for stage 3.
void red_stage(const RgbImage& image, std::vector<PixelBox>& accepted,
               std::vector<PixelBox>& fragments) {
  const std::uint32_t w = image.width, h = image.height;
  const Cells cells = red_cells(image);
  // Smallest seal side in cells: width 1200 gives 75 / 12 = 6, and narrow pages still need 3.
  const std::uint32_t s = std::max(w / 16, 40u) / kCell;
  // How many cells away from the left or right edge still count as touching it. At width 1200
  // there are 100 columns and `v` is 4, so columns 0 to 4 and 95 to 99 qualify.
  const std::uint32_t v = std::max(w / 300, 1u);
  for (const Component& c : components(cells)) {
    const std::uint32_t u = c.max_x - c.min_x + 1, z = c.max_y - c.min_y + 1;
    // A whole seal needs enough red cells, both sides long enough, and a shape no longer than
    // three times its width; this keeps out red lines and small marks.
    const bool good = c.n >= 12 && u >= s && z >= s && std::max(u, z) <= 3 * std::min(u, z);
    const bool edge = c.n >= 6 && z >= s && (c.min_x <= v || c.max_x + v + 1 >= cells.cols);
    // The inclusive last cell becomes an exclusive pixel edge, clipped because the last cell may
    // reach past the image.
    const PixelBox box{kCell * c.min_x, kCell * c.min_y, std::min(kCell * c.max_x + kCell, w),
                       std::min(kCell * c.max_y + kCell, h)};
    // A seal cut by the page edge is as tall as a seal but may be any width up to an eighth.
    if (good || (edge && kCell * u <= w / 8)) accepted.push_back(box);
    else fragments.push_back(box);
  }
}

// --- stage 2: rings -----------------------------------------------------------------------------

constexpr int kScaledWidth = 400;
// One sample every 5 degrees.
constexpr int kDirections = 72;

struct Mask {
  int width = 0, height = 0;
  std::vector<std::uint8_t> dark;
  // No bounds check; `sample` tests the coordinates before calling.
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x] != 0; }
};

// Marks pixels darker than grey 150, then thickens them by one pixel in four directions, so that a
// thin or slightly uneven ring still meets the sample points.
Mask dark_mask(const RgbImage& scaled) {
  Mask m{static_cast<int>(scaled.width), static_cast<int>(scaled.height), {}};
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(m.width) * m.height);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = luma100(&scaled.pixels[i * 3]) < 15000;
  m.dark = raw;
  for (int y = 1; y + 1 < m.height; ++y)
    for (int x = 1; x + 1 < m.width; ++x) {
      // Reads `raw` and writes `m.dark`; reading the mask being written would let the growth run
      // on across the image.
      if (!raw[static_cast<std::size_t>(y) * m.width + x]) continue;
      for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        m.dark[static_cast<std::size_t>(y + dy) * m.width + x + dx] = 1;
    }
  return m;
}

struct Fraction {
  int dark = 0, inside = 0;
  // Share of dark samples, or `none` when no sample lies inside the image.
  double of(double none) const { return inside ? static_cast<double>(dark) / inside : none; }
};

// Offsets of the 72 samples of a circle of radius r around an integer centre.
using Ring = std::array<std::pair<int, int>, kDirections>;

Ring ring_offsets(double r) {
  Ring out;
  for (int k = 0; k < kDirections; ++k) {
    const double a = k * 2.0 * std::numbers::pi / kDirections;
    out[k] = {static_cast<int>(std::lround(std::cos(a) * r)),
              static_cast<int>(std::lround(std::sin(a) * r))};
  }
  return out;
}

// Samples off the image are skipped rather than counted as light, so a circle cut by the page edge
// is judged by its visible part alone.
Fraction sample(const Mask& m, int cx, int cy, const Ring& ring) {
  Fraction f;
  for (const auto& [dx, dy] : ring) {
    const int x = cx + dx, y = cy + dy;
    if (x < 0 || y < 0 || x >= m.width || y >= m.height) continue;
    ++f.inside;
    f.dark += m.at(x, y);
  }
  return f;
}

// Coordinates and radius are in the scaled mask, and the centre may lie outside it for a ring cut
// by the edge.
struct Circle {
  int cx = 0, cy = 0, r = 0;
  double score = 0;
};

struct Rings {
  int r = 0;
  Ring ring, outside, inner;
};

// Built once, on first use. The radii must stay in ascending order, because `whole_circles` stops
// at the first one that does not fit.
const std::vector<Rings>& radii() {
  static const std::vector<Rings> all = [] {
    std::vector<Rings> out;
    for (int r = 22; r <= 62; r += 2)
      out.push_back({r, ring_offsets(r), ring_offsets(r + 6), ring_offsets(0.55 * r)});
    return out;
  }();
  return all;
}

// The circle's score when it is a ring with a clear outside and an open inside.
std::optional<double> ring_score(const Mask& m, int cx, int cy, const Rings& rs) {
  const Fraction ring = sample(m, cx, cy, rs.ring);
  // With all 72 samples visible, 60 dark ones pass (0.833) and 59 do not (0.819). A ring with no
  // visible sample counts as 0 and is refused.
  if (ring.of(0) < 0.82) return {};
  const double outside = sample(m, cx, cy, rs.outside).of(0);
  if (outside > 0.35) return {};
  if (sample(m, cx, cy, rs.inner).of(0) > 0.75) return {};
  // Darkness just outside lowers the score, so a cleanly separated ring beats a neighbouring fit
  // that cuts into other print.
  return ring.of(0) - outside;
}

std::vector<Circle> whole_circles(const Mask& m) {
  std::vector<Circle> out;
  // 44 is the diameter of the smallest ring.
  if (m.height < 44) return out;
  const int rows = (m.height - 44 + 1) / 2;
  for (int j = 0; j < rows; ++j) {
    const int cy = 22 + 2 * j;
    for (int cx = 22; cx <= 376; cx += 2)
      for (const Rings& rs : radii()) {
        // Larger radii cannot fit either, hence `break`: at `cx` = 30 the radii 22 to 30 are tried
        // and 32 ends the loop.
        if (std::min(cx, cy) < rs.r || cy + rs.r >= m.height || cx + rs.r >= m.width) break;
        if (auto s = ring_score(m, cx, cy, rs)) out.push_back({cx, cy, rs.r, *s});
      }
  }
  return out;
}

std::vector<Circle> side_circles(const Mask& m) {
  std::vector<Circle> out;
  for (const Rings& rs : radii()) {
    // The centre may lie up to about 0.8 radii beyond the side: for r = 40, `d` is 32, so `cx`
    // runs from -32 to 40 on the left and from 360 to 432 on the right.
    const int r = rs.r, d = r * 820 / 1024;
    std::vector<int> xs;
    for (int cx = -d; cx <= r; cx += 2) xs.push_back(cx);
    for (int cx = kScaledWidth - r; cx <= kScaledWidth + d; cx += 2) xs.push_back(cx);
    for (int cx : xs)
      for (int cy = r; cy < m.height - r; cy += 2) {
        const Fraction ring = sample(m, cx, cy, rs.ring);
        const double v = static_cast<double>(ring.inside) / kDirections;
        // Keeps circles with 22 to 68 of 72 samples visible. Fewer prove too little, and nearly
        // complete ones are left to `whole_circles`.
        if (v < 0.3 || v > 0.95) continue;
        if (auto s = ring_score(m, cx, cy, rs)) out.push_back({cx, cy, r, *s});
      }
  }
  return out;
}

// Greedy choice by score: a circle stays only if it is clear of every stronger one kept so far.
// The stable sort leaves equal scores in search order, which keeps the result deterministic.
std::vector<Circle> strongest(std::vector<Circle> circles, bool truncate_distance) {
  std::stable_sort(circles.begin(), circles.end(),
                   [](const Circle& a, const Circle& b) { return a.score > b.score; });
  std::vector<Circle> kept;
  for (const Circle& c : circles) {
    const bool clear = std::ranges::none_of(kept, [&](const Circle& k) {
      double dist = std::hypot(static_cast<double>(c.cx - k.cx), static_cast<double>(c.cy - k.cy));
      if (truncate_distance) dist = std::trunc(dist);
      // Centres must be at least the sum of the radii apart: with radii 30 and 40, a distance of
      // 70 keeps both and 69 drops the weaker. Concentric fits of one seal thus reduce to a single
      // circle.
      return dist < c.r + k.r;
    });
    if (clear) kept.push_back(c);
  }
  return kept;
}

PixelBox circle_box(const Circle& c, float s, std::uint32_t w, std::uint32_t h) {
  // Grown by 12% plus 3 scaled pixels to take in the outer rim. With r = 50, centre 100 and s = 3,
  // the box runs from 123 to 477 in image pixels.
  const float big = 1.12f * static_cast<float>(c.r) + 3.0f;
  auto edge = [&](float centre, float delta, std::uint32_t limit) {
    // Raised to zero before the cast, since converting a negative float to an unsigned integer is
    // undefined.
    const float v = std::max((centre + delta) * s, 0.0f);
    return std::min(static_cast<std::uint32_t>(v), limit);
  };
  const auto cx = static_cast<float>(c.cx), cy = static_cast<float>(c.cy);
  return {edge(cx, -big, w), edge(cy, -big, h), edge(cx, big, w), edge(cy, big, h)};
}

void ring_stage(const RgbImage& image, std::vector<PixelBox>& accepted) {
  if (image.width <= 199 || image.height <= 199) return;
  const float s = static_cast<float>(image.width) / kScaledWidth;
  // The height shrinks by the same factor as the width, so circles stay round: 1200 by 1700
  // becomes 400 by 566.
  const auto h = std::max<std::uint32_t>(
      static_cast<std::uint32_t>(std::floor(static_cast<float>(image.height) / s)), 1);
  const Mask m = dark_mask(image::resize(image, kScaledWidth, h));
  std::vector<PixelBox> found;
  for (const Circle& c : strongest(whole_circles(m), true))
    found.push_back(circle_box(c, s, image.width, image.height));
  for (const Circle& c : strongest(side_circles(m), false))
    found.push_back(circle_box(c, s, image.width, image.height));
  // `accepted` grows during this loop, so a circle gives way to red areas and also to circles
  // added before it; whole circles come first.
  for (const PixelBox& b : found)
    if (std::ranges::none_of(accepted, [&](const PixelBox& a) { return overlaps(a, b); }))
      accepted.push_back(b);
}

// --- stage 3: fragments -------------------------------------------------------------------------

void absorb(std::vector<PixelBox>& accepted, std::vector<PixelBox> fragments) {
  struct Limit { std::uint32_t size, gap; };
  std::vector<Limit> limits;
  for (const PixelBox& b : accepted) {
    // Limits come from the box before it grows and stay fixed, so a chain of fragments cannot
    // stretch it without end. A 200 by 160 box may reach 300 pixels a side and bridge gaps of 100.
    const std::uint32_t l = 3 * std::max(b.x1 - b.x0, b.y1 - b.y0) / 2;
    limits.push_back({l, l / 3});
  }
  // A grown box may come within reach of fragments passed over earlier, so passes repeat until
  // nothing changes. Each change removes a fragment, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      PixelBox& box = accepted[i];
      const auto [l, g] = limits[i];
      for (auto f = fragments.begin(); f != fragments.end();) {
        const PixelBox u = unite(box, *f);
        const bool near = f->x0 <= box.x1 + g && box.x0 <= f->x1 + g && f->y0 <= box.y1 + g &&
                          box.y0 <= f->y1 + g;
        if (near && u.x1 - u.x0 <= l && u.y1 - u.y0 <= l) {
          box = u;
          f = fragments.erase(f);
          changed = true;
        } else {
          ++f;
        }
      }
    }
  }
}

// --- QR codes -----------------------------------------------------------------------------------

// Mostly blank boxes are finder patterns matched in ordinary print, not codes.
bool mostly_blank(const RgbImage& image, const PixelBox& b) {
  // Boxes of 8 pixels or less in either direction are too small to judge and are kept. The test
  // also rules out wrap-around in the unsigned subtractions below.
  if (b.x1 <= b.x0 + 8 || b.y1 <= b.y0 + 8) return false;
  const std::uint32_t width = b.x1 - b.x0;
  std::uint32_t blank = 0;
  for (std::uint32_t y = b.y0; y < b.y1; ++y) {
    std::uint32_t dark = 0;
    for (std::uint32_t x = b.x0; x < b.x1; ++x)
      dark += luma100(&image.pixels[(std::size_t{y} * image.width + x) * 3]) < 12800;
    // A row is blank when under 2% of it is dark: fewer than 4 pixels at width 200.
    if (dark * 50 < width) ++blank;
  }
  // Over 15% blank rows rejects the box: more than 30 in a height of 200.
  return blank * 100 > (b.y1 - b.y0) * 15;
}

}  // namespace

// The order matters: `ring_stage` checks its circles against the red areas already accepted, and
// `absorb` comes last so that ring seals can gather red fragments too.
std::vector<PixelBox> find_seals(const RgbImage& image) {
  std::vector<PixelBox> accepted, fragments;
  if (!well_formed(image)) return accepted;
  red_stage(image, accepted, fragments);
  ring_stage(image, accepted);
  absorb(accepted, std::move(fragments));
  return accepted;
}

std::vector<PixelBox> find_qr_codes(const RgbImage& image) {
  std::vector<PixelBox> out;
  if (!well_formed(image)) return out;
  const std::uint32_t w = image.width, h = image.height;
  // Shrinks the longer side to 1600 and never enlarges: 2400 by 3200 gives `f` = 2. Multiplying by
  // `f` later maps positions back to the image.
  const float f = std::max(static_cast<float>(std::max(w, h)) / 1600.0f, 1.0f);
  const auto sw = static_cast<std::uint32_t>(std::floor(static_cast<float>(w) / f));
  const auto sh = static_cast<std::uint32_t>(std::floor(static_cast<float>(h) / f));
  // A very thin strip can round down to nothing: 1 by 3200 would become 0 by 1600.
  if (sw == 0 || sh == 0) return out;
  const RgbImage scaled = image::resize(image, sw, sh);
  // The view below refers to this buffer without copying it, so it must live until the codes have
  // been read.
  std::vector<std::uint8_t> lum(std::size_t{sw} * sh);
  for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = static_cast<std::uint8_t>(grey(&scaled.pixels[i * 3]));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setReturnErrors(true);  // a code that does not decode is still a code to cover
  const ZXing::ImageView view(lum.data(), static_cast<int>(sw), static_cast<int>(sh),
                              ZXing::ImageFormat::Lum);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
    if (r.format() != ZXing::BarcodeFormat::QRCode) continue;
    // The symbol may be rotated, so its upright box is taken from the extremes of the corner
    // points.
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const auto& p : r.position()) {
      min_x = std::min(min_x, static_cast<float>(p.x) * f);
      min_y = std::min(min_y, static_cast<float>(p.y) * f);
      max_x = std::max(max_x, static_cast<float>(p.x) * f);
      max_y = std::max(max_y, static_cast<float>(p.y) * f);
    }
    auto clip = [](float v, std::uint32_t limit) {
      return std::min(static_cast<std::uint32_t>(std::max(v, 0.0f)), limit);
    };
    // Blankness is judged on the unpadded box; the empty border around a code would add blank rows
    // and could get a real code dropped.
    const PixelBox tight{clip(min_x, w), clip(min_y, h), clip(max_x, w), clip(max_y, h)};
    if (mostly_blank(image, tight)) continue;
    // 8% of the longer side but at least 4 pixels: a 200-pixel code gets 16.
    const float pad = std::max(0.08f * std::max(max_x - min_x, max_y - min_y), 4.0f);
    out.push_back({clip(min_x - pad, w), clip(min_y - pad, h), clip(max_x + pad, w),
                   clip(max_y + pad, h)});
  }
  return out;
}

void paint_black(RgbImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                 std::uint32_t y1) {
  if (!well_formed(image)) return;
  x1 = std::min(x1, image.width);
  y1 = std::min(y1, image.height);
  // Checked after clipping, so reversed, empty or wholly outside boxes paint nothing and `x1 - x0`
  // cannot wrap.
  if (x0 >= x1 || y0 >= y1) return;
  for (std::uint32_t y = y0; y < y1; ++y) {
    auto* row = &image.pixels[(std::size_t{y} * image.width + x0) * 3];
    std::fill(row, row + std::size_t{x1 - x0} * 3, std::uint8_t{0});
  }
}

void cover_seals(RgbImage& image) {
  // The search finishes before the first box is painted, so the black areas do not influence what
  // is found.
  for (const PixelBox& b : find_seals(image)) {
    const std::uint32_t p = std::max((b.y1 - b.y0) / 8, 1u);
    // Compared before subtracting because the values are unsigned: a box at 10 with margin 25
    // starts at 0 instead of wrapping. `paint_black` clips the right and bottom.
    paint_black(image, b.x0 > p ? b.x0 - p : 0, b.y0 > p ? b.y0 - p : 0, b.x1 + p, b.y1 + p);
  }
}

void cover_qr_codes(RgbImage& image) {
  // No margin is added here, as the boxes already contain their padding.
  for (const PixelBox& b : find_qr_codes(image)) paint_black(image, b.x0, b.y0, b.x1, b.y1);
}

}  // namespace varlo::office
