#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "weft_motion/easing.h"
#include "weft_motion/spring.h"

namespace weft_motion {

/// No motion: the value jumps to its target.
struct Instant {
  bool operator==(const Instant&) const = default;
};

/// An eased interpolation over `duration` seconds that also carries a start velocity.
struct Tween {
  float duration = 0;
  Easing easing = Linear{};

  bool operator==(const Tween&) const = default;
};

/// Coasts from the start velocity and rests where that carries the value, whatever the target.
struct Decay {
  float rate = 1;  ///< per second

  float floored_rate() const;

  bool operator==(const Decay&) const = default;
};

/// A Hermite segment that arrives after `duration` seconds at `end_velocity`.
struct Cubic {
  float duration = 0;
  float end_velocity = 0;

  bool operator==(const Cubic&) const = default;
};

/// The shape of a motion. Converts from each of its cases; the instant spring becomes `Instant`.
class Curve {
 public:
  // NOLINTBEGIN(google-explicit-constructor)
  constexpr Curve() = default;
  constexpr Curve(Instant) {}
  constexpr Curve(Spring spring) : shape_(spring.is_instant() ? Shape() : Shape(spring)) {}
  constexpr Curve(const Tween& tween) : shape_(tween) {}
  constexpr Curve(Decay decay) : shape_(decay) {}
  constexpr Curve(Cubic cubic) : shape_(cubic) {}
  // NOLINTEND(google-explicit-constructor)

  /// The curve as one of its cases, or null: `curve.as<Spring>()`.
  template <class Case>
  constexpr const Case* as() const {
    return std::get_if<Case>(&shape_);
  }
  constexpr bool is_instant() const { return as<Instant>() != nullptr; }

  /// How long it is said to take, in seconds. A spring settles later than that.
  float nominal_duration() const;

  bool operator==(const Curve&) const = default;

 private:
  using Shape = std::variant<Instant, Spring, Tween, Decay, Cubic>;
  Shape shape_;
};

/// How a new motion combines with one that is still running.
enum class Blend : std::uint8_t {
  Auto,      ///< `Additive` for tweens, else `Replace`
  Replace,   ///< restart from the current value and velocity
  Additive,  ///< let the running motion finish, and animate the jump in target on top of it
};

/// Everything about how a property moves. Converts from a curve or any of a curve's cases; the
/// default is instant.
struct Anim {
  // NOLINTBEGIN(google-explicit-constructor)
  constexpr Anim() = default;
  constexpr Anim(const Curve& shape) : curve(shape) {}
  constexpr Anim(Instant) {}
  constexpr Anim(Spring spring) : curve(spring) {}
  constexpr Anim(const Tween& tween) : curve(tween) {}
  constexpr Anim(Decay decay) : curve(decay) {}
  constexpr Anim(Cubic cubic) : curve(cubic) {}
  // NOLINTEND(google-explicit-constructor)

  constexpr Anim delayed(float seconds) const {
    Anim later = *this;
    later.delay = seconds;
    return later;
  }
  /// An instant curve with nothing else set.
  bool is_instant() const { return *this == Anim(); }

  bool operator==(const Anim&) const = default;

  Curve curve;
  float delay = 0;  ///< seconds
  /// When not 0, reported by exactly one `Completed` event.
  std::uint64_t token = 0;
  Blend blend = Blend::Auto;
  /// The start velocity of every lane. Without one each lane keeps its own, and a lane whose
  /// target doesn't change is left alone.
  std::optional<float> velocity;
};

}  // namespace weft_motion
