#pragma once

// Edges are sharp only on whole device pixels, but edges that are rounded anew in every frame of a
// motion jitter. So a resting box lies on pixels, and a moving one keeps a small offset from its
// exact place, which slides from the rounding it started with to the one it will end with.
// Lengths are device pixels.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "weft/display/clip.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// One axis of a box, from its low edge to its high one.
struct PixelSpan {
  float low, high;
};

/// Each edge on its nearest pixel, at least one apart. A span under half a pixel is left alone.
[[gnu::always_inline]] inline PixelSpan snap_span(PixelSpan exact) {
  // Positions lie on a grid of 1/64 pixel, so halves still go up after a rounding error.
  constexpr float half = 0.5f + 1.0f / 128;
  if (exact.high - exact.low < 0.5f) return exact;
  const float low = std::floor(exact.low + half);
  return {low, std::max(std::floor(exact.high + half), low + 1)};
}

/// Both axes snapped. Always inline, since every node is snapped in every paint, seen or not: left
/// to itself, the compiler makes a call of it in the placing of unseen nodes.
[[gnu::always_inline]] inline display::Bounds snap_to_pixels(const display::Bounds& exact) {
  const PixelSpan x = snap_span({exact.left, exact.right});
  const PixelSpan y = snap_span({exact.top, exact.bottom});
  return {x.low, y.low, x.high, y.high};
}

/// How the boxes below a node whose scale changes get from one pixel grid to the next.
struct LayerSnap {
  Point pivot{};
  /// Scaling about the pivot by this gives the geometry that the layer last rested at.
  float to_rested = 1;
  /// How much of that geometry's rounding still applies.
  float rested_weight = 0;
  /// How much of the present geometry's rounding does.
  float blend = 1;

  /// `travel` is how far each edge still is from where it will rest.
  display::Bounds snapped(const display::Bounds& exact, const display::Bounds& travel) const;
};

/// The rounding of the boxes that move.
class Glides {
 public:
  /// Forgets the glides that have not been used for 120 frames.
  void begin_frame();
  std::size_t size() const { return glides_.size(); }

  /// `travel` is how far each edge still is from where it will rest. `destination` only names the
  /// motion: when it changes, the box carries on from the offset it has.
  display::Bounds glide(NodeId id, const display::Bounds& exact, const display::Bounds& travel,
                        const Rect& destination);
  display::Bounds at_rest(NodeId id, const display::Bounds& exact);

 private:
  struct Edge {
    /// Drawn minus exact: when the motion began, in the latest frame, and when it ends.
    float start_offset = 0;
    float offset = 0;
    float end_offset = 0;
    float start_travel = 0;

    float place(float exact, float travel, float snapped_target);
  };

  struct Glide {
    Edge left, top, right, bottom;
    Rect destination;
    /// The box that it rested at before, exact and on pixels.
    display::Bounds rested;
    display::Bounds rested_pixels;
    std::uint32_t used = 0;

    display::Bounds snap(const display::Bounds& exact) const;
  };

  NodeMap<Glide> glides_;
  std::uint32_t frame_ = 0;
};

}  // namespace weft::runtime
