#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace quillet_mcp {

/// The server's one I/O thread: sockets, sessions and timers all live on it, and need no locks.
/// Only `post`, `then`, `now` and `clock_changed` may be called from elsewhere. While work lent to
/// it runs (`work_here`), a thread of its own may stand in for it, one at a time, never beside it.
class EventLoop {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  using Task = std::move_only_function<void()>;

  /// Runs a task once, unless it is restarted, cancelled or destroyed first.
  class Timer {
   public:
    explicit Timer(EventLoop& loop) : loop_(loop) {}
    Timer(const Timer&) = delete;
    ~Timer() { cancel(); }

    void start(Duration delay, Task task);
    void cancel();

   private:
    friend class EventLoop;

    EventLoop& loop_;
    /// Empty unless the timer is running.
    Task task_;
    std::multimap<Time, Timer*>::iterator entry_;
  };

  explicit EventLoop(std::function<Time()> now);
  ~EventLoop();

  Time now() const { return now_(); }
  void post(Task task);
  /// `post`, but called by work lent to this thread it runs the task here as soon as the work
  /// ends, before anything else the loop has: an answer that the work leaves goes out before the
  /// loop looks at its sockets again. The work must not wait for it.
  void then(Task task);
  void clock_changed();

  /// `done` is asked again after every event.
  void run_until(const std::function<bool()>& done);

  /// How long work lent to the loop's thread keeps the loop's events waiting.
  static constexpr std::chrono::microseconds lend_limit{1000};
  /// Whether `work_here` may be called now: not while other lent work is waiting or running.
  bool can_work_here() const { return !lent_ && !working_here_; }
  /// Runs `work`, which may block, on this thread once the event being handled is done, and only
  /// then goes on to the next: whatever it posts back comes next without waking another thread.
  /// Should it take longer than `lend_limit`, another thread handles the loop's events until it
  /// ends. On the loop's thread, when `can_work_here`.
  void work_here(Task work) { lent_ = std::move(work); }

  boost::asio::io_context& context();

 private:
  struct Io;

  struct Standby;

  void wake_by(Time time);
  void fire_due_timers();
  void run_lent_work();

  const std::function<Time()> now_;
  std::multimap<Time, Timer*> timers_;
  Time wakes_at_ = Time::max();
  Task lent_;
  std::atomic<bool> working_here_ = false;
  /// What the lent work left to run after it, in order, and what of it is running.
  std::vector<Task> after_lent_;
  std::vector<Task> following_;
  std::unique_ptr<Standby> standby_;
  std::unique_ptr<Io> io_;  // Last, since its unfinished handlers may own timers.
};

}  // namespace quillet_mcp
