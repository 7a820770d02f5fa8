#include "base/wakeup.h"

#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace base {
namespace {

long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value,
           const timespec* deadline = nullptr) {
  // The word's own bits, as the kernel compares them.
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation | FUTEX_PRIVATE_FLAG,
                 value, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

std::uint32_t Wakeup::wait_until(Time deadline) {
  // The steady clock is the monotonic one, which an absolute futex wait keeps to.
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
  const timespec until{.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000),
                       .tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000)};
  const bool forever = deadline == Time::max();
  while (true) {
    std::uint32_t state = state_.load(std::memory_order_acquire);
    if (state != kUntold && state != kSleeping) return state;
    if (state == kUntold &&
        !state_.compare_exchange_strong(state, kSleeping, std::memory_order_acquire)) {
      continue;
    }
    if (!forever && std::chrono::steady_clock::now() >= deadline) break;
    futex(state_, FUTEX_WAIT_BITSET, kSleeping, forever ? nullptr : &until);
  }
  // Given up: unless it was told meanwhile, it no longer sleeps.
  std::uint32_t state = kSleeping;
  if (state_.compare_exchange_strong(state, kUntold, std::memory_order_acquire)) return kUntold;
  return state;
}

void Wakeup::tell(std::uint32_t what) {
  if (state_.exchange(what, std::memory_order_release) == kSleeping) {
    futex(state_, FUTEX_WAKE, 1);
  }
}

}  // namespace base
