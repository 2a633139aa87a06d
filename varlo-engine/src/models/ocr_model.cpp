#include "models/ocr_model.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>

#include "base/utf8.h"

namespace varlo::ocr {

std::expected<ort::Session, std::string> session(const std::filesystem::path& path) {
  // One allocator for both models: the memory one has released serves the other.
  auto s = ort::Session::open(path, ort::Memory::Shared, ort::Threads::SmallPool);
  if (!s) return std::unexpected("加载文字识别模型失败: " + utf8::repair(path.string()) + ": " + s.error());
  return s;
}

}  // namespace varlo::ocr

namespace varlo {
namespace {

constexpr float kMinSkew = 0.15f;        // degrees; below this a rotation costs more than it helps
constexpr float kMinConfidence = 0.5f;   // lines at or below this are more likely noise than text
const char* const kInput = "x";

std::expected<void, std::string> check_page(const RgbImage& page) {
  const std::uint64_t pixels = std::uint64_t{page.width} * page.height;
  if (pixels > ocr::kMaxPagePixels) return std::unexpected(std::string("图片太大，无法识别"));
  if (page.pixels.size() != pixels * 3) return std::unexpected(std::string("图片数据不完整，无法识别"));
  return {};
}

// Runs `session` on one float tensor and answers its first output.
struct Output {
  std::vector<ort::Value> values;
  ort::FloatTensor tensor;
};
std::expected<Output, std::string> run(ort::Session& session, std::vector<float>& data,
                                       std::span<const std::int64_t> shape) {
  if (session.outputs().empty()) return std::unexpected(std::string("the model has no output"));
  auto input = ort::float_tensor(data, shape);
  if (!input) return std::unexpected(input.error());
  const char* const in_names[] = {kInput};
  const OrtValue* const inputs[] = {input->get()};
  const char* const out_names[] = {session.outputs().front().name.c_str()};
  auto values = session.run(in_names, inputs, out_names);
  if (!values) return std::unexpected(values.error());
  auto tensor = ort::read_float_tensor(values->front().get());
  if (!tensor) return std::unexpected(tensor.error());
  return Output{std::move(*values), *tensor};
}

// A page's working buffers (page copies, model inputs, batches) are megabytes each. By default
// the C library maps every such block afresh and hands it back on release, so each page faulted
// them in again, 4 KiB at a time (about a tenth of a page's time on a virtual machine). Served
// from the heap and kept there, a page reuses the memory of the one before, and the first page
// the memory that opening the models used and released. At most 64 MiB of released memory stays
// at the top of a heap.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
}

// The detection model's input for `image` (empty for an empty image).
std::vector<float> detection_input(const RgbImage& image) {
  if (image.width == 0 || image.height == 0) return {};
  const ocr::Size size = ocr::detect_size(image.width, image.height);
  return ocr::detect_input(ocr::resize(image, size.width, size.height));
}

// The slant of `page` and the detection input of `page` as it is, worked out side by side: each is
// one thread's work, and most pages need no turning, so the input is usually the one detection
// reads.
struct Start {
  float angle = 0;
  std::vector<float> input;
};
Start start(const RgbImage& page) {
  auto scaling = std::async(std::launch::async, [&page] { return detection_input(page); });
  Start s;
  s.angle = ocr::skew_angle(page);
  s.input = scaling.get();
  return s;
}

}  // namespace

OcrModel::OcrModel(ort::Session det, ort::Session rec, std::vector<std::string> characters)
    : det_(std::move(det)), rec_(std::move(rec)), characters_(std::move(characters)) {}

std::expected<std::unique_ptr<OcrModel>, std::string> OcrModel::load(
    const std::filesystem::path& folder) {
  ocr::image_work_on_caller();
  keep_freed_memory();
  // Opening a session is mostly one thread's work, so the two models open side by side.
  auto opening = std::async(std::launch::async,
                            [&folder] { return ocr::session(folder / ocr::kRecognitionModelFile); });
  auto det = ocr::session(folder / ocr::kDetectionModelFile);
  auto rec = opening.get();
  if (!det) return std::unexpected(det.error());
  if (!rec) return std::unexpected(rec.error());
  auto text = rec->metadata("character");
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::unexpected(std::string("识别模型里没有字表"));
  return std::unique_ptr<OcrModel>(
      new OcrModel(std::move(*det), std::move(*rec), ocr::parse_characters(**text)));
}

std::expected<std::vector<ocr::Box>, std::string> OcrModel::detect(const RgbImage& image) const {
  if (auto ok = check_page(image); !ok) return std::unexpected(ok.error());
  return detect(image, detection_input(image));
}

std::expected<std::vector<ocr::Box>, std::string> OcrModel::detect(const RgbImage& image,
                                                                  std::vector<float> input) const {
  if (image.width == 0 || image.height == 0) return std::vector<ocr::Box>{};
  const ocr::Size size = ocr::detect_size(image.width, image.height);
  const std::int64_t shape[] = {1, 3, size.height, size.width};
  std::unique_lock lock(detect_lock_);
  auto out = run(det_, input, shape);
  lock.unlock();
  if (!out) return std::unexpected(out.error());
  if (out->tensor.data.size() < std::size_t{size.width} * size.height)
    return std::unexpected(std::string("文字检测模型的输出不符合预期"));
  return ocr::boxes_from_map(out->tensor.data, size, image.width, image.height);
}

std::expected<std::vector<TextLine>, std::string> OcrModel::read_boxes(
    const RgbImage& image, std::span<const ocr::Box> boxes) const {
  if (auto ok = check_page(image); !ok) return std::unexpected(ok.error());
  std::vector<TextLine> slots(boxes.size());
  const std::vector<std::size_t> order = ocr::recognition_order(boxes);
  for (std::size_t begin = 0; begin < order.size(); begin += ocr::kBatch) {
    const std::size_t n = std::min(ocr::kBatch, order.size() - begin);
    std::vector<ocr::Box> batch;
    for (std::size_t k = 0; k < n; ++k) batch.push_back(boxes[order[begin + k]]);
    ocr::BatchInput in = ocr::batch_input(image, batch);
    const std::int64_t shape[] = {static_cast<std::int64_t>(n), 3, ocr::kLineHeight, in.width};
    auto out = run(rec_, in.data, shape);
    if (!out) return std::unexpected(out.error());
    // A model of another shape must not make us read outside its answer.
    const std::vector<std::int64_t>& dims = out->tensor.shape;
    if (dims.size() < 3 || dims[0] != static_cast<std::int64_t>(n) || dims[1] <= 0 || dims[2] <= 0 ||
        out->tensor.data.size() < n * static_cast<std::size_t>(dims[1] * dims[2]))
      return std::unexpected(std::string("文字识别模型的输出不符合预期"));
    const auto steps = static_cast<std::size_t>(dims[1]);
    const auto classes = static_cast<std::size_t>(dims[2]);
    for (std::size_t k = 0; k < n; ++k)
      slots[order[begin + k]] =
          ocr::decode_line(out->tensor.data.subspan(k * steps * classes, steps * classes), steps,
                           classes, characters_, batch[k], in.line_widths[k], in.width);
  }
  return slots;
}

std::expected<std::vector<TextLine>, std::string> OcrModel::lines_of(
    const RgbImage& working, std::vector<float> input) const {
  auto boxes = detect(working, std::move(input));
  if (!boxes) return std::unexpected(boxes.error());
  std::vector<ocr::Box> final_boxes;
  for (const ocr::Box& b : *boxes)
    for (const ocr::Box& piece : ocr::split_by_ink(working, b)) final_boxes.push_back(piece);
  auto lines = read_boxes(working, final_boxes);
  if (!lines) return std::unexpected(lines.error());
  std::erase_if(*lines, [](const TextLine& l) {
    return utf8::is_blank(l.text) || !(l.conf > kMinConfidence);
  });
  return lines;
}

std::size_t OcrModel::pages_at_once() const {
  const unsigned processors = ort::available_processors().value_or(1);
  // From eight processors on, a page in flight while another is being detected keeps them busy.
  if (processors >= 8) return std::min<std::size_t>(processors * 3 / 4, 6);
  return std::clamp<std::size_t>(processors / 2, 1, 4);
}

std::expected<std::vector<TextLine>, std::string> OcrModel::recognize(const RgbImage& page) const {
  if (auto ok = check_page(page); !ok) return std::unexpected(ok.error());
  auto [angle, input] = start(page);
  if (std::fabs(angle) >= kMinSkew) {
    const RgbImage turned = ocr::rotate(page, angle);
    return lines_of(turned, detection_input(turned));
  }
  return lines_of(page, std::move(input));
}

std::expected<std::vector<TextLine>, std::string> OcrModel::recognize_deskewed(RgbImage& page) const {
  if (auto ok = check_page(page); !ok) return std::unexpected(ok.error());
  auto [angle, input] = start(page);
  if (std::fabs(angle) < kMinSkew) return lines_of(page, std::move(input));
  RgbImage turned = ocr::rotate(page, angle);
  auto lines = lines_of(turned, detection_input(turned));
  if (lines) page = std::move(turned);
  return lines;
}

}  // namespace varlo
