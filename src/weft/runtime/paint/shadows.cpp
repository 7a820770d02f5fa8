/*
 * Draws outer shadows and rings, leaving out middle pixels where that pays. push_shadow scales the
 * offset and spread, then picks a ring, a plain box or a blurred shadow by blur, offset and the
 * caster's interior. Rings and blurred shadows behind an opaque box go on to push_bands, which
 * works relative to the instance's corner and falls back to the whole instance when the hole is
 * too small or out of place.
 */
#include "weft/runtime/paint/shadows.h"

#include <algorithm>
#include <cmath>

#include "weft/runtime/paint/clip_state.h"

namespace weft::runtime {
namespace {

using display::Instance;

/// Below this, four instances cost more than the pixels they save.
constexpr float kSmallestHole = 96;

/// A blurred shadow has one radius for all its corners.
float largest_radius(Corners radii, Size size) {
  radii = fitted(radii, size);
  return std::ranges::max({radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left},
                          {}, [](float radius) { return std::abs(radius); });
}

}  // namespace

void push_bands(display::DisplayList& list, const Instance& whole, const Bounds& hole, float pad) {
  const Bounds outer = Bounds{0, 0, whole.rect.width, whole.rect.height}.outset(pad);
  const bool worthwhile = hole.width() >= kSmallestHole && hole.height() >= kSmallestHole;
  // A band's right edge must be positive, and the hole must leave room for the other three.
  const bool possible = whole.is_whole() && hole.left >= 1 && hole.top > outer.top &&
                        hole.right < outer.right && hole.bottom < outer.bottom;
  if (!worthwhile || !possible) return list.push(whole);

  // The top and bottom bands run the full width and the side bands fill the height between, so
  // they do not overlap. For a 200 by 200 instance with a pad of 10 and a hole from 20 to 180, the
  // top band covers -10 to 210 across and -10 to 20 down.
  list.push(whole.banded({outer.left, outer.top, outer.right, hole.top}));
  list.push(whole.banded({outer.left, hole.top, hole.left, hole.bottom}));
  list.push(whole.banded({hole.right, hole.top, outer.right, hole.bottom}));
  list.push(whole.banded({outer.left, hole.bottom, outer.right, outer.bottom}));
}

void push_ring(display::DisplayList& list, const Instance& ring) {
  const display::Box box = ring.as_box();
  // The hole starts inside the border, the corner curves and the soft edge. A small ring gives an
  // inverted hole, which fails the size test in push_bands.
  const float inset =
      box.border_width + corner_extent(box.radii) + std::max(box.softness, 0.5f) + 1;
  const Bounds whole{0, 0, ring.rect.width, ring.rect.height};
  push_bands(list, ring, whole.outset(-inset), 2 * box.softness + 1);
}

Corners grown(Corners radii, float amount) {
  const auto grow = [&](float radius) {
    // The sign of a radius is kept while its size changes, and shrinking stops at zero.
    return radius == 0 ? 0 : std::copysign(std::max(std::abs(radius) + amount, 0.0f), radius);
  };
  return {grow(radii.top_left), grow(radii.top_right), grow(radii.bottom_right),
          grow(radii.bottom_left)};
}

void push_shadow(display::DisplayList& list, const el::Shadow& shadow, display::Premul color,
                 const ShadowCaster& caster) {
  using enum ShadowCaster::Interior;
  const Vec2 offset = Vec2{shadow.x, shadow.y} * caster.scale;
  const float spread = shadow.spread * caster.scale;
  const Rect rect = caster.box.translated(offset).outset(spread);
  const Corners radii = grown(caster.radii, spread);
  if (rect.empty()) return;

  if (shadow.blur <= 0 && offset == Vec2{}) {
    // The border is as wide as the spread, so it fills just the strip between the grown rectangle
    // and the caster's edge.
    const display::Box ring{.rect = rect, .radii = radii, .border = color, .border_width = spread};
    if (spread > 0) push_ring(list, Instance::box(ring).clipped(caster.clip));
    return;
  }
  if (shadow.blur <= 0 && caster.interior != Clear) {
    return list.push(Instance::box({rect, radii, color}).clipped(caster.clip));
  }

  // A blur of 8 at scale 2 gives 8. The floor of 0.5 also serves a shadow without blur that must
  // leave the interior clear.
  const float sigma = std::max(shadow.blur * caster.scale / 2, 0.5f);
  const float radius = std::abs(largest_radius(radii, rect.size()));
  const Instance blurred = Instance::shadow({rect, radius, color, sigma}).clipped(caster.clip);
  if (caster.interior == Opaque) {
    // The inset keeps the hole off the rounded corners, where the shadow shows past the box.
    const Rect hidden = caster.box.inset(corner_extent(caster.radii) + 1);
    push_bands(list, blurred, Bounds::of(hidden.translated(-rect.origin())), 3 * sigma + 1);
  } else if (caster.interior == Clear) {
    list.push(blurred.with_hole(caster.box, largest_radius(caster.radii, caster.box.size())));
  } else {
    list.push(blurred);
  }
}

}  // namespace weft::runtime
