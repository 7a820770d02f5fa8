#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace quillet_mcp {

/// The server's one I/O thread: sockets, sessions and timers all live on it, and need no locks.
/// Only `post`, `now` and `clock_changed` may be called from elsewhere.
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
  void clock_changed();

  /// `done` is asked again after every event.
  void run_until(const std::function<bool()>& done);

  boost::asio::io_context& context();

 private:
  struct Io;

  void wake_by(Time time);
  void fire_due_timers();

  const std::function<Time()> now_;
  std::multimap<Time, Timer*> timers_;
  Time wakes_at_ = Time::max();
  std::unique_ptr<Io> io_;  // Last, since its unfinished handlers may own timers.
};

}  // namespace quillet_mcp
