/*
 * Turns an sRGB colour into four lanes that blend as plain numbers, and back by undoing the same
 * steps in reverse.
 */
#include "weft_motion/value.h"

#include <algorithm>

namespace weft_motion::value {
namespace {

/// Below this alpha, dividing premultiplied lanes by it would only magnify noise.
constexpr float invisible_alpha = 1e-6f;

/// NaN becomes 0.
float clamp_unit(float value) {
  return value > 0 ? std::min(value, 1.0f) : 0.0f;
}

}  // namespace

weft::Oklab Color::to_oklab() const {
  using weft::color::srgb_to_linear;
  return weft::color::linear_to_oklab(srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b));
}

void Color::write_lanes(std::span<float, 4> lanes) const {
  const weft::Oklab lab = to_oklab();
  // Halfway from transparent to lightness 0.8 at alpha 0.5, the lanes hold 0.2 and 0.25, which
  // still divide to 0.8.
  lanes[0] = lab.l * a;
  lanes[1] = lab.a * a;
  lanes[2] = lab.b * a;
  lanes[3] = a;
}

Color Color::read_lanes(std::span<const float, 4> lanes) {
  const float alpha = lanes[3];
  // Negated so that a NaN alpha also gives transparent black.
  if (!(alpha > invisible_alpha)) return {};
  const weft::Color linear =
      weft::color::oklab_to_linear({lanes[0] / alpha, lanes[1] / alpha, lanes[2] / alpha, 1});
  const auto encoded = [](float channel) {
    return weft::color::linear_to_srgb(clamp_unit(channel));
  };
  // Alpha is capped only here, as the divisions need it unclamped: 0.6 at alpha 1.2 is 0.5.
  return {encoded(linear.r), encoded(linear.g), encoded(linear.b), std::min(alpha, 1.0f)};
}

}  // namespace weft_motion::value
