#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace base {

/// Threads for work that blocks. One is added whenever all are busy, so that calls stuck on a slow
/// database don't hold up calls to another.
class Workers {
 public:
  /// Without a name, a thread inherits that of the thread that gave it its first job.
  explicit Workers(const char* thread_name = nullptr);
  ~Workers() { finish(); }

  void run(std::move_only_function<void()> job);
  /// Runs `job` on this thread once the job it is running has returned, if this is one of these
  /// workers' threads: a hand-off that wakes nobody. Elsewhere, as `run` does. Jobs handed on so
  /// run one after another in the order they came, never inside each other, so a job that hands
  /// one on should end soon after, and never wait for what the job it handed on would do.
  void run_next(std::move_only_function<void()> job);
  /// Whether this thread is one of these workers' and has been handed jobs by `run_next` that wait
  /// for the one it runs: a job whose rest needn't be done here can `run` it elsewhere and end, so
  /// that they start sooner.
  bool has_next() const;

  /// Waits for every job. None may be added afterwards.
  void finish();
  /// The same, but leaves jobs that take longer to end by themselves.
  void finish_within(std::chrono::milliseconds patience);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace base
