#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;

struct PointerScrollNeeds {
  EventSink& log_;
  const NodeTree& tree_;
  PointerState& pointer_;
  HelpState& help_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
  const HitTest& hits_;
  HoverTracker& hover_;
};

/// Scrolls the viewport under a window point without asking any handler. Deltas are points and
/// velocities points per second, by which the content moves: positive scrolls towards its start.
class PointerScroll : PointerScrollNeeds {
 public:
  explicit PointerScroll(PointerScrollNeeds needs) : PointerScrollNeeds(needs) {}

  void wheel(Point point, float delta_y);
  /// Stays with the `locked` viewport, wherever the point is, for as long as that takes input.
  void wheel_x(Point point, float delta_x, NodeId locked);
  void fling(Point point, float velocity_y);
  /// Sideways when the velocity mostly is and something there scrolls that way.
  void fling_xy(Point point, Vec2 velocity);

 private:
  void note_user_scroll();
  std::optional<NodeIndex> take_vertical_viewport(Point point);
  void spoil_press_inside(NodeIndex viewport);
};

}  // namespace weft::runtime
