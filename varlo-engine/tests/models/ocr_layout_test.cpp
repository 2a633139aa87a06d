#include "models/ocr_layout.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varlo::ocr {
namespace {

TextLine line(std::string text, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
              std::uint32_t y1, std::vector<float> xs = {}) {
  return TextLine{std::move(text), std::move(xs), {x0, y0, x1, y1}, 0.9f};
}

std::string text_of(const std::vector<TextLine>& lines) { return layout_mapped(lines).text; }

TEST(OcrLayout, NoLinesOrOnlyPageNumbersGiveNothing) {
  EXPECT_EQ(layout_mapped({}).text, "");
  const std::vector<TextLine> numbers = {line("第 3 页", 500, 1600, 600, 1630),
                                         line("- 4 -", 500, 10, 560, 40)};
  const MappedPage page = layout_mapped(numbers);
  EXPECT_EQ(page.text, "");
  EXPECT_TRUE(page.origins.empty());
}

TEST(OcrLayout, PageNumberRowsAreLeftOutOnlyWhenAlone) {
  struct Case { std::string number; bool dropped; };
  for (const Case& c : std::initializer_list<Case>{
           {"第 3 页", true}, {"第2页，共5页", true}, {"第 2 页 / 总共 5 页", true},
           {"- 3 -", true}, {"—12—", true}, {"3 / 10", true}, {"Page 3", true},
           {"Page 3 of 10", true}, {"  7/9  ", true},
           {"Page three", false}, {"3-10", false}, {"第三页", false}, {"page 3", false},
       }) {
    const std::vector<TextLine> lines = {line("正文", 0, 0, 60, 30),
                                         line(c.number, 300, 500, 400, 530)};
    const std::string want = c.dropped ? "正文\n" : "正文\n" + std::string(utf8::trim(c.number)) + "\n";
    EXPECT_EQ(text_of(lines), want) << c.number;
  }
  // Beside other text on its row a page number is content.
  EXPECT_EQ(text_of({line("合计", 0, 0, 60, 30), line("3 / 10", 200, 0, 260, 30)}), "合计\t3 / 10\n");
}

TEST(OcrLayout, LinesShareARowWhenTheirCentresAreClose) {
  // Centres 115 and 119 with heights 30: within 0.45 · 30, so one row, read left to right.
  EXPECT_EQ(text_of({line("甲", 40, 100, 70, 130), line("乙", 0, 104, 30, 134)}), "乙 甲\n");
  // Centre 145 is too far: a second row below the first.
  EXPECT_EQ(text_of({line("甲", 40, 100, 70, 130), line("乙", 0, 130, 30, 160)}), "甲乙\n");
  // Detection order does not matter; vertical position does.
  EXPECT_EQ(text_of({line("下", 0, 200, 30, 230), line("上", 0, 100, 30, 130)}), "上下\n");
}

TEST(OcrLayout, GapsBetweenLinesOfARowBecomeTabSpaceOrNothing) {
  struct Case { std::string left, right; std::uint32_t gap; std::string want; };
  for (const Case& c : std::initializer_list<Case>{
           {"姓名", "张三", 14, "姓名\t张三\n"},   // beyond 0.45 of the row height 30
           {"姓名", "张三", 13, "姓名 张三\n"},
           {"姓名", "张三", 7, "姓名 张三\n"},     // beyond 0.2 of the height
           {"姓名", "张三", 6, "姓名张三\n"},
           {"姓名", "张三", 0, "姓名张三\n"},
           {"编号12", "号", 5, "编号12 号\n"},     // after a digit
           {"编号", "AB", 5, "编号 AB\n"},         // before a letter
           {"编号", "（甲）", 5, "编号（甲）\n"},
       }) {
    const std::vector<TextLine> lines = {line(c.left, 0, 0, 100, 30),
                                         line(c.right, 100 + c.gap, 0, 200 + c.gap, 30)};
    EXPECT_EQ(text_of(lines), c.want) << c.left << "|" << c.right << " gap " << c.gap;
  }
  // Overlapping boxes give a negative gap: nothing between Chinese text.
  EXPECT_EQ(text_of({line("甲", 0, 0, 100, 30), line("乙", 90, 0, 190, 30)}), "甲乙\n");
}

TEST(OcrLayout, OriginsPointIntoTheTrimmedLineText) {
  const std::vector<TextLine> lines = {line(" 12 ", 300, 2, 340, 32), line("  张三 ", 0, 0, 280, 30)};
  const MappedPage page = layout_mapped(lines);
  EXPECT_EQ(page.text, "张三\t12\n");
  const std::vector<std::optional<LineChar>> want = {
      LineChar{1, 0}, LineChar{1, 1}, std::nullopt, LineChar{0, 0}, LineChar{0, 1}, std::nullopt};
  EXPECT_EQ(page.origins, want);
}

TEST(OcrLayout, RowsJoinUnlessAParagraphEnds) {
  // Two rows of height 30 on a page whose margins are 0 and 300 unless a case moves them.
  struct Case {
    std::string name;
    TextLine first, second;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"full rows join", line("第一行", 0, 0, 300, 30), line("第二行", 0, 40, 300, 70),
            "第一行第二行\n"},
           {"English rows join too", line("hello", 0, 0, 300, 30), line("world", 0, 40, 300, 70),
            "helloworld\n"},
           {"final full stop", line("第一行。", 0, 0, 300, 30), line("第二行", 0, 40, 300, 70),
            "第一行。\n第二行\n"},
           {"final colon", line("地址:", 0, 0, 300, 30), line("北京", 0, 40, 300, 70),
            "地址:\n北京\n"},
           {"final ellipsis", line("等等…", 0, 0, 300, 30), line("北京", 0, 40, 300, 70),
            "等等…\n北京\n"},
           {"indented next row", line("第一行", 0, 0, 300, 30), line("第二行", 31, 40, 300, 70),
            "第一行\n第二行\n"},
           {"indent of exactly the height", line("第一行", 0, 0, 300, 30),
            line("第二行", 30, 40, 300, 70), "第一行第二行\n"},
           {"row stops short", line("第一行", 0, 0, 209, 30), line("第二行", 0, 40, 300, 70),
            "第一行\n第二行\n"},
           {"row short by exactly three heights", line("第一行", 0, 0, 210, 30),
            line("第二行", 0, 40, 300, 70), "第一行第二行\n"},
       }) {
    EXPECT_EQ(text_of({c.first, c.second}), c.want) << c.name;
  }
  // A row with a tab ends a paragraph on both sides.
  EXPECT_EQ(text_of({line("甲", 0, 0, 100, 30), line("乙", 200, 0, 300, 30),
                     line("丙", 0, 40, 300, 70), line("丁", 0, 80, 300, 110)}),
            "甲\t乙\n丙丁\n");
}

TEST(OcrLayout, MarginsIgnoreTheOutermostTenthOfRows) {
  // Eleven rows: the one starting far left does not set the left margin (index 1 of 11 sorted
  // lefts is 50), so the rows at 50 are not indented and everything joins.
  std::vector<TextLine> lines = {line("甲", 0, 0, 500, 30)};
  for (std::uint32_t i = 1; i < 11; ++i) lines.push_back(line("乙", 50, i * 40, 500, i * 40 + 30));
  const std::string text = text_of(lines);
  EXPECT_EQ(text, "甲乙乙乙乙乙乙乙乙乙乙\n");
}

TEST(RunBox, MeasuredEdgesSplitNeighboursByWidth) {
  // A Chinese character centred at 10 next to a digit centred at 20: the border lies at
  // 10 + 1 · 10 / 1.55 ≈ 16.45.
  const TextLine l = line("甲1", 0, 5, 30, 35, {10, 20});
  EXPECT_EQ(run_box(l, 0, 0), (std::array<std::uint32_t, 4>{0, 5, 17, 35}));
  EXPECT_EQ(run_box(l, 1, 1), (std::array<std::uint32_t, 4>{16, 5, 30, 35}));
  EXPECT_EQ(run_box(l, 0, 1), (std::array<std::uint32_t, 4>{0, 5, 30, 35}));
}

TEST(RunBox, IndicesCountTheTrimmedTextAndEitherOrderServes) {
  // Leading blanks shift the positions: trimmed index 0 is the Chinese character at 10.
  const TextLine l = line("  甲乙丙 ", 0, 0, 60, 20, {1, 3, 10, 30, 50, 58});
  EXPECT_EQ(run_box(l, 2, 1), run_box(l, 1, 2));
  // Right of 丙: 50 + 1 · 8 / 1.55 toward the trailing blank, rounded up.
  EXPECT_EQ(run_box(l, 1, 2), (std::array<std::uint32_t, 4>{20, 0, 56, 20}));
  // Left of the first character: the border with the blank before it (3 + 0.55 · 7 / 1.55).
  EXPECT_EQ(run_box(l, 0, 0)[0], 5u);
}

TEST(RunBox, EstimatedEdgesWithoutPositions) {
  struct Case { TextLine l; std::size_t a, b; std::array<std::uint32_t, 4> want; };
  for (const Case& c : std::initializer_list<Case>{
           // Equal widths, widened by 0.55 of the height on each side.
           {line("甲乙丙", 0, 0, 300, 100), 1, 1, {45, 0, 255, 100}},
           // Narrow letters weigh 0.55: the Chinese character starts at 1.1 / 2.1 of the width.
           {line("ab甲", 0, 0, 210, 10), 2, 2, {104, 0, 210, 10}},
           // A single character gets its whole box.
           {line("甲", 10, 0, 40, 20), 0, 0, {10, 0, 40, 20}},
           // Positions that do not reach the run are not used.
           {line("甲乙丙", 0, 0, 300, 100, {50}), 2, 2, {145, 0, 300, 100}},
           // Indices beyond the text are held to it.
           {line("甲乙", 0, 0, 200, 10), 5, 7, {194, 0, 200, 10}},
       }) {
    EXPECT_EQ(run_box(c.l, c.a, c.b), c.want) << c.l.text << " " << c.a << "-" << c.b;
  }
}

TEST(RunBox, MalformedLinesStayInsideTheBox) {
  // More positions than characters, positions outside the box, a reversed box: no crash and the
  // answer stays within the box's horizontal extent.
  const TextLine extra = line("甲", 10, 0, 40, 20, {15, 30, 90});
  const auto a = run_box(extra, 0, 1);
  EXPECT_GE(a[0], 10u);
  EXPECT_LE(a[2], 40u);
  const TextLine outside = line("甲乙", 10, 0, 40, 20, {-100, 500});
  const auto b = run_box(outside, 0, 0);
  EXPECT_GE(b[0], 10u);
  EXPECT_LE(b[2], 40u);
  const TextLine reversed = line("甲乙", 40, 0, 10, 20);
  const auto c = run_box(reversed, 0, 1);
  EXPECT_EQ(c[0], 40u);
  EXPECT_EQ(c[2], 40u);
}

}  // namespace
}  // namespace varlo::ocr
