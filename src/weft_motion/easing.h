#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "weft_motion/math.h"

namespace weft_motion {

struct Linear {
  bool operator==(const Linear&) const = default;
};

/// A unit cubic Bézier from (0, 0) to (1, 1), given by its inner control points.
struct CubicBezier {
  float x1 = 0;
  float y1 = 0;
  float x2 = 1;
  float y2 = 1;

  static constexpr CubicBezier ease_in_out() { return {0.42f, 0, 0.58f, 1}; }

  Sample eval_with_slope(float x) const;

  bool operator==(const CubicBezier&) const = default;
};

/// Which ends of a stepped easing jump, as in CSS.
enum class Jump : std::uint8_t { Start, End, None, Both };

struct Steps {
  std::uint16_t count = 1;
  Jump jump = Jump::End;

  float eval(float x) const;

  bool operator==(const Steps&) const = default;
};

struct KeyPoint {
  float x = 0;
  float y = 0;

  bool operator==(const KeyPoint&) const = default;
};

/// Straight segments through points in ascending x. The points are static data, not owned.
struct Piecewise {
  std::span<const KeyPoint> points;

  Sample eval_with_slope(float x) const;

  bool operator==(const Piecewise& other) const;
};

/// Maps a tween's progress to its value. The slope lets a retarget continue at the true velocity.
struct Easing : std::variant<Linear, CubicBezier, Steps, Piecewise> {
  using variant::variant;

  Sample eval_with_slope(float x) const;
  float eval(float x) const { return eval_with_slope(x).value; }
};

}  // namespace weft_motion
