/*
 * Compares the one-minute load average with the processor count, and keeps the answer behind a
 * lock for all threads.
 */
#include "weft/tooling/machine_load.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace weft::tooling {

bool machine_is_overloaded() {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static Clock::time_point stale_at = Clock::time_point::min();
  static bool overloaded = false;

  const std::scoped_lock lock(mutex);
  if (const auto now = Clock::now(); now >= stale_at) {
    double load = 0;
    // A failed reading counts as not overloaded. hardware_concurrency may return 0 when unknown,
    // hence the minimum of 1.
    overloaded =
        getloadavg(&load, 1) == 1 && load >= std::max(std::thread::hardware_concurrency(), 1U);
    stale_at = now + std::chrono::seconds(5);
  }
  return overloaded;
}

}  // namespace weft::tooling
