#pragma once

#include <optional>
#include <variant>

#include "weft/el/requests.h"

// What a host asks of its runtime without waiting for an answer: settings of the window that views
// read, and what the host knows of its frames. `Runtime::post` queues them; the runtime carries
// them out in order at one point, before it next does anything else, so a frame step always
// starts with every one applied. A setting that a view can see makes the next frame run the view
// when it changes.

namespace weft::runtime::host_command {

struct SetDark {
  bool dark = false;
};
struct SetReducedMotion {
  bool reduced = false;
};
/// The width that the window's own buttons take at the leading edge of the title bar.
struct SetTitlebarInset {
  float inset = 0;
};
/// Tab stops at every control, not only at inputs and lists.
struct SetFullKeyboardAccess {
  bool all = true;
};
/// Seconds.
struct SetDoubleClickInterval {
  double seconds = 0.5;
};
/// The window's surface shows what lies behind it.
struct SetTransparent {
  bool transparent = false;
};
/// Whether the window's frame is at rest, so that a resize must come from the user.
struct SetFrameSteady {
  bool steady = false;
};
/// When the frame that is being made is expected on screen, on the platform's clock.
struct SetPresentsAt {
  double time = 0;
};
/// Live values and delayed motion wake only a visible window.
struct SetVisible {
  bool visible = false;
};
/// The window is about to be shown: the next commit applies without animation.
struct Settle {};
/// The next frame runs the view.
struct Invalidate {};
/// A motion that waits for its start would keep a timer firing for frames that never come.
struct ForgetMotionWait {};
/// A change of the window's frame, folded into what the view asked.
struct AskFrame {
  el::FrameRequest request;
};
struct Minimize {};

}  // namespace weft::runtime::host_command

namespace weft::runtime {

using HostCommand =
    std::variant<host_command::SetDark, host_command::SetReducedMotion,
                 host_command::SetTitlebarInset, host_command::SetFullKeyboardAccess,
                 host_command::SetDoubleClickInterval, host_command::SetTransparent,
                 host_command::SetFrameSteady, host_command::SetPresentsAt,
                 host_command::SetVisible, host_command::Settle, host_command::Invalidate,
                 host_command::ForgetMotionWait, host_command::AskFrame, host_command::Minimize>;

}  // namespace weft::runtime
