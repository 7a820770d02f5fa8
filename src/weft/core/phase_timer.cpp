/*
 * Adds the time spent in each frame phase to per-thread sums, one for a configured budget and one
 * for an active interaction. A timer takes its start time only if either is being collected, and
 * its destructor passes the elapsed time to `add_phase_time`, which checks both conditions again.
 */
#include "weft/core/phase_timer.h"

#include <chrono>
#include <cstdlib>

#include "base/number.h"
#include "base/utf8.h"

namespace weft {
namespace {

// The steady clock never runs backwards, so a difference cannot be negative.
double now_ms() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(now).count();
}

std::optional<double> read_budget() {
  const char* text = std::getenv("WEFT_COMMIT_BUDGET_MS");
  if (text == nullptr) return std::nullopt;
  const auto budget = base::parse_number<double>(base::utf8::trim(text));
  return budget && *budget > 0 ? budget : std::nullopt;
}

}  // namespace

PhaseSums& phase_sums() {
  thread_local PhaseSums sums;
  return sums;
}

std::optional<double> commit_budget_ms() {
  static const std::optional<double> budget = read_budget();
  return budget;
}

void add_phase_time(FramePhase phase, double ms) {
  PhaseSums& sums = phase_sums();
  if (commit_budget_ms()) sums.budget[phase] += ms;
  if (sums.interaction_active) sums.interaction[phase] += ms;
}

PhaseTimer::PhaseTimer(FramePhase phase) : phase_(phase) {
  if (commit_budget_ms() || phase_sums().interaction_active) started_ms_ = now_ms();
}

PhaseTimer::~PhaseTimer() {
  // Without a start time nothing is added, even if an interaction began in the meantime.
  if (started_ms_) add_phase_time(phase_, now_ms() - *started_ms_);
}

}  // namespace weft
