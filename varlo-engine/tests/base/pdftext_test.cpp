/*
 * Checks the clean-up of text extracted from PDF pages, where lines break at the page width and
 * letters may be spaced apart. The first tests cover the separate decisions: page-number lines,
 * letter spacing, table rows, display width, and how neighbouring lines join. The later ones run
 * the whole reflow, which drops blank and page-number lines and then joins the rest. The indexed
 * variant also returns, for each output character, its character index in the input, or none where
 * the character was inserted.
 */
#include "base/pdftext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varlo::pdftext {
namespace {

using Map = std::vector<std::optional<std::size_t>>;
// Short name that keeps the expected maps below readable.
constexpr std::nullopt_t none = std::nullopt;

// A line of `n` CJK characters, wide enough to count as a typical full line.
std::string wide(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "字";
  return s;
}

TEST(PdfText, PageNumberForms) {
  struct Case {
    std::string line;
    bool page;
  };
  // The refused lines are near misses: text after the page mark, a lower-case "page", and a bare
  // number or range that could just as well be body text.
  for (const Case& c : std::vector<Case>{
           {"第 3 页 共 10 页", true},
           {"第3页", true},
           {"第3页，总共10页", true},
           {"第3页/共10页", true},
           {"- 2 -", true},
           {"－ 12 －", true},
           {"— 7 —", true},
           {"3/10", true},
           {" 3 / 10 ", true},
           {"Page 2", true},
           {"Page 2 of 5", true},
           {"page 2", false},  // case-sensitive
           {"第3页内容", false},
           {"Page", false},
           {"2", false},
           {"2-3", false},
       }) {
    EXPECT_EQ(is_page_number(c.line), c.page) << c.line;
  }
}

TEST(PdfText, UnspaceClosesUpLetterSpacingOnly) {
  struct Case {
    std::string in, want;
  };
  // Four spaced CJK characters are enough to trigger closing up, three are not. The blank inside
  // "PDF Reader" survives even in a line that is closed up.
  for (const Case& c : std::vector<Case>{
           {"这 是 一 份 合 同", "这是一份合同"},
           {"甲 方 的 名 称 PDF Reader 说 明", "甲方的名称PDF Reader说明"},
           {"金 额 1 2 3 元 整", "金额123元整"},        // blanks between digits go too
           {"  甲 方 乙 方  ", "甲方乙方"},              // blanks at the ends disappear
           {"甲 方    乙 方", "甲方 乙方"},              // a long run keeps one blank
           {"甲 方 乙", "甲 方 乙"},                     // three CJK: not letter-spaced
           {"甲方乙方 丙丁戊己", "甲方乙方 丙丁戊己"},   // one triple for nine CJK
           {"hello world", "hello world"},
       }) {
    EXPECT_EQ(unspace(c.in), c.want) << c.in;
  }
}

TEST(PdfText, TableRows) {
  struct Case {
    std::string line;
    bool row;
  };
  // A wide gap or a tab is enough on its own. With single blanks, three gaps between CJK words
  // make a row and two do not.
  for (const Case& c : std::vector<Case>{
           {"姓名  性别  年龄", true},
           {"姓名\t性别", true},
           {"数量 单价 金额 合计", true},
           {"数量 单价 金额", false},
           {"a b c d e", false},  // no CJK-blank-CJK
       }) {
    EXPECT_EQ(is_table_row(c.line), c.row) << c.line;
  }
}

TEST(PdfText, DisplayWidthCountsWideFormsTwice) {
  // The two ASCII letters take one column each and the three wide forms two each, 8 in total.
  EXPECT_EQ(display_width("ab中，（"), 2u + 2 + 2 + 2);
  EXPECT_EQ(display_width("「」"), 4u);
  EXPECT_EQ(display_width(""), 0u);
}

TEST(PdfText, JoinDecisions) {
  const std::string full = "本合同自双方签字盖章之日起生效，有效期为";  // 40 columns
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    std::vector<Join> want;
  };
  // Each line list has one decision fewer than it has lines: want[i] is about the gap between line
  // i and line i + 1. Most lines are about 40 columns wide so that width alone would join them,
  // and a Break then shows the rule named in the case. For example, wide(19) plus a colon is 39
  // columns, nearly full, yet it breaks. In the short-line case, 32 columns against a typical 40
  // break after the line, not before it.
  for (const Case& c : std::vector<Case>{
           {"long line glued to its continuation, sentence end breaks",
            {full, "三年。", full},
            {Join::Glue, Join::Break}},
           {"ASCII on both sides joins with a blank",
            {wide(19) + "a", std::string("b").append(wide(19)), full},
            {Join::Space, Join::Glue}},
           {"CJK then a digit is glued", {full, "3年内有效" + wide(16), full}, {Join::Glue, Join::Glue}},
           {"list items keep the break before them",
            {full, "一、总则", full, "（三）付款", full, "1. 定义", full, "第五条 违约", full, "附件"},
            {Join::Break, Join::Break, Join::Break, Join::Break, Join::Break, Join::Break,
             Join::Break, Join::Break, Join::Break}},
           {"a label keeps breaks on both sides",
            {full, "甲方名称：", full, full},
            {Join::Break, Join::Break, Join::Glue}},
           {"a colon at the end breaks", {wide(19) + ":", full}, {Join::Break}},
           {"a short line breaks", {full, wide(16), full, full}, {Join::Glue, Join::Break, Join::Glue}},
           {"a table row breaks on both sides",
            {full, "数量 单价 金额 合计", full, full},
            {Join::Break, Join::Break, Join::Glue}},
           {"an empty previous line breaks", {"", full}, {Join::Break}},
           {"typical width is at least 10 columns", {"abcd", "efgh"}, {Join::Break}},
           {"no lines", {}, {}},
           {"one line", {full}, {}},
       }) {
    EXPECT_EQ(join_lines(c.lines), c.want) << c.why;
  }
}

TEST(PdfText, TypicalWidthIsTheEightiethPercentile) {
  // Widths 12, 12, 12, 12, 40: the typical width is 40 (index 4), so 12 columns are short.
  const std::vector<std::string> short_typical{"abcdefghijk1", "abcdefghijk2", "abcdefghijk3",
                                               "abcdefghijk4", std::string(40, 'x')};
  // Only the first gap matters here. Its left line has 12 columns, well short of 40, so it counts
  // as the end of a paragraph.
  EXPECT_EQ(join_lines(short_typical)[0], Join::Break);
  // Widths 12 x 9 and 40: index 8 is 12, so lines of 12 columns are full and join with blanks.
  std::vector<std::string> many(9, "abcdefghijk1");
  many.push_back(std::string(40, 'x'));
  // Both sides of the gap are ASCII, hence a blank instead of direct glue.
  EXPECT_EQ(join_lines(many)[0], Join::Space);
}

TEST(PdfText, ReflowDropsPageNumbersAndJoinsParagraphs) {
  const std::string full = "本合同自双方签字盖章之日起生效，有效期为";
  struct Case {
    std::string in, want;
  };
  // In the second case the sentence runs across a page boundary: the blank line, both page-number
  // lines and the CRLF endings vanish first, so the two halves become neighbours and are glued.
  // Non-empty output ends with a newline even when the input does not, while input with nothing to
  // keep gives an empty string.
  for (const Case& c : std::vector<Case>{
           {full + "\n三年。\n", full + "三年。\n"},
           {full + "\r\n\r\n- 2 -\r\n第 3 页 共 10 页\n三年。", full + "三年。\n"},
           {"这 是 一 份 合 同\n", "这是一份合同\n"},
           {"  缩进\n", "  缩进\n"},  // leading white space stays
           {"第3页\n\n \u3000\nPage 2 of 5\n", ""},
           {"", ""},
           {"page 2", "page 2\n"},
       }) {
    EXPECT_EQ(reflow(c.in), c.want) << c.in;
  }
}

TEST(PdfText, ReflowIndexedMapsEveryKeptCharacter) {
  struct Case {
    std::string in, want;
    Map map;
  };
  // Indexes count characters, not bytes. In "ab\n\ncd", c is character 4, and the newlines in the
  // output map to none because they are inserted, not copied. When a long run of blanks shrinks to
  // one, that blank maps to the first of the run: index 3 in the case with 甲 方.
  for (const Case& c : std::vector<Case>{
           {"ab\n\ncd", "ab\ncd\n", {0, 1, none, 4, 5, none}},
           {"  x", "x\n", {2, none}},
           {"这 是 一 份\n", "这是一份\n", {0, 2, 4, 6, none}},
           {"第3页\nab", "ab\n", {4, 5, none}},
           {"a  b", "a  b\n", {0, 1, 2, 3, none}},  // not letter-spaced: kept as is
           {"甲 方    乙 方", "甲方 乙方\n", {0, 2, 3, 7, 9, none}},
           {"\n\n", "", {}},
       }) {
    const Indexed got = reflow_indexed(c.in);
    EXPECT_EQ(got.text, c.want) << c.in;
    EXPECT_EQ(got.map, c.map) << c.in;
  }
}

TEST(PdfText, OnlyTheIndexedReflowDropsLeadingWhiteSpace) {
  // An ideographic space counts as leading white space too, so the indexed form strips it from the
  // second line.
  EXPECT_EQ(reflow("  缩进\n\u3000正文"), "  缩进\n\u3000正文\n");
  EXPECT_EQ(reflow_indexed("  缩进\n\u3000正文").text, "缩进\n正文\n");
}

TEST(PdfText, ReflowIndexedMapPointsAtTheSameCharacters) {
  const std::string in = "合同编号：HT-2024-001\n\n第 2 页\n甲 方 名 称 某 某 公 司\n";
  const Indexed got = reflow_indexed(in);
  // Despite its element type, this holds the byte offset at which each input character starts, so
  // a character index from the map can be turned into a position in the string.
  const std::vector<char32_t> src = [&] {
    std::vector<char32_t> v;
    for (std::size_t i = 0; i < in.size();) {
      // Enough for this sample, whose characters take either one byte or three.
      std::size_t len = (static_cast<unsigned char>(in[i]) >= 0xE0) ? 3 : 1;
      v.push_back(static_cast<char32_t>(i));
      i += len;
    }
    return v;
  }();
  // k counts output characters while i moves through bytes; the two advance together.
  std::size_t k = 0;
  for (std::size_t i = 0; i < got.text.size(); ++k) {
    const std::size_t len = (static_cast<unsigned char>(got.text[i]) >= 0xE0) ? 3 : 1;
    ASSERT_LT(k, got.map.size());
    // Inserted newlines have no source character to compare with.
    if (got.map[k]) {
      ASSERT_LT(*got.map[k], src.size());
      EXPECT_EQ(in.substr(src[*got.map[k]], len), got.text.substr(i, len)) << k;
    }
    i += len;
  }
  // The map must have exactly one entry per output character, with none left over.
  EXPECT_EQ(k, got.map.size());
  EXPECT_EQ(got.text, "合同编号：HT-2024-001\n甲方名称某某公司\n");
}

}  // namespace
}  // namespace varlo::pdftext
