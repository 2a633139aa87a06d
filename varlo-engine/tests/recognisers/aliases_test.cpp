#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognisers/aliases.h"
#include "base/utf8.h"

namespace varlo::aliases {
namespace {

// A span over the first occurrence of `what` in `text`.
Span span_of(const CharText& t, std::string_view what, Kind kind) {
  const std::size_t at = t.text.find(what);
  EXPECT_NE(at, std::string_view::npos) << what;
  return {t.char_at(at), t.char_at(at + what.size()), kind, Source::Rule};
}

struct Found {
  std::string text;
  Kind kind;
  std::uint64_t start;
  bool operator==(const Found&) const = default;
};

std::vector<Found> found(std::string_view text, std::initializer_list<std::pair<std::string_view, Kind>> known) {
  const CharText t(text);
  std::vector<Span> spans;
  for (const auto& [what, kind] : known) spans.push_back(span_of(t, what, kind));
  std::vector<Found> out;
  for (const Span& s : detect(t, spans)) {
    EXPECT_EQ(s.source, Source::Dict);
    out.push_back({t.slice(s.start, s.end), s.kind, s.start});
  }
  return out;
}

TEST(AliasWords, ListsKeepTheirCountsAndOrder) {
  EXPECT_EQ(party_words().size(), 51u);
  EXPECT_EQ(industry_words().size(), 142u);
  EXPECT_EQ(industry_words().front(), "计算机系统");
  EXPECT_EQ(industry_words().back(), "责任");
  EXPECT_EQ(company_forms().size(), 14u);
  ASSERT_EQ(regions().size(), 379u);
  // Longest first, text order among equal lengths.
  EXPECT_EQ(regions()[0], "呼和浩特");
  EXPECT_EQ(regions()[1], "鄂尔多斯");
  EXPECT_EQ(regions().back(), "塔城");
  for (std::size_t i = 1; i < regions().size(); ++i)
    EXPECT_GE(utf8::count(regions()[i - 1]), utf8::count(regions()[i]));
}

TEST(TradeName, StripsPlaceIndustryAndForm) {
  struct Case {
    std::string_view name;
    std::optional<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"深圳市甲乙科技有限公司", "甲乙"},
           {"甲乙科技有限公司", "甲乙"},                     // formal company form, no place
           {"广东省深圳市甲乙网络科技有限公司", "甲乙"},     // place cut twice, industry words twice
           {"深圳甲乙丙丁（集团）股份有限公司", "甲乙丙丁"},   // bracketed part dropped
           {"上海市浦东新区甲乙贸易有限公司", "甲乙"},        // 浦东新区 by the region pattern
           {"杭州甲乙商店", "甲乙"},
           {"甲乙商店", std::nullopt},                       // no place, no formal form
           {"北京有限公司", std::nullopt},                   // nothing left
           {"深圳市甲有限公司", std::nullopt},               // one character
           {"深圳市甲乙丙丁戊己庚有限公司", std::nullopt},   // seven characters
           {"深圳市科技有限公司", std::nullopt},             // only an industry word left
           {"深圳市甲乙研究院", std::nullopt},               // no company form
           {"深圳市甲·乙有限公司", std::nullopt},            // not a plain name
       }) {
    EXPECT_EQ(trade_name(c.name), c.want) << c.name;
  }
}

// Every report as "text@start", in the order returned.
std::vector<std::string> reported(std::string_view text,
                                  std::initializer_list<std::pair<std::string_view, Kind>> known) {
  std::vector<std::string> out;
  for (const Found& f : found(text, known)) out.push_back(f.text + "@" + std::to_string(f.start));
  return out;
}

TEST(Aliases, DeclaredShortNames) {
  struct Case {
    std::string_view text;
    std::string_view org;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           // trade name 甲乙, declared 甲乙科技, full name; grouped by alias in byte order
           {"甲乙科技有限公司（以下简称“甲乙科技”）。甲乙科技付款", "甲乙科技有限公司",
            {"甲乙@0", "甲乙@14", "甲乙@21", "甲乙科技@0", "甲乙科技@14", "甲乙科技@21", "甲乙科技有限公司@0"}},
           {"甲乙有限公司（以下简称甲乙或乙公司）。乙公司", "甲乙有限公司",
            {"乙公司@14", "乙公司@19", "甲乙@0", "甲乙@11", "甲乙有限公司@0"}},
           // a party word or a title records nothing
           {"丙丁有限公司（以下简称“甲方”）。甲方", "丙丁有限公司", {"丙丁@0", "丙丁有限公司@0"}},
           {"丙丁有限公司（简称《丙丁章程》）", "丙丁有限公司", {"丙丁@0", "丙丁@10", "丙丁有限公司@0"}},
           // the declaration follows the name directly or after one character, no further
           {"戊己有限公司，（下称壬癸）壬癸", "戊己有限公司", {"壬癸@10", "壬癸@13", "戊己@0", "戊己有限公司@0"}},
           {"戊己有限公司，，（下称壬癸）壬癸", "戊己有限公司", {"戊己@0", "戊己有限公司@0"}},
       }) {
    EXPECT_EQ(reported(c.text, {{c.org, Kind::Org}}), c.want) << c.text;
  }
}

TEST(Aliases, DefinedEnglishTerms) {
  // Found in any Latin context that does not touch letters or digits; the kind is the party's.
  EXPECT_EQ(reported("张三(the \"Zed\") Zed Zedx", {{"张三", Kind::Person}}),
            (std::vector<std::string>{"Zed@8", "Zed@14", "张三@0"}));
  for (const Found& f : found("张三(the \"Zed\") Zed", {{"张三", Kind::Person}}))
    EXPECT_EQ(f.kind, Kind::Person) << f.text;
  EXPECT_EQ(reported("甲乙丙公司 (hereinafter referred to as “Acme”) Acme.", {{"甲乙丙公司", Kind::Org}}),
            (std::vector<std::string>{"Acme@35", "Acme@42", "甲乙丙公司@0"}));
  // A role word records nothing.
  EXPECT_EQ(reported("张三 (the \"Seller\") the Seller", {{"张三", Kind::Person}}),
            (std::vector<std::string>{"张三@0"}));
}

TEST(Aliases, FurtherMentionsAndTheirRefusals) {
  struct Case {
    std::string_view text;
    std::string_view first;
    Kind kind;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"深圳市甲乙科技有限公司成立。甲乙的产品", "深圳市甲乙科技有限公司", Kind::Org,
            {"深圳市甲乙科技有限公司@0", "甲乙@3", "甲乙@14"}},
           // a street named after it
           {"深圳市甲乙科技有限公司位于甲乙路", "深圳市甲乙科技有限公司", Kind::Org,
            {"深圳市甲乙科技有限公司@0", "甲乙@3"}},
           // a bare shop has no trade name
           {"甲乙商店卖货，甲乙", "甲乙商店", Kind::Org, {"甲乙商店@0"}},
           {"张伟来了，张伟走了", "张伟", Kind::Person, {"张伟@0", "张伟@5"}},
           // 每周 is an ordinary word
           {"周敏来了，每周敏感", "周敏", Kind::Person, {"周敏@0"}},
           {"某某某来了，某某某", "某某某", Kind::Person, {}},
           {"住在幸福花园小区，幸福花园小区很大", "幸福花园小区", Kind::Address,
            {"幸福花园小区@2", "幸福花园小区@9"}},
           {"住在幸福大街路口，幸福大街路口", "幸福大街路口", Kind::Address, {}},
       }) {
    const auto got = found(c.text, {{c.first, c.kind}});
    for (const Found& f : got) EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(reported(c.text, {{c.first, c.kind}}), c.want) << c.text;
  }
}

// Each alias is found again and again from the end of its last occurrence; different aliases
// may overlap, and they come alias by alias in the order of their text.
TEST(Aliases, OccurrencesFollowOneAnotherPerAlias) {
  EXPECT_EQ(reported("甲甲甲甲甲", {{"甲甲", Kind::Person}}), (std::vector<std::string>{"甲甲@0", "甲甲@2"}));
  EXPECT_EQ(reported("甲乙丙，甲乙丙", {{"甲乙", Kind::Person}, {"乙丙", Kind::Person}}),
            (std::vector<std::string>{"乙丙@1", "乙丙@5", "甲乙@0", "甲乙@4"}));
}

TEST(Aliases, NothingFromNothing) {
  EXPECT_TRUE(detect(CharText("甲乙有限公司（以下简称甲乙）"), {}).empty());
}

}  // namespace
}  // namespace varlo::aliases
