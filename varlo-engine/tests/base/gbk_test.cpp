#include "base/gbk.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace varlo {
namespace {

TEST(Gbk, PairsDecodeAsTheWebDoes) {
  struct Case {
    std::uint8_t lead, trail;
    std::optional<char32_t> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0xB0, 0xA1, U'啊'},
           {0xC4, 0xE3, U'你'},
           {0x81, 0x40, U'\u4E02'},      // first code of the extension area
           {0xA2, 0xE3, U'\u20AC'},
           {0xA3, 0xA0, U'\u3000'},      // web override of a private-use mapping
           {0xA6, 0xD9, U'\uFE10'},      // vertical forms moved out of private use
           {0xA6, 0xF3, U'\uFE19'},
           {0xFE, 0x59, U'\u9FB4'},
           {0xFE, 0xA0, U'\u9FBB'},
           {0xAA, 0xA1, U'\uE000'},      // user-defined area stays private use
           {0x81, 0x7F, std::nullopt},   // 0x7F is never a trail byte
           {0x80, 0x40, std::nullopt},   // not a lead byte
           {0x81, 0x30, std::nullopt},   // start of a four-byte sequence, not a pair
       }) {
    EXPECT_EQ(gbk::decode_pair(c.lead, c.trail), c.want) << std::hex << int(c.lead) << int(c.trail);
  }
}

TEST(Gbk, TextDecodesWithErrorsMarked) {
  struct Case {
    std::string bytes;
    std::string want;
    bool errors;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"\xC4\xE3\xBA\xC3 ok", "你好 ok", false},
           {"\x80", "€", false},
           {"\x81\x30\x81\x30", "\u0080", false},  // four-byte sequence
           {"\x81\x20x", "\uFFFD x", true},         // bad trail byte: the ASCII byte survives
           {"ab\xC4", "ab\uFFFD", true},             // truncated pair at the end
       }) {
    const gbk::Decoded d = gbk::decode(c.bytes);
    EXPECT_EQ(d.text, c.want) << c.want;
    EXPECT_EQ(d.had_errors, c.errors) << c.want;
  }
}

}  // namespace
}  // namespace varlo
