// The entity model the application ships (varlo-engine/models/ner): it loads, and it finds the
// person names the rules miss. This guards against a broken export or a mismatched vocabulary,
// not the model's exact scores; the sentences are ones the rules alone leave unmasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detection/engine.h"
#include "models/ner_model.h"
#include "../bench/text_corpus.h"

namespace varlo {
namespace {

Engine& shipped_engine() {
  static Engine* e = [] {
    auto model = NerModel::load(VARLO_SHIPPED_NER_MODEL, /*quantized=*/true);
    EXPECT_TRUE(model) << model.error();
    auto* engine = new Engine(model ? std::move(*model) : nullptr);
    engine->unsure_threshold = 0.1f;
    return engine;
  }();
  return *e;
}

// The texts of the confirmed Person findings.
std::vector<std::string> persons(Engine& e, const std::string& text) {
  auto spans = e.detect_with(text, true);
  EXPECT_TRUE(spans) << spans.error();
  std::vector<std::string> out;
  if (!spans) return out;
  const CharText ct(text);
  for (const Span& s : *spans)
    if (s.kind == Kind::Person) out.push_back(ct.slice(s.start, s.end));
  return out;
}

TEST(ShippedNerModel, LoadsWithTheLabelsTheDecoderMaps) {
  auto model = NerModel::load(VARLO_SHIPPED_NER_MODEL, /*quantized=*/true);
  ASSERT_TRUE(model) << model.error();
  const auto& labels = (*model)->labels().names();
  EXPECT_EQ(labels.front(), "O");
  for (const char* l : {"B-PERSON", "E-PERSON", "S-PERSON", "B-ORG", "E-ORG", "B-LOC", "E-LOC"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), l), labels.end()) << l;
  // The special tokens are in the vocabulary, so the model sees the markers it was trained on.
  EXPECT_NE((*model)->cls_id(), 100);
  EXPECT_NE((*model)->sep_id(), 100);
  EXPECT_NE((*model)->unk_id(), 100);
}

TEST(ShippedNerModel, FindsNamesTheRulesMiss) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  Engine rules_only;
  for (const Case& c : std::vector<Case>{
           {"乙方（承租人）：王建国，身份证号码见附件。", {"王建国"}},
           {"本项目对接人为李秀英，验收人周晓燕。", {"李秀英", "周晓燕"}},
           {"参会人员：陈静、孙丽萍和赵磊。", {"陈静", "孙丽萍", "赵磊"}},
           {"孙丽萍：明天几点开会？\n郭志强：下午三点。", {"孙丽萍", "郭志强"}},
           {"I spoke with Jennifer Walker yesterday about the shipment.", {"Jennifer Walker"}},
       }) {
    EXPECT_EQ(persons(shipped_engine(), c.text), c.want) << c.text;
    EXPECT_TRUE(persons(rules_only, c.text).size() < c.want.size())
        << "the rules alone already find these names: " << c.text;
  }
}

TEST(ShippedNerModel, LeavesPseudonymsAndOrdinaryWordsAlone) {
  for (const std::string text : {"张某与李某某因合同纠纷诉至法院。", "王国的周末很高兴，黄金常用于首饰。",
                                 "请各部门负责人在周五前提交材料。",
                                 "各位经理和审核人明天上午到会议室。"}) {
    EXPECT_EQ(persons(shipped_engine(), text), std::vector<std::string>{}) << text;
  }
}

// The windows of a text run side by side on as many threads as there are processors: the
// findings must be the same for every thread count, on realistic text and on the inputs built to
// provoke the worst cases.
TEST(ShippedNerModel, FindingsDoNotDependOnTheThreadCount) {
  std::vector<std::string> texts{corpus::mixed_text(48 * 1024)};
  for (corpus::Hostile& h : corpus::hostile_texts(8 * 1024)) texts.push_back(std::move(h.text));
  std::vector<std::vector<Span>> want;
  for (const unsigned threads : {1u, 2u, 8u}) {
    auto model = NerModel::load(VARLO_SHIPPED_NER_MODEL, /*quantized=*/true, threads);
    ASSERT_TRUE(model) << model.error();
    Engine engine(std::move(*model));
    engine.unsure_threshold = 0.1f;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      auto spans = engine.detect_with(texts[i], true);
      ASSERT_TRUE(spans) << spans.error();
      if (threads == 1) {
        want.push_back(std::move(*spans));
        continue;
      }
      EXPECT_EQ(*spans, want[i]) << threads << " threads, text " << i;
    }
  }
  EXPECT_GT(want[0].size(), 100u);
}

}  // namespace
}  // namespace varlo
