#pragma once

#include <optional>
#include <span>
#include <variant>

#include "weft/core/geometry.h"
#include "weft_motion/animated.h"
#include "weft_motion/sequence.h"

namespace weft_motion {

namespace loop {

/// A scalar that eases from `from` to `to` and back, once per period.
struct Pulse {
  float from = 0;
  float to = 1;

  bool operator==(const Pulse&) const = default;
};

/// A scalar read from static points at the phase of a clock that the caller supplies, so that
/// several nodes stay in step.
struct ClockKeys {
  float clock_period = 1;
  float clock_offset = 0;  ///< in periods
  float rest = 1;          ///< the value under reduced motion
  Piecewise keys = {};

  bool operator==(const ClockKeys&) const = default;
};

/// One pass through a sequence over one period; then it holds the last pose.
struct Run {
  Sequence sequence;

  bool operator==(const Run&) const = default;
};

/// An angle in radians: one turn per period.
struct Spin {
  bool operator==(const Spin&) const = default;
};

/// An offset that moves from `from` to `to` every period.
struct Drift {
  weft::Vec2 from;
  weft::Vec2 to;
  Easing easing = CubicBezier::ease_in_out();

  bool operator==(const Drift&) const = default;
};

}  // namespace loop

using LoopMotion = std::variant<loop::Pulse, loop::ClockKeys, loop::Run, loop::Spin, loop::Drift>;

/// Motion that never settles, as an element asks for it.
struct LoopSpec {
  LoopMotion motion;
  double period = 1;  ///< seconds; finite and positive
  double delay = 0;   ///< seconds; finite and not negative

  bool is_run() const { return std::holds_alternative<loop::Run>(motion); }

  bool operator==(const LoopSpec&) const = default;
};

/// A running loop: pure arithmetic on the node's clock, and a weight that fades it in and out.
/// `reduced` is the reduced-motion setting.
class LoopTrack {
 public:
  LoopTrack(const LoopSpec& spec, double now);

  const LoopSpec& spec() const { return spec_; }
  double start() const { return start_; }
  /// Whether a run was switched off.
  bool finished() const { return finished_; }

  /// The start time, while the loop is switched on and still waits for it.
  std::optional<double> pending_start(double time) const;
  /// Whether the loop needs frames at `time`.
  bool active(double time) const;
  /// The place in the cycle, or the progress of a run, from 0 to 1.
  double phase(double time) const;

  /// Fades the loop in or out. A run that was off starts over.
  void enabled(bool on, double now);
  void shift(double seconds);
  /// Takes a changed spec. A repeating loop keeps its phase; a run starts over.
  void retime(const LoopSpec& spec, double now);

  /// The loop's scalar; 1 for a drift. Only `ClockKeys` reads `clock`.
  float sample_at(bool reduced, double time, double clock) const;
  /// The offset of a drift.
  std::optional<weft::Vec2> offset(bool reduced, double time) const;
  /// The pose of a run.
  std::optional<Beat> pose(bool reduced, double time) const;

 private:
  LoopSpec spec_;
  Animated weight_{1};
  double start_;
  double carried_phase_ = 0;
  bool finished_ = false;
};

}  // namespace weft_motion
