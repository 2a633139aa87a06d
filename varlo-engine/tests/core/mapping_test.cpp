/*
 * Checks how a Mapping turns originals into masked text and what it keeps for restoring them. A
 * request to placeholder is answered by a custom replacement first, then by the form remembered in
 * forward, and only then by a new form in the current style. Numbered placeholders and custom
 * texts are recorded in entries, from masked text to original; star and partial forms are not. The
 * remembered forms and the counters can be derived again from entries by rebuild, which a mapping
 * read from JSON has not yet had.
 */
#include "core/mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varlo {
namespace {

// Masks the items in the given order and returns the results. The order matters, because numbers
// and suffixes are handed out at first sight, and m keeps them for later calls.
std::vector<std::string> mask_all(Mapping& m, std::initializer_list<std::pair<Kind, std::string>> items) {
  std::vector<std::string> out;
  for (const auto& [k, text] : items) out.push_back(m.placeholder(k, text));
  return out;
}

TEST(MappingPlaceholder, NumbersRunPerKindAndRepeatTheSameFinding) {
  Mapping m;
  const std::vector<std::string> want{"[人名1]",   "[手机号1]", "[人名2]", "[人名1]",
                                      "[机构1]",   "[IP1]",     "[自定义1]", "[QQ1]"};
  EXPECT_EQ(mask_all(m, {{Kind::Person, "张三"},
                         {Kind::Phone, "13812345678"},
                         {Kind::Person, "李四"},
                         {Kind::Person, "张三"},  // asked again: same text, no new number
                         {Kind::Org, "张三"},     // same text, other kind: its own placeholder
                         {Kind::Ip, "10.0.0.1"},
                         {Kind::Custom, "暗号"},
                         {Kind::QQ, "12345"}}),
            want);
  // A counter holds the last number handed out, so the repeated 张三 leaves it at 2, and a kind not
  // yet asked for reads 0.
  EXPECT_EQ(m.counter(Kind::Person), 2u);
  EXPECT_EQ(m.counter(Kind::Phone), 1u);
  EXPECT_EQ(m.counter(Kind::Money), 0u);
  // Eight requests leave seven entries, because the repeat reused its key. 张三 appears twice, as a
  // person and as an organisation, since keys are distinct but originals need not be.
  const std::map<std::string, std::string, std::less<>> entries{
      {"[IP1]", "10.0.0.1"}, {"[QQ1]", "12345"},        {"[人名1]", "张三"},
      {"[人名2]", "李四"},   {"[手机号1]", "13812345678"}, {"[机构1]", "张三"},
      {"[自定义1]", "暗号"}};
  EXPECT_EQ(m.entries, entries);
}

TEST(MappingPlaceholder, NeverTakesOverAKeyThatAlreadyRestoresSomethingElse) {
  // A user replacement written like a placeholder is a key without a counted number. Handing
  // the same text to another original would make earlier masked text restore to the wrong one.
  Mapping m;
  m.set_custom(Kind::Person, "王五", "[人名1]");
  // The custom text did not advance the Person counter, so numbering would start at 1; that key is
  // taken, and 2 is used.
  EXPECT_EQ(m.placeholder(Kind::Person, "张三"), "[人名2]");
  EXPECT_EQ(m.entries.at("[人名1]"), "王五");
  EXPECT_EQ(m.entries.at("[人名2]"), "张三");
}

// For word-like kinds the form depends on the text. A two-character surname such as 欧阳 is kept
// whole. An address is cut after an administrative division near its start, and 上海市 becomes stars
// alone because cutting after 市 would show it in full. An organisation keeps its longest known
// ending, so 股份有限公司 is preferred to 有限公司, and 某单位 is used when no ending fits.
TEST(MappingPartial, FormsByKind) {
  struct Case {
    Kind kind;
    std::string original;
    std::string want;
  };
  // Number-like kinds keep a fixed head and tail with stars between. An 11-digit phone keeps 3 and
  // 4, leaving 4 stars; an 18-character ID keeps 6 and 4, leaving 8. The 19-digit card has 15
  // hidden digits but shows 8 stars, so a long number does not reveal its length. Money and dates
  // keep no characters and give 2 to 6 stars. A case number keeps 2 at each end: 15 characters
  // hide 11, shown as 8 stars.
  const std::vector<Case> cases{
      {Kind::Phone, "13812345678", "138****5678"},
      {Kind::IdNumber, "110101199003074514", "110101********4514"},
      {Kind::IdNumber, "11010119900307451412345", "110101********2345"},  // never more than 8
      {Kind::BankCard, "6222021234567890123", "********0123"},
      {Kind::Phone, "1381234", "*******"},  // not longer than head + tail: all stars
      {Kind::Phone, "1", "**"},
      {Kind::Phone, "", "**"},
      {Kind::Landline, "010-12345678", "010-******78"},
      {Kind::Account, "ab12345", "***2345"},
      {Kind::Money, "100000", "******"},
      {Kind::Money, "人民币壹拾万元整¥1000", "******"},
      {Kind::Money, "5", "**"},
      {Kind::Date, "2024年3月15日", "******"},
      {Kind::CaseNo, "(2024)京01民初123号", "(2********3号"},
      {Kind::CaseNo, "（2024）京01", "（2*****01"},
      {Kind::CaseNo, "京01民初123", "京0****23"},
      {Kind::CaseNo, "京01民初12", "*******"},  // under 8 characters: all stars
      {Kind::Url, "a", "**"},
      {Kind::Person, "张三", "张某"},
      {Kind::Person, "欧阳明", "欧阳某"},
      {Kind::Person, "欧阳", "欧阳某"},
      {Kind::Person, "欧阳·娜娜", "欧阳某"},
      {Kind::Person, "阿卜杜·热合曼", "阿某"},  // middle dot still counts as a Chinese name
      {Kind::Person, "欧阳2", "欧某"},           // a digit: first character only
      {Kind::Person, "Tom Lee", "T某"},
      {Kind::Person, "李", "李某"},
      {Kind::Person, "", "某"},
      {Kind::Email, "zhangwei@example.com", "z***@example.com"},
      {Kind::Email, "@example.com", "@***@example.com"},
      {Kind::Email, "zhangwei", "z*******"},
      {Kind::Email, "zhangweiexample", "z********"},  // no at sign: at most 8 stars
      {Kind::Address, "浙江省杭州市西湖区文三路", "浙江省杭州市西湖区***"},
      {Kind::Address, "新疆维吾尔自治区伊犁哈萨克自治州伊宁市", "新疆维吾尔自治区***"},  // 州 is 16th
      {Kind::Address, "上海市", "***"},
      {Kind::Address, "中关村大街1号", "***"},
      {Kind::Address, "", "***"},
      {Kind::Org, "北京星河科技股份有限公司", "某股份有限公司"},
      {Kind::Org, "北京星河科技有限公司", "某有限公司"},
      {Kind::Org, "北京市朝阳区人民法院", "某人民法院"},
      {Kind::Org, "海淀区法院", "某法院"},
      {Kind::Org, "星河小卖店", "某店"},
      {Kind::Org, "星河", "某单位"},
  };
  // This function sees only kind and text, so two originals may share a form; the Mapping adds the
  // suffixes that tell them apart.
  for (const Case& c : cases) EXPECT_EQ(partial_form(c.kind, c.original), c.want) << c.original;
}

TEST(MappingStars, OneStarPerCharacterBetweenTwoAndTen) {
  Mapping m;
  m.style = Style::Stars;
  // Two stars for two characters, although the text is six bytes long in UTF-8. The single
  // character below also gives two, the lower bound.
  EXPECT_EQ(m.placeholder(Kind::Person, "张三"), "**");
  EXPECT_EQ(m.placeholder(Kind::Person, "张"), "**");
  std::string address;
  // Thirty characters are well past the upper bound of ten; the 11-digit phone below exceeds it by
  // just one.
  for (int i = 0; i < 30; ++i) address += "路";
  EXPECT_EQ(m.placeholder(Kind::Address, address), "**********");
  EXPECT_EQ(m.placeholder(Kind::Phone, "13812345678"), "**********");
  EXPECT_TRUE(m.entries.empty()) << "stars can never be restored";
  EXPECT_TRUE(m.partial_forms.empty());
}

TEST(MappingPartial, ClashingFormsGetSuffixesBuiltFromTheFirstForm) {
  Mapping m;
  m.style = Style::Partial;
  std::vector<std::string> got;
  // The numbers differ only in the four hidden digits, 1000 to 1011, so they all reduce to
  // 138****5678 and must be told apart by suffix.
  for (int i = 0; i < 12; ++i) got.push_back(m.placeholder(Kind::Phone, "138" + std::to_string(1000 + i) + "5678"));
  // The first original gets the bare form and the second starts at 乙. The tenth gets 癸, the last
  // of the characters used, so the eleventh and twelfth continue with plain numbers. Each suffix
  // is attached to the bare form, not to the previous result.
  const std::vector<std::string> want{
      "138****5678",     "138****5678（乙）", "138****5678（丙）", "138****5678（丁）",
      "138****5678（戊）", "138****5678（己）", "138****5678（庚）", "138****5678（辛）",
      "138****5678（壬）", "138****5678（癸）", "138****5678（11）", "138****5678（12）"};
  EXPECT_EQ(got, want);
  // This is the fourth number of the loop, with 1003 in the middle, so it must get 丁 back instead
  // of a thirteenth form.
  EXPECT_EQ(m.placeholder(Kind::Phone, "13810035678"), "138****5678（丁）") << "asked again";
  // Names take the suffix without brackets, unlike the phone forms above.
  EXPECT_EQ(mask_all(m, {{Kind::Person, "张三"}, {Kind::Person, "张四"}, {Kind::Person, "张五"}}),
            (std::vector<std::string>{"张某", "张某乙", "张某丙"}));
  EXPECT_TRUE(m.entries.empty()) << "partial forms can never be restored";
}

TEST(MappingPartial, SameTextUnderAnotherKindSharesItsForm) {
  Mapping m;
  m.style = Style::Partial;
  // Clashes are judged across kinds by original text. The date reads the same under Money and
  // shares its stars, while the amount is a different original with the same six stars and needs a
  // suffix.
  EXPECT_EQ(mask_all(m, {{Kind::Date, "2024年3月15日"},
                         {Kind::Money, "2024年3月15日"},  // same original: no suffix
                         {Kind::Money, "¥1,000,000"}}),   // another original: suffix
            (std::vector<std::string>{"******", "******", "******（乙）"}));
}

TEST(MappingPartial, FormsSurviveARebuild) {
  Mapping m;
  m.style = Style::Partial;
  EXPECT_EQ(mask_all(m, {{Kind::Person, "张三"}, {Kind::Person, "张四"}}),
            (std::vector<std::string>{"张某", "张某乙"}));
  // Under the Partial style this empties forward but keeps the partial forms. Asking in reverse
  // order afterwards proves it: if the suffixes were assigned afresh, 张四 would now get the bare
  // 张某.
  m.rebuild();
  EXPECT_TRUE(m.forward.empty());
  EXPECT_EQ(mask_all(m, {{Kind::Person, "张四"}, {Kind::Person, "张三"}}),
            (std::vector<std::string>{"张某乙", "张某"}));
}

TEST(MappingStyle, ForwardKeepsOldFormsUntilRebuild) {
  Mapping m;
  EXPECT_EQ(m.placeholder(Kind::Person, "张三"), "[人名1]");
  m.style = Style::Partial;
  // The form in forward is looked up before the style is considered, so changing the style alone
  // does not alter an original that was already masked.
  EXPECT_EQ(m.placeholder(Kind::Person, "张三"), "[人名1]");
  m.rebuild();  // placeholders come back from entries
  EXPECT_EQ(m.placeholder(Kind::Person, "张三"), "[人名1]");
  EXPECT_EQ(m.placeholder(Kind::Person, "李四"), "李某");
  // The style has to change before the rebuild, because a rebuild under Partial would keep 李某. The
  // number then continues from [人名1], the one placeholder in entries.
  m.style = Style::Placeholder;
  m.rebuild();  // the partial form of 李四 is forgotten
  EXPECT_EQ(m.placeholder(Kind::Person, "李四"), "[人名2]");
}

TEST(MappingCustom, SetReplaceAndClear) {
  Mapping m;
  EXPECT_EQ(m.placeholder(Kind::Org, "星河科技"), "[机构1]");
  // Surrounding white space is trimmed, including the full-width space, so the key stored in
  // entries is 甲方.
  m.set_custom(Kind::Org, "星河科技", " \u3000甲方\t");
  m.set_custom(Kind::Person, "张三", "当事人");
  EXPECT_EQ(m.placeholder(Kind::Org, "星河科技"), "甲方") << "the user's text wins over forward";
  // 张三 has a custom text and used no number, which leaves 1 free for this request.
  EXPECT_EQ(m.placeholder(Kind::Person, "星河科技"), "[人名1]") << "only for its own kind";
  EXPECT_EQ(m.entries.at("甲方"), "星河科技");

  // The old pair is removed and the new one appended, so the Person replacement now comes first.
  // The old key 甲方 leaves entries too, as it no longer stands for anything.
  m.set_custom(Kind::Org, "星河科技", "乙方");  // replaces, moves to the end
  EXPECT_EQ(m.custom, (std::vector<CustomReplacement>{{Kind::Person, "张三", "当事人"},
                                                      {Kind::Org, "星河科技", "乙方"}}));
  EXPECT_FALSE(m.entries.contains("甲方"));

  m.set_custom(Kind::Org, "星河科技", "  ");  // blank: only clears
  EXPECT_FALSE(m.entries.contains("乙方"));
  // [机构1] was not removed while the custom text was in force, so the original returns to its old
  // placeholder instead of taking number 2.
  EXPECT_EQ(m.placeholder(Kind::Org, "星河科技"), "[机构1]") << "automatic form again";

  m.set_custom(Kind::Person, "张三", "张三");  // equal to the original: only clears
  EXPECT_TRUE(m.custom.empty());
  EXPECT_FALSE(m.entries.contains("当事人"));
}

TEST(MappingCustom, ClearingKeepsKeysThatLookLikePlaceholdersOrNowRestoreSomethingElse) {
  Mapping m;
  // The user's own text is in square brackets here, so clearing it below keeps the entry, whereas
  // a plain text such as 甲方 is removed.
  m.set_custom(Kind::Person, "张三", "[当事人]");
  m.set_custom(Kind::Person, "张三", "");
  EXPECT_EQ(m.entries.at("[当事人]"), "张三") << "earlier output may still carry it";

  m.set_custom(Kind::Person, "李四", "某甲");
  m.set_custom(Kind::Person, "王五", "某甲");  // the key now restores 王五
  // Clearing may remove the key only while it still restores the original being cleared. 某甲 passed
  // to 王五 in the line above, and deleting it would leave that replacement without its entry.
  m.set_custom(Kind::Person, "李四", "");
  EXPECT_EQ(m.entries.at("某甲"), "王五");
}

TEST(MappingMerge, KeepsOwnOriginalsAndContinuesNumbering) {
  Mapping mine;
  mask_all(mine, {{Kind::Person, "张三"}, {Kind::Person, "李四"}});
  mine.set_custom(Kind::Org, "星河科技", "甲方");

  // The other mapping clashes on purpose: [人名1] names a different person and 星河科技 has another
  // custom text. The rest is new, with number gaps at 3 and 7 that the merged counters must
  // respect.
  auto other = Mapping::from_json_text(R"({
    "entries": {"[人名1]": "赵六", "[人名3]": "王五", "[机构7]": "银河公司", "乙方": "银河公司"},
    "custom": [["Org", "星河科技", "丙方"], ["Org", "银河公司", "乙方"]]})");
  ASSERT_TRUE(other) << other.error();
  mine.merge(*other);

  EXPECT_EQ(mine.entries.at("[人名1]"), "张三") << "a shared key keeps the receiving original";
  EXPECT_EQ(mine.entries.at("[人名3]"), "王五");
  EXPECT_EQ(mine.custom, (std::vector<CustomReplacement>{{Kind::Org, "星河科技", "甲方"},
                                                         {Kind::Org, "银河公司", "乙方"}}));
  // No rebuild is called here, yet 王五 is recognised under its merged key. New numbers follow the
  // highest on either side: 4 for persons after 3, and 8 for organisations after 7. 银河公司 has both
  // [机构7] and a custom text, and the custom text wins.
  EXPECT_EQ(mask_all(mine, {{Kind::Person, "王五"},
                            {Kind::Person, "孙七"},
                            {Kind::Org, "某某公司"},
                            {Kind::Org, "银河公司"}}),
            (std::vector<std::string>{"[人名3]", "[人名4]", "[机构8]", "乙方"}));
  // The merge leaves its argument unprepared: no forms were derived inside other.
  EXPECT_TRUE(other->forward.empty() && other->partial_forms.empty());
}

TEST(MappingRebuild, CountsOnlyPlaceholderKeysOfKnownLabels) {
  // A key counts only as a known label followed directly by ASCII digits within brackets. The
  // counter takes the largest number, not the last key: [人名10] sorts before [人名2], yet the result
  // must be 10. An unknown label, a letter in place of digits or a space before them adds nothing.
  auto m = Mapping::from_json_text(R"({"entries": {
      "[人名9]": "张三", "[人名10]": "李四", "[人名2]": "张三",
      "[未知5]": "x", "[编号x]": "y", "甲方": "星河",
      "[地址１２]": "杭州", "[金额99999999999999999999999]": "十元",
      "[ip3]": "a", "[IP4]": "10.0.0.1", "[人名 11]": "空格"}})");
  ASSERT_TRUE(m) << m.error();
  // The literal is split because a hex escape takes in as many hex digits as follow; unsplit, the
  // 99 would become part of it.
  m->set_custom(Kind::Person, "\xff", "[人名\xff" "99]");  // not UTF-8: skipped, never scanned
  m->rebuild();
  EXPECT_EQ(m->counter(Kind::Person), 10u);
  EXPECT_EQ(m->counter(Kind::Address), 0u) << "full-width digits count as 0";
  EXPECT_EQ(m->counter(Kind::Money), 0u) << "a number too large counts as 0";
  EXPECT_EQ(m->counter(Kind::Ip), 4u) << "labels compare byte for byte";
  // Not counting is not the same as not remembering. In the next check 杭州 and 十元 get their odd
  // keys back, although their counters are 0, and 百元 therefore starts at 1. The key with the space
  // is not recognised at all, so 空格 receives a fresh 11.
  EXPECT_EQ(m->counter(Kind::OtherId), 0u);
  // [人名9] comes after [人名2] in key order, so it is the one 张三 gets back.
  EXPECT_EQ(mask_all(*m, {{Kind::Person, "张三"},
                          {Kind::Person, "李四"},
                          {Kind::Person, "空格"},
                          {Kind::Address, "杭州"},
                          {Kind::Money, "十元"},
                          {Kind::Money, "百元"}}),
            (std::vector<std::string>{"[人名9]", "[人名10]", "[人名11]", "[地址１２]",
                                      "[金额99999999999999999999999]", "[金额1]"}));
  // A plain key such as 甲方 carries no label, so no kind can be derived from it, and it is not
  // filed under Custom either.
  EXPECT_FALSE(m->forward.contains({Kind::Custom, "星河"}));
}

TEST(MappingJson, ReaderAcceptsObjectAndArrayForms) {
  struct Case {
    std::string json;
    std::size_t entries, custom;
    Style style;
  };
  // An object may carry unknown fields, which are ignored, and may omit custom and style. An array
  // is read by position as entries, custom, style, and may end early. A kind or style can be
  // written as a string or as an object with one null member.
  const std::vector<Case> cases{
      {R"({"entries": {}})", 0, 0, Style::Placeholder},
      {R"({"app": "x", "version": "1.0", "entries": {"[人名1]": "张三"}, "style": "Partial",
           "custom": [["Person", "张三", "甲"], [{"Org": null}, "星河", "乙"]]})",
       1, 2, Style::Partial},
      {R"({"entries": {}, "style": {"Stars": null}})", 0, 0, Style::Stars},
      {R"([{"[人名1]": "张三"}])", 1, 0, Style::Placeholder},
      {R"([{}, [["Phone", "1", "2"]], "Stars"])", 0, 1, Style::Stars},
      {R"({"entries": {}, "custom": [["Person", "张三", "甲"], ["Person", "张三", "乙"]]})", 0, 1,
       Style::Placeholder},  // one replacement per pair: the first stays
  };
  for (const Case& c : cases) {
    auto m = Mapping::from_json_text(c.json);
    ASSERT_TRUE(m) << c.json << ": " << m.error();
    EXPECT_EQ(m->entries.size(), c.entries) << c.json;
    EXPECT_EQ(m->custom.size(), c.custom) << c.json;
    EXPECT_EQ(m->style, c.style) << c.json;
    EXPECT_TRUE(m->forward.empty()) << "reading does not rebuild";
  }
}

// Only entries is required, but a field that is present must be well formed: a null style is an
// error and does not fall back to the default. Repeated keys are refused as well, both at the top
// level and among the entries. Names of kinds compare with case, so person is unknown.
TEST(MappingJson, ReaderErrorsNameTheProblem) {
  struct Case {
    std::string json;
    std::string error;  // a part of the message
  };
  const std::vector<Case> cases{
      {R"({"style": "Placeholder"})", "missing field `entries`"},
      {R"({"entries": {}, "entries": {}})", "duplicate field `entries`"},
      {R"({"entries": {"[人名1]": "a", "[人名1]": "b"}})", "duplicate field `[人名1]`"},
      {R"([])", "invalid length 0, expected struct Mapping with 3 elements"},
      {R"([{}, [], "Stars", 1])", "invalid length 4"},
      {R"("entries")", "invalid type: string"},
      {R"({"entries": []})", "invalid type: array, expected a map"},
      {R"({"entries": {"[人名1]": 1}})", "invalid type: number, expected a string"},
      {R"({"entries": {}, "custom": {}})", "invalid type: object, expected a sequence"},
      {R"({"entries": {}, "custom": [["Person", "a"]]})", "invalid length 2"},
      {R"({"entries": {}, "custom": [["person", "a", "b"]]})", "unknown variant `person`"},
      {R"({"entries": {}, "custom": [["Person", "a", null]]})", "invalid type: null"},
      {R"({"entries": {}, "style": "Bold"})", "unknown variant `Bold`"},
      {R"({"entries": {}, "style": null})", "invalid type: null"},
      {R"({"entries": {}})" " x", "parse error"},
      {R"({"entries": {)", "parse error"},
      {"", "parse error"},
  };
  for (const Case& c : cases) {
    auto m = Mapping::from_json_text(c.json);
    ASSERT_FALSE(m) << c.json;
    // Only a part of the message is compared, which leaves its remaining wording free; the full
    // message is printed on failure.
    EXPECT_NE(m.error().find(c.error), std::string::npos) << c.json << " -> " << m.error();
  }
}

// The JSON parser alone would stop at a NUL byte and take what came before it for the whole text.
TEST(MappingJson, TextWithANulByteIsRefused) {
  const std::string text = R"({"entries": {"[人名1]": "张三"}})";
  // The same text without the NUL must be accepted, otherwise the refusals below would prove
  // nothing about it.
  ASSERT_TRUE(Mapping::from_json_text(text));
  // The NUL stands at the end, before further text, and alone. It is built with a count because a
  // string made from a plain literal would end at it.
  for (const std::string& bad : {text + '\0', text + std::string(1, '\0') + "[garbage", std::string(1, '\0')})
    EXPECT_FALSE(Mapping::from_json_text(bad)) << bad.size();
}

TEST(MappingJson, WrittenFormReadsBack) {
  Mapping m;
  mask_all(m, {{Kind::Person, "张三"}, {Kind::Phone, "13812345678"}});
  m.set_custom(Kind::Org, "星河科技", "甲方");
  // Set after the masking above, which therefore still ran under Placeholder and filled entries.
  // Under Partial those two originals would leave no entries to compare.
  m.style = Style::Partial;
  const std::string text = m.to_json().dump();
  EXPECT_TRUE(text.starts_with(R"({"entries":{)")) << text;
  auto back = Mapping::from_json_text(text);
  ASSERT_TRUE(back) << back.error();
  // The three stored parts are compared one by one. Remembered forms are left out, since reading
  // does not derive them.
  EXPECT_EQ(back->entries, m.entries);
  EXPECT_EQ(back->custom, m.custom);
  EXPECT_EQ(back->style, Style::Partial);
}

}  // namespace
}  // namespace varlo
