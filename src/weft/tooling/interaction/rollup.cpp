/*
 * Gathers interactions into one histogram per signature: add files each time into its bucket,
 * percentile reads a roll back, and drain empties the collection for the next period.
 */
#include "weft/tooling/interaction/rollup.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace weft::tooling::interaction::rollup {
namespace {

constexpr double kLowest = 0.1;
constexpr double kGrowth = 1.15;
/// ln 1.15
constexpr double kLogGrowth = 0.13976194237515863;

}  // namespace

std::uint64_t signature(const Name& route, const Name& control, std::string_view action) {
  // XOR alone would cancel equal route and control hashes and ignore their order; the rotations
  // prevent that.
  return route.hash ^ std::rotl(control.hash, 21) ^ std::rotl(names::hash(action), 4);
}

std::size_t bucket_of(double ms) {
  // The negated test also sends NaN to bucket 0. A time of 1 ms gives 16.47, so bucket 16; from
  // about 667 ms on, everything shares the last one.
  if (!(ms > kLowest)) return 0;
  const double index = std::floor(std::log(ms / kLowest) / kLogGrowth);
  return static_cast<std::size_t>(std::clamp(index, 0.0, double(Roll::kBuckets - 1)));
}

double percentile(const Roll& roll, double q) {
  const double rank =
      std::clamp(std::ceil(roll.count * q), 1.0, double(std::max<std::uint32_t>(roll.count, 1)));
  double sum = 0;
  for (std::size_t i = 0; i < Roll::kBuckets; ++i) {
    sum += roll.buckets[i];
    // The cap matters in bucket 0, whose edge of 0.1 may exceed a largest time of 0.05.
    if (sum >= rank) return std::min(kLowest * std::pow(kGrowth, double(i)), roll.max_ms);
  }
  return roll.max_ms;
}

void Rollup::add(const Name& route, const Name& control, std::string_view action, bool slow,
                 bool scheduler_wait, double ms) {
  auto [entry, added] = rolls_.try_emplace(signature(route, control, action));
  Roll& roll = entry->second;
  if (added) {
    roll.route = route;
    roll.control = control;
    // Only a view is kept, so the action's text must outlive the roll, drained or not.
    roll.action = action;
  }
  ++roll.count;
  roll.slow += slow;
  roll.scheduler_wait += scheduler_wait;
  if (ms > roll.max_ms) roll.max_ms = ms;
  ++roll.buckets[bucket_of(ms)];
}

std::vector<Roll> Rollup::drain() {
  std::vector<Roll> rolls;
  rolls.reserve(rolls_.size());
  for (auto& [key, roll] : rolls_) rolls.push_back(std::move(roll));
  rolls_.clear();
  return rolls;
}

}  // namespace weft::tooling::interaction::rollup
