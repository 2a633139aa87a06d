#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognisers/lexicon.h"
#include "base/utf8.h"

namespace varlo::lexicon {
namespace {

TEST(RulesWords, ListsKeepTheirCountsAndOrder) {
  EXPECT_EQ(provinces().size(), 34u);
  EXPECT_EQ(cities().size(), 51u);
  EXPECT_EQ(surnames().size(), 418u);
  EXPECT_EQ(common_surnames().size(), 135u);
  // Scans for names rely on a surname never beginning with a blank or a colon.
  for (std::string_view w : surnames())
    for (char32_t c : utf8::decode(w)) EXPECT_TRUE(utf8::is_han(c)) << w;
  EXPECT_EQ(non_name_words().size(), 274u);
  EXPECT_EQ(surnames().front(), "欧阳");
  EXPECT_EQ(surnames()[14], "赵");
  EXPECT_EQ(surnames().back(), "邸");
  EXPECT_EQ(non_name_words().back(), "管委");
}

TEST(ContextHas, LooksAtTheLastTwelveNonBlankCharactersOfTwentyFour) {
  const std::vector<std::string_view> words{"身份证"};
  auto chars_with = [](std::size_t at, std::string fill) {
    std::u32string s(40, U'字');
    for (std::size_t i = 0; i < 3; ++i) s[at + i] = U"身份证"[i];
    for (std::size_t i = 0; i < fill.size(); ++i) s[at + 3 + i] = static_cast<char32_t>(fill[i]);
    return std::vector<char32_t>(s.begin(), s.end());
  };
  EXPECT_TRUE(context_has(chars_with(20, ""), 30, words));
  EXPECT_FALSE(context_has(chars_with(10, ""), 30, words));  // 17 characters after it
  // Blanks between the word and the position do not count towards the twelve.
  EXPECT_TRUE(context_has(chars_with(14, "             "), 30, words));
  EXPECT_FALSE(context_has(chars_with(0, ""), 0, words));
}

TEST(Places, StartsWithProvinceOrCity) {
  EXPECT_TRUE(starts_with_place("黑龙江省哈尔滨市"));
  EXPECT_TRUE(starts_with_place("深圳市腾讯"));
  EXPECT_FALSE(starts_with_place("龙江"));
}

TEST(Surnames, GluedCharactersAndSingles) {
  const auto chars = utf8::decode("属于公司每周3周张");
  EXPECT_TRUE(glued_surname(chars, 1));   // 属于
  EXPECT_TRUE(glued_surname(chars, 3));   // 公司
  EXPECT_TRUE(glued_surname(chars, 5));   // 每周
  EXPECT_TRUE(glued_surname(chars, 7));   // 3周
  EXPECT_FALSE(glued_surname(chars, 8));  // 张 is not in the table
  EXPECT_FALSE(glued_surname(chars, 0));
  EXPECT_TRUE(is_surname(U'张'));
  EXPECT_FALSE(is_surname(U'的'));
  EXPECT_TRUE(is_surname(U'欧'));  // also a single-character surname
  EXPECT_TRUE(begins_with_non_name("经营者"));
  EXPECT_FALSE(begins_with_non_name("张伟"));
}

// The non-name test looks words up by their first bytes: it must answer what comparing the text
// with every word answers, for each word alone, cut short, inside a longer text and after it.
TEST(RulesWords, NonNameWordsAreFoundOnlyAtTheStart) {
  const auto& words = non_name_words();
  auto any_word = [&](std::string_view text) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.starts_with(w); });
  };
  std::vector<std::string> texts = {"", "a", "\xE5", "张", "陈伟"};
  for (std::string_view w : words) {
    for (std::size_t cut = 0; cut <= w.size(); ++cut) texts.emplace_back(w.substr(0, cut));
    texts.push_back(std::string(w) + "张伟");
    texts.push_back("张" + std::string(w));
  }
  for (const std::string& text : texts) EXPECT_EQ(begins_with_non_name(text), any_word(text)) << text;
  EXPECT_TRUE(begins_with_non_name(std::string(words.front()) + "张伟"));
  EXPECT_FALSE(begins_with_non_name("张" + std::string(words.front())));
}

}  // namespace
}  // namespace varlo::lexicon
