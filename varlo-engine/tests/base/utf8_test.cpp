#include "base/utf8.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

namespace varlo::utf8 {
namespace {

TEST(Utf8, RepairReplacesEachInvalidSubpart) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"abc中", "abc中"},
           {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
           {"\xE4\xB8", "\xEF\xBF\xBD"},                             // truncated 3-byte char
           {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong: two bytes bad
           {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
           {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                         // a real U+FFFD stays
       }) {
    EXPECT_EQ(repair(c.in), c.want);
    EXPECT_TRUE(valid(repair(c.in)));
  }
}

TEST(Utf8, EncodeWritesEveryWidthAndReplacesNonCharacters) {
  const std::vector<char32_t> chars = {U'a', 0xE9, 0x4E2D, 0x1F600, 0xD800, 0x110000, 0x7F, 0x800, 0x10FFFF};
  EXPECT_EQ(encode(chars, 0, chars.size()),
            "a\u00E9\u4E2D\U0001F600\uFFFD\uFFFD\x7F\u0800\U0010FFFF");
  EXPECT_EQ(encode(chars, 2, 4), "\u4E2D\U0001F600");
  EXPECT_EQ(encode(chars, 3, 3), "");
  // Byte for byte what appending one character at a time gives.
  std::string one_by_one;
  for (char32_t c : chars) append(one_by_one, c);
  EXPECT_EQ(encode(chars, 0, chars.size()), one_by_one);
  EXPECT_EQ(encode(0x110000), "\uFFFD");
}

TEST(Utf8, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 词语\t\u00A0"), "词语");
  EXPECT_EQ(trim(" \u3000 "), "");
  EXPECT_EQ(trim("中 文"), "中 文");
  EXPECT_TRUE(is_blank("\u2028\u3000"));
}

TEST(Utf8, AsciiNumberReadsOnlyAsciiDigitsWithinItsWidth) {
  constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::string_view text;
    std::size_t max_digits;
    std::optional<std::size_t> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"0", 3, 0},
           {"007", 3, 7},                        // leading zeros count towards the width
           {"255", 3, 255},
           {"1000", 3, std::nullopt},            // one digit too many
           {"120", 6, 120},
           {"", kAny, std::nullopt},
           {"12a", kAny, std::nullopt},
           {"+5", kAny, std::nullopt},
           {"-5", kAny, std::nullopt},
           {" 5", kAny, std::nullopt},
           {"\uFF15", kAny, std::nullopt},      // a full-width digit is not ASCII
           {"\u0665", kAny, std::nullopt},      // nor is an Arabic-Indic one
           {"18446744073709551615", kAny, 18446744073709551615u},  // the largest std::size_t
           {"18446744073709551616", kAny, std::nullopt},           // one more overflows
           {"99999999999999999999999", kAny, std::nullopt},
       }) {
    EXPECT_EQ(ascii_number(c.text, c.max_digits), c.want) << c.text << " / " << c.max_digits;
  }
}

}  // namespace
}  // namespace varlo::utf8
