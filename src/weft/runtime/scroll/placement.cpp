/*
 * Works out where a node ends up in the window by adding shifts to its layout box: scroll offsets,
 * sticky shifts and the shift of an anchored element towards its anchor. anchored_target and
 * anchor_shift call each other, since an anchor has to be placed before what is anchored to it.
 * The walks in scroll_around, anchored_target and zoomed_rect end at the first anchored element,
 * which takes its place from its anchor and not from its parents. zoomed_rect applies scales on
 * top of these unscaled boxes.
 */
#include "weft/runtime/scroll/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>
#include <vector>

#include "weft_motion/store/store.h"

namespace weft::runtime {
namespace {

constexpr float kUnlimited = std::numeric_limits<float>::infinity();

/// One axis of an anchored placement.
struct AxisRoom {
  float target_start, target_end, size, window;

  bool fits_before(float position) const { return position >= kAnchorMargin; }
  bool fits_after(float position) const { return position + size <= window - kAnchorMargin; }

  // Flips only when the wanted side lacks room and the other has it; when neither fits, the wanted
  // side stays and only the near margin is enforced. With a target from 20 to 60, size 40, gap 4
  // and window 200, the place before is -24, which does not fit, and the place after is 64, which
  // does, so the result is 64.
  float beside(bool before, float gap) const {
    const float first = target_start - size - gap;
    const float second = target_end + gap;
    const bool flips = before ? !fits_before(first) && fits_after(second)
                              : !fits_after(second) && fits_before(first);
    return std::max(before != flips ? first : second, kAnchorMargin);
  }

  float along(el::Align align) const {
    const float at_start = target_start;
    const float at_end = target_end - size;
    float position = (at_start + at_end) / 2;
    if (align == el::Align::Start) {
      position = !fits_after(at_start) && fits_before(at_end) ? at_end : at_start;
    } else if (align == el::Align::End) {
      position = !fits_before(at_end) && fits_after(at_start) ? at_start : at_end;
    }
    // The upper bound is never below the lower one, as std::clamp requires. An element larger than
    // the window starts at the near margin.
    return std::clamp(position, kAnchorMargin,
                      std::max(window - size - kAnchorMargin, kAnchorMargin));
  }
};

Vec2 offset_of(const NodeMap<ScrollState>& scrolls, const Node& node) {
  const ScrollState* state = node.scroll() ? lookup(scrolls, node.id) : nullptr;
  if (!state) return {};
  return {static_cast<float>(state->x.offset), static_cast<float>(state->y.offset)};
}

}  // namespace

// Left and Top only push forwards, the remaining edge only backwards, and the push stops where the
// box would leave the room. With distance 0, a box from -30 to -10 and a room that ends at 5, Top
// wants 30 but has 15 free, so the box slides out with its room.
Vec2 shift_to_stick(const el::Sticky& sticky, Rect box, std::optional<Rect> room, float height) {
  using enum el::Sticky::Edge;
  if (sticky.edge == Left) {
    const float free = room ? room->right() - box.right() : kUnlimited;
    return {std::max(std::min(sticky.distance - box.x, free), 0.0f), 0};
  }
  const float distance = sticky.distance - (sticky.far_edge ? box.height : 0);
  if (sticky.edge == Top) {
    const float free = room ? room->bottom() - box.bottom() : kUnlimited;
    return {0, std::max(std::min(distance - box.y, free), 0.0f)};
  }
  const float free = room ? room->y - box.y : -kUnlimited;
  return {0, std::min(std::max(height - distance - box.bottom(), free), 0.0f)};
}

std::optional<NodeIndex> anchor_index(const NodeTree& tree, NodeIndex index) {
  const auto& anchor = tree[index].extras->anchor;
  // A key, or a selector such as "rows/r4/c1" for a key that many rows share.
  const auto found = anchor ? tree.find_named(anchor->key) : std::nullopt;
  // The anchor must have a smaller index, so an element never anchors to itself and following
  // anchors from one to the next cannot loop.
  return found && *found < index ? found : std::nullopt;
}

std::optional<NodeIndex> step_up(const NodeTree& tree, NodeIndex index) {
  const auto anchor = anchor_index(tree, index);
  return anchor ? anchor : tree.parent(index);
}

Point anchor_position(const el::Anchor& anchor, Rect target, Size element, Size window) {
  const AxisRoom x{target.x, target.right(), element.width, window.width};
  const AxisRoom y{target.y, target.bottom(), element.height, window.height};
  if (anchor.is_vertical()) {
    return {x.along(anchor.align), y.beside(anchor.side == el::Side::Above, anchor.gap)};
  }
  return {x.beside(anchor.side == el::Side::Left, anchor.gap), y.along(anchor.align)};
}

el::Anchor zoomed_gap(el::Anchor anchor, float zoom) {
  anchor.gap *= zoom;
  return anchor;
}

float inherited_zoom(const NodeTree& tree, NodeIndex index, const Zooming* zooming) {
  const auto scaling = [&](const Node& node) {
    return zooming && zooming->scaling.contains(node.id);
  };
  const auto anchor = anchor_index(tree, index);
  // An element with a scale of its own, settled or moving, inherits none.
  if (!anchor || tree[index].factors.scale != 1 || scaling(tree[index])) return 1;
  float zoom = 1;
  for (NodeIndex ancestor : tree.ancestors(*anchor)) {
    const Node& node = tree[ancestor];
    const auto now =
        scaling(node) ? zooming->store.get(node.id, weft_motion::PropId::Zoom) : std::nullopt;
    zoom *= now.value_or(node.factors.scale);
    // This ancestor's own scale is already in the product. What lies beyond it comes through its
    // anchor, not its parents.
    if (node.extras->anchor) return zoom * inherited_zoom(tree, ancestor, zooming);
  }
  return zoom;
}

Vec2 Placement::scroll_around(NodeIndex index) const {
  Vec2 scrolled;
  // The test comes before the step, so an anchored node yields zero, while the offset of an
  // anchored viewport above the node still counts.
  for (NodeIndex at = index; !tree[at].extras->anchor && tree.parent(at);) {
    at = *tree.parent(at);
    scrolled += offset_of(scrolls, tree[at]);
  }
  return scrolled;
}

Vec2 Placement::sticky_shift(NodeIndex index, const el::Sticky& sticky) const {
  const bool horizontal = sticky.edge == el::Sticky::Edge::Left;
  Vec2 scrolled;
  for (NodeIndex at : tree.ancestors(index)) {
    const Node& viewport = tree[at];
    scrolled += offset_of(scrolls, viewport);
    if (!(horizontal ? viewport.scrolls_x() : viewport.scrolls_y())) continue;

    // With the viewport at 100 and scrolled by 50, a node laid out at 120 lies at -30 in the view.
    const Vec2 to_view = -(viewport.rect.origin() + scrolled);
    const Node& parent = tree[*tree.parent(index)];
    std::optional<Rect> room;
    // A direct child of the viewport gets no room, so nothing limits its shift.
    if (&parent != &viewport) room = parent.rect.inset(parent.inset).translated(to_view);
    const Vec2 shift =
        shift_to_stick(sticky, tree[index].rect.translated(to_view), room, viewport.rect.height);
    // One component is always zero, so the sum tests both. A distance or box that is not finite
    // gives no shift.
    return std::isfinite(shift.x + shift.y) ? shift : Vec2{};
  }
  return {};
}

Vec2 Placement::anchor_shift(NodeIndex index) const {
  for (NodeIndex at : tree.up_from(index)) {
    const Node& node = tree[at];
    if (!node.extras->anchor) continue;
    const auto anchor = anchor_index(tree, at);
    // An anchor that cannot be found leaves the element where layout put it.
    if (!anchor) break;
    return anchor_position(*node.extras->anchor, anchored_target(*anchor), node.rect.size(),
                           window) -
           node.rect.origin();
  }
  return {};
}

Rect Placement::anchored_target(NodeIndex index) const {
  Vec2 shift = anchor_shift(index) - scroll_around(index);
  for (NodeIndex at : tree.up_from(index)) {
    const el::Extras& extras = *tree[at].extras;
    if (extras.sticky) shift += sticky_shift(at, *extras.sticky);
    if (extras.anchor) break;
  }
  return tree[index].rect.translated(shift);
}

Rect Placement::zoomed_rect(NodeIndex index, Rect rect) const {
  std::vector<NodeIndex> chain;
  for (NodeIndex ancestor : tree.ancestors(index)) {
    chain.push_back(ancestor);
    if (tree[ancestor].extras->anchor) break;
  }

  Point origin, pivot;
  float scale = 1;
  // Outermost first, because each pivot is placed by the scales outside it.
  for (NodeIndex ancestor : std::views::reverse(chain)) {
    const Node& node = tree[ancestor];
    const float zoom = node.factors.scale * inherited_zoom(tree, ancestor);
    if (std::abs(zoom - 1) <= 1e-5f) continue;
    const Rect box = anchored_target(ancestor);
    const Vec2 at =
        node.extras->anchor ? Vec2{} : node.visual.cold->origin.value_or(Vec2{0.5f, 0.5f});
    const Point own_pivot{box.x + at.x * box.width, box.y + at.y * box.height};
    // A point p maps to origin + (p - pivot) * scale, so the new pivot is placed under the old
    // scale before pivot and scale change. A first box from 100 to 200 with zoom 0.5 and a centred
    // pivot gives 150 for both origin and pivot, and the point 100 lands on 125.
    origin += (own_pivot - pivot) * scale;
    pivot = own_pivot;
    scale *= zoom;
  }
  return Rect::at(origin + (rect.origin() - pivot) * scale, rect.size() * scale);
}

}  // namespace weft::runtime
