#include "weft/display/clip.h"

#include <bit>
#include <cmath>

#include "base/number.h"

namespace weft::display {
namespace {

using std::uint32_t;

// The packed corner radii: one float, or this tag and four small fields.
constexpr uint32_t per_corner_tag = 0x6000'0000;
constexpr uint32_t continuous_bit = 0x8000'0000;
constexpr uint32_t coarse_bit = 0x1000'0000;
constexpr uint32_t field_max = 127;
constexpr int field_bits = 7;

float field_step(bool coarse) {
  return coarse ? 2.f : 0.5f;
}

float largest_radius(uint32_t word) {
  if ((word & per_corner_tag) != per_corner_tag) return std::abs(std::bit_cast<float>(word));
  uint32_t steps = 0;
  for (int corner = 0; corner < 4; ++corner) {
    steps = std::max(steps, (word >> (corner * field_bits)) & field_max);
  }
  return static_cast<float>(steps) * field_step((word & coarse_bit) != 0);
}

/// The value of the half float, never negative, in the low 16 bits.
float half_value(uint32_t bits) {
  // In a float's place it is too small by the difference of the two exponent biases.
  return std::bit_cast<float>((bits & 0x7fff) << 13) * 0x1p112f;
}

/// The bits of the half float nearest to a width, ties to even. Negative and NaN widths give 0.
uint32_t half_bits(float width) {
  constexpr float largest = 65504;
  constexpr int least_exponent = -14;
  constexpr int mantissa_bits = 10;
  if (!(width > 0)) return 0;

  const float value = std::min(width, largest);
  const int exponent = std::max(std::ilogb(value), least_exponent);
  // This includes the leading one of a normal number, which adds the missing 1 to the exponent
  // field, and carries into it when rounding overflows.
  const float mantissa = std::nearbyint(std::ldexp(value, mantissa_bits - exponent));
  return (static_cast<uint32_t>(exponent - least_exponent) << mantissa_bits) +
         static_cast<uint32_t>(mantissa);
}

/// How much of a fade lies outside the clip, in 255ths.
uint32_t cut_share(float cut, float width) {
  if (!(width > 0)) return 0;
  return base::saturate_cast<std::uint8_t>(cut / width * 255 + 0.5f);
}

}  // namespace

Bounds Bounds::rounded_out() const {
  return {std::floor(left), std::floor(top), std::ceil(right), std::ceil(bottom)};
}

Bounds Bounds::turned(float radians, Point pivot) const {
  const float sine = std::sin(radians);
  const float cosine = std::cos(radians);
  const auto corner = [&](float x, float y) {
    const Vec2 arm = Point{x, y} - pivot;
    const Point at = pivot + Vec2{cosine * arm.x - sine * arm.y, sine * arm.x + cosine * arm.y};
    return Bounds{at.x, at.y, at.x, at.y};
  };
  return corner(left, top)
      .united(corner(right, top))
      .united(corner(right, bottom))
      .united(corner(left, bottom));
}

bool Clip::has_continuous_corners() const {
  return (fade[3] & continuous_bit) != 0;
}

bool Clip::softens(const Bounds& area) const {
  const Edges gap{.top = area.top - bounds.top,
                  .right = bounds.right - area.right,
                  .bottom = bounds.bottom - area.bottom,
                  .left = area.left - bounds.left};
  const auto fades = [](uint32_t width_bits, float distance) {
    return (width_bits & 0xffff) != 0 && distance < half_value(width_bits);
  };
  if (fades(fade[0], gap.left) || fades(fade[0] >> 16, gap.top) || fades(fade[1], gap.right) ||
      fades(fade[1] >> 16, gap.bottom)) {
    return true;
  }
  if (!is_rounded()) return false;

  // A continuous corner leaves its edges about one and a half radii out.
  const float corner = largest_radius(fade[3]) * (has_continuous_corners() ? 1.53f : 1.f) + 1;
  const float across = std::min(gap.left, gap.right);
  const float down = std::min(gap.top, gap.bottom);
  // Between the corners, the rounded outline differs from the bounds only within a split pixel.
  return std::max(across, down) < corner ||
         (std::min(across, down) < 1 && bounds != bounds.rounded_out());
}

FadeWords pack_fade(Edges widths, const Bounds& fade_rect, const Bounds& clip) {
  return {
      half_bits(widths.left) | half_bits(widths.top) << 16,
      half_bits(widths.right) | half_bits(widths.bottom) << 16,
      cut_share(clip.left - fade_rect.left, widths.left) |
          cut_share(clip.top - fade_rect.top, widths.top) << 8 |
          cut_share(fade_rect.right - clip.right, widths.right) << 16 |
          cut_share(fade_rect.bottom - clip.bottom, widths.bottom) << 24,
      0,
  };
}

uint32_t pack_clip_radii(const Bounds& clip, Corners radii) {
  // No float up to this one has both bits of the tag set.
  constexpr float largest_untagged = 0x1.fffffep64f;

  const float half_side = std::fmax(std::fmin(clip.width(), clip.height()) / 2, 0.f);
  const float limit = std::min(half_side, largest_untagged);
  std::array values{radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left};
  float largest = 0;
  for (float& value : values) {
    const float magnitude = std::fmin(std::abs(value), limit);
    largest = std::max(largest, magnitude);
    value = value < 0 && magnitude > 0 ? -magnitude : magnitude;
  }
  if (std::ranges::count(values, values[0]) == std::ssize(values)) {
    return largest == 0 ? 0 : std::bit_cast<uint32_t>(values[0]);
  }

  const bool coarse = largest > 63.5f;
  const float step = field_step(coarse);
  uint32_t word = per_corner_tag | (coarse ? coarse_bit : 0);
  int shift = 0;
  for (const float value : values) {
    const auto steps = base::saturate_cast<uint32_t>(std::round(std::abs(value) / step));
    word |= std::min(steps, field_max) << shift | (value < 0 ? continuous_bit : 0);
    shift += field_bits;
  }
  return word;
}

}  // namespace weft::display
