// Motions in closed form: what the coefficients of each kind mean, and how each is sampled and
// settles. The kinds of a spring come from `Spring`, the others from `Layer`.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "weft_motion/math.h"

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

/// Seconds that no motion outlasts.
inline constexpr double longest_motion = 120;

/// The offset and velocity `t` seconds after the start of a motion of `kind`, for any kind but a
/// tween, whose easing lies with its layer.
Sample sample_closed_form(LayerKind kind, const std::array<float, 6>& coef, float t);
/// Seconds until a spring's offset and velocity stay within `tolerance`, before they are capped.
double spring_settle_time(LayerKind kind, const std::array<float, 6>& coef, Tolerance tolerance);

/// An offset from a target that ends at 0, in closed form.
struct ClosedForm {
  LayerKind kind = LayerKind::Rest;
  std::array<float, 6> coef{};

  Sample at(float t) const { return sample_closed_form(kind, coef, t); }
  double settle_time(Tolerance tolerance) const {
    return spring_settle_time(kind, coef, tolerance);
  }
};

/// Between 0 and `longest_motion`, which also stands for what is not finite.
double capped_seconds(double seconds);
/// When two amplitudes that shrink at `rate` are both within their tolerances.
double envelope_time(double position, double velocity, double rate, Tolerance tolerance);

}  // namespace weft_motion
