#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;

struct PressEffectsNeeds {
  const Lifecycle& lifecycle_;
  const WindowEnv& env_;
  const Timeline& timeline_;
  ActionSink& actions_;
  HostOutbox& outbox_;
  const NodeTree& tree_;
  const KeyboardState& keyboard_;
  const TextLinks& links_;
  SelectionModel& selection_;
  const HitTest& hits_;
};

/// What a primary press does beside reaching its element: to the text selection, the focus and the
/// title bar.
class PressEffects : PressEffectsNeeds {
 public:
  explicit PressEffects(PressEffectsNeeds needs) : PressEffectsNeeds(needs) {}

  /// Starts a selection in the text under the point, or drops the one there is.
  void start_selection(std::optional<NodeIndex> target, Point point);
  /// For a target that is no text input.
  void move_focus(NodeIndex target);
  void press_nothing(Point point);
  void press_titlebar(Point point);

 private:
  bool keeps_selection(NodeIndex target) const;
  bool keeps_focus(NodeIndex target) const;
  std::optional<NodeIndex> focus_taker(NodeIndex target) const;
  void clear_focus();
};

}  // namespace weft::runtime
