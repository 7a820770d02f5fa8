#include "quillet_mcp/event_loop.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace quillet_mcp {

namespace asio = boost::asio;

namespace {

/// The loop whose lent work this thread is running, if any.
thread_local const EventLoop* lending = nullptr;

}  // namespace

struct EventLoop::Io {
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{context.get_executor()};
  /// One real timer stands in for all of ours, which follow the injected clock.
  asio::steady_timer alarm{context};
};

/// The thread that handles the loop's events while lent work runs too long. Each lent work counts
/// one up; the work's thread and the standby agree under the mutex which of them leads. Work that
/// ends in time doesn't say so, which would cost it a wake-up: the standby looks once the time is
/// up, and for a while after the last work it keeps looking every `lend_limit`, so that work that
/// follows needn't wake it either.
struct EventLoop::Standby {
  static constexpr int looks_while_idle = 100;

  explicit Standby(asio::io_context& context) : thread([this, &context] { stand_by(context); }) {}

  ~Standby() {
    {
      const std::scoped_lock lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    thread.join();
  }

  /// With the mutex held. Gives whether the standby must be woken to watch it.
  bool begin() {
    ++started;
    deadline = std::chrono::steady_clock::now() + lend_limit;
    return asleep;
  }

  void stand_by(asio::io_context& context) {
    std::unique_lock lock(mutex);
    int idle_looks = 0;
    while (!stopping) {
      if (ended == started) {
        if (idle_looks++ < looks_while_idle) {
          changed.wait_for(lock, lend_limit);
        } else {
          asleep = true;
          changed.wait(lock, [&] { return stopping || ended != started; });
          asleep = false;
        }
        continue;
      }
      idle_looks = 0;
      const std::uint64_t work = started;
      if (changed.wait_until(lock, deadline, [&] { return stopping || ended >= work; })) continue;
      leading = true;
      lock.unlock();
      for (bool over = false; !over;) {
        context.run_one();
        const std::scoped_lock check(mutex);
        over = ended >= work;
      }
      lock.lock();
      leading = false;
      changed.notify_all();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t started = 0;
  std::uint64_t ended = 0;
  std::chrono::steady_clock::time_point deadline;
  /// Whether the standby handles the loop's events.
  bool leading = false;
  /// Whether it waits for work without looking at the time.
  bool asleep = false;
  bool stopping = false;
  std::thread thread;  // Last, since it uses the rest.
};

void EventLoop::Timer::start(Duration delay, Task task) {
  cancel();
  task_ = std::move(task);
  entry_ = loop_.timers_.emplace(loop_.now() + delay, this);
  loop_.wake_by(entry_->first);
}

void EventLoop::Timer::cancel() {
  if (const Task dropped = std::exchange(task_, nullptr)) loop_.timers_.erase(entry_);
}

EventLoop::EventLoop(std::function<Time()> now)
    : now_(std::move(now)), io_(std::make_unique<Io>()) {}

EventLoop::~EventLoop() {
  standby_ = nullptr;
}

void EventLoop::post(Task task) {
  asio::post(io_->context, std::move(task));
}

void EventLoop::then(Task task) {
  if (lending == this) return after_lent_.push_back(std::move(task));
  post(std::move(task));
}

void EventLoop::clock_changed() {
  post([this] { fire_due_timers(); });
}

void EventLoop::run_until(const std::function<bool()>& done) {
  while (!done()) {
    io_->context.run_one();
    // What runs after lent work may lend more.
    while (lent_) run_lent_work();
  }
}

void EventLoop::run_lent_work() {
  Task work = std::exchange(lent_, nullptr);
  working_here_ = true;
  if (!standby_) standby_ = std::make_unique<Standby>(io_->context);
  Standby& standby = *standby_;
  bool wake = false;
  {
    const std::scoped_lock lock(standby.mutex);
    wake = standby.begin();
  }
  if (wake) standby.changed.notify_all();
  lending = this;
  work();
  lending = nullptr;
  std::unique_lock lock(standby.mutex);
  standby.ended = standby.started;
  if (standby.leading) {
    // Its event may be a wait for the next one, which this ends.
    asio::post(io_->context, [] {});
    standby.changed.wait(lock, [&] { return !standby.leading; });
  }
  lock.unlock();
  working_here_ = false;
  // In storage kept from one lent work to the next.
  following_.swap(after_lent_);
  for (Task& task : following_) task();
  following_.clear();
}

asio::io_context& EventLoop::context() {
  return io_->context;
}

void EventLoop::wake_by(Time time) {
  if (time >= wakes_at_) return;
  wakes_at_ = time;
  io_->alarm.expires_after(time - now());
  io_->alarm.async_wait([this](boost::system::error_code superseded) {
    if (!superseded) fire_due_timers();
  });
}

void EventLoop::fire_due_timers() {
  const Time time = now();
  while (!timers_.empty() && timers_.begin()->first <= time) {
    Task task = std::exchange(timers_.begin()->second->task_, nullptr);
    timers_.erase(timers_.begin());
    task();
  }
  wakes_at_ = Time::max();
  if (!timers_.empty()) wake_by(timers_.begin()->first);
}

}  // namespace quillet_mcp
