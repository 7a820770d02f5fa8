#pragma once

// From colours and glyph quads to instances. Lengths are device pixels.

#include <cstdint>
#include <optional>

#include "weft/core/color.h"
#include "weft/display/instance.h"
#include "weft/text/atlas.h"

namespace weft::display {
class ImageAtlas;
}
namespace weft::text {
class TextSystem;
}

namespace weft::runtime {

/// The one way in which a colour enters an instance. `srgb` is the window's blending space.
display::Premul premul(Color color, bool srgb, float opacity = 1);

/// A quad from the glyph atlas, whose `image` is 0, as the shader reads it.
inline display::Glyph atlas_glyph_of(const text::GlyphQuad& quad, display::Premul color) {
  const auto page = static_cast<std::uint32_t>(quad.v) / text::kAtlasSize;
  return {.rect = {quad.x, quad.y, quad.w, quad.h},
          .color = color,
          .page = page,
          .texel = {quad.u, quad.v - static_cast<float>(page * text::kAtlasSize)}};
}

/// Unclipped: a quad from the glyph atlas, whose `image` is 0.
inline display::Instance atlas_glyph(const text::GlyphQuad& quad, display::Premul color) {
  return display::Instance::glyph(atlas_glyph_of(quad, color));
}

/// Unclipped. A colour glyph takes only the alpha of `color`, and is nothing if it finds no room.
std::optional<display::Instance> glyph_or_image(const text::GlyphQuad& quad,
                                                const text::TextSystem& text_system,
                                                display::ImageAtlas& images, display::Premul color);

/// Carries a glyph that was placed from the origin `from` to the origin `to`, stretching it.
void zoom_glyph(display::Instance& glyph, Point from, Point to, float factor);

/// Texel for pixel where the position and size allow it, and filtered otherwise.
display::Instance icon_instance(const text::GlyphQuad& quad, Point position, float size,
                                float radians, display::Premul color);

}  // namespace weft::runtime
