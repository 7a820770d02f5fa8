#include "weft_motion/closed_form.h"

#include <algorithm>
#include <cmath>

namespace weft_motion {
namespace {

/// The first time from which `settled` holds, for a predicate that stays true once it is.
template <class Predicate>
double search_settle_time(double rate, Predicate settled) {
  if (settled(0)) return 0;
  double high = std::fmax(1 / rate, 0.001);
  while (!settled(high)) {
    high *= 2;
    if (high > longest_motion) return longest_motion;
  }
  // This narrows the time to a millionth of the interval, far below a frame.
  double low = 0;
  for (int step = 0; step < 20; ++step) {
    const double middle = (low + high) / 2;
    (settled(middle) ? high : low) = middle;
  }
  return high;
}

/// The function (a + b t) e^(-rate t), which has at most one extremum.
class CriticalTerm {
 public:
  CriticalTerm(double a, double b, double rate)
      : a_(a), b_(b), peak_time_(b == 0 ? -never : 1 / rate - a / b) {
    if (peak_time_ > 0) peak_ = std::abs(a + b * peak_time_) * std::exp(-rate * peak_time_);
  }

  /// Whether its magnitude stays within `limit` from `t` on, given `decay` = e^(-rate t).
  bool stays_within(double limit, double t, double decay) const {
    return std::abs(a_ + b_ * t) * decay <= limit && (peak_time_ <= t || peak_ <= limit);
  }

 private:
  double a_;
  double b_;
  double peak_time_;
  double peak_ = 0;
};

double critical_settle_time(const std::array<float, 6>& c, Tolerance tolerance) {
  const double rate = c[4];
  const CriticalTerm offset(c[0], c[1], rate);
  const CriticalTerm velocity(c[2], c[3], rate);
  return search_settle_time(rate, [&](double t) {
    const double decay = std::exp(-rate * t);
    return offset.stays_within(tolerance.position, t, decay) &&
           velocity.stays_within(tolerance.velocity, t, decay);
  });
}

/// The bound (|p0| + |p1| t + |p2| t²) e^(-rate t) of a quadratic that decays at `rate`.
class EasedTerm {
 public:
  EasedTerm(double p0, double p1, double p2, double rate)
      : p0_(std::abs(p0)), p1_(std::abs(p1)), p2_(std::abs(p2)), rate_(rate) {
    // The bound's slope has the sign of a quadratic that opens downwards: past its larger root
    // the bound only falls.
    const double a = -rate * p2_;
    const double b = 2 * p2_ - rate * p1_;
    const double c = p1_ - rate * p0_;
    if (a == 0) {
      falls_from_ = b == 0 ? 0 : -c / b;
    } else {
      const double discriminant = b * b - 4 * a * c;
      falls_from_ = discriminant < 0 ? 0 : (-b - std::sqrt(discriminant)) / (2 * a);
    }
  }

  bool stays_within(double limit, double t) const {
    return t >= falls_from_ && (p0_ + t * (p1_ + t * p2_)) * std::exp(-rate_ * t) <= limit;
  }

 private:
  double p0_;
  double p1_;
  double p2_;
  double rate_;
  double falls_from_ = 0;
};

/// The velocity's coefficients of an eased layer, by the same powers of t as its offset's.
std::array<double, 3> eased_velocity(const std::array<float, 6>& c) {
  const double rate = c[4];
  return {c[1] - rate * c[0], 2.0 * c[2] - rate * c[1], -rate * c[2]};
}

double eased_settle_time(const std::array<float, 6>& c, Tolerance tolerance) {
  const double rate = c[4];
  const auto [v0, v1, v2] = eased_velocity(c);
  const EasedTerm offset(c[0], c[1], c[2], rate);
  const EasedTerm velocity(v0, v1, v2, rate);
  return search_settle_time(rate, [&](double t) {
    return offset.stays_within(tolerance.position, t) &&
           velocity.stays_within(tolerance.velocity, t);
  });
}

double overdamped_settle_time(const std::array<float, 6>& c, Tolerance tolerance) {
  const double slow_rate = -c[2];
  const double fast_rate = -c[3];
  return search_settle_time(slow_rate, [&](double t) {
    const double slow = std::abs(c[0]) * std::exp(-slow_rate * t);
    const double fast = std::abs(c[1]) * std::exp(-fast_rate * t);
    return slow + fast <= tolerance.position &&
           slow_rate * slow + fast_rate * fast <= tolerance.velocity;
  });
}

}  // namespace

double capped_seconds(double seconds) {
  return std::isfinite(seconds) ? std::clamp(seconds, 0.0, longest_motion) : longest_motion;
}

double envelope_time(double position, double velocity, double rate, Tolerance tolerance) {
  return std::log(std::fmax(position / tolerance.position, velocity / tolerance.velocity)) / rate;
}

double spring_settle_time(LayerKind kind, const std::array<float, 6>& c, Tolerance tolerance) {
  if (kind == LayerKind::Critical) return critical_settle_time(c, tolerance);
  if (kind == LayerKind::Eased) return eased_settle_time(c, tolerance);
  if (kind == LayerKind::Overdamped) return overdamped_settle_time(c, tolerance);
  return envelope_time(std::hypot(double{c[0]}, double{c[1]}),
                       std::hypot(double{c[2]}, double{c[3]}), c[4], tolerance);
}

Sample sample_closed_form(LayerKind kind, const std::array<float, 6>& c, float t) {
  switch (kind) {
    case LayerKind::Rest: break;
    case LayerKind::Underdamped: {
      const float decay = math::exp(-c[4] * t);
      const float cosine = std::cos(c[5] * t);
      const float sine = std::sin(c[5] * t);
      return {decay * (c[0] * cosine + c[1] * sine), decay * (c[2] * cosine + c[3] * sine)};
    }
    case LayerKind::Critical: {
      const float decay = math::exp(-c[4] * t);
      return {decay * (c[0] + c[1] * t), decay * (c[2] + c[3] * t)};
    }
    case LayerKind::Overdamped: {
      const float slow = math::exp(c[2] * t);
      const float fast = math::exp(c[3] * t);
      return {c[0] * slow + c[1] * fast, c[0] * c[2] * slow + c[1] * c[3] * fast};
    }
    case LayerKind::Decay: {
      const float decay = math::exp(-c[1] * t);
      return {c[0] * decay, -c[1] * c[0] * decay};
    }
    case LayerKind::Eased: {
      const float decay = math::exp(-c[4] * t);
      const float offset = c[0] + t * (c[1] + t * c[2]);
      const float slope = c[1] + 2 * c[2] * t;
      return {decay * offset, decay * (slope - c[4] * offset)};
    }
    case LayerKind::Tween: break;
    case LayerKind::Cubic: {
      const float u = std::min(t, c[4]);
      return {c[0] + u * (c[1] + u * (c[2] + c[3] * u)), c[1] + u * (2 * c[2] + 3 * c[3] * u)};
    }
  }
  return {};
}

}  // namespace weft_motion
