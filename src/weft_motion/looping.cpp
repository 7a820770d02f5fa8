/*
 * Computes a loop's value from the time since its start, so frames may be skipped without drift.
 * The phase divides that time by the period, and the sampling methods turn it into a scalar, an
 * offset or a pose. The weight fades only pulses and drifts; a run is governed by its finished
 * flag instead.
 */
#include "weft_motion/looping.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"

namespace weft_motion {
namespace {

constexpr Spring fade{0.18f, 0};

void require_period(const LoopSpec& spec) {
  base::require(std::isfinite(spec.period) && spec.period > 0,
                "assertion failed: spec.period.is_finite() && spec.period > 0.0");
}

double fraction(double cycles) {
  // Rounding down keeps negative cycles in range: -0.25 becomes 0.75.
  return cycles - std::floor(cycles);
}

float sample_keys(const loop::ClockKeys& motion, double clock) {
  const std::span<const KeyPoint> points = motion.keys.points;
  if (points.empty()) return 1;
  const auto phase =
      static_cast<float>(fraction(clock / motion.clock_period - motion.clock_offset));
  // The points must be sorted by x. Phases outside them take the nearest end's value; between (0,
  // 1) and (0.5, 0), phase 0.25 gives 0.5. Two points at one x make a step.
  const auto to = std::ranges::find_if(points, [&](KeyPoint point) { return point.x >= phase; });
  if (to == points.begin()) return to->y;
  if (to == points.end()) return points.back().y;
  const KeyPoint from = *(to - 1);
  return from.y + (to->y - from.y) * (phase - from.x) / std::max(to->x - from.x, 0.000001f);
}

}  // namespace

LoopTrack::LoopTrack(const LoopSpec& spec, double now) : spec_(spec), start_(now + spec.delay) {
  require_period(spec);
  base::require(std::isfinite(spec.delay) && spec.delay >= 0,
                "assertion failed: spec.delay.is_finite() && spec.delay >= 0.0");
}

std::optional<double> LoopTrack::pending_start(double time) const {
  if (finished_ || weight_.target() <= 0 || time >= start_) return std::nullopt;
  return start_;
}

bool LoopTrack::active(double time) const {
  if (spec_.is_run()) return !finished_ && start_ <= time && time < start_ + spec_.period;
  // A loop that is switched off still needs frames until its weight has settled.
  return (weight_.target() > 0 && time >= start_) || weight_.is_moving(time);
}

double LoopTrack::phase(double time) const {
  const double periods = std::fmax(time - start_, 0.0) / spec_.period;
  if (spec_.is_run()) return finished_ ? 1 : std::min(periods, 1.0);
  // With 0.25 carried over and a period of 2, the phase 3 seconds after the start is the fraction
  // of 1.75, so 0.75.
  return fraction(carried_phase_ + periods);
}

void LoopTrack::enabled(bool on, double now) {
  if (spec_.is_run()) {
    // The old target tells whether the run was off, so this must come before animate_to. Switching
    // on a run that is already on does not restart it.
    if (on && weight_.target() == 0) start_ = now + spec_.delay;
    finished_ = !on;
  }
  weight_.animate_to(on ? 1 : 0, fade, now);
}

void LoopTrack::shift(double seconds) {
  start_ += seconds;
  weight_.shift(seconds);
}

void LoopTrack::retime(const LoopSpec& spec, double now) {
  require_period(spec);
  if (spec == spec_) return;
  if (spec.is_run() || spec_.is_run()) {
    *this = LoopTrack(spec, now);
    return;
  }
  // The phase must be read before the start and spec it depends on are replaced. A loop still
  // waiting keeps its old start time; the new delay is not applied.
  carried_phase_ = phase(now);
  start_ = std::max(now, start_);
  spec_ = spec;
}

float LoopTrack::sample_at(bool reduced, double time, double clock) const {
  if (const auto* keys = std::get_if<loop::ClockKeys>(&spec_.motion)) {
    return reduced ? keys->rest : sample_keys(*keys, clock);
  }
  if (const std::optional<Beat> beat = pose(reduced, time)) return beat->value;

  const float cycle = reduced ? 0 : static_cast<float>(phase(time));
  if (const auto* pulse = std::get_if<loop::Pulse>(&spec_.motion)) {
    // Folds the cycle into a there-and-back swing: 0.25 and 0.75 both give 0.5, and 0.5 gives 1.
    const float swing = 2 * std::min(cycle, 1 - cycle);
    const float eased = CubicBezier::ease_in_out().eval_with_slope(swing).value;
    return pulse->from + weight_.sample(time) * (pulse->to - pulse->from) * eased;
  }
  return std::holds_alternative<loop::Spin>(spec_.motion) ? cycle * 6.2831855f : 1;
}

std::optional<weft::Vec2> LoopTrack::offset(bool reduced, double time) const {
  const auto* drift = std::get_if<loop::Drift>(&spec_.motion);
  if (!drift) return std::nullopt;
  // Reduced motion parks the drift halfway along its path.
  const float eased = reduced ? 0.5f : drift->easing.eval(static_cast<float>(phase(time)));
  return (drift->from + (drift->to - drift->from) * eased) * weight_.sample(time);
}

std::optional<Beat> LoopTrack::pose(bool reduced, double time) const {
  const auto* run = std::get_if<loop::Run>(&spec_.motion);
  if (!run) return std::nullopt;
  return run->sequence.sample_progress(reduced ? 1 : phase(time));
}

}  // namespace weft_motion
