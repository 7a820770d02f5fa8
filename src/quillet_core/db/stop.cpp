/*
 * Carries a stop from one thread to work on another, through a callback that the work attaches
 * while it can be cut short. The request is a flag that stays set, and it shares a mutex with the
 * callback, so a request either finds the callback or is found by the attach that follows.
 */
#include "quillet_core/db/stop.h"

#include <utility>

#include "base/fatal.h"

namespace quillet_core::db {

void Stop::request() {
  const std::scoped_lock lock(mutex_);
  requested_ = true;
  if (sever_) sever_();
}

bool Stop::requested() const {
  const std::scoped_lock lock(mutex_);
  return requested_;
}

void Stop::attach(std::function<void()> sever) {
  const std::scoped_lock lock(mutex_);
  base::require(!sever_, "a stop was attached to twice at once");
  sever_ = std::move(sever);
  if (requested_) sever_();
}

// Waits for a callback under way, which request runs under this lock, so that what it refers to
// may be destroyed afterwards.
void Stop::detach() {
  const std::scoped_lock lock(mutex_);
  sever_ = nullptr;
}

StopWatch::StopWatch(Stop* stop, std::function<void()> on_stop) : stop_(stop) {
  if (stop_) stop_->attach(std::move(on_stop));
}

StopWatch::~StopWatch() {
  if (stop_) stop_->detach();
}

// The watch comes first and goes last: a stop calls it holding its own lock, and it takes this one.
bool StoppableMutex::lock(Stop* stop) {
  bool stopped = false;
  const StopWatch watching(stop, [&] {
    const std::scoped_lock lock(mutex_);
    stopped = true;
    freed_.notify_all();
  });
  // Taken only after the watch is attached: for a stop already requested, attach runs the callback
  // on this very thread, which would lock mutex_ twice.
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !held_ || stopped; });
  // A stop wins even if the mutex has just come free.
  if (stopped) return false;
  held_ = true;
  return true;
}

void StoppableMutex::unlock() {
  const std::scoped_lock lock(mutex_);
  held_ = false;
  freed_.notify_all();
}

}  // namespace quillet_core::db
