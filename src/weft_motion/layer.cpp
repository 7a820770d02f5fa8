/*
 * Freezes a curve and the state of a value at one moment into a Layer, then evaluates that layer
 * at a given time. Layer::start picks the builder for the curve, and each builder stores its
 * coefficients in the order in which the matching sampler reads them back. A builder with nothing
 * to animate returns a default layer, whose end time of -never makes sample return zero. Sampling
 * changes no state.
 */
#include "weft_motion/layer.h"

#include <algorithm>
#include <cmath>

namespace weft_motion {
namespace {

bool is_still(Sample from) {
  return from.value == 0 && from.velocity == 0;
}

Layer make_layer(LayerKind kind, double start, double length, const std::array<float, 6>& coef) {
  return {
      .easing = {}, .start_time = start, .end_time = start + length, .coef = coef, .kind = kind};
}

Layer start_tween(const Tween& tween, double start, Sample from) {
  // Returning here also keeps 1 / tween.duration from dividing by zero. A zero offset with some
  // velocity still makes a layer.
  if (tween.duration <= 0 || is_still(from)) return {};
  Layer layer = make_layer(LayerKind::Tween, start, tween.duration,
                           {from.value, tween.duration, 1 / tween.duration, from.velocity});
  layer.easing = tween.easing;
  return layer;
}

Layer start_decay(Decay decay, double start, float velocity, Tolerance tolerance) {
  if (velocity == 0) return {};
  const float rate = decay.floored_rate();
  // An exponential decay from this offset starts at exactly the given velocity: 600 per second at
  // rate 3 gives -200, so the target belongs 200 ahead.
  const float offset = -velocity / rate;
  const double length = envelope_time(std::abs(offset), std::abs(velocity), rate, tolerance);
  return make_layer(LayerKind::Decay, start, capped_seconds(length), {offset, rate});
}

Layer start_cubic(Cubic cubic, double start, Sample from) {
  const float length = cubic.duration;
  if (length <= 0) return {};
  const auto [x0, v0] = from;
  // Solves x0 + v0 t + square t^2 + cube t^3 for offset 0 and end_velocity at t = length. From
  // -100 to a stop in 2 seconds without velocity, square is 75 and cube -25: -100 + 300 - 200 = 0.
  const float square = (-3 * x0 - length * (2 * v0 + cubic.end_velocity)) / (length * length);
  const float cube = (2 * x0 + length * (v0 + cubic.end_velocity)) / (length * length * length);
  return make_layer(LayerKind::Cubic, start, length, {x0, v0, square, cube, length});
}

Sample sample_tween(const Layer& layer, float elapsed) {
  const auto [offset, duration, rate, velocity, unused_a, unused_b] = layer.coef;
  const float t = std::min(elapsed, duration);
  // The end is tested on the time, because rate * t may round to just under 1 and the held sample
  // would then miss the target.
  const float progress = elapsed >= duration ? 1 : std::min(rate * t, 1.0f);
  const float remaining = 1 - progress;
  const auto [eased, slope] = layer.easing.eval_with_slope(progress);
  // The second term leaves at the start velocity and vanishes, with its slope, at the end.
  return {offset * (1 - eased) + remaining * remaining * t * velocity,
          remaining * (1 - 3 * progress) * velocity - slope * offset * rate};
}

}  // namespace

Layer Layer::start(const Curve& curve, double start_time, Sample from, Tolerance tolerance) {
  if (const auto* shape = curve.as<Spring>()) return spring(*shape, start_time, from, tolerance);
  if (const auto* tween = curve.as<Tween>()) return start_tween(*tween, start_time, from);
  if (const auto* cubic = curve.as<Cubic>()) return start_cubic(*cubic, start_time, from);
  if (const auto* decay = curve.as<Decay>()) {
    return start_decay(*decay, start_time, from.velocity, tolerance);
  }
  return {};
}

Layer Layer::spring(Spring spring, double start_time, Sample from, Tolerance tolerance) {
  Layer layer = endless_spring(spring, from);
  // A rest layer must keep its end of -never, so the times are filled in only for a real motion.
  if (layer.kind == LayerKind::Rest) return layer;
  layer.start_time = start_time;
  layer.end_time =
      start_time + capped_seconds(spring_settle_time(layer.kind, layer.coef, tolerance));
  return layer;
}

Layer Layer::endless_spring(Spring spring, Sample from) {
  const ClosedForm form = spring.released(from);
  if (form.kind == LayerKind::Rest) return {};
  return make_layer(form.kind, 0, never, form.coef);
}

Sample Layer::sample(double time) const {
  const bool holds_last_sample = kind == LayerKind::Tween || kind == LayerKind::Cubic;
  // Springs and decays only approach 0, so what remains at the end is dropped here.
  if (time >= end_time && !holds_last_sample) return {};
  // The subtraction is done in double, since large clock times would lose their fractions as
  // floats. Times before the start give the start sample.
  const float t = time > start_time ? static_cast<float>(time - start_time) : 0;
  if (kind == LayerKind::Tween) return sample_tween(*this, t);
  return sample_closed_form(kind, coef, t);
}

}  // namespace weft_motion
