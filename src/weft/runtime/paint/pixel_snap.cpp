/*
 * Rounds boxes to device pixels, both at rest and while they move. A moving box is drawn at its
 * exact place plus an offset per edge, which runs from the rounding it had at the start to the
 * rounding of its resting place, found as exact minus travel. `Glides` keeps those offsets per
 * node between frames, so `begin_frame` has to advance the frame count by which idle entries
 * expire. `LayerSnap` keeps no such history and blends two roundings by its weights.
 */
#include "weft/runtime/paint/pixel_snap.h"

#include <algorithm>
#include <cmath>

namespace weft::runtime {
namespace {

using display::Bounds;

constexpr std::uint32_t kIdleFrames = 120;

/// An interval that grew or shrank about its centre moves both its edges by the same pixels.
PixelSpan snap_about_centre(PixelSpan exact, PixelSpan before, PixelSpan before_pixels) {
  // Twice the distance the centre moved; it is 0 when both edges went inward equally.
  const float drift = (exact.low - before.low) - (before.high - exact.high);
  const float pixels = before_pixels.high - before_pixels.low;
  // Whole pixels each edge moves inward, negative for growth. From 10.3..20.3 on pixels 10..20 to
  // 10.9..19.7, (10 - 8.8) / 2 gives 1, hence 11..19, where `snap_span` would give 11..20.
  const float step = std::floor((pixels - (exact.high - exact.low)) / 2 + 0.5f);
  const bool was_snapped = before.high - before.low >= 0.5f;
  if (!was_snapped || std::abs(drift) >= 1.0f / 16 || pixels - 2 * step < 1) {
    return snap_span(exact);
  }
  return {before_pixels.low + step, before_pixels.high - step};
}

PixelSpan across(const Bounds& bounds) {
  return {bounds.left, bounds.right};
}
PixelSpan down(const Bounds& bounds) {
  return {bounds.top, bounds.bottom};
}
Bounds joined(PixelSpan x, PixelSpan y) {
  return {x.low, y.low, x.high, y.high};
}

/// `a + factor · b`, edge by edge.
Bounds plus(const Bounds& a, float factor, const Bounds& b) {
  return {a.left + factor * b.left, a.top + factor * b.top, a.right + factor * b.right,
          a.bottom + factor * b.bottom};
}

// What snapping adds to each edge, such as -0.3 for an edge at 10.3.
Bounds rounding_of(const Bounds& exact) {
  return plus(snap_to_pixels(exact), -1, exact);
}

}  // namespace

Bounds LayerSnap::snapped(const Bounds& exact, const Bounds& travel) const {
  const Bounds target = plus(exact, -1, travel);
  const Bounds centre{pivot.x, pivot.y, pivot.x, pivot.y};
  const Bounds rested = plus(centre, to_rested, plus(target, -1, centre));
  return plus(plus(exact, rested_weight * (1 - blend), rounding_of(rested)), blend,
              rounding_of(target));
}

float Glides::Edge::place(float exact, float travel, float snapped_target) {
  end_offset = snapped_target - (exact - travel);
  const bool travels = std::abs(start_travel) > 1.0f / 64;
  const float remaining = travels ? std::clamp(travel / start_travel, -1.0f, 1.0f) : 0;
  offset = end_offset + (start_offset - end_offset) * remaining;
  // Adding the offset to `exact` could miss the whole pixel by a float error, so an arrived edge
  // is built from the snapped target.
  return remaining == 0 ? snapped_target + travel : exact + offset;
}

Bounds Glides::Glide::snap(const Bounds& exact) const {
  return joined(snap_about_centre(across(exact), across(rested), across(rested_pixels)),
                snap_about_centre(down(exact), down(rested), down(rested_pixels)));
}

void Glides::begin_frame() {
  ++frame_;
  // The unsigned difference stays right when `frame_` wraps.
  std::erase_if(glides_,
                [&](const auto& entry) { return frame_ - entry.second.used >= kIdleFrames; });
}

Bounds Glides::glide(NodeId id, const Bounds& exact, const Bounds& travel,
                     const Rect& destination) {
  const auto [found, is_new] = glides_.try_emplace(id);
  Glide& glide = found->second;
  if (is_new) {
    glide.rested = exact;
    glide.rested_pixels = snap_to_pixels(exact);
  }
  const bool begins = is_new || glide.destination != destination;
  glide.destination = destination;
  glide.used = frame_;

  const Bounds target = glide.snap(plus(exact, -1, travel));
  const auto place = [&](Edge& edge, float Bounds::* side) {
    if (begins) {
      // A retargeted edge starts from the offset last drawn, so it doesn't jump.
      edge.start_offset = is_new ? glide.rested_pixels.*side - exact.*side : edge.offset;
      edge.start_travel = travel.*side;
    }
    return edge.place(exact.*side, travel.*side, target.*side);
  };
  return {place(glide.left, &Bounds::left), place(glide.top, &Bounds::top),
          place(glide.right, &Bounds::right), place(glide.bottom, &Bounds::bottom)};
}

Bounds Glides::at_rest(NodeId id, const Bounds& exact) {
  const Bounds nearest = snap_to_pixels(exact);
  Glide* glide = glides_.empty() ? nullptr : lookup(glides_, id);
  if (!glide) return nearest;

  // A box that ended beside its nearest pixels, to stay centred, remains there.
  const Bounds centred = glide->snap(exact);
  if (centred == nearest) {
    glides_.erase(id);
  } else {
    glide->used = frame_;
    // With the destination cleared, a next motion to another one restarts from the kept offsets.
    glide->destination = {};
  }
  return centred;
}

}  // namespace weft::runtime
