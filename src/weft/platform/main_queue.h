#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace weft::platform {

/// Hands work to the main thread. It is shared, so other threads may keep it after the loop has
/// ended; what they post then is dropped.
class MainQueue {
 public:
  using Task = std::move_only_function<void()>;

  /// `wake` asks the loop to call `run_pending` soon. It is called on the posting thread, under the
  /// queue's lock, and never after `close`.
  explicit MainQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

  void post(Task task);
  /// Makes the loop take a turn.
  void interrupt() {
    post([] {});
  }
  /// Posts and waits; answers whether the task ran. Not on the main thread.
  bool call(Task task);

  // On the main thread.

  /// Answers whether there was anything.
  bool run_pending();
  /// Runs tasks as they arrive until `done`, for at most `seconds`. Whoever makes `done` true
  /// calls `interrupt`.
  void run_until(const std::function<bool()>& done, double seconds);
  /// Drops what is waiting, which releases its callers.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
  std::function<void()> wake_;
  bool closed_ = false;
};

}  // namespace weft::platform
