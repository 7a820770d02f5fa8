#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "weft_motion/curve.h"

namespace weft_motion {

/// Later than any clock will read. Its negation is earlier than any.
inline constexpr double never = std::numeric_limits<double>::infinity();

/// How close to its target, and how slow, a motion must stay to count as over.
struct Tolerance {
  float position = 0;
  float velocity = 0;

  static constexpr Tolerance of(float position) { return {position, 10 * position}; }
};

/// What a layer's coefficients mean, for the offset at `t` seconds after its start. The shaders
/// share the numbers and the coefficients of the first four kinds.
enum class LayerKind : std::uint8_t {
  Rest,
  Underdamped,  ///< e^(-c4 t) (c0 cos c5 t + c1 sin c5 t); c2 and c3 likewise for the velocity
  Critical,     ///< e^(-c4 t) (c0 + c1 t); c2 and c3 likewise for the velocity
  Overdamped,   ///< c0 e^(c2 t) + c1 e^(c3 t)
  Decay,        ///< c0 e^(-c1 t)
  Tween,        ///< start offset, duration, 1 / duration, start velocity
  Cubic,        ///< c0 + c1 t + c2 t² + c3 t³, for c4 seconds
  Eased,        ///< e^(-c4 t) (c0 + c1 t + c2 t²); the velocity follows from these
};

/// One started motion of one float, frozen into closed form: an offset from the target that ends
/// at 0. It can be sampled at any time, in any order.
struct Layer {
  Easing easing;
  double start_time = 0;
  double end_time = -never;
  std::array<float, 6> coef{};
  LayerKind kind = LayerKind::Rest;

  /// `from` is the offset from the target and the velocity at `start_time`. A decay ignores the
  /// offset: its caller must put the target where the velocity carries the value.
  static Layer start(const Curve& curve, double start_time, Sample from, Tolerance tolerance);
  static Layer spring(Spring spring, double start_time, Sample from, Tolerance tolerance);
  /// A spring released at time 0 and never cut off, which spares the search for its settle time.
  static Layer endless_spring(Spring spring, Sample from);

  /// The offset and velocity at `time`. Tweens and cubics hold their last sample after their end.
  Sample sample(double time) const;
  void shift(double seconds) {
    start_time += seconds;
    end_time += seconds;
  }
};

}  // namespace weft_motion
