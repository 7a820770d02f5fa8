#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "weft/display/instance.h"

// A software device runs every branch of a shader for every pixel, which makes the whole uber
// shader some twenty times dearer than the part that draws boxes. So it is specialized into
// variants.
namespace weft::render {

/// What a variant can draw: a bit for each kind, and the three below. Mirrors
/// shaders/features.glsl.
using Features = uint32_t;

namespace feature {

constexpr Features of(display::Kind kind) {
  return Features{1} << static_cast<int>(kind);
}

/// Faded edges and rounded corners of a clip.
inline constexpr Features soft_clips = 1 << 16;
inline constexpr Features continuous_corners = 1 << 17;
/// Glyphs and layers that are scaled or turned.
inline constexpr Features transforms = 1 << 18;

inline constexpr Features boxes_and_text = of(display::Kind::Box) | of(display::Kind::Glyph);
inline constexpr Features any_outline = soft_clips | continuous_corners;

}  // namespace feature

struct ShaderVariant {
  Features features = 0;
  /// Roughly, as measured on lavapipe.
  float nanoseconds_per_pixel = 0;

  bool has(Features needed) const { return (features & needed) == needed; }
};

/// Cheapest first. They are few, since each must be compiled when it is first used.
inline constexpr std::array<ShaderVariant, 9> shader_variants{{
    {feature::of(display::Kind::Box), 4},
    {feature::of(display::Kind::LayerBegin), 7},
    {feature::boxes_and_text, 8},
    {feature::boxes_and_text | feature::continuous_corners, 10},
    {feature::of(display::Kind::Shadow), 12},
    // Also composites layers, whose few small quads then need no pipeline of their own.
    {feature::of(display::Kind::Shadow) | feature::of(display::Kind::LayerBegin) |
         feature::any_outline,
     20},
    {feature::boxes_and_text | feature::of(display::Kind::VerticalGradient) | feature::any_outline,
     20},
    {feature::of(display::Kind::LayerBegin) | feature::transforms | feature::any_outline, 28},
    {~Features{0}, 100},
}};

/// What going from one variant to another costs on the same device.
inline constexpr float variant_switch_nanoseconds = 150'000;

/// What making a variant costs before anything drawn with it is shown: compiling it on the
/// device's queue, roughly, as measured on lavapipe.
inline constexpr double variant_making_nanoseconds = 4'000'000;

/// A bit for each index into `shader_variants`.
using VariantSet = uint16_t;

inline constexpr VariantSet every_variant = (1 << shader_variants.size()) - 1;

/// The least that a shader needs to draw the record. One that `may_move` could end up anywhere
/// within its clip.
Features features_for(const display::Instance& instance, bool may_move = false);

/// The features of the cheapest variant that has these.
Features variant_with(Features needed);

/// The index into `shader_variants` of the variant with exactly these features, if there is one.
constexpr std::optional<uint8_t> variant_index(Features features) {
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (shader_variants[index].features == features) return static_cast<uint8_t>(index);
  }
  return std::nullopt;
}

}  // namespace weft::render
