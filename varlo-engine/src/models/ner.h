// ner.h — the named-entity model as the detection engine sees it.
//
// The engine owns at most one Ner and passes it its own threshold, present or absent, with
// every text.
//
// `detect` answers the entity findings of the text (kinds Person, Address and Org, source Ner,
// character offsets into that CharText, any order, possibly overlapping other findings). When a
// threshold is given it also answers, as `unsure`, the spans of the second labelling that treats
// uncertain "outside" tokens as entities; without one `unsure` is empty. An error comes only from
// a failing model run; the model stays usable for the next call.
//
// `detect_each` answers what `detect` would for each of several texts, in their order, or the
// error of the first text (in that order) whose run fails. A model may spread that work over
// several processors; its answer does not depend on how many it uses. `detect_all` is the same
// for texts that do not lie side by side in one array; `detect_each` hands its texts to it, so a
// model that shares the work out overrides `detect_all` alone.
//
// Thread safety: none; the caller holds the engine exclusively.
#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varlo {

struct NerFindings {
  std::vector<Span> found;
  std::vector<Span> unsure;
};

// The error `detect` gives up with once `Ner::stop` reads true.
inline constexpr std::string_view kNerStopped = "识别已停止";

class Ner {
 public:
  virtual ~Ner() = default;
  virtual std::expected<NerFindings, std::string> detect(const CharText& text,
                                                         std::optional<float> unsure_threshold) = 0;

  // Read before each window of a text: once it is true, `detect` stops there and fails with
  // kNerStopped, so that an owner that is shutting down does not wait for a long text. Null
  // (the default): never stops. The owner keeps the flag alive as long as the model.
  const std::atomic<bool>* stop = nullptr;

  virtual std::expected<std::vector<NerFindings>, std::string> detect_each(
      std::span<const CharText> texts, std::optional<float> unsure_threshold) {
    std::vector<const CharText*> all;
    all.reserve(texts.size());
    for (const CharText& text : texts) all.push_back(&text);
    return detect_all(all, unsure_threshold);
  }

  virtual std::expected<std::vector<NerFindings>, std::string> detect_all(
      std::span<const CharText* const> texts, std::optional<float> unsure_threshold) {
    std::vector<NerFindings> out;
    out.reserve(texts.size());
    for (const CharText* text : texts) {
      auto found = detect(*text, unsure_threshold);
      if (!found) return std::unexpected(found.error());
      out.push_back(std::move(*found));
    }
    return out;
  }
};

}  // namespace varlo
