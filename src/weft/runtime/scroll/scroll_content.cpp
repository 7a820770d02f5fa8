/*
 * Measures a viewport's content in two ways: at the present heights of growing rows, and at the
 * laid-out heights they are heading for. stack_extent supplies the present height of a growth
 * stack, reach turns it into a distance from the viewport's top, and overflow_y and scroll_content
 * build on that. Scroll offsets are not part of these figures.
 */
#include "weft/runtime/scroll/scroll_content.h"

#include <algorithm>

#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

const Stack* ScrollContent::stack_of(NodeIndex index) const {
  return tree[index].extras->growth ? lookup(motion.stacks, tree[index].id) : nullptr;
}

std::optional<double> ScrollContent::stack_extent(NodeIndex index) const {
  const Stack* stack = stack_of(index);
  if (!stack) return std::nullopt;
  double extent = static_cast<double>(stack->top_inset) + stack->bottom_inset;
  // Zero until the first row with a track, so gaps fall only between rows. Insets 10 and 6,
  // heights 40 and 25 and gap 8 give 89.
  double gap = 0;
  for (NodeId row : stack->rows) {
    const weft_motion::GrowTrack* track = lookup(motion.grows, row);
    if (!track) continue;
    extent += gap + track->current;
    gap = stack->gap;
  }
  return extent;
}

float ScrollContent::stack_excess(NodeIndex index) const {
  const Stack* stack = stack_of(index);
  // A stack inset of 30 over a node inset of 12 leaves 18; a smaller stack inset gives 0.
  return stack ? std::max(stack->bottom_inset - tree[index].inset.bottom, 0.0f) : 0;
}

std::optional<NodeIndex> ScrollContent::scroll_stack(NodeIndex viewport) const {
  for (NodeIndex child : tree.children(viewport)) {
    if (tree[child].extras->growth) return child;
  }
  return std::nullopt;
}

std::optional<NodeIndex> ScrollContent::scroll_content(NodeIndex viewport) const {
  if (const auto stack = scroll_stack(viewport)) return stack;
  std::optional<NodeIndex> lowest;
  for (NodeIndex child : tree.children(viewport)) {
    // On a tie the later child wins.
    if (!lowest || reach(viewport, child) >= reach(viewport, *lowest)) lowest = child;
  }
  return lowest;
}

bool ScrollContent::content_grows(NodeIndex viewport) const {
  const auto content = scroll_stack(viewport);
  const Stack* stack = content ? stack_of(*content) : nullptr;
  return stack && stack->growing;
}

double ScrollContent::reach(NodeIndex viewport, NodeIndex child) const {
  const Rect& box = tree[child].rect;
  return stack_extent(child).value_or(box.height) + (box.y - tree[viewport].rect.y);
}

double ScrollContent::overflow_x(NodeIndex viewport) const {
  const Rect& box = tree[viewport].rect;
  // Starts at the left edge, so content narrower than the viewport gives a negative overflow.
  float right = box.x;
  for (NodeIndex child : tree.children(viewport)) right = std::max(right, tree[child].rect.right());
  return right - box.right();
}

// May be negative as well; callers that need a largest offset have to raise it to 0.
double ScrollContent::overflow_y(NodeIndex viewport) const {
  double bottom = 0;
  for (NodeIndex child : tree.children(viewport)) bottom = std::max(bottom, reach(viewport, child));
  return bottom - tree[viewport].rect.height;
}

// In a viewport 400 high, a stack at its top growing from 300 to a laid-out 500 has an overflow_y
// of -100 now, but a settled overflow of 100.
double ScrollContent::settled_overflow(NodeIndex viewport) const {
  const Rect& box = tree[viewport].rect;
  float bottom = box.y;
  for (NodeIndex child : tree.children(viewport)) {
    bottom = std::max(bottom, tree[child].rect.bottom());
  }
  return bottom - box.bottom();
}

std::optional<double> ScrollContent::stuck_lag(NodeIndex viewport, NodeIndex content,
                                               float presented_bottom) const {
  const weft_motion::Presented* presented = scene.presented(tree[content].id);
  if (!presented) return std::nullopt;
  // Content presented 12 above its layout place, with the viewport's bottom presented 4 above its
  // own, gives -12 - (-4) = -8. Zero means that both have moved alike.
  return (presented->origin.y - tree[content].rect.y) -
         (presented_bottom - tree[viewport].rect.bottom());
}

}  // namespace weft::runtime
