/*
 * Calls the rule and scheme commands by name through a DataHome and compares the answers as text.
 * An answer is "ok " followed by JSON, or "err " followed by a message, so tests that look inside
 * the JSON first cut off three characters. The rule tests cover the reported problems and the cap
 * on hits; the scheme test pins ids, key order and kind counts.
 */
#include "commands/rule_checks.h"

#include <gtest/gtest.h>

#include "data_home.h"

namespace varlo::shell {
namespace {

using testing::DataHome;

// check_rules answers pairs of list index and message, and only for patterns with a problem. Of
// the three patterns in the first case, index 0 is valid and absent, while 1 and 2 are reported.
// test_rule answers the first capture group when the pattern has one, so 编号(\d+) gives "12" and
// not "编号12".
TEST(RuleCommands, CheckAndTestAnswerThePagesMessages) {
  DataHome h;
  struct Case {
    const char* cmd;
    nlohmann::json args;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"check_rules", {{"patterns", {"\\d{3}", "(", ""}}},
            R"(ok [[1,"写法有误：missing closing parenthesis"],[2,"这条规则能匹配空内容，请写得具体一些"]])"},
           {"check_rules", {{"patterns", nlohmann::json::array()}}, "ok []"},
           {"check_rules", {{"patterns", "\\d"}},
            "err invalid args `patterns` for command `check_rules`: expected a list, found a string"},
           {"test_rule", {{"pattern", ".+"}, {"text", "x"}}, "err 这条规则太宽泛，会把大段普通文字也替换掉"},
           {"test_rule", {{"pattern", "编号(\\d+)"}, {"text", "编号12，编号345"}}, R"(ok ["12","345"])"},
           {"test_rule", {{"pattern", "\\d{3}"}, {"text", "没有数字"}}, "ok []"},
           {"test_rule", {{"pattern", "\\d"}},
            "err invalid args `text` for command `test_rule`: command test_rule missing required key text"},
       }) {
    const std::string got = h.call(c.cmd, c.args);
    if (c.want.starts_with("ok [[1,\"写法有误："))  // the compiler's wording is its own
      EXPECT_TRUE(got.starts_with("ok [[1,\"写法有误：")) << got;
    else
      EXPECT_EQ(got, c.want) << c.args.dump();
  }
}

TEST(RuleCommands, TestRuleAnswersAtMostFiftyHits) {
  DataHome h;
  std::string text;
  // The text holds the 60 numbers 100 to 159. With a cap of 50 the hits must be the first ones in
  // text order, 100 to 149.
  for (int i = 0; i < 60; ++i) text += "号" + std::to_string(100 + i) + " ";
  const auto hits = nlohmann::json::parse(h.call("test_rule", {{"pattern", "\\d{3}"}, {"text", text}}).substr(3));
  ASSERT_EQ(hits.size(), 50u);
  EXPECT_EQ(hits.front(), "100");
  EXPECT_EQ(hits.back(), "149");
}

TEST(RuleCommands, SchemesListsThePresetsAndTheAutomaticKinds) {
  DataHome h;
  // ordered_json keeps the keys in the order they were sent; the plain json type would sort them,
  // and the key order check below would prove nothing.
  const auto answer = nlohmann::ordered_json::parse(h.call("schemes").substr(3));
  ASSERT_EQ(answer.size(), 2u);
  const auto& presets = answer[0];
  std::vector<std::string> ids;
  for (const auto& s : presets) ids.push_back(s["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"general", "gov", "legal", "judgment", "medical", "finance",
                                           "hr", "education", "ecommerce"}));
  std::vector<std::string> keys;
  for (auto it = presets[0].begin(); it != presets[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "desc", "kinds", "style"}));
  EXPECT_EQ(presets[0]["name"], "通用");
  EXPECT_EQ(presets[3]["style"], "Partial");

  const auto& kinds = answer[1];
  ASSERT_EQ(kinds.size(), 39u);
  EXPECT_EQ(kinds.front(), "Person");
  EXPECT_EQ(kinds.back(), "BizRegNo");
  EXPECT_EQ(presets[0]["kinds"].size(), 38u);
  // The general preset has 38 of the 39 kinds. Together with the count, this loop shows that
  // Region is the one left out.
  for (const auto& k : presets[0]["kinds"]) EXPECT_NE(k, "Region");
}

}  // namespace
}  // namespace varlo::shell
