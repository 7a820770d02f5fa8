#pragma once

#include <optional>
#include <vector>

#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/pointer/wheel_lock.h"

namespace weft::runtime {

class HitTest;
class PointerScroll;

struct WheelRouterNeeds {
  const Application& app_;
  const Timeline& timeline_;
  const ActionQueue& actions_;
  ActionSink& action_sink_;
  const NodeTree& tree_;
  HelpState& help_;
  ScrollHolds& holds_;
  const HitTest& hits_;
  PointerScroll& scroll_;
};

/// Wheel and trackpad gestures: for the innermost element that takes them, or else for scrolling.
/// Events come with window points; handlers get them in their element's frame.
class WheelRouter : WheelRouterNeeds {
 public:
  explicit WheelRouter(WheelRouterNeeds needs) : WheelRouterNeeds(needs) {}

  /// Scrolls at once when no handler could want the event. Notches are `GesturePhase::Changed`.
  void wheel_event(el::Wheel event);
  // For phases that arrive while the pointer's position is unknown.
  void wheel_began();
  void wheel_ended();
  /// Ends the gesture under way.
  void wheel_lost();

  void magnify_event(const el::Gesture& event);
  void rotate_event(const el::Gesture& event);
  void smart_magnify(Point point);

  // Each answers whether an element took the event.
  bool run(const action::Wheel& wheel, el::Tx& tx);
  bool run(const action::Gesture& gesture, el::Tx& tx);

 private:
  void route(const el::Wheel& event);
  void queue_gesture(action::Gesture::Kind kind, const el::Gesture& event);
  std::optional<NodeIndex> chain_start(Point point) const;
  std::vector<KeyPath> wheel_chain(Point point) const;
  std::optional<NodeIndex> candidate(const KeyPath& path) const;
  /// Nothing when the element or its handler is gone.
  std::optional<bool> call_wheel(const KeyPath& path, el::Wheel event, el::Tx& tx);
  std::optional<bool> offer(const action::Wheel& wheel, el::Tx& tx);
  void scroll_for(std::uint64_t gesture, const el::Wheel& event);

  WheelLock lock_;
};

}  // namespace weft::runtime
