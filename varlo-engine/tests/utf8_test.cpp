/*
 * Checks UTF-8 repair and Unicode-aware trimming against literal strings.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace varlo::utf8 {
namespace {

TEST(Utf8, RepairReplacesEachInvalidSubpart) {
  struct Case {
    std::string in, want;
  };
  // E4 B8 starts a valid character, so the pair becomes one U+FFFD; C0 AF and ED A0 80 have no
  // valid prefix longer than a byte, so each byte gets its own. The literal is split after \xFF
  // because the hex escape would otherwise absorb the b.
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

TEST(Utf8, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 词语\t\u00A0"), "词语");
  EXPECT_EQ(trim(" \u3000 "), "");
  // White space between characters must survive.
  EXPECT_EQ(trim("中 文"), "中 文");
  EXPECT_TRUE(is_blank("\u2028\u3000"));
}

}  // namespace
}  // namespace varlo::utf8
