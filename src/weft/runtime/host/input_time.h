#pragma once

#include <optional>

// When the input that this thread is handling happened, in seconds on the monotonic clock. Queued
// actions and transactions are stamped with it, so latency counts from the user's act.
namespace weft::input::time {

std::optional<double> current();

/// Sets the current input time for its own lifetime.
class Scope {
 public:
  explicit Scope(std::optional<double> time);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

 private:
  std::optional<double> previous_;
};

}  // namespace weft::input::time
