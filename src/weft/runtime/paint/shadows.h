#pragma once

// Outer shadows and rings. Large ones are cut into four bands, so that the pixels of their empty or
// hidden middle are never shaded. Lengths are device pixels.

#include "weft/display/display_list.h"
#include "weft/el/look.h"

namespace weft::runtime {

/// `hole` is relative to the instance's corner; `pad` is how far it draws beyond its rectangle.
void push_bands(display::DisplayList& list, const display::Instance& whole,
                const display::Bounds& hole, float pad);
/// For a box that has only a border.
void push_ring(display::DisplayList& list, const display::Instance& ring);

/// The box that casts a shadow.
struct ShadowCaster {
  enum class Interior : std::uint8_t {
    /// The shadow shows through it.
    Shaded,
    /// The shadow must leave it clear.
    Clear,
    /// It hides the shadow, so that need not be drawn there.
    Opaque,
  };

  Rect box;
  Corners radii;
  Interior interior = Interior::Shaded;
  /// Device pixels for each of the shadow's points.
  float scale = 1;
  display::Clip clip;
};

void push_shadow(display::DisplayList& list, const el::Shadow& shadow, display::Premul color,
                 const ShadowCaster& caster);

/// The corners of a box that has grown by `amount` on every side. Square ones stay square.
Corners grown(Corners radii, float amount);

}  // namespace weft::runtime
