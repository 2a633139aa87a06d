#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recognisers/quantities.h"
#include "recogniser_cases.h"

namespace varlo::quantities {
namespace {

using test::Case;
using test::check;
using test::Step;
using test::texts_of;

TEST(QuantityWords, ListsKeepTheirCountsAndOrder) {
  const auto headers = money_header_word_list();
  ASSERT_EQ(headers.size(), 26u);
  EXPECT_EQ(headers.front(), "金额");
  EXPECT_EQ(headers[1], "（元）");
  EXPECT_EQ(headers.back(), "货款");
  const auto context = duration_context_word_list();
  ASSERT_EQ(context.size(), 14u);
  EXPECT_EQ(context.front(), "期限");
  EXPECT_EQ(context.back(), "期为");
}

TEST(QuantityMoney, SignsUnitsAndChineseNumerals) {
  check(money, Kind::Money, {
      {"¥1,200.50", {"¥1,200.50"}},
      {"支付人民币5万元整", {"人民币5万元整", "5万元整"}},  // the unit scan finds its part too
      {"USD 3,000", {"USD 3,000"}},
      {"报价3,000至5,000元", {"3,000至5,000元"}},
      {"共计12.5万元", {"12.5万元"}},
      {"A2000元", {}},                  // glued to a Latin letter
      {"12000元5", {}},                 // a digit goes on
      {"第3000元", {}},
      {"壹万贰仟元整", {"壹万贰仟元整"}},
      {"伍佰元", {"伍佰元"}},
      {"十元", {"十元"}},
      {"三元", {}},                     // a single digit numeral is too weak
      {"万元", {}},                     // no digit numeral at all
      {"第三万元", {}},
      {"叁万伍仟元伍角", {"叁万伍仟元伍角"}},
  });
}

TEST(QuantityDates, FormsAndRefusals) {
  check(dates, Kind::Date, {
      {"2023.06", {"2023.06"}},
      {"截至2023.06底", {"2023.06"}},
      {"¥2023.06", {}},
      {"2023.06%", {}},
      {"2023.06万", {}},
      {"v2023.06", {}},
      {"March 5, 2023", {"March 5, 2023"}},
      {"5th March 2023", {"5th March 2023"}},
      {"于Sept. 30 2022签署", {}},         // no word boundary after a Han character
      {"于 Sept. 30 2022 签署", {"Sept. 30 2022"}},
      // The time joins the date; the month-and-day form finds its own, shorter date too.
      {"2023年3月5日 14:30", {"2023年3月5日 14:30", "3月5日 14:30"}},
      {"2023-06-01 09:30:00", {"2023-06-01 09:30:00"}},
      {"二〇二三年三月五日", {"二〇二三年三月五日"}},
      {"第2023年3月", {}},
      {"12023-06-01", {}},
  });
}

TEST(QuantityNumbers, PercentagesMagnitudesMeasuresAndCounts) {
  check(numbers, Kind::Number, {
      {"增长3.5%", {"3.5%"}},
      {"下调50个基点", {"50个基点", "50个"}},
      {"占百分之十五", {"百分之十五"}},
      {"约1.2亿人次", {"1.2亿人次"}},
      {"面积300平方米", {"300平方米"}},
      {"15个", {"15个"}},
      {"5个", {}},                     // counted items need two digits
      {"共1,234,567", {"1,234,567"}},
      {"within 30 working days", {"30 working days"}},
      {"x3.5%", {}},
      // The last figure of a time or a score counts nothing: 次 opens the name after it.
      {"14:22:10 次仁央宗进入会议室", {}},
      {"14：22：10次仁央宗", {}},
      {"比分3:25个球", {}},
      {"会议时间：10次", {"10次"}},  // a label's colon is no time
  });
}

TEST(QuantityNumbers, Durations) {
  check(numbers, Kind::Number, {
      {"30天", {"30天"}},
      {"15个工作日内", {"15个", "15个工作日内"}},  // the counted item, then the duration
      {"2023年", {}},                   // a year, not a duration
      {"5月30日", {}},                  // the day of a date
      {"三天", {}},                     // short Chinese numeral without context
      {"期限三天", {"三天"}},
      {"三十天", {"三十天"}},           // three characters pass without context
      {"30天5", {}},
      {"10年内有效", {"10年内"}},
      // A unit that begins a longer word counts no period.
      {"孩子在读3年级", {}},
      {"上世纪80年代", {}},
      {"期限内一个日期", {}},
      {"期限为30日", {"30日"}},
      {"期满后30天内", {"30天内"}},
  });
}

TEST(QuantityMoneyColumns, HeaderRowsFlagTheirColumns) {
  const auto money_texts = [](std::string_view text) {
    return texts_of(money_columns, Kind::Money, text);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(money_texts("项目\t金额（元）\n办公用品\t1,200.00\n差旅\t 350 \n"), (V{"1,200.00", "350"}));
  EXPECT_EQ(money_texts("项目\t金额（元）\n办公用品\t0.00\n"), V{});
  EXPECT_EQ(money_texts("项目\t单价\n办公用品\t￥88\n"), V{"￥88"});
  // A blank line ends the table.
  EXPECT_EQ(money_texts("项目\t金额\n\n办公用品\t1,200.00\n"), V{});
  // A single-cell line does not end it.
  EXPECT_EQ(money_texts("项目\t金额\n小结\n办公用品\t1,200.00"), V{"1,200.00"});
  // A row with a header word and an amount is data, so it does not become the header.
  EXPECT_EQ(money_texts("金额\t100\n项目\t200\n"), V{});
  // A header cell longer than 16 characters does not flag its column.
  EXPECT_EQ(money_texts("项目\t本年度经审计确认的全部营业收入合计金额\n办公用品\t1,200\n"), V{});
  // Only flagged columns are tested, and only values count.
  EXPECT_EQ(money_texts("数量\t单价\t备注\n3\t12.50\t1,000\n4\t约十元\t\n"), V{"12.50"});
}

TEST(QuantityMoneyColumns, SpansCountCharactersThroughLinesAndCells) {
  const CharText t("表一\n项目\t费用\n办公用品\t 1,200.00\r\n");
  std::vector<Span> spans;
  money_columns(t, spans);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], (Span{15, 23, Kind::Money, Source::Rule}));
  EXPECT_EQ(t.slice(15, 23), "1,200.00");
}

// The scans look for the unit (or the currency sign) first and the figure next to it: the figure
// may be wide digits, stand apart from its unit, or follow another match closely.
TEST(QuantityScans, FiguresFoundFromTheirUnitsAndSigns) {
  check(money, Kind::Money, {
      {"金额１２３元", {"１２３元"}},                  // wide digits are digits
      {"另付100 \n 元", {"100 \n 元"}},               // spaces and a line break before the unit
      {"5 万 元", {"5 万 元"}},
      {"100元200元", {"200元"}},                      // the first amount runs into the second
      {"元100", {}},
      {"人民币5万元，RMB 3,000元", {"人民币5万元", "RMB 3,000元", "5万元", "3,000元"}},
      {"￥￥5", {"￥5"}},                             // the second sign starts the amount
      {"£5 x", {"£5 "}},
  });
  check(numbers, Kind::Number, {
      {"１５个工作日内", {"１５个", "１５个工作日内"}},
      {"１０ days", {"１０ days"}},
      {"3.5%％", {"3.5%"}},
      {"120㎡", {"120㎡"}},
      {"5 万 元", {"5 万"}},
      {"约3,000.5万元整。", {"3,000.5万元", "3,000.5"}},
      {"共计1,234,567.89", {"1,234,567.89"}},
  });
  check(dates, Kind::Date, {
      {"2023年 3 月 5 日", {"2023年 3 月 5 日", "3 月 5 日"}},  // spaces between the parts
      {"12月31日23:59:59", {"12月31日23:59:59"}},
  });
}

// The windows of the compaction pass ask money, dates and numbers about one text after another,
// and the scans share what they find about it: each must still answer for the text it is given,
// also after a different text of the same length.
TEST(QuantityScans, EachAnswersForItsOwnTextOfTheSameLength) {
  const std::string money_text = "共100元", count_text = "共100个";
  ASSERT_EQ(money_text.size(), count_text.size());
  EXPECT_EQ(texts_of(money, Kind::Money, money_text), std::vector<std::string>{"100元"});
  EXPECT_EQ(texts_of(numbers, Kind::Number, count_text), std::vector<std::string>{"100个"});
  EXPECT_EQ(texts_of(money, Kind::Money, count_text), std::vector<std::string>{});
  EXPECT_EQ(texts_of(numbers, Kind::Number, money_text), std::vector<std::string>{});
  EXPECT_EQ(texts_of(numbers, Kind::Number, count_text), std::vector<std::string>{"100个"});
}

TEST(Quantities, DetectRunsMoneyDatesNumbersAndColumnsInOrder) {
  const CharText t("2023年3月5日支付¥1,200，增长3.5%\n项目\t金额\n用品\t99\n");
  std::vector<Span> spans;
  detect(t, spans);
  std::vector<std::pair<Kind, std::string>> got;
  for (const Span& s : spans) got.emplace_back(s.kind, t.slice(s.start, s.end));
  const std::vector<std::pair<Kind, std::string>> want{
      {Kind::Money, "¥1,200"}, {Kind::Date, "2023年3月5日"}, {Kind::Date, "3月5日"},
      {Kind::Number, "3.5%"}, {Kind::Number, "1,200"}, {Kind::Money, "99"}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace varlo::quantities
