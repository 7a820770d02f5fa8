#pragma once

#include <optional>

// When the input that this thread is handling happened, in seconds on the monotonic clock. Queued
// actions and transactions are stamped with it, so latency counts from the user's act.
namespace weft::input::time {

std::optional<double> current();

/// When the last input event reached this thread, whatever the time it happened.
std::optional<double> last_arrival();
/// An input event has reached this thread `now`.
void arrived(double now);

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
