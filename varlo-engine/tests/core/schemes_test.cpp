/*
 * Pins the contents and order of the preset schemes and of the kind lists they draw on. Presets
 * are looked up by position, so reordering them breaks tests here even when their contents stay
 * the same. Sizes are exact, so adding a kind to a preset means updating its count too.
 */
#include "core/schemes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace varlo::schemes {
namespace {

bool has(const std::vector<Kind>& v, Kind k) { return std::find(v.begin(), v.end(), k) != v.end(); }

TEST(Schemes, NinePresetsWithTheirSizesAndStyles) {
  const auto p = presets();
  // Must stop the test on a mismatch, since the loop below indexes p by want's positions.
  ASSERT_EQ(p.size(), 9u);
  struct Want {
    std::string_view id;
    std::size_t size;
    Style style;
  };
  const std::vector<Want> want{
      {"general", 38, Style::Placeholder}, {"gov", 26, Style::Placeholder},
      {"legal", 34, Style::Placeholder},   {"judgment", 19, Style::Partial},
      {"medical", 20, Style::Placeholder}, {"finance", 28, Style::Placeholder},
      {"hr", 21, Style::Placeholder},      {"education", 19, Style::Placeholder},
      {"ecommerce", 16, Style::Placeholder},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p[i].id, want[i].id);
    EXPECT_EQ(p[i].kinds.size(), want[i].size) << p[i].id;
    EXPECT_EQ(p[i].style, want[i].style) << p[i].id;
    // A set collapses repeats, so a smaller set means a kind is listed twice.
    EXPECT_EQ(std::set<Kind>(p[i].kinds.begin(), p[i].kinds.end()).size(), p[i].kinds.size())
        << p[i].id << " repeats a kind";
    EXPECT_FALSE(p[i].desc.empty());
  }
  EXPECT_EQ(p[3].desc,
            "按文书公开的做法：自然人改成「张某」，隐去住址、证件、联系方式、账号、车牌和健康状况；保留企业名称、金额和日期");
}

TEST(Schemes, GeneralLeavesOutRegionAndTheManualKinds) {
  const auto general = presets()[0].kinds;
  for (Kind k : {Kind::Region, Kind::Position, Kind::Project, Kind::Product, Kind::Account, Kind::Custom})
    EXPECT_FALSE(has(general, k)) << name(k);
  EXPECT_EQ(general.front(), Kind::Person);
  EXPECT_EQ(general.back(), Kind::BizRegNo);
}

TEST(Schemes, AutoKindsRunFromPersonToBizRegNo) {
  const auto a = auto_kinds();
  ASSERT_EQ(a.size(), 39u);
  EXPECT_EQ(a.front(), Kind::Person);
  EXPECT_EQ(a.back(), Kind::BizRegNo);
}

TEST(Schemes, WithStartsFromTheBaseSetAndDropsRepeats) {
  EXPECT_EQ(with({}).size(), 12u);
  // Four kinds go in but only two are added to the base 12: Phone is already there and the second
  // Org is dropped. New kinds follow the base in the order given.
  const auto w = with({Kind::Org, Kind::Phone, Kind::Org, Kind::Money});
  EXPECT_EQ(w.size(), 14u);
  EXPECT_EQ(w[12], Kind::Org);
  EXPECT_EQ(w[13], Kind::Money);
  const auto gov = presets()[1].kinds;
  // Zero would mean the kind was lost, two that it was repeated.
  EXPECT_EQ(std::count(gov.begin(), gov.end(), Kind::LicensePlate), 1);
}

}  // namespace
}  // namespace varlo::schemes
