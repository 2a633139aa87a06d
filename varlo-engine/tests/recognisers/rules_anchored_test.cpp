#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "../bench/text_corpus.h"
#include "base/regex.h"
#include "recognisers/rules.h"
#include "recognisers/rules_anchored.h"
#include "core/types.h"
#include "base/utf8.h"

namespace varlo::rules {
namespace {

// Anchored scans must give exactly the matches of a plain scan. The texts are random runs of the
// patterns' own pieces, so that anchors come alone, in dense runs (one shared search) and far
// apart, and matches end right at the edge of their windows.
std::string matches_text(const std::vector<RegexMatch>& all, std::string_view text) {
  std::string out;
  for (const RegexMatch& m : all) out.append(m.str(text)).append("|").append(m.str(text, 1)).append("\n");
  return out;
}

TEST(AnchoredScan, FindsWhatThePlainScanFinds) {
  struct Case {
    std::string_view pattern;
    std::vector<std::string> pieces;
    std::size_t before;
    // The reach at anchor `i` of `c`, or 0 when `i` is no anchor.
    std::size_t (*reach)(std::span<const char32_t> c, std::size_t i);
  };
  const std::vector<Case> cases = {
      // Bounded: one to three characters before 号, at most four after it.
      {R"(\p{Han}{1,3}号(\d{1,3})(?!\d))", {"号", "张", "王伟", "1", "23", "4567", " ", "，"}, 3,
       [](std::span<const char32_t> c, std::size_t i) -> std::size_t { return c[i] == U'号' ? 5 : 0; }},
      // Unbounded after the anchor: the reach runs past the separators and digits, and a long
      // run makes the whole text the window.
      {R"(号[ ：]*(\d+)元?)", {"号", "：", " ", "          ", "1", "23", "元", "张"}, 0,
       [](std::span<const char32_t> c, std::size_t i) -> std::size_t {
         if (c[i] != U'号') return 0;
         std::size_t k = i + 1;
         while (k < c.size() && (c[k] == U' ' || c[k] == U'：' || utf8::is_ascii_digit(c[k]))) ++k;
         return k - i + 2;
       }},
  };
  for (const Case& tc : cases) {
    const Regex re = Regex::builtin(tc.pattern);
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      corpus::Lcg r(seed);
      std::string text;
      const int pieces = seed % 4 == 0 ? 3000 : 300;
      // Every few pieces a filler longer than the gap that lets anchors share a search.
      for (int k = 0; k < pieces; ++k) text += r.below(6) == 0 ? std::string(70, 'x') : r.pick(tc.pieces);
      if (seed % 5 == 0) text += std::string(400, ' ') + "号" + std::string(300, ' ') + "12元";
      const CharText t(text);
      std::vector<detail::Anchor> anchors;
      for (std::size_t i = 0; i < t.size(); ++i)
        if (const std::size_t reach = tc.reach(t.chars, i)) {
          // Joined runs of anchors and single ones must answer alike.
          if (seed % 2 == 0) detail::add_anchor(anchors, i, reach);
          else anchors.push_back({i, reach});
        }
      EXPECT_EQ(matches_text(detail::scan_near_anchors(re, t, tc.before, anchors), text),
                matches_text(re.find_all(text), text))
          << tc.pattern << " seed " << seed;
    }
  }
}

TEST(AnchoredScan, AnchorWordsFindEveryListedWordAndPatternPrefix) {
  const detail::AnchorWords words("在[^\\s，。]{0,8}?[路街道号]|的电话|电话|的手机");
  const std::vector<char32_t> c = utf8::decode("他的电话在中山路，电话的手机");
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (words.at(c, i)) at.push_back(i);
  EXPECT_EQ(at, (std::vector<std::size_t>{1, 2, 4, 9, 11}));
}

// The first-two-character table only dismisses positions: every word that starts at a position,
// single characters and words cut off by the end of the text included, is still reported.
TEST(AnchoredScan, AnchorWordsReportEveryWordAtEachPosition) {
  const std::string_view list = "客户|客|叫|叫做|联系人|联系|的电话|的|ab|abc|b";
  const detail::AnchorWords words(list);
  const std::vector<std::u32string> all = detail::literal_words(list);
  const std::u32string pieces = U"客户叫做联系人的电话abcx";
  std::uint32_t state = 7;
  std::vector<char32_t> c;
  for (int k = 0; k < 2000; ++k) {
    state = state * 1103515245u + 12345u;
    c.push_back(pieces[(state >> 16) % pieces.size()]);
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    std::vector<std::size_t> got, want;
    words.each_at(c, i, [&](std::size_t length) { got.push_back(length); });
    for (const std::u32string& w : all)
      if (i + w.size() <= c.size() && std::equal(w.begin(), w.end(), c.begin() + static_cast<std::ptrdiff_t>(i)))
        want.push_back(w.size());
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got, want) << "at " << i;
  }
}

}  // namespace
}  // namespace varlo::rules
