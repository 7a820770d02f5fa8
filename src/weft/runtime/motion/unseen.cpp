/*
 * Works out from the last paint which nodes can change without anyone seeing it. Flags for what
 * was in view spread from nodes to their ancestors, so that a node counts as hidden only with its
 * whole subtree. For the next tree, a walk from parents to children hands down a clip and a range
 * of scrolling, and tests the area that each node may sweep.
 */
#include "weft/runtime/motion/unseen.h"

#include <algorithm>
#include <cmath>

namespace weft::runtime {
namespace {

/// How close to its clip a node counts as on screen, in points.
constexpr float kMargin = 32;

/// What a node hands down to its children.
struct View {
  Rect clip;
  /// The content may be scrolled anywhere between these, since offsets are clamped only later.
  Vec2 least_scroll{};
  Vec2 most_scroll{};
};

void spread_to_ancestors(const NodeTree& tree, std::vector<bool>& flags) {
  // Children have higher indices than their parents, so one pass from the end carries a flag all
  // the way up to the root.
  for (auto index = static_cast<NodeIndex>(flags.size()); index-- > 0;) {
    if (const auto parent = tree.parent(index); parent && flags[index]) flags[*parent] = true;
  }
}

std::vector<bool> subtrees_in_view(const NodeTree& painted, const PaintRecords& records) {
  if (!records.current(painted) || records.in_view.size() != painted.size()) return {};
  std::vector<bool> in_view(records.in_view.begin(), records.in_view.end());
  spread_to_ancestors(painted, in_view);
  return in_view;
}

bool is_near(const Rect& box, const Rect& clip) {
  return clip.x - kMargin <= box.right() && clip.right() + kMargin >= box.x &&
         clip.y - kMargin <= box.bottom() && clip.bottom() + kMargin >= box.y;
}

void add_scroll(View& view, const NodeTree& tree, NodeIndex index, const ScrollState& state) {
  const Node& viewport = tree[index];
  Rect content = viewport.rect;
  // Starting from the viewport's own box keeps the scrollable length from going below zero when
  // the children are smaller.
  for (NodeIndex child : tree.children(index)) content = content.united(tree[child].rect);
  const float slack = state.slack.track.current;
  const Vec2 end{viewport.scrolls_x() ? content.right() - viewport.rect.right() : 0,
                 (viewport.scrolls_y() ? content.bottom() - viewport.rect.bottom() : 0) + slack};

  const Vec2 raw{static_cast<float>(state.x.offset), static_cast<float>(state.y.offset) + slack};
  const bool at_end = viewport.sticks_to_bottom() && state.pinned;
  const Vec2 clamped{std::max(std::min(raw.x, end.x), 0.0f),
                     at_end ? end.y : std::max(std::min(raw.y, end.y), 0.0f)};
  // Covers both the stored offset and the clamped one. With 1000 points of content in a 400 point
  // viewport and no slack, the end is 600: an offset of 700 gives 600 to 700, and a pinned one of
  // 500 gives 500 to 600.
  view.least_scroll += {std::min(raw.x, clamped.x), std::min(raw.y, clamped.y)};
  view.most_scroll += {std::max(raw.x, clamped.x), std::max(raw.y, clamped.y)};
}

}  // namespace

std::vector<bool> nodes_that_drew_nothing(const NodeTree& painted, const PaintRecords& records) {
  std::vector<bool> flags = subtrees_in_view(painted, records);
  for (std::size_t index = 0; index < flags.size(); ++index) {
    // Empty records leave `flags` empty, so this never reads `inherited` for a tree that it does
    // not belong to.
    flags[index] = !flags[index] || records.inherited[index].opacity < 1.0f / 512;
  }
  return flags;
}

std::vector<bool> unseen_before_and_after(const NodeTree& painted, const PaintRecords& records,
                                          const NodeTree& next, const NodeMap<ScrollState>& scrolls,
                                          Size window) {
  const std::vector<bool> drew = subtrees_in_view(painted, records);
  // Zero both when the records are unusable and when everything was in view.
  if (std::ranges::count(drew, false) == 0) return {};

  const NodeIndex count = next.live_count();
  std::vector<std::optional<NodeIndex>> counterparts(count);
  std::vector<View> views(count);
  std::vector<bool> on_screen(count);
  for (NodeIndex index = 0; index < count; ++index) {
    const Node& node = next[index];
    const bool inherits = node.parent && !(node.extras && node.extras->anchor);
    // Parents come first, so the parent's view is complete here, its own clip and scrolling
    // included. Roots and anchored nodes start afresh from the window.
    View& view = views[index] = inherits ? views[*node.parent] : View{Rect::at({}, window)};

    Rect box =
        node.rect.translated(-view.most_scroll).united(node.rect.translated(-view.least_scroll));
    if (const auto before = counterparts[index] = painted.index_of(node.id)) {
      // A node that the paint skipped has no drawn box, and its layout box takes no account of
      // scrolling; where it was, it was out of view.
      if (const auto drawn = records.drawn_box(painted, *before)) box = box.united(*drawn);
    }
    on_screen[index] = is_near(box, view.clip);

    // Only after the node's own test, as this narrows the clip for its children alone.
    if (node.scroll() || node.visual.cold->clip_edges) view.clip = view.clip.intersection(box);
    if (const ScrollState* state = node.scroll() ? lookup(scrolls, node.id) : nullptr) {
      add_scroll(view, next, index, *state);
    }
  }
  spread_to_ancestors(next, on_screen);

  std::vector<bool> unseen(count);
  for (NodeIndex index = 0; index < count; ++index) {
    if (on_screen[index]) continue;
    const auto parent = next.parent(index);
    // A node without a counterpart was not in that paint, so it follows its parent, whose answer
    // is already known; a new root counts as seen.
    unseen[index] = counterparts[index] ? !drew[*counterparts[index]] : parent && unseen[*parent];
  }
  return unseen;
}

}  // namespace weft::runtime
