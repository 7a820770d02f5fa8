#pragma once

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct Node;

struct HoverTrackerNeeds {
  const NodeTree& tree_;
  PointerState& pointer_;
  ActionQueue& actions_;
};

/// Decides what is hovered and pressed, and tells handlers and the motion scene.
class HoverTracker : HoverTrackerNeeds {
 public:
  explicit HoverTracker(HoverTrackerNeeds needs) : HoverTrackerNeeds(needs) {}

  /// Before a motion step whose tree the paint records still describe.
  void update_interaction();
  /// After every paint; answers whether another frame is needed.
  bool after_paint();

  bool has_delays() const;
  /// At the start of a frame step.
  void fire_due_delays();

  /// A press or a scroll: hover waits until the layout has stopped moving.
  void note_user_input();
  /// The node is about to be dropped from the tree.
  void pruned(const Node& node);
  /// On loss, un-hovers everything until the pointer moves again.
  void window_focus_changed(bool focused);
};

}  // namespace weft::runtime
