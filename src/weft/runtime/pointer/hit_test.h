#pragma once

#include <cstdint>
#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {

struct HitTestNeeds {
  const WindowEnv& env_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const TextLinks& links_;
  const ScrollModel& scroll_;
};

/// What lies under a window point in the frame that was last painted. Allocates nothing.
class HitTest : HitTestNeeds {
 public:
  enum class Axis : std::uint8_t { Horizontal, Vertical, Either };

  explicit HitTest(HitTestNeeds needs) : HitTestNeeds(needs) {}

  bool in_window(Point point) const;
  /// Whether the point lies in a recorded area of the node with this id, turned or not.
  bool area_contains(NodeId id, const Rect& area, Point point) const {
    return records_.turns.empty() ? area.contains(point) : turned_area_contains(id, area, point);
  }
  /// Whether the point lies in what shows of the node's box.
  bool node_contains(NodeIndex index, Point point) const;
  /// The point in the node's own upright, unscaled frame.
  Point local_point(NodeIndex index, Point point) const;

  /// Visits the node of every hit area under the point, from the bottom up, whether or not it
  /// takes input.
  template <class Visit>
  void for_each_under(Point point, Visit visit) const {
    for (const HitTarget& hit : records_.hits) {
      if (!area_contains(hit.id, hit.rect, point)) [[likely]]
        continue;
      if (const auto index = tree_.index_of(hit.id)) visit(*index);
    }
  }
  /// The last of those.
  std::optional<NodeIndex> topmost(Point point) const;
  /// The innermost node whose shown box holds the point, found down from the root through the
  /// last child that holds it, whether or not anything on the way takes input.
  std::optional<NodeIndex> innermost(Point point) const;
  /// The topmost node that takes the pointer; others let it through.
  std::optional<NodeIndex> top_target(Point point) const;
  /// What a press acts on: the top target, or the control around it if it is only selectable text.
  std::optional<NodeIndex> primary_target(Point point) const;
  std::optional<NodeIndex> secondary_target(Point point) const;
  /// The last viewport in tree order that shows at the point and takes input.
  std::optional<NodeIndex> viewport_at(Point point, Axis axis) const;

  /// The input that a press on the node reaches: itself, or the only one inside a text box.
  std::optional<NodeIndex> textbox_input(NodeIndex index) const;

 private:
  bool turned_area_contains(NodeId id, const Rect& area, Point point) const;
  /// The point in the layer that the node paints in; nothing where that layer is cut off.
  std::optional<Point> in_layer_of(NodeIndex index, Point point) const;
};

}  // namespace weft::runtime
