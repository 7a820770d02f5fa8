#pragma once

#include <cstdint>

#include "weft/display/instance.h"

namespace weft::render {

/// What a variant of the uber shader can draw: a bit for each kind, and the three below. Mirrors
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

}  // namespace feature

/// The least that a shader needs to draw the record.
Features features_for(const display::Instance& instance);

/// The cheapest of the few variants in use that has these features.
Features variant_with(Features needed);

}  // namespace weft::render
