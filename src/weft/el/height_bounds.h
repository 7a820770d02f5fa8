#pragma once

// How much height a column leaves for a child, estimated from styles alone. A virtual list needs
// this to choose its first window before anything has been laid out.

#include <span>

#include "weft/el/el.h"
#include "weft_layout/style.h"

namespace weft::el {

/// The gap between the rows of a plain column; 0 for any other layout.
float gap_y(const weft_layout::CompactStyle& style);
/// The element's own height, or the available one, within its limits.
float height_bound(const weft_layout::CompactStyle& style, float available);
/// The height that a child claims in a column whatever its content is.
float fixed_height(const weft_layout::CompactStyle& style);

struct ChildBounds {
  float available = 0;
  /// Without the padding and the gaps.
  float inner = 0;
  /// The sum of the children's fixed heights.
  float fixed = 0;
  bool stacked = false;

  float of(const El& child) const;
};

/// `unbounded` is for a scroll viewport, whose content may be of any height.
ChildBounds child_bounds(const weft_layout::CompactStyle& style, bool unbounded,
                         std::span<const El> children, float available);

}  // namespace weft::el
