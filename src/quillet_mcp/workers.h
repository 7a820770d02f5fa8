#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet_mcp {

/// Threads for work that blocks. One is added whenever all are busy, so that calls stuck on a slow
/// database don't hold up calls to another.
class Workers {
 public:
  ~Workers() { finish(); }

  void run(std::move_only_function<void()> job);
  /// Waits for every job. None may be added afterwards.
  void finish();

 private:
  static constexpr std::size_t most_threads = 256;

  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t busy_ = 0;
  bool finishing_ = false;
};

}  // namespace quillet_mcp
