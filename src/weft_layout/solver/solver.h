#pragma once

#include "weft_layout/compute.h"
#include "weft_layout/solver/box.h"

namespace weft_layout {

class Solver;

/// How a container lays out its children, by its display, and where an absolute child goes. These
/// ask the solver about the children in turn, so the solver reaches them through this. Sizes are
/// those of the container's content box.
class Containers {
 public:
  /// `available` is `min_content` or `max_content`; `height` may be unknown.
  virtual float content_width(Solver& solver, SlotId slot, const CompactStyle& style,
                              float available, float height) = 0;
  /// `wrap_at` is the height at which a wrapping column starts another.
  virtual float content_height(Solver& solver, SlotId slot, const CompactStyle& style, float width,
                               float wrap_at) = 0;
  virtual void arrange(Solver& solver, SlotId slot, const CompactStyle& style,
                       const ContentBox& content) = 0;
  /// Sizes and places an absolute child of a parent of `parent_size`.
  virtual void place_absolute(Solver& solver, const Box& box, const CompactStyle& parent,
                              Pair parent_size, const ContentBox& content) = 0;

 protected:
  ~Containers() = default;
};

/// One solve: the questions that containers ask about their children, answered from the caches
/// where possible.
///
/// As in a browser, a width never waits for a height. So a box is asked for its intrinsic widths,
/// then for its height at the width it got, and is then placed: a fixed number of visits however
/// deeply it is nested.
class Solver {
 public:
  Solver(LayoutStore& store, Measurer& measurer, Containers& containers)
      : store_(store), measurer_(measurer), containers_(containers) {}

  Box box(SlotId slot, Pair containing_block);

  /// Calls `visit` with the box of each child that takes part in its parent's flow.
  void for_each_in_flow(SlotId parent, Pair containing_block, auto visit) {
    for (SlotId child : store_.children(parent)) {
      if (is_in_flow(store_.style(child))) visit(box(child, containing_block));
    }
  }
  std::size_t child_count(SlotId parent) const { return store_.at(parent).child_count; }

  /// The width of the content and padding alone. `available` may be `min_content` or `max_content`;
  /// `height` is the box's own, when that is settled first.
  float content_width(const Box& box, float available, float height);
  /// The height of the content and padding alone.
  float content_height(const Box& box, float width);

  /// The width of a box that nobody stretches or flexes.
  float fit_width(const Box& box, float available, float height);
  float fit_width(const Box& box, float available) {
    return fit_width(box, available, box.specified(Axis::Y));
  }
  /// The height of a box that nobody stretches or flexes.
  float fit_height(const Box& box, float width);

  /// Records the box's place, and lays out its children unless they are already right.
  void place(const Box& box, const Placement& placement);
  void hide(SlotId slot);

 private:
  static bool is_in_flow(const CompactStyle& style) {
    return !style.absolute && style.display != Display::None;
  }

  float inner_width(SlotId slot, float available, float height);
  float leaf_width(SlotId slot, float available);
  float leaf_height(SlotId slot, float width);
  bool width_follows_height(SlotId slot);

  LayoutStore& store_;
  Measurer& measurer_;
  Containers& containers_;
};

}  // namespace weft_layout
