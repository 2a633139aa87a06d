#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recognisers/orgs.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::orgs {
namespace {

std::vector<std::string> texts(const CharText& t, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const Span& s : spans) out.push_back(t.slice(s.start, s.end));
  return out;
}

std::vector<std::string> rule_names(std::string_view text) {
  const CharText t(text);
  return texts(t, suffix_rule(t));
}

std::vector<std::string> listed(std::string_view text) {
  const CharText t(text);
  return texts(t, gazetteer_spans(t));
}

TEST(OrgWords, ListsKeepTheirCountsAndOrder) {
  EXPECT_EQ(suffixes().size(), 112u);
  EXPECT_EQ(suffixes().front(), "股份有限公司");
  EXPECT_EQ(suffixes().back(), "局");
  EXPECT_EQ(lead_words().size(), 135u);
  EXPECT_EQ(lead_words().back(), "请大家");
  EXPECT_EQ(generic_names().size(), 47u);
  EXPECT_EQ(generic_stems().size(), 150u);
  EXPECT_EQ(generic_stems().back(), "地区党委");
}

TEST(OrgPattern, SkippingScanFindsWhatAFullScanFinds) {
  const Regex full = Regex::builtin(pattern());
  EXPECT_GT(full.compiled_size(), 0u);
  // Suffixes (some overlapping each other), name characters of every kind, characters outside
  // the name class (stop characters, blanks, Latin punctuation) and Han-script characters outside
  // the common block and outside the first 64K code points.
  const std::vector<std::string> pieces{
      "公司", "有限公司", "分公司", "局", "部", "银行", "大学", "中心", "店", "政府办", "所", "会",
      "甲", "乙", "丙", "科", "技", "人", "和", "市", "A", "z", "7", "（", "）", "(", ")", "·",
      "的", "我", "，", "。", " ", "\n", "-", ".", "〇", "㐀", "ｘ", "😀", "々", "\u9FFF", "\U00020000"};
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 120);
    for (int i = 0; i < n; ++i) {
      // Long suffix-free runs now and then, to exercise the windows before a suffix.
      if (rng() % 40 == 0) text += std::string(3 * (rng() % 30), 'a');
      text += pieces[rng() % pieces.size()];
    }
    const CharText ct(text);
    std::vector<ByteRange> want;
    for (const RegexMatch& m : full.find_all(ct.text)) want.push_back({m.begin(), m.end()});
    ASSERT_EQ(pattern_matches(ct), want) << text;
  }
}

TEST(SuffixRule, FindsAndTrimsNames) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"甲乙科技公司和丙丁律师事务所", {"甲乙科技公司", "丙丁律师事务所"}},
           {"甲乙律师事务所（特殊普通合伙）", {"甲乙律师事务所（特殊普通合伙）"}},
           {"我们的甲乙科技有限公司", {"甲乙科技有限公司"}},
           {"上海证券交易所", {}},
           {"中国银行卡", {}},
           {"三家公司", {}},
           {"甲乙全部", {}},
           {"甲乙便利店", {}},
           {"“甲乙便利店”", {"甲乙便利店"}},
           {"甲市乙便利店", {"甲市乙便利店"}},
       }) {
    EXPECT_EQ(rule_names(c.text), c.want) << c.text;
  }
}

TEST(SuffixRule, TrimsTheFrontOfAName) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"目前甲乙科技公司", {"甲乙科技公司"}},              // lead word
           {"有限责任公司", {}},                                // 有 does not lead 有限
           {"申请人甲乙科技公司", {"甲乙科技公司"}},            // 人 of a role word
           {"建国路88号甲乙科技公司", {"甲乙科技公司"}},        // house number
           {"3楼甲乙", {}},
           {"汇入甲乙银行", {"甲乙银行"}},                      // cut word
           {"以甲以乙丙科技公司", {"乙丙科技公司"}},            // a one-character cut word counts
           {"以甲乙丙科技公司", {"以甲乙丙科技公司"}},          // except at the very start
           {"提供甲乙提交丙丁科技公司", {"丙丁科技公司"}},      // the furthest cut word wins
           {"（一）甲乙科技公司", {"甲乙科技公司"}},            // enumerator
           {"）甲乙公司", {"甲乙公司"}},                        // leading closer
           {"甲乙和中国丙丁公司", {"中国丙丁公司"}},            // 和 before a place-like word
           {"甲乙和丙丁公司", {"甲乙和丙丁公司"}},
           {"我致北京甲乙科技公司", {"北京甲乙科技公司"}},      // 致 before a place
           {"对接甲乙科技公司", {"甲乙科技公司"}},              // stop pair 对接
           {"我的新北京甲乙公司", {"北京甲乙公司"}},            // place one character later
       }) {
    EXPECT_EQ(rule_names(c.text), c.want) << c.text;
  }
}

TEST(SuffixRule, EndsAndJoinedNames) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"甲乙科技有限公司北京分公司", {"甲乙科技有限公司北京分公司"}},
           {"甲乙科技公司提供丙丁公司", {"甲乙科技公司"}},      // a verb after the first name
           {"甲乙（丙丁大学）", {"甲乙（丙丁大学）"}},          // the bracket is closed
           {"甲乙公司路", {}},                                  // a street
           {"甲乙科技局长", {}},                                // a title, not the bureau
           {"甲乙市局", {"甲乙市局"}},
           {"《中华人民共和国公司法》", {}},                    // law title
           {"《甲乙公司关于调价的通知》", {}},
           {"《甲乙公司》", {"甲乙公司"}},
       }) {
    EXPECT_EQ(rule_names(c.text), c.want) << c.text;
  }
}

TEST(SuffixRule, RefusesGenericAndCountedNames) {
  for (std::string_view text : {"大结局", "甲乙销售部长", "甲乙贵公司", "2023年度甲乙公司", "甲乙5座大学",
                                "人民法院", "科技公司", "甲乙之大学", "甲乙相关公司", "民法院"}) {
    EXPECT_EQ(rule_names(text), std::vector<std::string>{}) << text;
  }
  EXPECT_EQ(rule_names("甲乙销售部"), std::vector<std::string>{"甲乙销售部"});
}

// 部 that ends a word for a part or a place of a thing names no department.
TEST(SuffixRule, WordsForPartsAreNoDepartments) {
  for (std::string_view text : {"匹配一行的首部和尾部的空字串", "在数据尾部充零", "只输出重叠的更改部份",
                                "到达当前页面低部"}) {
    EXPECT_EQ(rule_names(text), std::vector<std::string>{}) << text;
  }
  EXPECT_EQ(rule_names("甲乙公司销售部负责"), std::vector<std::string>{"甲乙公司销售部"});
}

// 局 and 行 that begin the words for limits and for lines of text (局限, 行数) end no name.
TEST(SuffixRule, LimitsAndLinesOfTextAreNoNames) {
  for (std::string_view text : {"它使得变量 作用域局限于函数", "列出局限、已知的缺点", "这方面有局限",
                                "则同时输出总行数。", "显示分行号"}) {
    EXPECT_EQ(rule_names(text), std::vector<std::string>{}) << text;
  }
  EXPECT_EQ(rule_names("甲乙市公安局负责"), std::vector<std::string>{"甲乙市公安局"});
  EXPECT_EQ(rule_names("甲乙银行杭州分行营业部"), std::vector<std::string>{"甲乙银行杭州分行营业部"});
}

TEST(SuffixRule, HiddenNamesStayHidden) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"被告某公司经本院传票传唤未到庭", {}},
           {"原告某某有限公司诉称", {}},
           {"委托某律师事务所代理", {}},
           {"被告甲乙科技有限公司未到庭", {"告甲乙科技有限公司"}},  // resolution drops 告 later
           {"起诉甲某商贸公司", {"甲某商贸公司"}},  // a visible character besides 某
       })
    EXPECT_EQ(rule_names(c.text), c.want) << c.text;
}

TEST(OrgsDetect, RuleFindingsThenListedOnes) {
  const CharText t("腾讯，深圳市甲乙科技有限公司");
  const std::vector<Span> with = detect(t, true);
  ASSERT_EQ(texts(t, with), (std::vector<std::string>{"深圳市甲乙科技有限公司", "腾讯"}));
  EXPECT_EQ(with[0].source, Source::Rule);
  EXPECT_EQ(with[1], (Span{0, 2, Kind::Org, Source::Dict}));
  EXPECT_EQ(texts(t, detect(t, false)), (std::vector<std::string>{"深圳市甲乙科技有限公司"}));
}

TEST(Gazetteer, MatchesWholeNamesIgnoringAsciiCase) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"我在腾讯工作", {"腾讯"}},
           {"VIVOX9", {}},
           {"用openai写代码", {"openai"}},
           {"小米手机", {}},
           {"小米公司和小米集团", {"小米公司", "小米集团"}},
       }) {
    EXPECT_EQ(listed(c.text), c.want) << c.text;
  }
}

TEST(Gazetteer, ListHoldsItsNames) {
  const auto& names = gazetteer().names;
  ASSERT_EQ(names.size(), 663u);
  EXPECT_EQ(gazetteer().matcher.word_count(), 663u);
  EXPECT_EQ(names.front(), "京东商城");
  EXPECT_EQ(names.back(), "中国注册会计师协会");
  std::size_t ascii = 0;
  for (std::string_view n : names) {
    const std::size_t len = utf8::count(n);
    EXPECT_TRUE(len >= 2 && len <= 17) << n;
    ascii += std::all_of(n.begin(), n.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  }
  EXPECT_EQ(ascii, 15u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "京东快递"), 2);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 661u);
  // Names easily confused with ordinary words stand only with a suffix.
  for (std::string_view bare : {"小米", "联想", "美的", "苹果", "平安", "格力", "中信", "光大", "太平", "永辉"})
    EXPECT_EQ(std::count(names.begin(), names.end(), bare), 0) << bare;
}

// The spans are the list matcher's leftmost-longest matches with the Latin boundary test: texts
// of overlapping names, their prefixes, case variants and Latin neighbours, compared with the
// matcher run over the bytes.
TEST(Gazetteer, SpansAreTheMatchersMatches) {
  const Gazetteer& g = gazetteer();
  std::vector<std::string> pieces{"中", "中国", "国", "银行", "北京", "a", "Z", "7", "-", " ", "，", "😀"};
  for (std::string_view name : g.names) {
    pieces.emplace_back(name);
    const std::vector<char32_t> cs = utf8::decode(name);
    pieces.push_back(utf8::encode(cs, 0, cs.size() - 1));  // a prefix that is no name
    std::string upper(name);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    pieces.push_back(upper);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = static_cast<int>(rng() % 60); i > 0; --i) text += pieces[rng() % pieces.size()];
    const CharText t(text);
    std::vector<Span> want;
    for (const Match& m : g.matcher.find_all(t.text)) {
      const std::size_t s = t.char_at(m.begin), e = t.char_at(m.end);
      const bool latin = utf8::is_ascii_alnum(static_cast<unsigned char>(g.names[m.pattern][0]));
      if (latin && ((s > 0 && utf8::is_ascii_alnum(t.chars[s - 1])) ||
                    (e < t.size() && utf8::is_ascii_alnum(t.chars[e]))))
        continue;
      want.push_back({s, e, Kind::Org, Source::Dict});
    }
    ASSERT_EQ(gazetteer_spans(t), want) << text;
  }
}

TEST(Gazetteer, LatinNamesNeedLatinBoundaries) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"京东快递到了，京东快递又到了", {"京东快递", "京东快递"}},  // listed twice, found once each
           {"B站UP主", {}},                  // the Latin first letter decides both sides
           {"在B站看", {"B站"}},
           {"aB站", {}},
           {"奇虎3600", {"奇虎360"}},        // a Han first character: no Latin test
           {"Costco、7-11和EMS", {"Costco", "7-11", "EMS"}},
           {"中国银行和中国工商银行", {"中国银行", "中国工商银行"}},  // longest at each position
       }) {
    EXPECT_EQ(listed(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace varlo::orgs
