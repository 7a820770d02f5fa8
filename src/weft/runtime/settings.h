#pragma once

#include <functional>
#include <optional>
#include <string>

// How a host wants its runtime, given once as the runtime is made. What may change afterwards, and
// what the host offers for a while and may take back, it posts as commands (`host_command.h`).

namespace weft::runtime {

struct Settings {
  /// The host reads what the runtime asks of the window in each frame's output, and what a press
  /// or a move asks at once in its `Handled`: each step takes what waits out into its output.
  /// Without it, what is asked waits where the runtime keeps it, which tooling and tests read in
  /// place.
  bool hand_requests = false;
  /// Whether input events are written to the event log; a real window's host turns that off.
  bool log_events = true;
  /// Whether modifier keys pressed alone reach the view's key handlers.
  bool route_modifiers = false;
  /// The desktop shows help texts itself, so paint leaves them out and the output lists them.
  bool native_help = false;
  /// A pop-up menu placed by an element waits in the runtime while the window is visible and the
  /// next frame may move the element, so that it opens where the element comes to rest.
  bool menus_at_rest = false;
  /// The seconds since the window started, for a window on the real clock; without it, the clock
  /// is virtual and moves only with the frames.
  std::function<double()> real_clock;
  /// Where the real clock's zero lies on the monotonic clock that input events are stamped on.
  double clock_origin = 0;
  /// Called on the thread that changed a live value the window shows.
  std::function<void()> live_waker;
  /// The title that the window is made with, unless the application names it.
  std::optional<std::string> title;
};

}  // namespace weft::runtime
