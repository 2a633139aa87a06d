// workers.h — a fixed pool of worker threads for the asynchronous commands and background tasks.
//
// Tasks run in the order they were queued, up to `size` at a time. The destructor stops taking
// new tasks, lets every queued task finish and joins the threads.
// Thread safety: `post` may be called from any thread, also from inside a task.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varlo::shell {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t size);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Queues a task. After the destructor has begun, the task runs on the calling thread instead,
  // so no work is lost.
  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace varlo::shell
