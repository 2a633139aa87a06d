// The work pool: every item of a loop runs exactly once, whatever the number of threads, and a
// pool serves loop after loop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/work_pool.h"

namespace varlo {
namespace {

TEST(WorkPool, RunsEveryItemOnceLoopAfterLoop) {
  for (const unsigned threads : {0u, 1u, 2u, 8u}) {
    WorkPool pool(threads);
    EXPECT_EQ(pool.threads(), threads == 0 ? 1u : threads);
    for (const std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
      for (int round = 0; round < 3; ++round) {
        std::vector<std::atomic<int>> calls(n);
        pool.for_each(n, [&](std::size_t i) { calls[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i)
          ASSERT_EQ(calls[i].load(), 1) << "threads " << threads << ", n " << n << ", item " << i;
      }
    }
  }
}

TEST(WorkPool, SharesALoopBetweenThreads) {
  // Each item waits until a second thread has started one, so the loop only ends when the work
  // was really shared.
  WorkPool pool(2);
  std::atomic<int> started{0};
  std::mutex lock;
  std::set<std::thread::id> ids;
  pool.for_each(2, [&](std::size_t) {
    {
      const std::lock_guard guard(lock);
      ids.insert(std::this_thread::get_id());
    }
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
  });
  EXPECT_EQ(ids.size(), 2u);
}

TEST(WorkPool, LoopsFromTwoThreadsTakeTurns) {
  WorkPool pool(4);
  std::atomic<int> total{0};
  auto run = [&] {
    for (int round = 0; round < 50; ++round) pool.for_each(100, [&](std::size_t) { total.fetch_add(1); });
  };
  std::thread other(run);
  run();
  other.join();
  EXPECT_EQ(total.load(), 2 * 50 * 100);
}

}  // namespace
}  // namespace varlo
