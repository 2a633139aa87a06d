// Line recognition without the model: crop widths, batching order and tensor, the character
// list, and greedy CTC decoding with character positions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "models/ocr_stages.h"
#include "base/utf8.h"

namespace varlo::ocr {
namespace {

// Width over height of a box. The height is subtracted in 64-bit signed arithmetic and held to at
// least 1, so a flat or upside-down box neither wraps round nor divides by zero; a reversed width
// comes out negative.
float aspect(const Box& b) {
  const float w = static_cast<float>(b[2]) - static_cast<float>(b[0]);
  return w / static_cast<float>(std::max<std::int64_t>(std::int64_t{b[3]} - b[1], 1));
}

}  // namespace

// A box 200 wide and 40 high has aspect 5 and gives 240. The clamp comes before the cast because
// converting a negative float to an unsigned type is undefined.
std::uint32_t line_width(const Box& box) {
  const float w = std::ceil(aspect(box) * static_cast<float>(kLineHeight));
  return static_cast<std::uint32_t>(std::clamp(w, 8.0f, 3200.0f));
}

std::vector<std::size_t> recognition_order(std::span<const Box> boxes) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Similar shapes share a batch, so little of the batch tensor is zero filler.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Equal shapes compare as not less, so they keep the order in which the boxes were given.
    return aspect(boxes[a]) < aspect(boxes[b]);
  });
  return order;
}

BatchInput batch_input(const RgbImage& image, std::span<const Box> boxes) {
  BatchInput in;
  for (const Box& b : boxes) {
    in.line_widths.push_back(line_width(b));
    in.width = std::max(in.width, in.line_widths.back());
  }
  in.width = std::max(in.width, kMinBatchWidth);
  const std::size_t plane = std::size_t{kLineHeight} * in.width;
  in.data.assign(boxes.size() * 3 * plane, 0.0f);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const Box& b = boxes[k];
    const std::uint32_t cx = std::min(b[0], image.width), cy = std::min(b[1], image.height);
    // The inner minimum turns a reversed box into width 0 instead of a huge wrapped number. For x
    // from 90 to 120 on a page 100 wide, cx is 90 and cw is min(30, 10) = 10.
    const std::uint32_t cw = std::min(b[2] - std::min(b[2], b[0]), image.width - cx);
    const std::uint32_t ch = std::min(b[3] - std::min(b[3], b[1]), image.height - cy);
    if (cw == 0 || ch == 0) continue;  // nothing of the box lies on the page: left as filler
    const std::uint32_t tw = in.line_widths[k];
    const RgbImage line = resize(crop(image, cx, cy, cw, ch), tw, kLineHeight);
    float* item = in.data.data() + k * 3 * plane;
    for (std::uint32_t y = 0; y < kLineHeight; ++y)
      for (std::uint32_t x = 0; x < tw; ++x) {
        const std::uint8_t* p = &line.pixels[(std::size_t{y} * tw + x) * 3];
        const std::size_t at = std::size_t{y} * in.width + x;
        // Byte 0 becomes −1 and 255 becomes 1, so the zero filler to the right of a short line
        // stands for mid-grey.
        for (int c = 0; c < 3; ++c)  // plane 0 is blue
          item[c * plane + at] = (static_cast<float>(p[2 - c]) / 255.0f - 0.5f) * 2.0f;
      }
  }
  return in;
}

// "a\nb\n" gives "", "a", "b", " ". An empty line inside the text still adds an entry, since
// dropping it would shift the class number of every later character.
std::vector<std::string> parse_characters(std::string_view metadata) {
  std::vector<std::string> chars{""};
  while (!metadata.empty()) {
    const std::size_t lf = metadata.find('\n');
    std::string_view line = metadata.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    chars.push_back(utf8::repair(line));  // metadata from a file: never trusted to be UTF-8
    if (lf == std::string_view::npos) break;
    metadata.remove_prefix(lf + 1);
  }
  chars.emplace_back(" ");
  return chars;
}

TextLine decode_line(std::span<const float> scores, std::size_t steps, std::size_t classes,
                     std::span<const std::string> characters, const Box& box, std::uint32_t line_w,
                     std::uint32_t batch_w) {
  // One emitted label: its first and last time step, and how many characters its text holds.
  struct Piece { std::size_t first, last, chars; };
  TextLine line;
  line.bbox = box;
  std::vector<Piece> pieces;
  float conf_sum = 0;
  std::size_t emitted = 0, previous = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const std::span<const float> row = scores.subspan(t * classes, classes);
    std::size_t best = 0;
    // Only a strictly larger score wins, so a tie goes to the lower class number.
    float top = std::numeric_limits<float>::lowest();
    for (std::size_t c = 0; c < classes; ++c)
      if (row[c] > top) {
        top = row[c];
        best = c;
      }
    if (best == 0) {
      // Forgetting the label here lets it be emitted again after a blank: the steps a, a, blank, a
      // read as "aa", while a, a, a read as "a".
      previous = 0;
      continue;
    }
    if (best == previous) {
      if (!pieces.empty()) pieces.back().last = t;
      continue;
    }
    previous = best;
    if (best >= characters.size()) continue;
    // Softmax probability of the winning class, as 1 / denom. Subtracting `top` keeps every
    // exponent at or below 0, so exp cannot overflow. Scores 2, 0, 0 give a denom of about 1.27
    // and a confidence of about 0.79.
    float denom = 0;
    for (float v : row) denom += std::exp(v - top);
    const std::string& label = characters[best];
    line.text += label;
    conf_sum += 1.0f / denom;
    ++emitted;
    pieces.push_back({t, t, utf8::count(label)});
  }
  line.conf = emitted ? conf_sum / static_cast<float>(emitted) : 0.0f;

  const float x0 = static_cast<float>(box[0]), x1 = static_cast<float>(box[2]);
  const float per_step = static_cast<float>(batch_w) / static_cast<float>(steps);
  const float to_page = (x1 - x0) / static_cast<float>(line_w);
  for (const Piece& p : pieces) {
    // Centre of the piece in steps, then in tensor pixels, then on the page. With 40 steps over a
    // tensor 320 wide, steps 4 to 5 give mid 5 and pixel 40; a box from 100 to 340 with line_w 240
    // puts that at x = 140.
    const float mid = static_cast<float>(p.first + p.last) / 2.0f + 0.5f;
    const float x = std::clamp(mid * per_step * to_page + x0, x0, std::max(x0, x1));
    line.char_xs.insert(line.char_xs.end(), p.chars, x);
  }
  // Callers get one position for each character or none at all.
  if (line.char_xs.size() != utf8::count(line.text)) line.char_xs.clear();
  return line;
}

}  // namespace varlo::ocr
