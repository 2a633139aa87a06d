#include "core/user_rules.h"

#include <gtest/gtest.h>

#include "detection/engine.h"
#include "base/utf8.h"

namespace varlo {
namespace {

constexpr std::string_view kEmpty = "这条规则能匹配空内容，请写得具体一些";
constexpr std::string_view kBroad = "这条规则太宽泛，会把大段普通文字也替换掉";

TEST(CheckPattern, AnswersTheThreeMessages) {
  struct Case {
    std::string_view pattern;
    std::string_view want;  // "" = accepted
  };
  for (const Case& c : std::initializer_list<Case>{
           {"(", "写法有误：missing closing parenthesis"},
           {"a*", kEmpty},
           {"", kEmpty},
           {" ", ""},  // a blank matches no empty text and no long run
           {".+", kBroad},
           {"[^。]{14}", ""},   // exactly 14 characters is still fine
           {"[^。]{15}", kBroad},
           {"客户编号(\\d{6})", ""},
           {"\\p{Han}{2,}", ""},  // its first match in the probe sentence has 11 characters
       }) {
    auto r = check_pattern(c.pattern);
    if (c.want.empty())
      EXPECT_TRUE(r.has_value()) << c.pattern << " -> " << r.error();
    else
      EXPECT_EQ(r ? std::string("ok") : r.error(), c.want) << c.pattern;
  }
}

TEST(CheckPattern, RefusesPatternsOverTheSizeLimit) {
  // A large class repeated thousands of times; the compiler refuses it as too large.
  auto r = check_pattern("(?:[\\p{L}\\p{N}]|ab){3000}");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("写法有误：")) << r.error();
}

TEST(TestPattern, AnswersGroupTextsAndAtMostFifty) {
  auto groups = test_pattern("编号(\\d+)", "编号12 编号345");
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(*groups, (std::vector<std::string>{"12", "345"}));

  std::string sample;
  for (int i = 0; i < 60; ++i) sample += "号" + std::to_string(100 + i) + " ";
  auto many = test_pattern("号\\d{3}", sample);
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(many->size(), 50u);
  EXPECT_EQ(many->front(), "号100");

  EXPECT_EQ(test_pattern("a*", "aaa").error(), kEmpty);
}

TEST(CustomRules, SkipBlankPatternsAndReportFailuresByIndex) {
  Engine e;
  std::vector<std::pair<std::string, Kind>> rules{
      {"  ", Kind::OtherId}, {"(", Kind::OtherId}, {"编号\\d+", Kind::OtherId}, {".*", Kind::Custom}};
  auto failures = e.set_custom_rules(rules);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].first, 1u);
  EXPECT_EQ(failures[1].first, 3u);
  EXPECT_EQ(failures[1].second, kEmpty);
  EXPECT_EQ(e.custom_rules().size(), 1u);
}

TEST(CustomRules, ReportTheFirstGroupOrTheWholeMatch) {
  Engine e;
  std::vector<std::pair<std::string, Kind>> rules{
      {"客户编号(\\d{6})", Kind::OtherId},
      {"工号(\\d*)x", Kind::Account},  // a group that can be empty reports nothing then
      {"订单[A-Z]\\d+", Kind::Custom},
  };
  ASSERT_TRUE(e.set_custom_rules(rules).empty());
  // The user rules' own findings: the built-in recognisers find some of these texts too.
  const CharText text("客户编号123456，工号x，工号7x，订单A99");
  std::vector<Span> spans;
  for (const UserRule& r : e.custom_rules()) ASSERT_TRUE(rule_findings(r, text, spans));
  EXPECT_EQ(spans, (std::vector<Span>{{4, 10, Kind::OtherId, Source::User},
                                       {17, 18, Kind::Account, Source::User},
                                       {20, 25, Kind::Custom, Source::User}}));
}

TEST(CustomRules, ARunawayRuleIsDroppedAndTheOthersStillFind) {
  Engine e;
  std::vector<std::pair<std::string, Kind>> rules{{"(a+)+$", Kind::Custom}, {"编号\\d+", Kind::OtherId}};
  ASSERT_TRUE(e.set_custom_rules(rules).empty());
  const std::string text = "编号42 " + std::string(20000, 'a') + "!";
  auto spans = e.detect_with(text, true);
  ASSERT_TRUE(spans.has_value());
  EXPECT_EQ(*spans, (std::vector<Span>{{0, 4, Kind::OtherId, Source::User}}));
}

// (?:a|aa)+b tries every way of splitting a run of a's, so at the first positions of a long run
// that ends in "c" it exceeds its limits. Those positions are skipped; the rule's matches before
// and after the run are all kept, in detection, in the rule's own findings and in the test box.
TEST(CustomRules, ARuleSkipsThePlacesWhereItExceedsItsLimitsAndKeepsTheRest) {
  const std::string run(40, 'a');
  struct Case {
    std::string text;
    std::vector<std::string> want;
    bool skips;  // some position exceeded the limits
  };
  for (const Case& c : std::initializer_list<Case>{
           {"aab，" + run + "c，aab", {"aab", "aab"}, true},
           {run + "c aab xaab", {"aab", "aab"}, true},
           {"aab " + run + "c，b", {"aab"}, true},
           {"aab " + run + "c", {"aab"}, false},  // no "b" after the run: nothing to try there
       }) {
    Engine e;
    const std::vector<std::pair<std::string, Kind>> rules{{"(?:a|aa)+b", Kind::Custom}};
    ASSERT_TRUE(e.set_custom_rules(rules).empty());
    const CharText text(c.text);
    std::vector<Span> found;
    EXPECT_EQ(rule_findings(e.custom_rules()[0], text, found), !c.skips) << c.text;
    std::vector<std::string> texts;
    for (const Span& s : found) texts.push_back(utf8::encode(text.chars, s.start, s.end));
    EXPECT_EQ(texts, c.want) << c.text;

    auto detected = e.detect_with(c.text, true);
    ASSERT_TRUE(detected.has_value());
    std::vector<std::string> users;
    for (const Span& s : *detected)
      if (s.source == Source::User) users.push_back(utf8::encode(text.chars, s.start, s.end));
    EXPECT_EQ(users, c.want) << c.text;

    EXPECT_EQ(test_pattern("(?:a|aa)+b", c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace varlo
