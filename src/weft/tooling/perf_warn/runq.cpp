/*
 * Tells whether the load average has reached the number of processors open to the caller, and
 * reuses an answer for a few seconds.
 */
#include "weft/tooling/perf_warn/runq.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <sched.h>

namespace weft::tooling::perf_warn::runq {
namespace {

using Clock = std::chrono::steady_clock;

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors in the affinity mask, which may be fewer than the machine has.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

std::optional<double> load_average() {
  double load = 0;
  if (getloadavg(&load, 1) != 1) return std::nullopt;
  return load;
}

}  // namespace

bool overloaded_by(std::optional<double> load, int processors) {
  // An unreadable load counts as not overloaded.
  return load && *load >= processors;
}

bool overloaded() {
  static std::mutex lock;
  static std::optional<std::pair<Clock::time_point, bool>> cache;
  const std::scoped_lock held(lock);
  const auto now = Clock::now();
  // Whole seconds are compared, so an answer 4.9 seconds old is reused and one of 5 is not.
  if (cache && std::chrono::floor<std::chrono::seconds>(now - cache->first).count() <= 4)
    return cache->second;
  cache.emplace(now, overloaded_by(load_average(), processors()));
  return cache->second;
}

}  // namespace weft::tooling::perf_warn::runq
