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
/// waiting frames take. A thread whose job fails stops, and the others take the jobs that wait;
/// once every thread has stopped, nothing more is taken.
class BackgroundQueue {
 public:
  using Job = std::move_only_function<Outcome<>()>;

  BackgroundQueue(const char* thread_name, unsigned threads, std::size_t capacity);
  ~BackgroundQueue() { (void)finish(); }

  /// Fails once every thread has stopped.
  Outcome<> push(Job job);
  /// Waits for the jobs. Of the threads that failed, the one started last gives the error.
  Outcome<> finish();

 private:
  void work(std::size_t thread);
  /// Expects the mutex to be held.
  Outcome<> outcome() const;

  const char* const name_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  /// By thread, in the order they started.
  std::vector<Outcome<>> outcomes_;
  std::size_t running_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace weft::tooling
