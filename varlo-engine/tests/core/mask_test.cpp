/*
 * Checks that masking replaces the right spans of a text and that restoring puts the originals
 * back. A Mapping is the shared state: mask() and segments() enter new placeholders in it, and
 * restore() looks up in the same table what each one stood for. A text must therefore be restored
 * with the table that masked it. Hand-written cases cover overlaps, bad spans, bracket variants
 * and the user's own replacements. A generated run then sends many texts through mask() and
 * restore() with one growing table.
 */
#include "core/mask.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace varlo {
namespace {

// A text assembled from pieces, with one span per piece that has a kind.
struct Marked {
  std::string text;
  // Positions count characters, and the end is exclusive.
  std::vector<Span> spans;
};

// Builds the spans while joining the pieces, so a test need not count positions by hand. "Tel "
// followed by an 11-digit phone number gives the span [4, 15).
Marked marked(const std::vector<std::pair<std::string, std::optional<Kind>>>& pieces) {
  Marked m;
  std::uint64_t at = 0;
  for (const auto& [text, kind] : pieces) {
    // Characters, not bytes: 张三 moves the position on by 2 although it takes 6 bytes in UTF-8.
    const std::uint64_t n = utf8::count(text);
    if (kind) m.spans.push_back({at, at + n, *kind, Source::Rule});
    m.text += text;
    at += n;
  }
  return m;
}

// Puts the pieces together as mask() would write them, so that a preview can be compared with the
// masked text.
std::string joined(const std::vector<Segment>& segs) {
  std::string out;
  for (const Segment& s : segs) out += s.placeholder ? *s.placeholder : s.text;
  return out;
}

TEST(Mask, SpansAreTakenInStartOrderAndOverlapsSkipped) {
  struct Case {
    std::string name;
    std::vector<Span> spans;
    std::string want;
  };
  const std::string text = "张三李四王五";
  // In the same-start case the first span wins although it is shorter, so sorting by start must
  // keep the given order of equal starts. A skipped span uses up no number: beside a bad span the
  // valid person still gets 1. Positions near UINT64_MAX would expose a bounds check that adds to
  // them and wraps around.
  const std::vector<Case> cases{
      {"overlap: the later one is skipped", {{0, 2, Kind::Person}, {1, 4, Kind::Person}}, "[人名1]李四王五"},
      {"touching: both replaced", {{0, 2, Kind::Person}, {2, 4, Kind::Person}}, "[人名1][人名2]王五"},
      {"same start: the first given wins", {{0, 2, Kind::Org}, {0, 4, Kind::Person}}, "[机构1]李四王五"},
      {"out of order: numbered in text order",
       {{4, 6, Kind::Person}, {0, 2, Kind::Person}, {2, 4, Kind::Person}},
       "[人名1][人名2][人名3]"},
      {"no spans", {}, "张三李四王五"},
      {"reaching the last character", {{4, 6, Kind::Person}}, "张三李四[人名1]"},
      // Spans a caller should not pass: never read outside the text, never mask nothing.
      {"reversed", {{4, 2, Kind::Person}, {0, 2, Kind::Person}}, "[人名1]李四王五"},
      {"empty", {{2, 2, Kind::Person}}, "张三李四王五"},
      {"past the end", {{4, 7, Kind::Person}, {0, 2, Kind::Person}}, "[人名1]李四王五"},
      {"far outside", {{100, 200, Kind::Person}, {UINT64_MAX - 1, UINT64_MAX, Kind::Person}},
       "张三李四王五"},
  };
  for (const Case& c : cases) {
    // A new table for each case, so that numbers start at 1 again.
    Mapping m;
    EXPECT_EQ(mask::mask(text, c.spans, m), c.want) << c.name;
    // segments() hands out numbers too, so it gets a table of its own; equal results then show
    // that both functions pick the same spans.
    Mapping preview;
    EXPECT_EQ(joined(mask::segments(text, c.spans, preview)), c.want) << c.name;
  }
}

TEST(Mask, MixedWidthCharactersAndInvalidUtf8) {
  Mapping m;
  // The emoji is one character of four bytes, so the e-mail span is [19, 25): 4 characters for
  // "Tel ", 11 digits, then 4 more.
  const Marked t = marked({{"Tel ", {}}, {"13812345678", Kind::Phone}, {"，邮箱😀", {}},
                           {"a@b.cn", Kind::Email}, {"。", {}}});
  EXPECT_EQ(mask::mask(t.text, t.spans, m), "Tel [手机号1]，邮箱😀[邮箱1]。");
  // A bad byte counts as one character (U+FFFD) of the repaired text.
  const std::vector<Span> spans{{1, 3, Kind::Person}};
  // The bad byte holds position 0, so [1, 3) is the name.
  EXPECT_EQ(mask::mask("\xff张三", spans, m), "\xEF\xBF\xBD[人名1]");
}

TEST(Restore, AcceptsBracketAndSpaceVariants) {
  Mapping m;
  // Each kind counts on its own, so all three originals get number 1.
  m.placeholder(Kind::Person, "张三");
  m.placeholder(Kind::Ip, "10.0.0.1");
  m.placeholder(Kind::PropertyCert, "京(2024)1号");
  struct Case {
    std::string text, want;
  };
  // Brackets of different widths may pair up, and white space inside them is dropped before the
  // key is looked up. Only the innermost pair is taken, so the outer brackets of [[人名1]] stay
  // around the name.
  const std::vector<Case> cases{
      {"[人名1]", "张三"},
      {"【人名1】", "张三"},
      {"［人名1］", "张三"},
      {"[ 人名 1 ]", "张三"},
      {"【人名1］和［人名1]", "张三和张三"},
      {"[\u3000人名\t1\n]", "张三"},  // Unicode white space
      {"[IP1] [不动产证号1]", "10.0.0.1 京(2024)1号"},
      {"[人名9]、【 人名 9 】", "[人名9]、【 人名 9 】"},  // unknown keys stay exactly as written
      {"[人名１]", "[人名１]"},                            // full-width digits: no such key
      {"[ip1]", "[ip1]"},
      {"[[人名1]]", "[张三]"},
      {"[人名1", "[人名1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mask::restore(c.text, m), c.want) << c.text;
}

TEST(Restore, UserReplacementsLongestFirstAndOnlyWhileTheyStand) {
  Mapping m;
  // 甲方 is the start of 甲方公司. Replaced first, it would turn 甲方公司 into 星河公司 and the full company
  // name would be lost. The short one is entered first, so the order of entry cannot be what saves
  // it.
  m.set_custom(Kind::Org, "星河", "甲方");
  m.set_custom(Kind::Org, "星河科技有限公司", "甲方公司");
  m.set_custom(Kind::Person, "张三", "[当事人]");
  m.entries["乙方"] = "银河公司";  // as an imported file would leave it: not a user replacement
  m.placeholder(Kind::Person, "李四");
  EXPECT_EQ(mask::restore("甲方公司与甲方、乙方、[当事人]、[人名1]", m),
            "星河科技有限公司与星河、乙方、张三、李四");

  m.set_custom(Kind::Org, "星河", "");  // cleared: no longer restored
  EXPECT_EQ(mask::restore("甲方公司与甲方", m), "星河科技有限公司与甲方");
}

TEST(Restore, SameReplacementTextTakesTheEarlierOriginal) {
  Mapping m;
  // One original under two kinds gives the same answer whichever entry is found. The second table
  // has two different originals, and there the one entered first wins.
  m.set_custom(Kind::Person, "张三", "某人");
  m.set_custom(Kind::Org, "张三", "某人");
  EXPECT_EQ(mask::restore("某人", m), "张三");
  Mapping n;
  n.set_custom(Kind::Person, "李四", "某人");
  n.set_custom(Kind::Person, "王五", "某人");
  EXPECT_EQ(mask::restore("某人", n), "李四");
}

TEST(Restore, PartialAndStarsFormsAreNeverRestored) {
  for (Style style : {Style::Partial, Style::Stars}) {
    Mapping m;
    // Has to be set before masking, because mask() takes the style from the table.
    m.style = style;
    const Marked t = marked({{"张三", Kind::Person}, {"：", {}}, {"13812345678", Kind::Phone}});
    const std::string masked = mask::mask(t.text, t.spans, m);
    // Without this check the next one would also pass for a mask() that changed nothing.
    EXPECT_NE(masked, t.text);
    EXPECT_EQ(mask::restore(masked, m), masked) << name(style);
  }
}

TEST(Segments, CutsTextIntoPlainAndMaskedPieces) {
  Mapping m;
  const Marked t = marked({{"甲方", {}}, {"张三", Kind::Person}, {"，电话", {}},
                           {"13812345678", Kind::Phone}});
  // A masked piece keeps its original, so the text fields joined together give the input again.
  const std::vector<Segment> want{
      {"甲方", std::nullopt, std::nullopt},
      {"张三", "[人名1]", Kind::Person},
      {"，电话", std::nullopt, std::nullopt},
      {"13812345678", "[手机号1]", Kind::Phone},  // ends at the end: no trailing piece
  };
  EXPECT_EQ(mask::segments(t.text, t.spans, m), want);
  // Absent values are written as null, not left out.
  EXPECT_EQ(to_json(want[0]).dump(), R"({"text":"甲方","placeholder":null,"kind":null})");
  EXPECT_EQ(to_json(want[1]).dump(), R"({"text":"张三","placeholder":"[人名1]","kind":"Person"})");

  EXPECT_EQ(mask::segments("全文", {}, m),
            (std::vector<Segment>{{"全文", std::nullopt, std::nullopt}}));
  // An empty text gives no piece at all, not one empty piece.
  EXPECT_TRUE(mask::segments("", {}, m).empty());
  // The span ends at 3 in a text of 2 characters. It is ignored whole, not cut to fit, so the name
  // stays plain.
  const std::vector<Span> beyond{{0, 3, Kind::Person}};
  EXPECT_EQ(mask::segments("张三", beyond, m),
            (std::vector<Segment>{{"张三", std::nullopt, std::nullopt}}));
}

TEST(Segments, PreviewOnACopyThenCommitGivesTheSamePlaceholders) {
  Mapping table;
  // 王五 already owns number 1, so 李四 gets 2 although it comes first in the text.
  table.placeholder(Kind::Person, "王五");
  const Marked t = marked({{"李四", Kind::Person}, {"和", {}}, {"王五", Kind::Person}});
  // segments() adds to the table it is given, so the preview works on a copy.
  Mapping copy = table;
  const std::string previewed = joined(mask::segments(t.text, t.spans, copy));
  EXPECT_EQ(table.counter(Kind::Person), 1u) << "the preview must not touch the table";
  // Both tables start from the same state and number the spans in text order, so the commit hands
  // out what the preview showed.
  EXPECT_EQ(mask::mask(t.text, t.spans, table), previewed);
  EXPECT_EQ(previewed, "[人名2]和[人名1]");
}

// Generated texts full of findings, masked with placeholders, come back unchanged. The filler
// uses no character of any kind label, so it can never spell a placeholder the table knows.
TEST(RoundTrip, RestoreUndoesMaskForGeneratedTexts) {
  // Some originals hold brackets themselves, so text that was put back can look like a placeholder
  // and must still come through as written.
  const std::vector<std::pair<Kind, std::string>> findings{
      {Kind::Person, "张三"},
      {Kind::Person, "欧阳·娜娜"},
      {Kind::Person, "Tom"},
      {Kind::Phone, "13812345678"},
      {Kind::Email, "zhang@example.com"},
      {Kind::IdNumber, "11010119900307451X"},
      {Kind::Address, "浙江省杭州市西湖区文三路1号"},
      {Kind::Org, "北京星河科技有限公司"},
      {Kind::Money, "¥100,000.00"},
      {Kind::Ip, "10.0.0.1"},
      {Kind::CaseNo, "(2024)京01民初123号"},
      {Kind::Custom, "[暗号]"},
      {Kind::Custom, "【 】"},
      {Kind::Url, "https://a.cn/?q=[1]"},
      {Kind::Date, "2024年3月15日"},
  };
  // Loose brackets of three kinds can land right beside a placeholder, as in [[人名1]].
  const std::vector<std::string> filler{"的", "是", "在", "了", "，", "。", " ", "\n", "\t", "a",
                                        "b", "7", "0", "[", "]", "【", "】", "［", "］", "😀",
                                        "\u3000", "(", "x"};
  // A fixed seed gives the same texts on each run with the same standard library, so a failure can
  // be repeated.
  std::mt19937 rng(20240315);
  // Returns 0 to n - 1. n must be at least 1, since n - 1 would wrap around at 0.
  auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  Mapping table;  // one table for the whole run, as the application keeps it
  for (int round = 0; round < 400; ++round) {
    std::vector<std::pair<std::string, std::optional<Kind>>> pieces;
    // 0 to 29 findings; 0 gives an empty text, which must survive too.
    const std::size_t count = pick(30);
    for (std::size_t i = 0; i < count; ++i) {
      std::string plain;
      // Up to three filler strings before each finding. With none, two findings touch and their
      // placeholders stand side by side.
      for (std::size_t n = pick(4); n > 0; --n) plain += filler[pick(filler.size())];
      if (!plain.empty()) pieces.emplace_back(plain, std::nullopt);
      const auto& [kind, text] = findings[pick(findings.size())];
      pieces.emplace_back(text, kind);
    }
    const Marked t = marked(pieces);
    const std::string masked = mask::mask(t.text, t.spans, table);
    ASSERT_EQ(mask::restore(masked, table), t.text) << "masked: " << masked;
  }
}

TEST(RoundTrip, TextAlreadyHoldingAKnownPlaceholderComesBackRestored) {
  // A string of placeholder form that was in the text before masking is indistinguishable from
  // one that masking wrote: if the table knows it, restoring replaces it too.
  Mapping table;
  // 张三 gets number 1, the very number that the plain text already mentions.
  const Marked t = marked({{"张三", Kind::Person}, {"即[人名1]", {}}});
  const std::string masked = mask::mask(t.text, t.spans, table);
  EXPECT_EQ(masked, "[人名1]即[人名1]");
  EXPECT_EQ(mask::restore(masked, table), "张三即张三");
}

}  // namespace
}  // namespace varlo
