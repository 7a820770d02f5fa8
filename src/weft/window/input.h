#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "weft/app/description.h"
#include "weft/platform/window.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/runtime.h"

namespace weft::window {

/// Hands a window's input events to its runtime, and does what a menu bar would with the keys.
/// Each `handle` answers whether the window needs a frame.
class Input {
 public:
  /// `quit` ends the application, as its menu would; `run_waiting` steps the runtime to run the
  /// input that waits, keeping what the step asks of the window.
  Input(runtime::Runtime& runtime, const app::Description& description, std::function<void()> quit,
        std::function<void()> run_waiting)
      : runtime_(runtime),
        description_(description),
        quit_(std::move(quit)),
        run_waiting_(std::move(run_waiting)) {}

  bool handle(const platform::event::Key& key, platform::Window& window);
  bool handle(const platform::event::Ime& ime, platform::Window& window);
  bool handle(const platform::event::PointerMoved& move, platform::Window& window);
  bool handle(const platform::event::PointerLeft& left, platform::Window& window);
  bool handle(const platform::event::Button& button, platform::Window& window);
  bool handle(const platform::event::Wheel& wheel, platform::Window& window);
  bool handle(const platform::event::Gesture& gesture, platform::Window& window);
  bool handle(const platform::event::Drag& drag, platform::Window& window);

  /// The runtime, too, has forgotten the modifiers.
  void focus_lost() { modifiers_ = {}; }
  /// The window will not hear of the keys and buttons that are down coming up.
  void release_all();
  /// The drag to another application that the last move started, once.
  std::optional<runtime::DragOutStart> take_drag_out() { return std::exchange(drag_out_, {}); }

 private:
  bool set_modifiers(Modifiers modifiers);
  bool deliver(const platform::event::Key& key, std::optional<runtime::Unhandled> unhandled);
  std::optional<native_menu::Activation> menu_item_for(const platform::event::Key& key) const;
  std::optional<runtime::Unhandled> standard_action(const platform::event::Key& key) const;
  void press_primary(Point point, platform::Window& window);

  runtime::Runtime& runtime_;
  const app::Description& description_;
  std::function<void()> quit_;
  std::function<void()> run_waiting_;

  Modifiers modifiers_;
  std::optional<runtime::DragOutStart> drag_out_;
  /// Where the button went down on a title bar. The window moves only once the pointer does: a
  /// window manager that is told after the release would hold on to the pointer.
  std::optional<Point> titlebar_press_;
};

}  // namespace weft::window
