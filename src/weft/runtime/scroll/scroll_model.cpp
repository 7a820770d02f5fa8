#include "weft/runtime/scroll/scroll_model.h"

#include <algorithm>

#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

ScrollState* ScrollModel::state_of(NodeIndex viewport) {
  return lookup(states, tree_[viewport].id);
}

const ScrollState* ScrollModel::state_of(NodeIndex viewport) const {
  return lookup(states, tree_[viewport].id);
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

bool ScrollModel::wants_window(const ListState& list) const {
  const auto viewport = tree_.find(list.viewport);
  const ScrollState* state = viewport ? state_of(*viewport) : nullptr;
  if (!state) return false;
  const float offset = std::max(static_cast<float>(state->y.offset) - list.rows.list_top, 0.0f);
  return list.rows.needs_window(state->pinned, offset);
}

bool ScrollModel::any_wants_window() const {
  return std::ranges::any_of(lists, [&](const auto& entry) { return wants_window(entry.second); });
}

bool ScrollModel::report_visible_rows() {
  return false;
}

}  // namespace weft::runtime
