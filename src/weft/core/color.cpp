/*
 * Converts colours between linear RGB, sRGB hex text, Oklab and the four lanes that springs move.
 * A `Color` holds linear channels and an alpha that is not multiplied in; `hex` applies the sRGB
 * curve on the way out and `color::hex` removes it on the way in. Colours given in Oklab or read
 * from lanes pass through `from_oklab`, which clamps them to the displayable range.
 */
#include "weft/core/color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/fatal.h"

namespace weft {
namespace {

/// Below this alpha, dividing premultiplied lanes by it would only magnify noise.
constexpr float kInvisibleAlpha = 1e-6f;

/// NaN becomes 0.
float clamp_unit(float value) {
  // NaN fails the comparison and so takes the zero branch; the order of the test matters.
  return value > 0 ? std::min(value, 1.0f) : 0.0f;
}

unsigned to_byte(float unit) {
  return static_cast<unsigned>(std::round(clamp_unit(unit) * 255));
}

std::optional<unsigned> parse_hex_digits(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value, 16);
  // The end check rejects text such as "1g", where parsing stops after the 1 without an error.
  if (error != std::errc{} || end != digits.end()) return std::nullopt;
  return value;
}

}  // namespace

// Alpha is written without the sRGB curve, so opaque red is "#ff0000ff".
std::string Color::hex() const {
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", to_byte(color::linear_to_srgb(r)),
                     to_byte(color::linear_to_srgb(g)), to_byte(color::linear_to_srgb(b)),
                     to_byte(a));
}

Oklab Color::to_oklab() const {
  Oklab lab = color::linear_to_oklab(r, g, b);
  // The conversion sees no alpha and returns 1, so the real one is put back.
  lab.alpha = a;
  return lab;
}

Color Color::from_oklab(Oklab lab) {
  const Color raw = color::oklab_to_linear(lab);
  return {clamp_unit(raw.r), clamp_unit(raw.g), clamp_unit(raw.b), clamp_unit(raw.a)};
}

void Color::write_lanes(std::span<float> lanes) const {
  base::require(lanes.size() >= kLanes, "a colour needs four lanes");
  const Oklab lab = to_oklab();
  // Multiplied by alpha, so that a nearly transparent colour weighs little when lanes are mixed.
  lanes[0] = lab.l * a;
  lanes[1] = lab.a * a;
  lanes[2] = lab.b * a;
  lanes[3] = a;
}

Color Color::read_lanes(std::span<const float> lanes) {
  base::require(lanes.size() >= kLanes, "a colour needs four lanes");
  // Divided by the alpha the lanes hold, past 1 too: every lane of an overshooting spring
  // overshoots alike, and the colour they carry stays the one it was.
  const float alpha = lanes[3];
  // Written as a negation so that a NaN alpha also gives transparent.
  if (!(alpha > kInvisibleAlpha)) return color::kTransparent;
  // A lightness lane of 0.66 at alpha 1.1 gives 0.6 again, and the alpha is then clamped to 1.
  return from_oklab({lanes[0] / alpha, lanes[1] / alpha, lanes[2] / alpha, alpha});
}

namespace color {

std::optional<Color> hex(std::string_view text) {
  if (!text.starts_with('#')) return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;

  const std::size_t width = text.size() == 3 ? 1 : 2;
  // Alpha starts at 1, so three and six digits give an opaque colour.
  std::array<float, 4> channels{0, 0, 0, 1};
  for (std::size_t i = 0; i * width < text.size(); ++i) {
    const auto value = parse_hex_digits(text.substr(i * width, width));
    if (!value) return std::nullopt;
    // Times 17 doubles a single digit: 8 becomes 136, which is 88 in hex.
    channels[i] = static_cast<float>(width == 1 ? *value * 17 : *value) / 255;
  }
  return Color{srgb_to_linear(channels[0]), srgb_to_linear(channels[1]),
               srgb_to_linear(channels[2]), channels[3]};
}

Color oklch(float lightness, float chroma, float hue_degrees) {
  return oklcha(lightness, chroma, hue_degrees, 1);
}

Color oklcha(float lightness, float chroma, float hue_degrees, float alpha) {
  const float hue = hue_degrees * (std::numbers::pi_v<float> / 180);
  return Color::from_oklab({lightness, chroma * std::cos(hue), chroma * std::sin(hue), alpha});
}

float srgb_to_linear(float encoded) {
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float linear) {
  // Negative input takes the straight branch, so `pow` never sees it and yields no NaN.
  return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
}

Oklab linear_to_oklab(float red, float green, float blue) {
  // `cbrt` accepts negative sums. Each row's weights add up to 1, so a grey gives three equal
  // roots, and `a` and `b` come out near 0.
  const float l = std::cbrt(0.4122214708f * red + 0.5363325363f * green + 0.0514459929f * blue);
  const float m = std::cbrt(0.2119034982f * red + 0.6806995451f * green + 0.1073969566f * blue);
  const float s = std::cbrt(0.0883024619f * red + 0.2817188376f * green + 0.6299787005f * blue);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s, 1};
}

Color oklab_to_linear(Oklab lab) {
  const auto cube = [](float value) { return value * value * value; };
  const float l = cube(lab.l + 0.3963377774f * lab.a + 0.2158037573f * lab.b);
  const float m = cube(lab.l - 0.1055613458f * lab.a - 0.0638541728f * lab.b);
  const float s = cube(lab.l - 0.0894841775f * lab.a - 1.2914855480f * lab.b);
  // Channels may fall outside 0 to 1 here; `from_oklab` clamps them.
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s, lab.alpha};
}

}  // namespace color
}  // namespace weft
