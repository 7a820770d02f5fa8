#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/events/cursor.h"
#include "weft/events/events.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/state/press_clicks.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class StageCommandRunner;

class HitTest;
class HoverReports;
class PointerCursor;
class PressEffects;
class SecondaryClicks;
struct Node;

struct PointerRouterNeeds {
  const Application& app_;
  const Lifecycle& lifecycle_;
  const WindowEnv& env_;
  const Timeline& timeline_;
  ActionSink& actions_;
  HostOutbox& outbox_;
  EventSink& log_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  KeyboardState& keyboard_;
  PointerState& pointer_;
  HelpState& help_;
  const TextLinks& links_;
  SelectionModel& selection_;
  InputClicks& input_clicks_;
  const HitTest& hits_;
  HoverReports& hover_reports_;
  HoverTracker& hover_;
  WheelRouter& wheel_;
  FileDrops& drops_;
  PressEffects& effects_;
  SecondaryClicks& secondary_;
  const PointerCursor& cursor_;
  const StageLook& stage_look_;
  StageCommandRunner& stage_commands_;
};

/// The host's entry points for the pointer and its buttons. Points are window points; the actions
/// that they queue run in the next frame step. From a press to its release, the pressed element
/// holds the pointer wherever it goes.
class PointerRouter : PointerRouterNeeds {
 public:
  explicit PointerRouter(PointerRouterNeeds needs) : PointerRouterNeeds(needs) {}

  void pointer_move(Point point) { move(point, true); }
  void pointer_down(Point point);
  void pointer_up(Point point) { button_up({}, point); }
  void button_down(el::Button button, Point point);
  void button_up(el::Button button, Point point);
  void pointer_leave();
  /// Abandons whatever the pointer was doing.
  void cancel_pointer();
  /// Answers whether there was a drag.
  bool cancel_drag();
  /// Forgets every press, hover and click that belonged to what was shown before.
  void leave_stage();
  /// Takes back a drag to another application that the host has not started, as cancelled.
  void cancel_pending_drag_out();

  /// What the window should show now.
  Cursor cursor() const;

 private:
  /// The press under way; meaningless while `PointerState::press_key` is empty.
  struct Capture {
    Click press{};
    /// As its element was told at the press.
    el::Drag drag{};
    bool on_input = false;
    /// The pointer has left the spot of the press.
    bool moved = false;
    bool completes_double_press = false;
    /// How far the pointer must go before its element is offered to other applications.
    std::optional<float> drag_out_threshold{};
  };

  void begin_press(Point point);
  bool arrived_just_now(NodeIndex target) const;
  void press_outside_modal();
  void press_element(NodeIndex target, Point point);
  void press_input(NodeIndex input, Point point);
  void press_extra_button(el::Button button, Point point);
  void capture(NodeIndex index, Point point, el::Button button, std::uint32_t count);

  void move(Point point, bool changed);
  void move_captured(Point point, bool changed);
  bool start_drag_out();
  bool is_over(NodeIndex index, Point point) const;
  bool follows_drags(const Node& node) const;
  void queue_drag(NodeIndex index, Point point, el::Phase phase, bool cancelled = false);

  void release(Point point);
  void release_element(NodeIndex index, Point point, bool selected_text);
  void drop_capture();
  void leave_if_outside();

  Capture capture_;
  PressClicks presses_;
  /// The last whole click on an element that takes double presses, timed by its release.
  Click last_click_;
  /// The pointer left the window with a button held.
  bool left_while_held_ = false;
};

}  // namespace weft::runtime
