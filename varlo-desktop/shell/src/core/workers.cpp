/*
 * Runs posted closures on a set of threads: post appends to a queue under the mutex, and each
 * thread takes the front task and runs it with the mutex released.
 */
#include "core/workers.h"

#include <utility>

namespace varlo::shell {

WorkerPool::WorkerPool(std::size_t size) {
  // With no thread a queued task would never run, so 0 becomes 1.
  if (size == 0) size = 1;
  threads_.reserve(size);
  for (std::size_t i = 0; i < size; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard l(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard l(mu_);
    if (!stopping_) {
      queue_.push_back(std::move(task));
      cv_.notify_one();
      return;
    }
  }
  task();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      // Drain what is queued even while stopping: a queued command still owes its answer.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace varlo::shell
