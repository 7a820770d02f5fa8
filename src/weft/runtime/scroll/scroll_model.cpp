/*
 * Answers questions about viewports and virtual lists by joining three sources: scroll states
 * found by node id, list states found by path, and the committed tree that links them. For a
 * pinned viewport it works out the offset that puts the end of the content at the presented
 * bottom. For lists it turns the viewport's offset into one within the list, which decides whether
 * other rows must be mounted and which range is reported as visible.
 */
#include "weft/runtime/scroll/scroll_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

/// How far the viewport's top lies below the list's.
float offset_in(const ListState& list, const ScrollState& state) {
  // An offset of 300 with the list at 120 gives 180. While the list's top is still below the
  // viewport's, the result is 0 rather than negative.
  return std::max(static_cast<float>(state.y.offset) - list.rows.list_top, 0.0f);
}

}  // namespace

std::optional<NodeIndex> vertical_viewport_above(const NodeTree& tree, NodeIndex index) {
  // Starts above the node, so a viewport is not its own answer, unlike in `viewport_around`.
  for (NodeIndex at : tree.ancestors(index)) {
    if (tree[at].scrolls_y()) return at;
  }
  return std::nullopt;
}

ScrollState* ScrollModel::state_of(NodeIndex viewport) {
  return lookup(states, tree_[viewport].id);
}

const ScrollState* ScrollModel::state_of(NodeIndex viewport) const {
  return lookup(states, tree_[viewport].id);
}

const ScrollState* ScrollModel::state_of(const ListState& list) const {
  const auto viewport = tree_.find(list.viewport);
  return viewport ? state_of(*viewport) : nullptr;
}

bool ScrollModel::any_in_motion() const {
  return std::ranges::any_of(states, [](const auto& entry) { return entry.second.in_motion(); });
}

std::optional<NodeIndex> ScrollModel::viewport_around(NodeIndex index, bool x, bool y) const {
  for (NodeIndex at : tree_.up_from(index)) {
    if ((x && tree_[at].scrolls_x()) || (y && tree_[at].scrolls_y())) return at;
  }
  return std::nullopt;
}

std::optional<double> ScrollModel::stuck_offset(NodeIndex viewport, float presented_bottom) const {
  const ScrollState* state = state_of(viewport);
  if (!state || !state->pinned || !tree_[viewport].sticks_to_bottom()) return std::nullopt;
  const ScrollContent measure = content();
  const auto child = measure.scroll_content(viewport);
  const auto lag = child ? measure.stuck_lag(viewport, *child, presented_bottom) : std::nullopt;
  if (!lag) return std::nullopt;

  // The smallest gap between a child's bottom and the viewport's, with the unused part of growth
  // stacks left out. It is negative when a child reaches beyond the viewport.
  float room_below = std::numeric_limits<float>::infinity();
  for (NodeIndex each : tree_.children(viewport)) {
    const float bottom = tree_[each].rect.bottom() - measure.stack_excess(each);
    room_below = std::min(room_below, tree_[viewport].rect.bottom() - bottom);
  }
  // The cap binds while the offset has not passed it. With a cap of 200, an overflow of 260 and a
  // lag of 5, the end is shown at 205; from an offset of 240 it is at 265.
  const bool capped = state->hold_cap && state->y.offset <= *state->hold_cap + 1e-6;
  const double cap = capped ? *state->hold_cap : std::numeric_limits<double>::infinity();
  const double at_end = *lag + std::min(measure.overflow_y(viewport), cap);

  // True when there is a gap below the content that the lag does not close, as with 30 points of
  // room and a lag of 10. Painting at the end would then push short content down, so the cases
  // below decide.
  const bool falls_short = room_below > 0.5f && *lag - room_below < -0.5;
  if (records_.painted_scroll(tree_[viewport].id).stuck && !falls_short) return at_end;
  if (state->y.end > 0) return std::max(*lag + std::min(state->y.end, cap), 0.0);
  return at_end > 0 ? std::optional(at_end) : std::nullopt;
}

bool ScrollModel::shows_end(NodeIndex viewport, float presented_bottom, double offset) const {
  const ScrollContent measure = content();
  const auto child = measure.scroll_content(viewport);
  const auto lag = child ? measure.stuck_lag(viewport, *child, presented_bottom) : std::nullopt;
  return lag && std::abs(offset - (measure.overflow_y(viewport) + *lag)) < 0.5;
}

bool ScrollModel::wants_window(const ListState& list) const {
  const ScrollState* state = state_of(list);
  return state && list.rows.needs_window(state->pinned, offset_in(list, *state));
}

bool ScrollModel::any_wants_window() const {
  return std::ranges::any_of(lists, [&](const auto& entry) {
    // An entry whose list element is not in the tree does not count, as a commit could not mount
    // rows for it.
    return wants_window(entry.second) && tree_.find(entry.first);
  });
}

bool ScrollModel::report_visible_rows() {
  bool reported = false;
  for (NodeIndex index : tree_.watchers()) {
    const Node& node = tree_[index];
    ListState* list = node.handlers->watch->on_visible_rows ? lookup(lists, node.path) : nullptr;
    if (!list) continue;
    const ScrollState* state = state_of(*list);
    const el::RowRange range =
        state ? list->rows.visible_range(state->pinned, offset_in(*list, *state))
              : list->rows.visible_range(false, 0);
    // Stores the new range while comparing it with the last one, so an unchanged range is not
    // queued again.
    if (std::exchange(list->rows.reported, range) == range) continue;
    actions_.push_replacing(action::VisibleRows{node.path, range.start, range.end});
    reported = true;
  }
  return reported;
}

}  // namespace weft::runtime
