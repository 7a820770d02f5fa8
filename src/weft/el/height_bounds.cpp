/*
 * Estimates the height a child may take before layout has run: child_bounds() sums up the parent
 * once, and ChildBounds::of() then gives the share of one child. Lengths given in points are the
 * ones that count; any other kind is replaced by the fallback passed at that call.
 */
#include "weft/el/height_bounds.h"

#include <cmath>
#include <limits>

#include "weft/el/el_data.h"

namespace weft::el {
namespace {

namespace layout = weft_layout;
using layout::Axis;
using layout::CompactStyle;

// Positive infinity is neutral in std::min and negative infinity in std::max, so a missing limit
// drops out of the arithmetic.
constexpr float kUnbounded = std::numeric_limits<float>::infinity();

float points_or(layout::Length length, float otherwise) {
  return length.kind == layout::Length::Kind::Points ? length.value : otherwise;
}

bool stacks_rows(const CompactStyle& style) {
  return style.display == layout::Display::Flex && style.wrap == layout::Wrap::None &&
         (style.direction == layout::Direction::Column ||
          style.direction == layout::Direction::ColumnReverse);
}

bool in_flow(const CompactStyle& style) {
  return style.display != layout::Display::None && !style.absolute;
}

}  // namespace

float gap_y(const CompactStyle& style) {
  return stacks_rows(style) ? points_or(style.gap(Axis::Y), 0) : 0;
}

float height_bound(const CompactStyle& style, float available) {
  const float height = std::min(points_or(style.height(), available),
                                points_or(style.max_size(Axis::Y), kUnbounded));
  // The minimum is applied last and so beats the maximum: height 50, max 40 and min 60 give 60.
  return std::max(height, points_or(style.min_size(Axis::Y), -kUnbounded));
}

float fixed_height(const CompactStyle& style) {
  if (!in_flow(style)) return 0;
  // A growing child claims just its minimum, as the rest depends on what its siblings leave. A
  // child with neither a height nor a minimum in points claims 0.
  return style.flex_grow > 0 ? points_or(style.min_size(Axis::Y), 0) : height_bound(style, 0);
}

ChildBounds child_bounds(const CompactStyle& style, bool unbounded, std::span<const El> children,
                         float available) {
  if (unbounded) return {kUnbounded, kUnbounded};
  ChildBounds bounds{available, available - points_or(style.padding(layout::Side::Top), 0) -
                                    points_or(style.padding(layout::Side::Bottom), 0)};
  bounds.stacked = stacks_rows(style) && children.size() >= 2;
  if (!bounds.stacked) return bounds;

  float flowing = 0;
  for (const El& child : children) {
    bounds.fixed += fixed_height(child->style);
    if (in_flow(child->style)) ++flowing;
  }
  // Three flowing children with a gap of 10 take 20 from the inner height. The clamp keeps a
  // column with no flowing child from gaining a gap.
  bounds.inner -= gap_y(style) * std::max(flowing - 1, 0.0f);
  return bounds;
}

float ChildBounds::of(const El& child) const {
  const CompactStyle& style = child->style;
  float height = inner;
  if (style.absolute) {
    // Insets are measured from the available height, padding included: 300 with top 10 and bottom
    // 20 gives 270. If either inset is missing, the result is infinite.
    height = available - points_or(style.inset(layout::Side::Top), -kUnbounded) -
             points_or(style.inset(layout::Side::Bottom), -kUnbounded);
  } else if (stacked && in_flow(style)) {
    // The child's own claim is given back, leaving just its siblings' claims subtracted. With
    // inner 280 and claims of 40, 60 and 0, the first child gets 220 and the last 180.
    height -= fixed - fixed_height(style);
  }
  // Siblings may claim more than there is, so the result stops at 0. Unlike std::max, std::fmax
  // also turns a NaN into 0.
  return std::fmax(height, 0.0f);
}

}  // namespace weft::el
