/*
 * Checks how the engine merges findings from user rules, the dictionary and an entity model, with
 * the model replaced by a scripted one. A test sets up the engine, scripts what the model will
 * answer, runs detect_with and compares the spans that come out. Spans are half-open ranges
 * counted in characters, not bytes, so a scripted position must be worked out against the text of
 * its test. The last test covers migrate_disabled, which needs no engine.
 */
#include "detection/engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varlo {
namespace {

// An entity model that answers scripted findings and records what the engine gave it.
class FakeNer : public Ner {
 public:
  // Returned as they stand, whatever the text, so the offsets must fit the text the test passes
  // in.
  std::vector<Span> found;
  std::vector<Span> doubtful;  // appended to `unsure` while a threshold is set
  bool fail = false;
  int calls = 0;
  // Empty both before the first run and after a run without a threshold; `calls` tells the two
  // apart.
  std::optional<float> seen_threshold;

  // Records the call before looking at `fail`, so a failing run is counted too and leaves its
  // threshold behind.
  std::expected<NerFindings, std::string> detect(const CharText&, std::optional<float> threshold) override {
    ++calls;
    seen_threshold = threshold;
    if (fail) return std::unexpected("模型运行失败");
    return NerFindings{found, threshold ? doubtful : std::vector<Span>{}};
  }
};

struct EngineWithFake {
  Engine engine;
  FakeNer* ner;
  EngineWithFake() : engine(std::make_unique<FakeNer>()) {
    ner = static_cast<FakeNer*>(engine.ner.get());
    engine.unsure_threshold = 0.1f;
  }
};

TEST(Engine, NewHasTheDocumentedDefaults) {
  Engine e;
  EXPECT_EQ(e.disabled, std::vector<Kind>{Kind::Region});
  EXPECT_TRUE(e.orgs_enabled);
  EXPECT_TRUE(e.use_gazetteer);
  EXPECT_FALSE(e.unsure_threshold.has_value());
  EXPECT_FALSE(e.ner);
  EXPECT_FALSE(e.ocr);
  EXPECT_TRUE(e.custom_rules().empty());
  EXPECT_TRUE(e.dict.entries().empty());
  EXPECT_TRUE(e.whitelist().empty());
}

// Empty input is a success with an empty list, not an error.
TEST(Engine, EmptyTextGivesNoFindings) {
  Engine e;
  auto r = e.detect_with("", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
}

// Both kinds are disabled, yet the dictionary's Region at 0 to 2 survives because the user asked
// for it. The model's Person at 3 to 5 is dropped, and its Org at 6 to 8 stays because Org is not
// disabled.
TEST(Engine, UserFindingsPassTheDisabledFilterAndModelFindingsDoNot) {
  EngineWithFake f;
  f.engine.dict.add("华南", Kind::Region);
  f.engine.disabled = {Kind::Region, Kind::Person};
  f.ner->found = {{3, 5, Kind::Person, Source::Ner}, {6, 8, Kind::Org, Source::Ner}};
  auto r = f.engine.detect_with("华南区张三在星河", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<Span>{{0, 2, Kind::Region, Source::User}, {6, 8, Kind::Org, Source::Ner}}));
}

TEST(Engine, WhitelistSparesUserFindings) {
  EngineWithFake f;
  std::vector<std::string> wl{"星河科技"};
  f.engine.set_whitelist(wl);
  // The model and the custom rule both claim 0 to 4; one span must come out there, with source
  // User.
  f.ner->found = {{0, 4, Kind::Org, Source::Ner}, {5, 7, Kind::Person, Source::Ner}};
  std::vector<std::pair<std::string, Kind>> rules{{"星河科技", Kind::Org}};
  ASSERT_TRUE(f.engine.set_custom_rules(rules).empty());
  auto r = f.engine.detect_with("星河科技的张三", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<Span>{{0, 4, Kind::Org, Source::User}, {5, 7, Kind::Person, Source::Ner}}));
}

// The whitelist is found by bytes after the compaction pass; a repaired byte and a spaced-out
// line before it put its characters well away from its bytes.
TEST(Engine, WhitelistAfterCompactionAndRepairHitsTheRightCharacters) {
  EngineWithFake f;
  std::vector<std::string> wl{"星河科技"};
  f.engine.set_whitelist(wl);
  // The bad byte becomes one character at 0, the spaced-out part fills 1 to 11 and the comma is
  // 12, so the name covers 13 to 17.
  f.ner->found = {{13, 17, Kind::Org, Source::Ner}};  // the organisation list knows it too
  const std::string text = std::string("\xFF") + "张 三 丰 在 上 海，星河科技的人";
  auto r = f.engine.detect_with(text, true);
  ASSERT_TRUE(r.has_value());
  // Two half-open ranges overlap when each starts before the other ends; a span ending at 13 or
  // starting at 17 passes.
  for (const Span& s : *r) EXPECT_FALSE(s.start < 17 && s.end > 13) << s.start << "-" << s.end;
  // The same text without the whitelist must give the span back, which shows that the whitelist
  // was what removed it.
  f.engine.set_whitelist({});
  r = f.engine.detect_with(text, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(std::any_of(r->begin(), r->end(), [](const Span& s) { return s.start == 13 && s.end == 17; }));
}

TEST(Engine, InvalidUtf8IsRepairedBeforeDetection) {
  Engine e;
  e.dict.add("张三", Kind::Person);
  // The repaired byte still takes up one character, hence 1 to 3 and not 0 to 2.
  auto r = e.detect_with(std::string("\xFF张三"), true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<Span>{{1, 3, Kind::Person, Source::User}}));
}

TEST(UnsureProtocol, TheEnginePassesItsThreshold) {
  EngineWithFake f;
  ASSERT_TRUE(f.engine.detect_with("文本", true).has_value());
  // An empty optional equals no float, so this also fails if no threshold was passed.
  EXPECT_EQ(f.ner->seen_threshold, 0.1f);

  f.engine.unsure_threshold.reset();
  f.ner->doubtful = {{0, 2, Kind::Person, Source::Ner}};
  auto r = f.engine.detect_with("文本", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(f.ner->seen_threshold.has_value());
  EXPECT_TRUE(r->empty()) << "no threshold, no uncertain candidates";
}

// Candidates are scripted with source Ner and must come out as Unsure, so the engine sets that
// source itself. With the organisation at 6 to 10, a candidate at 5 to 7 shares character 6 and
// goes, while 3 to 6 only touches it and stays. The empty span 6 to 6 must not come out.
TEST(UnsureProtocol, KeepsOnlyCandidatesThatCollideWithNothing) {
  // Text: 张三和李四在星河科技工作
  //       0 1 2 3 4 5 6 7 8 9 10 11
  struct Case {
    std::string name;
    std::vector<Span> doubtful;
    std::vector<Span> want;
  };
  const Span org{6, 10, Kind::Org, Source::User};
  for (const Case& c : std::vector<Case>{
           {"overlapping a finding is dropped", {{5, 7, Kind::Person, Source::Ner}}, {org}},
           {"touching a finding is kept",
            {{3, 6, Kind::Person, Source::Ner}},
            {{3, 6, Kind::Person, Source::Unsure}, org}},
           {"same start: regular first",
            {{6, 6, Kind::Person, Source::Ner}, {0, 2, Kind::Person, Source::Ner}},
            {{0, 2, Kind::Person, Source::Unsure}, org}},
           {"disabled kind is never offered", {{0, 2, Kind::Region, Source::Ner}}, {org}},
       }) {
    // A fresh engine for each case keeps the default disabled list, which holds Region; the last
    // case depends on it.
    EngineWithFake f;
    f.engine.dict.add("星河科技", Kind::Org);
    f.ner->doubtful = c.doubtful;
    auto r = f.engine.detect_with("张三和李四在星河科技工作", true);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(*r, c.want) << c.name;
  }
}

TEST(UnsureProtocol, RegularAndUncertainAtTheSameStartComeOutRegularFirst) {
  EngineWithFake f;
  f.engine.dict.add("张三", Kind::Person);
  f.engine.dict.add("李四", Kind::Person);
  // An uncertain candidate that starts where a regular finding ends overlaps nothing.
  f.ner->doubtful = {{2, 4, Kind::Person, Source::Ner}};
  // The candidate fills the gap between findings at 0 to 2 and 4 to 6, touching both, and the
  // result is ordered by start.
  auto r = f.engine.detect_with("张三王五李四", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<Span>{{0, 2, Kind::Person, Source::User},
                                   {2, 4, Kind::Person, Source::Unsure},
                                   {4, 6, Kind::Person, Source::User}}));
}

// The model's message must arrive unchanged, and the same engine must work again once the model
// does.
TEST(UnsureProtocol, ModelErrorFailsDetectionAndTheEngineStaysUsable) {
  EngineWithFake f;
  f.ner->fail = true;
  auto r = f.engine.detect_with("张三", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "模型运行失败");
  f.ner->fail = false;
  f.ner->found = {{0, 2, Kind::Person, Source::Ner}};
  auto again = f.engine.detect_with("张三", true);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, (std::vector<Span>{{0, 2, Kind::Person, Source::Ner}}));
}

TEST(Engine, WithoutAModelThereAreNoModelOrUncertainFindings) {
  Engine e;
  e.unsure_threshold = 0.1f;
  e.dict.add("张三", Kind::Person);
  auto r = e.detect_with("张三说", true);
  ASSERT_TRUE(r.has_value());
  for (const Span& s : *r) {
    EXPECT_NE(s.source, Source::Ner);
    EXPECT_NE(s.source, Source::Unsure);
  }
}

// `known` remembers that Region was already handled: it is disabled only while missing from
// `known`. In the second case Region is already disabled, so it is not added twice, but the result
// is still true because `known` grew.
TEST(MigrateDisabled, AddsRegionOnceAndOnlyOnce) {
  struct Case {
    std::vector<Kind> disabled, known;
    bool changed;
    std::vector<Kind> want_disabled, want_known;
  };
  for (const Case& c : std::vector<Case>{
           {{}, {}, true, {Kind::Region}, {Kind::Region}},
           {{Kind::Region}, {}, true, {Kind::Region}, {Kind::Region}},
           {{Kind::Person}, {Kind::Person}, true, {Kind::Person, Kind::Region}, {Kind::Person, Kind::Region}},
           {{}, {Kind::Region}, false, {}, {Kind::Region}},  // the user enabled it: leave it
       }) {
    // Both lists are edited in place, so the const case is copied first.
    auto disabled = c.disabled;
    auto known = c.known;
    EXPECT_EQ(migrate_disabled(disabled, known), c.changed);
    EXPECT_EQ(disabled, c.want_disabled);
    EXPECT_EQ(known, c.want_known);
  }
}

}  // namespace
}  // namespace varlo
