#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "weft/tooling/outcome.h"

namespace weft::tooling {

/// Runs jobs on a few threads. A full queue makes the caller wait, which bounds the memory that
/// waiting frames take. After a job has failed, the rest are dropped.
class BackgroundQueue {
 public:
  using Job = std::move_only_function<Outcome<>()>;

  BackgroundQueue(const char* thread_name, unsigned threads, std::size_t capacity);
  ~BackgroundQueue() { (void)finish(); }

  /// Fails if an earlier job did.
  Outcome<> push(Job job);
  Outcome<> finish();

 private:
  void work();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  Outcome<> outcome_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace weft::tooling
