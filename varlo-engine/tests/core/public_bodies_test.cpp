/*
 * Pins the size and both ends of the public body list, and that a name matches only whole, without
 * trimming or prefix matching.
 */
#include "core/public_bodies.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

TEST(PublicBodies, ListIsCompleteAndComparedWhole) {
  ASSERT_EQ(public_bodies().size(), 69u);
  EXPECT_EQ(public_bodies().front(), "国务院");
  EXPECT_EQ(public_bodies().back(), "中央党校（国家行政学院）");
  EXPECT_TRUE(is_public_body("证监会"));
  EXPECT_FALSE(is_public_body("证监会办公室"));
  EXPECT_FALSE(is_public_body(" 证监会"));
}

}  // namespace
}  // namespace varlo
