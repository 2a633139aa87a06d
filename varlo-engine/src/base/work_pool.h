// work_pool.h — a fixed set of helper threads that share out the items of one loop with the
// thread that runs it.
//
// `for_each(n, fn)` calls fn(i) once for every i in [0, n), on the calling thread and the
// helpers, and returns when every call has returned. Items are handed out in increasing order, one
// at a time, as threads become free; which thread runs an item and in what order items finish is
// not fixed, so fn writes its result to a place of its own per item. Idle helpers sleep on a
// condition variable: nothing spins while there is no work.
//
// Thread safety: one loop at a time per pool; `for_each` called from a second thread while a
// loop runs waits for it. fn must not throw, must be safe to run on several threads at once and
// must not start a loop of the same pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varlo {

class WorkPool {
 public:
  // `threads` counts the calling thread: a pool of 1 (or 0) has no helpers and runs every loop
  // on the caller alone.
  explicit WorkPool(unsigned threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Threads a loop runs on, the caller included.
  unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  void for_each(std::size_t n, const std::function<void(std::size_t)>& fn);

 private:
  void helper();
  // Runs items of the current loop until none is left to hand out.
  void take_items();

  std::mutex loop_lock_;  // one loop at a time
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* fn_ = nullptr;
  std::size_t n_ = 0;
  std::size_t next_ = 0;       // next item to hand out
  std::size_t finished_ = 0;   // items whose call has returned
  std::size_t loop_ = 0;       // counts loops, so a helper joins each one once
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace varlo
