#include "base/work_pool.h"

namespace varlo {

WorkPool::WorkPool(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) helpers_.emplace_back([this] { helper(); });
}

WorkPool::~WorkPool() {
  {
    const std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void WorkPool::take_items() {
  std::unique_lock guard(lock_);
  while (next_ < n_) {
    const std::size_t i = next_++;
    const auto* fn = fn_;
    guard.unlock();
    (*fn)(i);
    guard.lock();
    if (++finished_ == n_) done_.notify_all();
  }
}

void WorkPool::helper() {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [&] { return stop_ || loop_ != seen; });
      if (stop_) return;
      seen = loop_;
    }
    take_items();
  }
}

void WorkPool::for_each(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  // A single item, or no helper to share with: the handing out would only cost.
  if (n == 1 || helpers_.empty()) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  const std::lock_guard one_loop(loop_lock_);
  {
    const std::lock_guard guard(lock_);
    fn_ = &fn;
    n_ = n;
    next_ = 0;
    finished_ = 0;
    ++loop_;
  }
  wake_.notify_all();
  take_items();
  std::unique_lock guard(lock_);
  done_.wait(guard, [&] { return finished_ == n_; });
  // Helpers that wake late find nothing left to take and go back to sleep.
  fn_ = nullptr;
  n_ = 0;
  next_ = 0;
}

}  // namespace varlo
