#pragma once

// The fade at a viewport's edge, which grows with the content that is hidden beyond that edge.

namespace weft::runtime {

/// Scrolling this far from an edge, in points, brings its fade to full strength.
inline constexpr float kEdgeFadeDistance = 15;

/// A fade that starts outside its edge, so that only its tail is seen.
struct PartialFade {
  float width = 0;
  /// The share of the width that lies outside.
  float outside = 0;
};

/// The fade that covers `length` inside the edge, and takes `strength` (0 to 1) away at the edge.
PartialFade partial_fade(float length, float strength);

}  // namespace weft::runtime
