#pragma once

#include <cstdint>
#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// Groups wheel events into numbered gestures, and remembers where one gesture's events go. That
/// may be an older gesture than the current one, while its events still wait in the queue. Times
/// are on the input clock.
class WheelLock {
 public:
  enum class Axis : std::uint8_t { Vertical, Horizontal };

  struct Decision {
    std::uint64_t gesture = 0;
    /// The element whose handler took the gesture.
    KeyPath taker{};
    /// Set once the gesture scrolls.
    std::optional<Axis> axis{};
    NodeId horizontal_viewport = NodeId::None;
    /// The gesture turns up and down, and moves `horizontal_viewport` sideways.
    bool turned = false;
  };

  std::uint64_t gesture() const { return gesture_; }
  /// The gesture took up from one that had just ended, as momentum does.
  bool continued() const { return continued_; }
  bool decided_for_current() const { return decision.gesture == gesture_; }
  /// Whether an event of a wheel without phases has left the axis that its gesture scrolls on.
  bool leaves_axis(Vec2 delta) const;
  bool current_is_queued(const ActionQueue& actions) const;

  /// Drops the decision unless it is this gesture's.
  void sync_gesture(std::uint64_t gesture);
  void began(double now, const ActionQueue& actions);
  void moved(double now, Vec2 delta, const ActionQueue& actions);
  void ended(double now) { ended_at_ = now; }
  void lost(const ActionQueue& actions);

  Decision decision;

 private:
  void start_gesture(const ActionQueue& actions);

  std::uint64_t gesture_ = 0;
  /// Absent while no gesture is under way.
  std::optional<double> last_event_at_;
  std::optional<double> ended_at_;
  /// The device says where gestures begin and end.
  bool phased_ = false;
  bool continued_ = false;
};

}  // namespace weft::runtime
