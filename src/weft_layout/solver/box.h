#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "weft_layout/store.h"

namespace weft_layout {

/// Inside the solver, a size that is automatic or not yet known is NaN, which survives arithmetic.
inline constexpr float unknown = std::numeric_limits<float>::quiet_NaN();
inline bool is_known(float size) {
  return !std::isnan(size);
}
inline float known_or(float size, float fallback) {
  return is_known(size) ? size : fallback;
}

/// Available widths that ask for a box's widest and narrowest form.
inline constexpr float max_content = std::numeric_limits<float>::infinity();
inline constexpr float min_content = -max_content;

/// Absorbs the rounding of sizes that were added up and taken apart again.
inline constexpr float tolerance = 0.01f;

constexpr Axis other(Axis axis) {
  return axis == Axis::X ? Axis::Y : Axis::X;
}
constexpr Side start_side(Axis axis) {
  return axis == Axis::X ? Side::Left : Side::Top;
}
constexpr Side end_side(Axis axis) {
  return axis == Axis::X ? Side::Right : Side::Bottom;
}

/// A value for each axis, so that an algorithm can be written once in main and cross terms.
struct Pair {
  float x = 0;
  float y = 0;

  float& operator[](Axis axis) { return axis == Axis::X ? x : y; }
  float operator[](Axis axis) const { return axis == Axis::X ? x : y; }
};

inline float resolve(Length length, float whole) {
  switch (length.kind) {
    case Length::Kind::Points: return length.value;
    case Length::Kind::Percent: return length.value * whole;
    default: return unknown;
  }
}

/// A node's style in points, resolved against its containing block. Sizes include the padding.
struct Box {
  SlotId slot;
  const CompactStyle* style;
  Pair size;  ///< Unknown when automatic.
  Pair min;   ///< Unknown when automatic.
  Pair max;   ///< Infinite when there is none.
  weft::Edges inset;
  Pair padding;  ///< Both sides together.
  Pair margin;   ///< Both sides together.
  float ratio;   ///< Width over height, or unknown.

  float floor(Axis axis) const { return std::max(known_or(min[axis], 0), padding[axis]); }
  float clamp(Axis axis, float value) const {
    return std::max(std::min(value, max[axis]), floor(axis));
  }

  /// The size the style asks for, within its limits; unknown when automatic.
  float specified(Axis axis) const {
    return is_known(size[axis]) ? clamp(axis, size[axis]) : unknown;
  }

  /// The size that fills `room` together with the margins.
  float stretched(Axis axis, float room) const { return clamp(axis, room - margin[axis]); }

  /// The size on `axis` that the aspect ratio makes of `across`, a size on the other axis.
  float transferred(Axis axis, float across) const {
    return axis == Axis::X ? across * ratio : across / ratio;
  }

  bool has_automatic_minimum(Axis axis) const {
    return style->min_size(axis).is_auto() && !style->is_scroll_container();
  }
};

/// The inside of a container while its children are measured or placed.
struct ContentBox {
  Pair origin;
  /// The height is unknown while it is being measured.
  Pair size;
  /// What the children's percentages refer to: the size, without a height that came from content.
  Pair percent_base;
};

/// Where a box goes, relative to its parent.
struct Placement {
  Pair origin;
  Pair size;
  /// Whether the height is independent of the content, so that percentages may refer to it.
  bool definite_height = false;
};

}  // namespace weft_layout
