/*
 * Turns the boxes of painted nodes into regions in window points and appends them to the shared
 * paint records. A node's box is cut to the part its surroundings let through, a running press is
 * undone, and the result is filed as hits, covering areas, help targets or drop targets. Call
 * order becomes list order, and help and drop targets store a position in the hit list, so earlier
 * hits must stay where they are.
 */
#include "weft/runtime/paint/region_recorder.h"

#include <cmath>

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/pointer_roles.h"

namespace weft::runtime {
namespace {

Rect shown_part(const NodePaint& paint, const Rect& box) {
  const Bounds part = Bounds::of(box).intersection(paint.around.shown);
  // Rectangles that do not meet give a negative width or height here; zero makes the result read
  // as empty.
  return {part.left, part.top, std::fmax(part.width(), 0.0f), std::fmax(part.height(), 0.0f)};
}

}  // namespace

void RegionRecorder::record(const NodePaint& paint) {
  const Node& node = paint.node;
  if (!tree_.interactive(paint.index)) return;
  // Taken before this node pushes its own hits, so that its targets count those among the hits
  // that follow.
  const std::size_t first_hit = records_.hits.size();

  const el::TextSpec& text = *live_values_.shown_text(node);
  if (!text.links.empty() && !text.selectable && !node.input) {
    record_links(paint, hit_rect(paint));
  } else if (has_hit_area(node)) {
    records_.hits.push_back({node.id, hit_rect(paint)});
  }
  if (node.visual.hit && !hit_rect(paint).empty()) {
    Rect on_screen = hit_rect(paint);
    // A turn is numbered from one, with zero for none. It works in device pixels, hence the way
    // back through the scale.
    if (paint.around.turn != 0) {
      const Turn& turn = records_.turns[paint.around.turn - 1];
      on_screen = in_points(turn.bbox(on_screen.scaled(env_.scale())).intersection(turn.clip));
    }
    records_.covering.push_back(on_screen);
  }

  const bool help = node.extras->help && shows_help(paint);
  if (!help && !node.handlers->drop) return;
  const CoveredTarget target{node.id, in_points(shown_part(paint, paint.box)), first_hit};
  if (target.rect.empty()) return;
  if (help) records_.help_targets.push_back(target);
  if (node.handlers->drop) records_.drop_targets.push_back(target);
}

Rect RegionRecorder::in_points(const Rect& pixels) const {
  return Rect::at(pixels.origin() / env_.scale(), pixels.size() / env_.scale());
}

// A button that shrinks while it is pressed must not slip out from under the pointer.
Rect RegionRecorder::hit_rect(const NodePaint& paint) const {
  Rect box = paint.box;
  if (std::abs(paint.press_scale - 1) > 1e-5f && paint.press_scale > 0) {
    // A box 100 wide pressed to 0.8 arrives 80 wide; dividing by 0.8 about the pivot gives the 100
    // back.
    box = box.translated(-paint.pivot).scaled(1 / paint.press_scale).translated(paint.pivot);
  }
  return in_points(shown_part(paint, box));
}

void RegionRecorder::record_links(const NodePaint& paint, const Rect& within) {
  link_boxes_.clear();
  for (const Link& link : live_values_.shown_text(paint.node)->links) {
    text_range_boxes(live_values_, paint.node, in_points(paint.box), env_.scale(), link.start,
                     link.end, link_boxes_, paint.zoom());
  }
  for (const Rect& box : link_boxes_) {
    if (box.intersects(within)) records_.hits.push_back({paint.node.id, box.intersection(within)});
  }
}

bool RegionRecorder::shows_help(const NodePaint& paint) const {
  const bool has_children = tree_.subtree_end(paint.index) > paint.index + 1;
  if (!paint.node.extras->help_if_elided || has_children) return true;
  return !paint.node.input && text_is_cut(live_values_, paint.node, env_.scale());
}

}  // namespace weft::runtime
