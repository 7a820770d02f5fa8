#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillet_core::db {

class Db;
class StopWatch;

/// Lets another thread stop a script that `Db::run_script` runs: the statement under way is cut
/// off with its connection, which the server is then asked to cancel, and no later one starts.
/// A stop asked for before the script starts stops it before its first statement. Work that is
/// handed one while it waits for a connection, or for one to open, waits no longer.
class Stop {
 public:
  Stop() = default;
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  /// Any thread.
  void request();
  bool requested() const;

 private:
  friend class Db;
  friend class StopWatch;
  /// From the script's thread, for as long as `sever` may be called.
  void attach(std::function<void()> sever);
  void detach();

  mutable std::mutex mutex_;
  bool requested_ = false;
  std::function<void()> sever_;
};

/// Calls `on_stop`, on the thread that requests the stop, should that come while it lives, or at
/// once if it came before. A stop has one watch at a time, and a running script none.
class StopWatch {
 public:
  /// A null `stop` is never requested.
  StopWatch(Stop* stop, std::function<void()> on_stop);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  Stop* const stop_;
};

/// Held by one thread at a time, like a mutex, but a waiter stops waiting once its stop is
/// requested: for work that waits for other work to connect.
class StoppableMutex {
 public:
  /// Gives false, without it, once `stop` is requested.
  bool lock(Stop* stop);
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
};

/// Holds the mutex while it lives, if its stop let it take it.
class StoppableLock {
 public:
  StoppableLock(StoppableMutex& mutex, Stop* stop) : mutex_(mutex), owns_(mutex.lock(stop)) {}
  ~StoppableLock() {
    if (owns_) mutex_.unlock();
  }
  StoppableLock(const StoppableLock&) = delete;
  StoppableLock& operator=(const StoppableLock&) = delete;

  explicit operator bool() const { return owns_; }

 private:
  StoppableMutex& mutex_;
  const bool owns_;
};

}  // namespace quillet_core::db
