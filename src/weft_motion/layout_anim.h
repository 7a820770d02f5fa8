#pragma once

#include <optional>

#include "weft_motion/curve.h"

namespace weft_motion {

/// Separate motions for the edge on the side a rectangle moves towards, and the one behind it.
struct EdgeAnims {
  Anim lead;
  Anim trail;

  bool operator==(const EdgeAnims&) const = default;
};

/// How a change of layout animates. The default is instant.
struct LayoutAnim {
  Anim horizontal = {};  ///< of the left and right edges
  Anim vertical = {};    ///< of the top and bottom edges
  /// Replaces the two above on both axes.
  std::optional<EdgeAnims> edges = {};
  /// Fly along a path in world coordinates instead of moving the frame within the parent.
  bool travel = false;

  /// The same motion on both axes.
  static LayoutAnim of(const Anim& anim) { return {anim, anim}; }

  bool is_instant() const { return *this == LayoutAnim{}; }
  /// A copy whose horizontal spring is a little quicker, so that the width arrives first.
  LayoutAnim width_leads() const;

  bool operator==(const LayoutAnim&) const = default;
};

}  // namespace weft_motion
