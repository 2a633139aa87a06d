#include "base/regex.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varlo {
namespace {

std::vector<std::string> texts(const Regex& re, std::string_view text, std::size_t group = 0) {
  std::vector<std::string> out;
  for (const RegexMatch& m : re.find_all(text)) out.emplace_back(m.str(text, group));
  return out;
}

TEST(Regex, TranslatesTheDialect) {
  struct Case {
    std::string_view pattern, want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"(\p{Han}+)", R"(\p{sc:Han}+)"},
           {R"([^\P{Han}])", R"([^\P{sc:Han}])"},
           {R"(\u{3000})", R"(\x{3000})"},
           {R"([\p{Han}--[的是]])", R"((?:(?![的是])[\p{sc:Han}]))"},
           {R"([a-z\-#（）()--[xy]]{2})", R"((?:(?![xy])[a-z\-#（）()]){2})"},
           {R"([[:alpha:]])", R"([[:alpha:]])"},
           {R"(\Q[--[\E)", R"(\Q[--[\E)"},
       }) {
    EXPECT_EQ(Regex::translate(c.pattern), c.want) << c.pattern;
  }
}

TEST(Regex, HanIsTheScriptNotItsPunctuation) {
  const Regex re = Regex::builtin(R"(\p{Han}+)");
  EXPECT_EQ(texts(re, "你好、世界。"), (std::vector<std::string>{"你好", "世界"}));
}

TEST(Regex, ClassSubtractionRemovesTheInnerClass) {
  const Regex re = Regex::builtin(R"([\p{Han}--[的是]]+)");
  EXPECT_EQ(texts(re, "这是我的书"), (std::vector<std::string>{"这", "我", "书"}));
}

TEST(Regex, UnicodeClassesAndWordBoundaries) {
  // A Han character is a word character, so \b does not fall between 号 and 1.
  EXPECT_FALSE(Regex::builtin(R"(\b123)").is_match("编号123"));
  EXPECT_TRUE(Regex::builtin(R"(\b123)").is_match("编号 123"));
  EXPECT_TRUE(Regex::builtin(R"(^\d+$)").is_match("１２３"));  // full-width digits are \d
  EXPECT_FALSE(Regex::builtin(R"(^abc$)").is_match("abc\n"));   // $ only at the very end
  EXPECT_TRUE(Regex::builtin(R"((?m)^abc$)").is_match("x\nabc\ny"));
}

TEST(Regex, ReportsGroupsThatTookPart) {
  const Regex re = Regex::builtin(R"((a)|(b))");
  auto m = re.find("b");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->took_part(1));
  EXPECT_TRUE(m->took_part(2));
  EXPECT_EQ(m->group(2), (ByteRange{0, 1}));
  EXPECT_EQ(re.capture_count(), 2u);
}

TEST(Regex, IteratesLikeTheEngineDoes) {
  struct Case {
    std::string_view pattern, text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"a*", "baaac", {"", "aaa", ""}},  // empty right after "aaa" skipped, then at end
           {"x*", "中文", {"", "", ""}},      // empty matches step over whole characters
           {"\\d+", "a1b22c333", {"1", "22", "333"}},
           {"ab|abc", "abc", {"ab"}},          // leftmost-first alternation
       }) {
    EXPECT_EQ(texts(Regex::builtin(c.pattern), c.text), c.want) << c.pattern;
  }
}

TEST(Regex, SearchesFromAnOffsetWithLookbehindContext) {
  const Regex re = Regex::builtin(R"((?<=号)\d+)");
  auto m = re.find("编号12 号34", 7);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str("编号12 号34"), "34");
}

TEST(Regex, CompileErrorsAndSizeLimit) {
  auto bad = Regex::compile("(");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("missing closing parenthesis"), std::string::npos) << bad.error();
  Regex::Options opts;
  opts.max_compiled_size = 1024;
  EXPECT_FALSE(Regex::compile(R"((?:[\p{L}\p{N}]|ab){100})", opts));
  EXPECT_TRUE(Regex::compile(R"(\p{Han}{5})", opts));
}

TEST(Regex, RunawayUserPatternFailsInsteadOfHanging) {
  Regex::Options opts;
  opts.user = true;
  const Regex re = *Regex::compile("(a+)+$", opts);
  const std::string text = std::string(20000, 'a') + "b";
  auto r = re.search(text);
  EXPECT_FALSE(r.has_value()) << "a catastrophic pattern must report its limit";
}

TEST(Regex, BuiltinPatternSkipsAFailingPositionAndSearchesOn) {
  // The nested quantifier explodes on the long run of a's; the digits after it must still be found.
  const Regex re = Regex::builtin(R"((?:(a+)+$)|\d+)");
  const std::string text = std::string(60, 'a') + "b 42";
  auto all = re.find_all(text);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().str(text), "42");
}

TEST(Regex, BuiltinPatternGivesUpALongFailingRunAndSearchesOn) {
  // Every position of the digit run exhausts the match limit; walking them one by one would take
  // hours. The run is given up, and what follows it on the same line is still found.
  const Regex re = Regex::builtin(R"((?:(\d+)+$)|y)");
  const std::string text = std::string(200'000, '7') + "b y";
  auto all = re.find_all(text);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].str(text), "y");
}

TEST(Regex, FullMatchIsAnchoredAtBothEnds) {
  const Regex re = Regex::builtin(R"(\d{3})");
  EXPECT_TRUE(re.full_match("123"));
  EXPECT_FALSE(re.full_match("1234"));
  EXPECT_FALSE(re.full_match("x123"));
}

// Every search of `re` from each character boundary of `text`, as "begin-end:group 1".
std::vector<std::string> every_search(const Regex& re, std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    auto m = re.find(text, at);
    out.push_back(m ? std::to_string(m->begin()) + "-" + std::to_string(m->end()) + ":" +
                          std::string(m->str(text, 1))
                    : "none");
  }
  return out;
}

TEST(Regex, PrefilterFindsExactlyWhatThePlainPatternFinds) {
  struct Case {
    std::string_view pattern;
    Regex::Prefilter prefilter;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Matches start up to four characters before the literal, and the literals overlap.
      {R"(\p{Han}{2,4}(街道|路))", {{"街道", "路"}, 4}, "我住在中山路街道东路口，河西街道路过。路"},
      // A look-behind reads text before the window the search starts in.
      {R"((?<![0-9])\d{3}(号楼))", {{"号楼"}, 3}, "12345号楼 7号楼 888号楼号楼 999号楼"},
      // Literal at the very start and the very end; a match may contain several literals.
      {R"((?:村|组)[一二三]?(?:组|村)?)", {{"村", "组"}, 0}, "村一组村组三村"},
      // Four-byte characters before the literal.
      {R"([\x{20000}-\x{2FFFF}a]{1,2}(字))", {{"字"}, 2}, "𠀀𠀁字a𠀂字字"},
      // A one-byte literal among others, far apart and close together.
      {R"((\d{1,3})[.号])", {{".", "号"}, 3}, "1.22号 333.4444号" + std::string(3000, ' ') + "5号6.7"},
      // No literal anywhere: nothing. (Every prefilter declared here reaches as far back as its
      // pattern can: they join the built-ins that the prefilter test checks on long texts.)
      {R"(\d{1,30}号)", {{"号"}, 30}, "12345 67890"},
  };
  for (const Case& c : cases) {
    const Regex plain = *Regex::compile(c.pattern);
    const Regex filtered = Regex::builtin(c.pattern, c.prefilter);
    EXPECT_EQ(texts(filtered, c.text), texts(plain, c.text)) << c.pattern;
    EXPECT_EQ(every_search(filtered, c.text), every_search(plain, c.text)) << c.pattern;
  }
}

TEST(Regex, RegroupsPlainWordAlternationsOnly) {
  struct Case {
    std::string_view in, want;
  };
  for (const Case& c : std::vector<Case>{
           // Shared beginnings become groups, in the order of first appearance; other words keep
           // their place among them.
           {"工行|建行|农行|农商行|信用社", "工行|建行|农(?:行|商行)|信用社"},
           {"(?:北京|上海|北海|北京市)x", "(?:北(?:京(?:|市)|海)|上海)x"},
           // A capturing group keeps its number; nested groups are regrouped too.
           {"(ab|ac)((?:xy|xz))", "(a(?:b|c))((?:x(?:y|z)))"},
           // A branch that is not a plain word, or is empty, is a fence nothing moves across.
           {"ab|c?d|ac", "ab|c?d|ac"},
           {"ab||ac", "ab||ac"},
           {"ab|[a|]|ac|ad", "ab|[a|]|a(?:c|d)"},
           {"ab|\\Q(a|b)\\E|ac", "ab|\\Q(a|b)\\E|ac"},
           // Lookbehind branches must keep fixed lengths; caseless and extended patterns, and
           // conditionals, are left as they are.
           {"(?<=ab|abc)x|ab|ac", "(?<=ab|abc)x|a(?:b|c)"},
           {"(?i)ab|ac", "(?i)ab|ac"},
           {"(?x)ab|ac", "(?x)ab|ac"},
           {"(?(1)ab|ac)", "(?(1)ab|ac)"},
           // Not understood: left alone.
           {"(ab|ac", "(ab|ac"},
       }) {
    EXPECT_EQ(Regex::factor_alternations(c.in), c.want) << c.in;
  }
}

TEST(Regex, BuiltinPatternsMatchLikeTheirPlainSelves) {
  // Built-ins are regrouped and, when they begin with a group of many words, prefiltered by
  // those words; user patterns are compiled as written.
  struct Case {
    std::string_view pattern;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"((?:工行|建行|农行|中行|农商行|农信社)(?:[\p{Han}]{1,3}?(?:支行|分行))?)",
       "在农商行城南支行和农行、中行东区分行，农信用社，工建行，农信社农行"},
      {R"((北京|北海|上海|上饶|南京)(?:市|省)?(\p{Han}{0,2}区)?)", "北京市海淀区北海上海市上饶南京x北"},
      {R"((?<![0-9])(?:甲方|乙方|丙方|丁方|甲方代表)[:：]\s?(\S{2,4}))", "甲方代表：张三 1乙方:李四 丙方：王五五五"},
      {R"((?:a|ab|abc)(?:d|cd)|x)", "abcd abd acd ad x"},
  };
  for (const Case& c : cases) {
    const Regex plain = *Regex::compile(c.pattern);
    const Regex builtin = Regex::builtin(c.pattern);
    EXPECT_EQ(texts(builtin, c.text), texts(plain, c.text)) << c.pattern;
    EXPECT_EQ(every_search(builtin, c.text), every_search(plain, c.text)) << c.pattern;
  }
  // A prefilter found in the pattern is listed with the others, for their tests.
  const auto all = Regex::prefiltered_builtins();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Regex::PrefilteredPattern& p) {
    return p.pattern == cases[0].pattern && p.prefilter.max_chars_before == 0 &&
           p.prefilter.literals.size() == 6;
  }));
}

TEST(Regex, PrefilteredBuiltinStillSkipsAFailingPosition) {
  // The nested quantifier exhausts its budget before the literal; the match after it is found.
  const Regex re = Regex::builtin(R"((?:(a+)+$)|\d{1,40}号)", Regex::Prefilter{{"号"}, 40});
  const std::string text = std::string(60, 'a') + "b 42号";
  auto all = re.find_all(text);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].str(text), "42号");
}

TEST(Regex, PrefilteredBuiltinsAreListedForTheirTests) {
  const std::string pattern = R"(\d{2}元整)";
  (void)Regex::builtin(pattern, Regex::Prefilter{{"元整"}, 2});
  const auto all = Regex::prefiltered_builtins();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Regex::PrefilteredPattern& p) {
    return p.pattern == pattern && p.prefilter.literals == std::vector<std::string>{"元整"} &&
           p.prefilter.max_chars_before == 2;
  }));
}

}  // namespace
}  // namespace varlo
