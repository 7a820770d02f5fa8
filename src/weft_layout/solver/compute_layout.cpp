/*
 * Runs a layout from the root: it joins the grid and flex algorithms to the solver, sizes the root
 * against the viewport and places it. The solver gets both algorithms through one interface, which
 * picks between them by the container's display value, and they in turn ask the solver to measure
 * and place their children, so the work descends the tree. A hidden root ends the run before any
 * sizing.
 */
#include "weft_layout/compute.h"
#include "weft_layout/solver/absolute.h"
#include "weft_layout/solver/flex.h"
#include "weft_layout/solver/grid.h"
#include "weft_layout/solver/solver.h"

namespace weft_layout {
namespace {

/// A grid's children laid out as a grid, and every other container's as a flexbox.
class CssContainers final : public Containers {
 public:
  float content_width(Solver& solver, SlotId slot, const CompactStyle& style, float available,
                      float height) override {
    return style.display == Display::Grid
               ? grid::content_width(solver, slot, style, available)
               : flex::content_width(solver, slot, style, available, height);
  }
  float content_height(Solver& solver, SlotId slot, const CompactStyle& style, float width,
                       float wrap_at) override {
    return style.display == Display::Grid
               ? grid::content_height(solver, slot, style, width)
               : flex::content_height(solver, slot, style, width, wrap_at);
  }
  void arrange(Solver& solver, SlotId slot, const CompactStyle& style,
               const ContentBox& content) override {
    if (style.display == Display::Grid) {
      grid::arrange(solver, slot, style, content);
    } else {
      flex::arrange(solver, slot, style, content);
    }
  }
  void place_absolute(Solver& solver, const Box& box, const CompactStyle& parent, Pair parent_size,
                      const ContentBox& content) override {
    weft_layout::place_absolute(solver, box, parent, parent_size, content);
  }
};

}  // namespace

void compute_layout(LayoutStore& store, SlotId root, float viewport_width,
                    std::optional<float> viewport_height, Measurer& measurer) {
  CssContainers containers;
  Solver solver(store, measurer, containers);
  if (store.style(root).display == Display::None) return solver.hide(root);
  // Without a viewport height the base is NaN, and so is a percentage of it: a root height of one
  // half is 300 in a viewport of 600 and automatic in one without a height.
  const Box box = solver.box(root, {viewport_width, viewport_height.value_or(unknown)});
  // The width is settled first because the height is then measured at it.
  const float width = solver.fit_width(box, viewport_width);
  solver.place(box, {.size = {width, solver.fit_height(box, width)},
                     .definite_height = is_known(box.size.y) || is_known(box.ratio)});
}

}  // namespace weft_layout
