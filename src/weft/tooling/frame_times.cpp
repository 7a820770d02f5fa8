/*
 * Gathers the frame times of a run and sums them up as text for the closing report, with the first
 * frame told apart from the rest.
 */
#include "weft/tooling/frame_times.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/core.h>

namespace weft::tooling {
namespace {

// Picks the nearest rank in a copy it may reorder: of four times at 0.5, 3 * 0.5 = 1.5 rounds to
// 2, the third smallest.
double percentile(std::vector<double> times, double fraction) {
  if (times.empty()) return 0;
  const auto chosen = times.begin() + std::lround((times.size() - 1) * fraction);
  std::ranges::nth_element(times, chosen);
  return *chosen;
}

std::string percentiles(const std::vector<double>& times) {
  return fmt::format("p50 {:.3f} p95 {:.3f}", percentile(times, 0.5), percentile(times, 0.95));
}

}  // namespace

void FrameTimes::add(double ms, bool animating) {
  if (!all_.empty()) (animating ? animating_ : at_rest_).push_back(ms);
  all_.push_back(ms);
}

std::string FrameTimes::overall() const {
  // Leaves out the first frame unless it is the only one: 40, 2 and 4 ms give a mean of 3.
  const double mean =
      all_.size() == 1 ? all_[0] : std::reduce(all_.begin() + 1, all_.end()) / (all_.size() - 1);
  return fmt::format("first frame {:.2f} ms, frame cpu mean {:.3f} ms {} max {:.3f}", all_[0], mean,
                     percentiles(all_), percentile(all_, 1));
}

std::string FrameTimes::by_activity() const {
  return fmt::format(
      "animating frames {} (cpu {} ms), at-rest frames {} (the window draws none; forced cpu {} "
      "ms)",
      animating_.size(), percentiles(animating_), at_rest_.size(), percentiles(at_rest_));
}

}  // namespace weft::tooling
