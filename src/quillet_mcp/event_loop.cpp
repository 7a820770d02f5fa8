#include "quillet_mcp/event_loop.h"

#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace quillet_mcp {

namespace asio = boost::asio;

struct EventLoop::Io {
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{context.get_executor()};
  /// One real timer stands in for all of ours, which follow the injected clock.
  asio::steady_timer alarm{context};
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

EventLoop::~EventLoop() = default;

void EventLoop::post(Task task) {
  asio::post(io_->context, std::move(task));
}

void EventLoop::clock_changed() {
  post([this] { fire_due_timers(); });
}

void EventLoop::run_until(const std::function<bool()>& done) {
  while (!done()) io_->context.run_one();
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
