#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace weft {

/// OKLab coordinates with straight alpha.
struct Oklab {
  float l = 0;
  float a = 0;
  float b = 0;
  float alpha = 1;

  bool operator==(const Oklab&) const = default;
};

/// Linear-light sRGB with straight alpha, nominally 0..1. The default is transparent black.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  constexpr float luminance() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

  /// "#rrggbbaa" in lower case, each channel clamped.
  std::string hex() const;

  Oklab to_oklab() const;
  /// Clips each channel to 0..1; there is no gamut mapping.
  static Color from_oklab(Oklab lab);

  /// Colours animate as premultiplied OKLab, so a fade from transparent keeps its hue.
  static constexpr std::size_t kLanes = 4;
  void write_lanes(std::span<float> lanes) const;
  static Color read_lanes(std::span<const float> lanes);

  bool operator==(const Color&) const = default;
};

namespace color {

inline constexpr Color kTransparent{0, 0, 0, 0};
inline constexpr Color kBlack{0, 0, 0, 1};
inline constexpr Color kWhite{1, 1, 1, 1};

/// Reads "#rgb", "#rrggbb" or "#rrggbbaa".
std::optional<Color> hex(std::string_view text);

Color oklch(float lightness, float chroma, float hue_degrees);
Color oklcha(float lightness, float chroma, float hue_degrees, float alpha);

/// The sRGB transfer functions. Neither clamps.
float srgb_to_linear(float encoded);
float linear_to_srgb(float linear);

/// The OKLab coordinates of linear-light channels, with alpha 1.
Oklab linear_to_oklab(float red, float green, float blue);
/// The inverse transform, unclamped.
Color oklab_to_linear(Oklab lab);

}  // namespace color
}  // namespace weft
