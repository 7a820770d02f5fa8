#pragma once

#include <functional>
#include <mutex>

namespace quillet_core::db {

class Db;

/// Lets another thread stop a script that `Db::run_script` runs: the statement under way is cut
/// off with its connection, which the server is then asked to cancel, and no later one starts.
/// A stop asked for before the script starts stops it before its first statement.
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
  /// From the script's thread, for as long as `sever` may be called.
  void attach(std::function<void()> sever);
  void detach();

  mutable std::mutex mutex_;
  bool requested_ = false;
  std::function<void()> sever_;
};

}  // namespace quillet_core::db
