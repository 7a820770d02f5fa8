// One thread's wait for another to tell it something, built on the futex alone. A mutex and a
// condition variable cost the waiter's mutex a second system call on every wake-up, the unlock
// after the wait, which a hand-off between two threads doesn't need.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace base {

/// Told at most what one waiter can take: a small number, which it keeps until `reset`. Telling
/// publishes what the teller wrote before it to the waiter that then sees it told.
class Wakeup {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::uint32_t kUntold = 0;

  Wakeup() = default;
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  /// What it was told, or `kUntold` once `deadline` passes first. By one thread at a time. For
  /// `look_first` it only looks, awake, before it sleeps: a telling that comes meanwhile costs
  /// neither thread a system call, nor the teller the kernel's wake of the waiter, for that much
  /// CPU spent looking. Worth it where the next telling often follows soon after the wait begins.
  std::uint32_t wait_until(Time deadline, std::chrono::nanoseconds look_first = {});
  std::uint32_t wait(std::chrono::nanoseconds look_first = {}) {
    return wait_until(Time::max(), look_first);
  }
  /// Any thread; a new telling replaces one not yet reset. Not `kUntold`.
  void tell(std::uint32_t what);
  /// Forgets what it was told; by the waiter, while nobody tells it anything.
  void reset() { state_.store(kUntold, std::memory_order_relaxed); }

 private:
  /// The waiter sleeps, and whoever tells it must wake it.
  static constexpr std::uint32_t kSleeping = 0xffff'ffff;

  /// Returns once it is told, or `look_first` or `deadline` passes, whichever comes first.
  void look_for_telling(Time deadline, std::chrono::nanoseconds look_first) const;

  std::atomic<std::uint32_t> state_ = kUntold;
};

}  // namespace base
