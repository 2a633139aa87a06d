/*
 * Checks how user words are stored, matched and parsed from text, and how an engine's whitelist
 * filters findings. A Dict collects words in order and builds its matcher when detect needs one,
 * so a change to the words has to discard the cached matcher. The whitelist tests pass hand-made
 * spans to drop_whitelisted, which edits the vector in place; no detection runs there. Span
 * offsets count characters, not bytes, and the end is exclusive.
 */
#include "core/dict.h"

#include <gtest/gtest.h>

#include "detection/engine.h"

namespace varlo {
namespace {

TEST(Dict, AddTrimsAndIgnoresBlankWords) {
  Dict d;
  d.add("  张三\u3000", Kind::Person);
  ASSERT_EQ(d.entries().size(), 1u);
  EXPECT_EQ(d.entries()[0].first, "张三");
  const CharText ct("张三");
  // Run only for its side effect: the result is ignored, but the matcher now exists for the checks
  // below.
  d.detect(ct);
  ASSERT_TRUE(d.has_matcher());
  d.add(" \u3000 ", Kind::Person);
  EXPECT_EQ(d.entries().size(), 1u);
  EXPECT_TRUE(d.has_matcher()) << "a blank word must keep the matcher";
  d.add("李四", Kind::Person);
  EXPECT_FALSE(d.has_matcher()) << "a real word drops the cached matcher";
}

TEST(Dict, LongestWordWinsAndFirstAdditionDecidesTheKind) {
  Dict d;
  d.add("星河", Kind::Region);
  d.add("星河科技", Kind::Org);
  d.add("王五", Kind::Person);
  d.add("王五", Kind::Custom);
  d.add("Acme", Kind::Brand);
  // 星河科技 fills 0 to 4, so the shorter 星河 at the same start is not reported. 王五 at 5 to 7 keeps
  // Person from its first addition. The lower-case acme at 8 yields nothing, as matching respects
  // case.
  const CharText ct("星河科技的王五和acme");
  EXPECT_EQ(d.detect(ct), (std::vector<Span>{{0, 4, Kind::Org, Source::User},
                                             {5, 7, Kind::Person, Source::User}}));
}

TEST(Dict, EmptyDictionaryBuildsNoMatcher) {
  Dict d;
  const CharText ct("任何文本");
  EXPECT_TRUE(d.detect(ct).empty());
  EXPECT_FALSE(d.has_matcher());
}

TEST(DictFile, ParsesWordsAndLabels) {
  // Tab, ASCII comma and full-width comma each separate word from label, and a third column is
  // ignored. A leading # does not start a comment. A missing or unknown label gives Custom, while
  // a line without a word is skipped.
  const Dict d = dict_from_text(
      "张三\t人名\r\n"
      "星河科技,机构,备注\n"
      "  #话题  ，  品牌 \n"
      "无标签\n"
      "错标签\t人物\n"
      "\n"
      ",机构\n"
      "末行\t手机号");
  const std::vector<std::pair<std::string, Kind>> want{
      {"张三", Kind::Person},   {"星河科技", Kind::Org}, {"#话题", Kind::Brand},
      {"无标签", Kind::Custom}, {"错标签", Kind::Custom}, {"末行", Kind::Phone},
  };
  EXPECT_EQ(d.entries(), want);
}

TEST(Whitelist, RemovesOnlyBuiltInFindingsInsideAnOccurrence) {
  Engine e;
  std::vector<std::string> lines{"  星河科技 ", "", "   "};
  e.set_whitelist(lines);
  EXPECT_EQ(e.whitelist(), (std::vector<std::string>{"星河科技"}));
  const CharText ct("星河科技有限公司");
  std::vector<Span> spans{
      {0, 4, Kind::Org, Source::Rule},   // exactly the word: removed
      {0, 2, Kind::Org, Source::Ner},    // inside it: removed
      {0, 4, Kind::Org, Source::User},   // user findings stay
      {0, 5, Kind::Org, Source::Dict},   // one character beyond: stays
      {4, 8, Kind::Org, Source::Rule},   // outside: stays
  };
  e.drop_whitelisted(spans, ct);
  EXPECT_EQ(spans, (std::vector<Span>{{0, 4, Kind::Org, Source::User},
                                      {0, 5, Kind::Org, Source::Dict},
                                      {4, 8, Kind::Org, Source::Rule}}));
}

TEST(Whitelist, BlankLinesLeaveNoMatcherButDisabledKindsStillGo) {
  Engine e;
  std::vector<std::string> lines{"", " \t"};
  e.set_whitelist(lines);
  EXPECT_TRUE(e.whitelist().empty());
  const CharText ct("广东深圳");
  // Region is off in this engine, so the dictionary's Region span goes even without a whitelist
  // word; the user's Region span stays.
  std::vector<Span> spans{{0, 2, Kind::Region, Source::Dict}, {2, 4, Kind::Region, Source::User},
                          {0, 4, Kind::Address, Source::Rule}};
  e.drop_whitelisted(spans, ct);
  EXPECT_EQ(spans, (std::vector<Span>{{2, 4, Kind::Region, Source::User},
                                      {0, 4, Kind::Address, Source::Rule}}));
}

TEST(Whitelist, AnOverlappedLaterWordRemovesNothing) {
  Engine e;
  std::vector<std::string> lines{"北京星河", "星河科技"};
  e.set_whitelist(lines);
  const CharText ct("北京星河科技");
  // 北京星河 covers 0 to 4. This span runs from 2 to 6, so it is not contained in that occurrence.
  std::vector<Span> spans{{2, 6, Kind::Org, Source::Rule}};
  e.drop_whitelisted(spans, ct);
  EXPECT_EQ(spans.size(), 1u) << "星河科技 overlaps the reported 北京星河 and is not reported";
}

}  // namespace
}  // namespace varlo
