#include "base/wakeup.h"

#include <algorithm>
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

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void Wakeup::look_for_telling(Time deadline, std::chrono::nanoseconds look_first) const {
  if (look_first <= std::chrono::nanoseconds::zero()) return;
  // The clock is read only every so many looks, which pause between them: a look and its pause
  // cost tens of nanoseconds, much as the clock does.
  constexpr int kLooksBetweenClocks = 64;
  const Time until = std::min(deadline, std::chrono::steady_clock::now() + look_first);
  while (true) {
    for (int look = 0; look < kLooksBetweenClocks; ++look) {
      if (state_.load(std::memory_order_relaxed) != kUntold) return;
      pause_a_moment();
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

std::uint32_t Wakeup::wait_until(Time deadline, std::chrono::nanoseconds look_first) {
  // What it was told is taken up below, with the ordering that telling promises.
  look_for_telling(deadline, look_first);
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
