// ocr_model.h — the OCR model pair on the model runtime: text detection and line recognition.
//
// A page goes through: deskew (when its text runs at a slant of 0.15° or more), detection of text
// boxes, a split of wide boxes at ink gaps, recognition of every box in batches of up to eight
// lines, and a filter that keeps lines with text and a confidence above 0.5. Lines come back in
// detection order (top-most first); reading order is made by ocr::layout_mapped.
//
// Coordinates: the boxes and character positions refer to the deskewed page, which has the size
// of the page given. `recognize_deskewed` hands that page back so the caller keeps the picture the
// boxes belong to; `recognize` leaves the caller's page as it is.
//
// Pages are untrusted: a page larger than kMaxPagePixels, or whose pixel buffer does not match
// its size, is refused before anything is allocated for it.
//
// Thread safety: an OcrModel is immutable after loading, and any number of threads may recognise
// pages with it at once (the runtime allows concurrent runs of one session; they share its
// thread pool).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "models/ocr.h"
#include "models/ocr_stages.h"
#include "models/ort.h"

namespace varlo::ocr {

inline constexpr const char* kDetectionModelFile = "ch_PP-OCRv4_det_infer.onnx";
inline constexpr const char* kRecognitionModelFile = "rec_logits.onnx";
// 8000 × 8000: a page scanned at 600 dpi fits with room to spare.
inline constexpr std::uint64_t kMaxPagePixels = 64'000'000;

// Opens one OCR model file with the house session settings, drawing on the environment's shared
// allocator (ort::Memory::Shared), on at most four threads per run (ort::Threads::SmallPool:
// pages of a scan are read several at a time). Failure:
// "加载文字识别模型失败: <path>: <cause>", the cause being the runtime's text or
// "File at `<path>` does not exist".
std::expected<ort::Session, std::string> session(const std::filesystem::path& path);

}  // namespace varlo::ocr

namespace varlo {

class OcrModel final : public Ocr {
 public:
  // Opens ch_PP-OCRv4_det_infer.onnx and rec_logits.onnx in `folder` and reads the character list
  // from the recognition model's "character" metadata. Failures: the session error above, the
  // runtime's text when the metadata cannot be read, "识别模型里没有字表" without the entry.
  // Also makes OpenCV's image work single-threaded for the process (ocr::image_work_on_caller),
  // and has the C heap serve blocks of up to 32 MiB and keep up to 64 MiB of released memory.
  static std::expected<std::unique_ptr<OcrModel>, std::string> load(
      const std::filesystem::path& folder);

  std::expected<std::vector<TextLine>, std::string> recognize(const RgbImage& page) const override;
  std::expected<std::vector<TextLine>, std::string> recognize_deskewed(RgbImage& page) const override;
  // Half the processors this process may use, between 1 and 4; from eight processors on, three in
  // four of them, up to 6, so that pages being recognised fill the processors while one page is
  // detected. Each page's model runs also draw on the sessions' shared thread pool, and every page
  // in flight holds its own working tensors (the detection of one A4 page needs about 100 MB at
  // its peak).
  std::size_t pages_at_once() const override;

  // The stages, for tests and measurements. `image` is the (deskewed) working page.
  std::expected<std::vector<ocr::Box>, std::string> detect(const RgbImage& image) const;
  std::expected<std::vector<TextLine>, std::string> read_boxes(
      const RgbImage& image, std::span<const ocr::Box> boxes) const;

  // Class labels by class number: the blank, the model's characters, a space.
  const std::vector<std::string>& characters() const { return characters_; }

 private:
  OcrModel(ort::Session det, ort::Session rec, std::vector<std::string> characters);
  // Detection of `image` from its detection input, as made by `detect`.
  std::expected<std::vector<ocr::Box>, std::string> detect(const RgbImage& image,
                                                           std::vector<float> input) const;
  std::expected<std::vector<TextLine>, std::string> lines_of(const RgbImage& working,
                                                             std::vector<float> input) const;

  // Running a session changes nothing the caller can see; the runtime only asks for a
  // non-const handle.
  mutable ort::Session det_;
  mutable ort::Session rec_;
  // Detection runs one page at a time: its working tensors for an A4 page reach about 100 MB, and
  // the shared allocator keeps up to its peak, so pages detected at once would each add that for
  // the rest of the process. Recognition, the larger share of a page's time, runs concurrently.
  mutable std::mutex detect_lock_;
  std::vector<std::string> characters_;
};

}  // namespace varlo
