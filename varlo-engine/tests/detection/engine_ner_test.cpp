// The engine with the synthetic entity model loaded: model findings and uncertain candidates
// travel the whole pipeline.
#include <gtest/gtest.h>

#include <algorithm>

#include "detection/engine.h"
#include "models/ner_model.h"

namespace varlo {
namespace {

std::vector<Span> from_model(const std::vector<Span>& spans) {
  std::vector<Span> out;
  std::copy_if(spans.begin(), spans.end(), std::back_inserter(out), [](const Span& s) {
    return s.source == Source::Ner || s.source == Source::Unsure;
  });
  return out;
}

Engine engine_with_model() {
  auto model = NerModel::load(VARLO_TEST_NER_MODEL, false);
  EXPECT_TRUE(model) << model.error();
  Engine e(model ? std::move(*model) : nullptr);
  e.unsure_threshold = 0.1f;
  return e;
}

TEST(EngineWithModel, ReturnsModelFindingsAndUncertainCandidates) {
  Engine e = engine_with_model();
  ASSERT_TRUE(e.ner);
  // 张三 a person; 李四 only uncertain; 王 too sure of "outside" to be offered. The texts avoid
  // words the built-in recognisers claim, so what comes out is the model's own.
  auto r = e.detect_with("张三和李四见王", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(from_model(*r), (std::vector<Span>{{0, 2, Kind::Person, Source::Ner},
                                               {3, 5, Kind::Person, Source::Unsure}}));

  e.unsure_threshold.reset();
  r = e.detect_with("张三和李四见王", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(from_model(*r), (std::vector<Span>{{0, 2, Kind::Person, Source::Ner}}));
}

TEST(EngineWithModel, AFailingRunFailsTheDetectionOnly) {
  Engine e = engine_with_model();
  ASSERT_TRUE(e.ner);
  EXPECT_FALSE(e.detect_with("张三炸", true));
  auto r = e.detect_with("张三", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(from_model(*r), (std::vector<Span>{{0, 2, Kind::Person, Source::Ner}}));
}

}  // namespace
}  // namespace varlo
