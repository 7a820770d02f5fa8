#include "weft_layout/solver/absolute.h"

#include "weft_layout/solver/alignment.h"

namespace weft_layout {
namespace {

using enum Axis;

/// The stretch of one axis that an absolute box may use, and where in it the box goes.
struct Room {
  float start;
  float size;
  float leading_share;
  bool pinned_at_both_ends = false;
};

// Where the box would sit as its parent's only child: 0 at the left or top, 1 at the far edge.
float static_share(const Box& box, const CompactStyle& parent, Axis axis) {
  const float aligned = leading_share(alignment_of(*box.style, parent));
  if (parent.display == Display::Grid) return axis == Y ? aligned : 0;
  const float share =
      axis == main_axis(parent) ? distribute(parent.justify_content, 1, 1, false).leading : aligned;
  return is_reversed(parent, axis) ? 1 - share : share;
}

Room find_room(const Box& box, const CompactStyle& parent, Axis axis, float extent,
               const ContentBox& content) {
  const float start = resolve(box.style->inset(start_side(axis)), extent);
  const float end = resolve(box.style->inset(end_side(axis)), extent);
  if (is_known(start) || is_known(end)) {
    return {.start = known_or(start, 0),
            .size = extent - known_or(start, 0) - known_or(end, 0),
            .leading_share = is_known(start) ? 0.f : 1.f,
            .pinned_at_both_ends = is_known(start) && is_known(end)};
  }
  const float share = static_share(box, parent, axis);
  const float point = parent.display == Display::Grid
                          ? share * extent
                          : content.origin[axis] + share * content.size[axis];
  // The room reaches from that point to the parent's edge, or equally far to both sides.
  const float size = share == 0   ? extent - point
                     : share == 1 ? point
                                  : 2 * std::min(point, extent - point);
  return {point - share * size, size, share};
}

}  // namespace

void place_absolute(Solver& solver, const Box& box, const CompactStyle& parent, Pair parent_size,
                    const ContentBox& content) {
  const Room across = find_room(box, parent, X, parent_size.x, content);
  const Room down = find_room(box, parent, Y, parent_size.y, content);

  // An aspect ratio outranks stretching once the other axis has a size.
  Pair size{box.specified(X), box.specified(Y)};
  auto stretch = [&](Axis axis, const Room& room) {
    const bool follows_ratio = is_known(box.ratio) && is_known(size[other(axis)]);
    if (room.pinned_at_both_ends && !is_known(size[axis]) && !follows_ratio)
      size[axis] = box.stretched(axis, std::max(room.size, 0.f));
  };
  stretch(X, across);
  stretch(Y, down);

  const bool definite_height = is_known(size.y) || is_known(box.ratio);
  if (!is_known(size.x)) size.x = solver.fit_width(box, across.size - box.margin.x, size.y);
  if (!is_known(size.y)) size.y = solver.fit_height(box, size.x);

  auto position = [&](Axis axis, const Room& room) {
    return room.start + room.leading_share * (room.size - size[axis] - box.margin[axis]) +
           box.style->margin(start_side(axis));
  };
  solver.place(box, {{position(X, across), position(Y, down)}, size, definite_height});
}

}  // namespace weft_layout
