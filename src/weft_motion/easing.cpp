/*
 * Evaluates easings as a value and a slope at a given progress. Easing passes the call to the case
 * it holds. A Bézier is parametric, so its x polynomial is first solved for the parameter, and the
 * y polynomial is then read there. Piecewise looks up the segment around x, while steps are flat
 * and report slope 0.
 */
#include "weft_motion/easing.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"

namespace weft_motion {
namespace {

constexpr float solved_within = 1e-7f;
constexpr float flat_slope = 1e-6f;

/// One coordinate of a unit cubic Bézier as a polynomial in the curve's parameter.
class BezierAxis {
 public:
  // The last coefficient is what makes all three sum to 1, so the coordinate ends at 1. For 0.42
  // and 0.58 they are c = 1.26, b = -0.78, a = 0.52.
  BezierAxis(float first, float second)
      : c_(3 * first), b_(3 * (second - first) - c_), a_(1 - c_ - b_) {}

  float at(float t) const { return ((a_ * t + b_) * t + c_) * t; }
  float slope(float t) const { return c_ + t * (2 * b_ + 3 * a_ * t); }

  /// The parameter at which the coordinate is `wanted`: Newton's method, then bisection.
  float solve(float wanted) const {
    float t = wanted;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const float error = at(t) - wanted;
      if (std::abs(error) < solved_within) return t;
      const float derivative = slope(t);
      // Dividing by a nearly flat slope would throw the guess far away, so bisection takes over.
      if (std::abs(derivative) < flat_slope) break;
      t -= error / derivative;
    }
    return bisect(wanted);
  }

 private:
  // Needs a coordinate that ascends over 0 to 1, as it does when both control values lie in that
  // range. The fixed count ends the loop even if rounding keeps the error above the tolerance.
  float bisect(float wanted) const {
    float low = 0;
    float high = 1;
    float t = wanted;
    for (int attempt = 0; attempt < 40; ++attempt) {
      const float reached = at(t);
      if (std::abs(reached - wanted) < solved_within) break;
      (wanted > reached ? low : high) = t;
      t = (low + high) / 2;
    }
    return t;
  }

  float c_;
  float b_;
  float a_;
};

/// `rise / run`, with a steep but finite stand-in for a vertical tangent.
float bounded_slope(float rise, float run) {
  // The negated test sends a NaN run through the division, so it stays NaN.
  if (!(std::abs(run) < flat_slope)) return rise / run;
  if (rise == 0 || std::isnan(rise)) return rise;
  return std::copysign(1000.0f, rise);
}

}  // namespace

Sample CubicBezier::eval_with_slope(float x) const {
  // At the ends the tangent points at the nearest control point; the polynomial would only
  // approximate that.
  if (x <= 0) return {0, bounded_slope(3 * y1, 3 * x1)};
  if (x >= 1) return {1, bounded_slope(3 * (1 - y2), 3 * (1 - x2))};
  const BezierAxis horizontal(x1, x2);
  const BezierAxis vertical(y1, y2);
  const float t = horizontal.solve(x);
  return {vertical.at(t), bounded_slope(vertical.slope(t), horizontal.slope(t))};
}

float Steps::eval(float x) const {
  if (x >= 1) return 1;
  const float steps = std::max<float>(count, 1);
  const bool jumps_at_start = jump == Jump::Start || jump == Jump::Both;
  // With 4 steps at x = 0.5 the floor is 2, which gives 2/4 for End, 3/4 for Start, 2/3 for None
  // and 3/5 for Both.
  const float step = std::floor(steps * std::fmax(x, 0.0f)) + (jumps_at_start ? 1.0f : 0.0f);
  float intervals = steps;
  if (jump == Jump::None) intervals = std::max(steps - 1, 1.0f);
  if (jump == Jump::Both) intervals = steps + 1;
  return std::min(step, intervals) / intervals;
}

Sample Piecewise::eval_with_slope(float x) const {
  if (points.empty()) return {x, 1};
  if (points.size() == 1) return {points.front().y, 0};
  // std::clamp below is undefined when its bounds are reversed.
  base::require(points.front().x <= points.back().x, "easing points must ascend in x");

  const float clamped = std::clamp(x, points.front().x, points.back().x);
  // Leaving out both end points guarantees that `to` has a predecessor and can be dereferenced.
  // Where inner points share an x, the last of them starts the segment.
  const auto to = std::partition_point(points.begin() + 1, points.end() - 1,
                                       [&](KeyPoint point) { return point.x <= clamped; });
  const KeyPoint from = *(to - 1);
  const float width = to->x - from.x;
  // When the last two points share an x, reaching it gives the final y instead of a division by
  // zero.
  if (width <= 0) return {to->y, 0};
  const float slope = (to->y - from.y) / width;
  return {from.y + (clamped - from.x) * slope, slope};
}

// Compares the points themselves, so equal tables at different addresses are equal.
bool Piecewise::operator==(const Piecewise& other) const {
  return std::ranges::equal(points, other.points);
}

Sample Easing::eval_with_slope(float x) const {
  if (const auto* bezier = std::get_if<CubicBezier>(this)) return bezier->eval_with_slope(x);
  if (const auto* steps = std::get_if<Steps>(this)) return {steps->eval(x), 0};
  if (const auto* piecewise = std::get_if<Piecewise>(this)) return piecewise->eval_with_slope(x);
  return {x, 1};
}

}  // namespace weft_motion
