#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "weft/el/requests.h"
#include "weft/events/popup_menu.h"
#include "weft/events/window_requests.h"
#include "weft/runtime/host/requests.h"

// What a host asks of its runtime without waiting for an answer: settings of the window that views
// read, what the host knows of its frames, how paint should treat what the host shows itself, and
// what it offers to carry out the runtime's requests. What it decides once, as it makes the
// runtime, is its `Settings` instead. `Runtime::post` queues them; the runtime carries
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

// How the host wants its runtime to paint, where that may change.

/// While on, the host shows the system materials of the output itself, so paint leaves out the
/// boxes they fill. A change takes effect at the next paint.
struct ShowMaterialsNatively {
  bool on = false;
};
/// While on, the boxes that the host shows materials in are still tinted, for views that only
/// blur. A change takes effect at the next paint.
struct TintNativeMaterials {
  bool on = false;
};
/// While on, paint gives every instance of the output's list the spring id of the element that
/// drew it, for a renderer made with spring tracks. A change takes effect at the next paint.
struct KeepSpringIds {
  bool on = false;
};

// What the host offers for the runtime's requests. An empty function takes the offer back.

/// Opens links that handlers ask for; without one, links are only recorded.
struct SetLinkOpener {
  std::function<void(const open_url::Link&)> open;
};
/// Makes the application's menus into a pop-up at an anchor; without it they are never shown.
struct SetAppMenu {
  std::function<popup_menu::Request(popup_menu::PopupAnchor)> make;
};
/// Handed what handlers asked of the clipboard at the end of every latch and of every frame step,
/// for a clipboard that answers at once; the frame's requests then hold none.
struct SetClipboardFlush {
  std::function<void(ClipboardAsks)> flush;
};

}  // namespace weft::runtime::host_command

namespace weft::runtime {

using HostCommand =
    std::variant<host_command::SetDark, host_command::SetReducedMotion,
                 host_command::SetTitlebarInset, host_command::SetFullKeyboardAccess,
                 host_command::SetDoubleClickInterval, host_command::SetTransparent,
                 host_command::SetFrameSteady, host_command::SetPresentsAt,
                 host_command::SetVisible, host_command::Settle, host_command::Invalidate,
                 host_command::ForgetMotionWait, host_command::AskFrame, host_command::Minimize,
                 host_command::ShowMaterialsNatively, host_command::TintNativeMaterials,
                 host_command::KeepSpringIds, host_command::SetLinkOpener, host_command::SetAppMenu,
                 host_command::SetClipboardFlush>;

}  // namespace weft::runtime
