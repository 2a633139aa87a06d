// The block pool under the OCR sessions: reuse of released blocks, the limit on what it keeps,
// and use from several threads.
#include "models/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace varlo {
namespace {

// Exercises `BlockPool` through `allocate`, `release` and the counters of `stats()`: `in_use` for
// blocks handed out, `kept` for released blocks held for reuse, and `mappings` for new blocks
// obtained. Each test builds its own pool, so the counters start at zero and its limit is the
// constructor argument. The sizes are multiples of 2 MiB where exact totals are compared, because
// large blocks are rounded to whole huge pages.
constexpr std::size_t kMiB = std::size_t{1} << 20;

bool aligned(const void* p, std::size_t to) { return reinterpret_cast<std::uintptr_t>(p) % to == 0; }

TEST(BlockPool, SmallAndEmptyRequestsBypassTheBlocks) {
  BlockPool pool(64 * kMiB);
  EXPECT_EQ(pool.allocate(0), nullptr);
  void* small = pool.allocate(1000);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(aligned(small, BlockPool::kAlignment));
  std::memset(small, 1, 1000);
  // A small request must be released through the pool as well, although it never shows up in the
  // block counters.
  pool.release(small);
  pool.release(nullptr);
  EXPECT_EQ(pool.stats().mappings, 0u);
  EXPECT_EQ(pool.stats().kept, 0u);
}

TEST(BlockPool, ReleasedBlocksServeLaterRequestsOfSimilarSize) {
  struct Case {
    const char* name;
    std::size_t first, second;
    bool reused;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"the same size again", 5 * kMiB, 5 * kMiB, true},
           {"a little smaller", 6 * kMiB, 5 * kMiB, true},
           {"half the size, rounded to whole huge pages", 8 * kMiB, 4 * kMiB, true},
           {"a quarter of the size: a new block rather than waste", 8 * kMiB, 2 * kMiB, false},
           {"larger: never a block too small", 4 * kMiB, 4 * kMiB + 1, false},
       }) {
    // A fresh pool for each case, so that `mappings` counts this case's two requests alone.
    BlockPool pool(64 * kMiB);
    void* a = pool.allocate(c.first);
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_TRUE(aligned(a, 2 * kMiB)) << c.name;  // whole huge pages
    // Writes the whole block before its release, so a reused block is known to have held other
    // data.
    std::memset(a, 7, c.first);
    pool.release(a);
    EXPECT_EQ(pool.stats().in_use, 0u) << c.name;
    void* b = pool.allocate(c.second);
    ASSERT_NE(b, nullptr) << c.name;
    std::memset(b, 9, c.second);  // the whole request is usable
    if (c.reused) {
      EXPECT_EQ(b, a) << c.name;  // (a new mapping may land where an old one was: no test of !=)
    }
    // This counter settles whether the block was reused, also where the addresses cannot tell.
    EXPECT_EQ(pool.stats().mappings, c.reused ? 1u : 2u) << c.name;
    pool.release(b);
  }
}

TEST(BlockPool, KeepsNoMoreThanItsLimitDroppingTheLargestFirst) {
  BlockPool pool(10 * kMiB);
  void* big = pool.allocate(8 * kMiB);
  void* mid = pool.allocate(4 * kMiB);
  void* small = pool.allocate(2 * kMiB);
  EXPECT_EQ(pool.stats().in_use, 14 * kMiB);
  pool.release(small);
  pool.release(mid);
  // 2 + 4 MiB, still under the limit of 10.
  EXPECT_EQ(pool.stats().kept, 6 * kMiB);
  pool.release(big);  // 14 MiB would be kept: the 8 MiB block goes
  EXPECT_EQ(pool.stats().kept, 6 * kMiB);
  EXPECT_EQ(pool.stats().in_use, 0u);
  void* again = pool.allocate(4 * kMiB);
  // Shows which block was dropped: had the 4 MiB one gone instead of the 8 MiB one, this request
  // would need a new mapping.
  EXPECT_EQ(again, mid);
  pool.release(again);
}

TEST(BlockPool, NewSizesTakeTheMemoryOfOldOnesRatherThanAddToIt) {
  BlockPool pool(64 * kMiB);
  void* a = pool.allocate(8 * kMiB);
  void* b = pool.allocate(8 * kMiB);
  pool.release(a);
  pool.release(b);
  EXPECT_EQ(pool.stats().kept, 16 * kMiB);
  // A page of another size: its small blocks cannot use the 8 MiB ones, which make room.
  std::vector<void*> small;
  for (int i = 0; i < 6; ++i) small.push_back(pool.allocate(2 * kMiB));
  EXPECT_EQ(pool.stats().in_use, 12 * kMiB);
  // The limit of 64 MiB would allow 16 + 12 = 28 MiB here. The tighter bound holds because old
  // blocks that do not fit are given up before new ones are added.
  EXPECT_LE(pool.stats().in_use + pool.stats().kept, 16 * kMiB);
  for (void* p : small) pool.release(p);
  EXPECT_LE(pool.stats().kept, 16 * kMiB);
}

TEST(BlockPool, ManyThreadsAllocateAndReleaseAtOnce) {
  BlockPool pool(32 * kMiB);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < 50; ++i) {
        // Alternates between 3 MiB and about 4 KiB, so large and small requests mix; the thread
        // number shifts the sizes a little.
        const std::size_t bytes = (i % 2 == 0 ? 3 * kMiB : 4096) + static_cast<std::size_t>(t) * 100;
        auto* p = static_cast<unsigned char*>(pool.allocate(bytes));
        ASSERT_NE(p, nullptr);
        p[0] = static_cast<unsigned char>(t);
        p[bytes - 1] = static_cast<unsigned char>(i);
        // If two threads held the same block at once, the other's number could show up here.
        EXPECT_EQ(p[0], static_cast<unsigned char>(t));
        pool.release(p);
      }
    });
  // Destroying a `jthread` joins it, so the counters below are read after all releases.
  threads.clear();
  EXPECT_EQ(pool.stats().in_use, 0u);
  EXPECT_LE(pool.stats().kept, 32 * kMiB);
}

}  // namespace
}  // namespace varlo
