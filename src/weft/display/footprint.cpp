#include "weft/display/footprint.h"

#include <cmath>

namespace weft::display {
namespace {

bool is_finite(const Bounds& bounds) {
  return std::isfinite(bounds.left) && std::isfinite(bounds.top) && std::isfinite(bounds.right) &&
         std::isfinite(bounds.bottom);
}

/// How far the quad reaches beyond the rect, as the vertex shader grows it, and how far beyond
/// that a layer's blur or an effect reaches.
float growth(const Instance& instance) {
  switch (instance.kind()) {
    case Kind::LayerBegin: return blur_reach(instance.layer_blur()) + 1;
    case Kind::EffectSlot: return instance.as_effect_slot().outset + 1;
    default: return instance.overdraw();
  }
}

/// Turned pictures are clipped pixel by pixel rather than by their quad: whole, to be safe.
std::optional<Bounds> turned(const Instance& instance, const Bounds& quad) {
  switch (instance.kind()) {
    case Kind::Glyph: {
      const float radians = instance.as_glyph().radians;
      if (radians == 0) return std::nullopt;
      return quad.turned(radians, quad.rect().center()).outset(1);
    }
    case Kind::LayerBegin:
      if (instance.turn_radians() == 0) return std::nullopt;
      return quad.turned(instance.turn_radians(), instance.turn_pivot()).outset(1);
    default: return std::nullopt;
  }
}

}  // namespace

Bounds footprint(const Instance& instance) {
  if (instance.kind() == Kind::LayerEnd) return {};
  const Bounds quad = Bounds::of(instance.rect).outset(growth(instance));
  if (!is_finite(quad) || !(growth(instance) >= 0)) return unbounded;
  if (const std::optional<Bounds> turned_quad = turned(instance, quad)) {
    return is_finite(*turned_quad) ? turned_quad->rounded_out() : unbounded;
  }
  if (!is_finite(instance.clip)) return unbounded;
  const Bounds clipped = quad.intersection(instance.clip);
  if (clipped.empty()) return {};
  return clipped.rounded_out();
}

}  // namespace weft::display
