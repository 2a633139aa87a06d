// Texts built to provoke super-linear work or to break offset handling: every detection must
// finish and answer well-formed findings. How long each takes is measured by engine_bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../bench/text_corpus.h"
#include "detection/engine.h"

namespace varlo {
namespace {

// Well-formed means sorted by start, non-empty and inside the (repaired) text.
void expect_well_formed(const std::vector<Span>& spans, std::size_t chars, const std::string& name) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    ASSERT_LT(spans[i].start, spans[i].end) << name << " #" << i;
    ASSERT_LE(spans[i].end, chars) << name << " #" << i;
    if (i > 0) {
      ASSERT_LE(spans[i - 1].start, spans[i].start) << name << " #" << i;
    }
  }
}

TEST(HostileInput, EveryTextFinishesWithWellFormedFindings) {
  for (const corpus::Hostile& h : corpus::hostile_texts(100 * 1024)) {
    Engine engine;
    if (h.name == "many_candidates")
      for (const std::string& w : corpus::dictionary_words()) engine.dict.add(w, Kind::Custom);
    for (bool plain_text : {true, false}) {
      auto spans = engine.detect_with(h.text, plain_text);
      ASSERT_TRUE(spans.has_value()) << h.name;
      expect_well_formed(*spans, CharText(h.text).size(), h.name);
    }
  }
}

TEST(HostileInput, ManyCandidatesAreAllFoundByTheDictionary) {
  // The text is nothing but dictionary words back to back: every character is covered.
  const std::vector<corpus::Hostile> texts = corpus::hostile_texts(20 * 1024);
  const auto it = std::find_if(texts.begin(), texts.end(),
                               [](const corpus::Hostile& h) { return h.name == "many_candidates"; });
  ASSERT_NE(it, texts.end());
  Engine engine;
  for (const std::string& w : corpus::dictionary_words()) engine.dict.add(w, Kind::Custom);
  auto spans = engine.detect_with(it->text, true);
  ASSERT_TRUE(spans.has_value());
  std::uint64_t covered = 0;
  for (const Span& s : *spans) covered += s.end - s.start;
  EXPECT_EQ(covered, CharText(it->text).size());
}

}  // namespace
}  // namespace varlo
