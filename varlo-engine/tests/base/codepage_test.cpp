#include "base/codepage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace varlo::codepage {
namespace {

using namespace std::string_literals;

TEST(Codepage, Utf16KeepsPairsAndReplacesLoneSurrogates) {
  struct Case {
    std::string le;  // little-endian bytes; the big-endian case swaps each pair
    std::string_view want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"\x20\x5F\x09\x4E"s, "张三"},
           {"\x3D\xD8\x00\xDE"s, "\U0001F600"},          // a surrogate pair
           {"\x3D\xD8\x41\x00"s, "\uFFFDA"},             // high half without its low half
           {"\x00\xDE\x41\x00"s, "\uFFFDA"},             // low half alone
           {"\x41\x00\x42"s, "A"},                       // a lone trailing byte is ignored
       }) {
    EXPECT_EQ(utf16le(c.le), c.want);
    std::string be = c.le;
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    EXPECT_EQ(utf16be(be), c.want);
  }
}

TEST(Codepage, EightBitTextAndCodePagesDecodeAsBrowsersDo) {
  EXPECT_EQ(cp1252("\x80\x81\x9F\xE9"s), "\u20AC\u0081\u0178\u00E9");  // 0x81 is undefined
  EXPECT_EQ(text_8bit("\xEF\xBB\xBF\xE5\xBC\xA0"s), "张");
  EXPECT_EQ(text_8bit("\xFF\xFE\x20\x5F"s), "张");
  EXPECT_EQ(text_8bit("\xFE\xFF\x5F\x20"s), "张");
  EXPECT_EQ(text_8bit("caf\xE9"s), "café");
  EXPECT_EQ(decode_code_page("\xD5\xC5\xC8\xFD"s, 936), "张三");  // GBK
  EXPECT_EQ(decode_code_page("\x20\x5F"s, 1200), "张");
  EXPECT_EQ(decode_code_page("\xE5\xBC\xA0\xFF"s, 65001), "张\uFFFD");
  EXPECT_EQ(decode_code_page("\x80"s, 99999), "\u20AC");  // no converter: Windows-1252
}

}  // namespace
}  // namespace varlo::codepage
