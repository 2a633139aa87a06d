// compact.h — the second detection pass over a compacted copy of the text.
//
// Chinese text often arrives spaced out for layout or hard-wrapped at a fixed width, which
// defeats the recognisers. `compact_text` builds a copy without those spaces and line breaks
// and, for every character of the copy, the index of the input character it came from.
// `compaction_pass` runs the recognisers on that copy (the entity model only on windows around
// the changed places) and maps the findings back to the input text.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detection/recognisers.h"
#include "core/types.h"

namespace varlo {

struct Compacted {
  std::string text;
  std::vector<std::uint64_t> map;  // input character index of each compacted character
};

// None when the text needs no compaction. Line breaks are joined only when `plain_text`.
std::optional<Compacted> compact_text(std::span<const char32_t> chars, bool plain_text);
std::optional<Compacted> compact_inner(std::span<const char32_t> chars, bool plain_text);

// Runs the recognisers of `road` (the user's rules run on the text alone) and its entity model on
// the compacted copy of the text whose characters are `chars`, and appends the mapped-back
// findings to `main` and the entity model's uncertain ones to `unsure`. Fails only with the
// model's error. Needs the characters alone, so a caller may release its other maps of
// the text meanwhile.
//
// The copy equals the text away from the changed places, and so do the findings there, which the
// first pass over the text already has: the recognisers that decide a finding from its near
// surroundings run only on windows around the changed places; those that keep state across lines
// or the whole text run on the whole copy.
std::expected<void, std::string> compaction_pass(const Recognisers& road, std::span<const char32_t> chars,
                                                 bool plain_text, std::vector<Span>& main,
                                                 std::vector<Span>& unsure);

// The same pass in steps, for a caller that runs the entity model over the text meanwhile:
// the constructor runs the recognisers on the copy (never the model); `finish` runs the model on
// the windows around the changed places and appends to `main` and `unsure` exactly what
// compaction_pass would. `windowed` false reads the whole copy with every recogniser (see
// compaction_pass_whole). The object keeps the copy until it is destroyed.
//
// A caller that wants the model's windows on the copy before the recognisers have read it (to
// run them in one go with the text itself) builds the copy alone, takes `model_windows`, calls
// `recognise`, and hands the model's answers to `finish_with`. `model_windows` and `recognise`
// may run on two threads at once; everything else is for one thread at a time.
class CopyPass {
 public:
  CopyPass(const Recognisers& road, std::span<const char32_t> chars, bool plain_text, bool windowed = true);
  // The compacted copy alone, with the model's windows on it when `model_windows`.
  CopyPass(std::span<const char32_t> chars, bool plain_text, bool model_windows);
  ~CopyPass();
  CopyPass(const CopyPass&) = delete;
  CopyPass& operator=(const CopyPass&) = delete;
  // The recognisers of `road` on the copy; once, after the constructor that builds the copy alone.
  void recognise(const Recognisers& road, bool windowed = true);
  // The stretches of the copy the entity model reads, in order; none without a copy or a model.
  const std::vector<CharText>& model_windows() const;
  std::expected<void, std::string> finish(const Recognisers& road, std::vector<Span>& main,
                                          std::vector<Span>& unsure);
  // `finish` with the model's answer for each of model_windows() given, in the same order.
  void finish_with(std::span<const NerFindings> model, std::vector<Span>& main, std::vector<Span>& unsure);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same pass with every recogniser over the whole copy: the reference the windowed pass is
// tested against.
std::expected<void, std::string> compaction_pass_whole(const Recognisers& road, std::span<const char32_t> chars,
                                                       bool plain_text, std::vector<Span>& main,
                                                       std::vector<Span>& unsure);

// The recognisers the windowed pass runs on windows only, and how far inside a window's cut
// edges their findings are trusted: for the test that holds each of them to it.
namespace compact_internal {
using Pass = void (*)(const CharText&, std::vector<Span>&);
std::vector<Pass> windowed_passes();
std::size_t guard();
// Every pass of the split list over the whole text, in its order: what rules::detect answers.
std::vector<Span> rules_by_pass(const CharText& text);
}  // namespace compact_internal

}  // namespace varlo
