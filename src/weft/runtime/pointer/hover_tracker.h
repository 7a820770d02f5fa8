#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;
class HoverLooks;
class HoverReports;
class LayoutMotion;
struct Node;

struct HoverTrackerNeeds {
  ActionSink& actions_;
  const Timeline& timeline_;
  const NodeTree& tree_;
  const KeyboardState& keyboard_;
  PointerState& pointer_;
  const LayoutMotion& layout_motion_;
  const HitTest& hits_;
  HoverReports& reports_;
  HoverLooks& looks_;
};

/// Decides what is hovered. While layout carries content under a pointer that stays still, hover
/// is held where it was, so that it does not flicker across whatever slides by.
class HoverTracker : HoverTrackerNeeds {
 public:
  explicit HoverTracker(HoverTrackerNeeds needs) : HoverTrackerNeeds(needs) {}

  /// The pointer, or what lies under it, has moved; `by_pointer` when the pointer did.
  void refresh(bool by_pointer = false);
  /// The same for the hover-change handlers only.
  void refresh_within();
  /// Before a motion step whose tree the paint records still describe.
  void update_interaction();
  /// After every paint; answers whether another frame is needed.
  bool after_paint();

  bool has_delays() const;
  /// At the start of a frame step.
  void fire_due_delays();
  /// A press, a move or a scroll: hover follows the pointer until the layout has stopped moving.
  void note_user_input();
  /// The user scrolls: what the scroll brings under the pointer was sought, not sprung on them.
  void note_user_scroll();
  /// The node is about to be dropped from the tree.
  void pruned(const Node& node);

  /// The hovered element, if it still takes input.
  std::optional<NodeIndex> hovered() const;

 private:
  bool may_hold() const;
  bool change_is_carried();
  bool carried(const KeyPath& path) const;
  void set_hovered(std::optional<NodeIndex> target, bool by_pointer);
  void note_arrival(NodeIndex under);
  void note_aim(Point point);
  std::optional<NodeIndex> focus_by_hover(NodeIndex target) const;

  /// The user acted while the layout was already moving.
  bool steering_ = false;
  /// The user scrolled, and what it set moving has yet to stop.
  bool scrolled_ = false;
};

}  // namespace weft::runtime
