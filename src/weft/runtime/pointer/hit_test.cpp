/*
 * Finds the node that a window point means, with a separate rule for each kind of question. Some
 * lookups go through the painted hit areas from the last to the first, others test the nodes' own
 * shapes. Points are unscaled, while turned layers are recorded in pixels, so the scale is applied
 * on the way in and taken out again.
 */
#include "weft/runtime/pointer/hit_test.h"

#include <ranges>

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/pointer_roles.h"

namespace weft::runtime {
bool HitTest::in_window(Point point) const {
  return Rect::at({}, env_.viewport()).contains(point);
}

// At scale 2, the point (10, 5) is tested against the clip as pixel (20, 10), then turned back and
// halved. The clip comes first because it holds screen pixels.
std::optional<Point> HitTest::in_layer_of(NodeIndex index, Point point) const {
  const Turn* turn = records_.turn_of(tree_, index);
  if (!turn) return point;
  const Point pixel = point * env_.scale();
  if (!turn->clip.contains(pixel)) return std::nullopt;
  return turn->from_screen(pixel) / env_.scale();
}

bool HitTest::turned_area_contains(NodeId id, const Rect& area, Point point) const {
  const auto index = tree_.index_of(id);
  const auto upright = index ? in_layer_of(*index, point) : point;
  return upright && area.contains(*upright);
}

bool HitTest::node_contains(NodeIndex index, Point point) const {
  const std::optional<bool> drawn = records_.drawn_contains(tree_, index, point, env_.scale());
  return drawn ? *drawn : tree_[index].rect.contains(point);
}

Point HitTest::local_point(NodeIndex index, Point point) const {
  return records_.local_point(tree_, index, point, env_.scale());
}

// The first area that contains the point decides, even if its node has gone; `top_target` looks
// further down instead.
std::optional<NodeIndex> HitTest::topmost(Point point) const {
  for (const HitTarget& hit : std::views::reverse(records_.hits)) {
    if (area_contains(hit.id, hit.rect, point)) return tree_.index_of(hit.id);
  }
  return std::nullopt;
}

// Among children that overlap, the last one wins. The descent never backs up, so a child that
// reaches outside its parent is not found there.
std::optional<NodeIndex> HitTest::innermost(Point point) const {
  std::optional<NodeIndex> inner;
  if (!tree_.empty() && node_contains(0, point)) inner = 0;
  while (inner) {
    std::optional<NodeIndex> holder;
    for (NodeIndex child : tree_.children(*inner)) {
      if (node_contains(child, point)) holder = child;
    }
    if (!holder) break;
    inner = holder;
  }
  return inner;
}

std::optional<NodeIndex> HitTest::top_target(Point point) const {
  for (const HitTarget& hit : std::views::reverse(records_.hits)) {
    if (!area_contains(hit.id, hit.rect, point)) continue;
    const auto index = tree_.index_of(hit.id);
    if (index && tree_.interactive(*index) && takes_presses(tree_[*index])) return index;
  }
  return std::nullopt;
}

// Selectable text without a press handler or a link gives way to the nearest ancestor that handles
// presses or takes focus, as for a label in a button. If the climb ends without one, the text
// keeps the press.
std::optional<NodeIndex> HitTest::primary_target(Point point) const {
  const auto top = top_target(point);
  if (!top || !tree_[*top].is_selectable()) return top;
  if (handles_presses(tree_[*top]) || links_.link_at(*top, point)) return top;
  for (NodeIndex ancestor : tree_.ancestors(*top)) {
    const Node& node = tree_[ancestor];
    if (!tree_.interactive(ancestor) || node.is_modal()) break;
    if (handles_presses(node) || node.focus->focusable) return ancestor;
  }
  return top;
}

std::optional<NodeIndex> HitTest::secondary_target(Point point) const {
  const auto top = topmost(point);
  if (!top) return std::nullopt;
  std::optional<NodeIndex> text;
  for (NodeIndex index : tree_.up_from(*top)) {
    if (!tree_.interactive(index)) break;
    if (tree_[index].handlers->on_secondary_press || links_.link_at(index, point)) return index;
    // Only a fallback: a handler or link further up still wins over this text.
    if (!text && tree_[index].is_selectable()) text = index;
  }
  return text;
}

std::optional<NodeIndex> HitTest::viewport_at(Point point, Axis axis) const {
  std::optional<NodeIndex> last;
  for (const auto& [id, state] : scroll_.states) {
    const auto index = tree_.index_of(id);
    // An empty optional orders below every index, so this also skips states whose node has gone.
    // With 7 found, 4 is skipped and 9 is tried: the highest index wins, whatever order the states
    // come in.
    if (index <= last || !tree_.interactive(*index)) continue;
    const bool scrolls = (axis != Axis::Vertical && tree_[*index].scrolls_x()) ||
                         (axis != Axis::Horizontal && tree_[*index].scrolls_y());
    if (scrolls && node_contains(*index, point)) last = index;
  }
  return last;
}

std::optional<NodeIndex> HitTest::textbox_input(NodeIndex index) const {
  const Node& node = tree_[index];
  if (node.input && node.takes_focus()) {
    return tree_.reachable(index) ? std::optional(index) : std::nullopt;
  }
  if (node.role != "textbox") return std::nullopt;
  std::optional<NodeIndex> only;
  for (NodeIndex input : tree_.inputs()) {
    if (!tree_.contains(index, input) || !tree_[input].takes_focus() || !tree_.reachable(input)) {
      continue;
    }
    // A second candidate makes the choice ambiguous, so the textbox then stands for no input.
    if (only) return std::nullopt;
    only = input;
  }
  return only;
}

}  // namespace weft::runtime
