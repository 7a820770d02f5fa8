#pragma once

#include <map>
#include <optional>
#include <string_view>

#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/list_state.h"
#include "weft/runtime/scroll/scroll_content.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct ScrollModelNeeds {
  ActionSink& actions_;
  const weft_motion::Scene& scene_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const MotionState& motion_;
};

/// Where each viewport is scrolled to, and which rows each virtual list has mounted for that.
class ScrollModel : ScrollModelNeeds {
 public:
  explicit ScrollModel(ScrollModelNeeds needs) : ScrollModelNeeds(needs) {}

  /// Null unless the committed node is a viewport.
  ScrollState* state_of(NodeIndex viewport);
  const ScrollState* state_of(NodeIndex viewport) const;
  bool any_in_motion() const;

  /// The nearest viewport at or above the node that scrolls on the asked axis; on either, when
  /// both are asked.
  std::optional<NodeIndex> viewport_around(NodeIndex index, bool x, bool y) const;

  /// Of the committed tree.
  ScrollContent content() const { return {tree_, scene_, motion_}; }
  /// The offset at which to paint a pinned viewport so that its content ends at the bottom it is
  /// presented with. Nothing when the plain offset will do.
  std::optional<double> stuck_offset(NodeIndex viewport, float presented_bottom) const;
  /// Whether painting at `offset` shows the end of the content at that bottom.
  bool shows_end(NodeIndex viewport, float presented_bottom, double offset) const;

  /// Whether the mounted rows no longer fit the viewport's offset.
  bool wants_window(const ListState& list) const;
  bool any_wants_window() const;
  /// Queues `VisibleRows` for each list whose range changed; answers whether there was one.
  bool report_visible_rows();

  /// By the viewport's id. The motion apply creates them.
  NodeMap<ScrollState> states;
  /// By the list element's path.
  std::map<KeyPath, ListState> lists;

 private:
  const ScrollState* state_of(const ListState& list) const;
};

/// The nearest ancestor that scrolls vertically.
std::optional<NodeIndex> vertical_viewport_above(const NodeTree& tree, NodeIndex index);

}  // namespace weft::runtime
