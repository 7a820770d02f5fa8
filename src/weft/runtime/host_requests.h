#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "weft/el/requests.h"
#include "weft/runtime/host/requests.h"
#include "weft/runtime/host/titlebar.h"

namespace weft::runtime {

/// What the runtime asks of its window, as one value: `Runtime::take_requests` hands each request
/// once. A host that carries out every kind at one point takes them all there; one that carries
/// out some kinds at the moment they matter (a title-bar press, a frame's placement) names the
/// kinds it takes, and the others wait for their turn.
struct HostRequests {
  enum Kind : std::uint16_t {
    Window = 1 << 0,
    Minimize = 1 << 1,
    Frame = 1 << 2,
    Title = 1 << 3,
    ImeReset = 1 << 4,
    TitlebarGesture = 1 << 5,
    DragOut = 1 << 6,
    Clipboard = 1 << 7,
    Popup = 1 << 8,
    FileDialog = 1 << 9,
  };
  using Kinds = std::uint16_t;
  static constexpr Kinds kAll = (FileDialog << 1) - 1;

  /// To close the window or quit.
  std::optional<el::WindowRequest> window;
  bool minimize = false;
  /// A change of the window's frame, with what the host posted folded in.
  std::optional<el::FrameRequest> frame;
  /// The title, when it changed since it was last taken.
  std::optional<std::string> title;
  /// The focus moved, so the input method should forget what it was composing.
  bool ime_reset = false;
  /// What the last primary press on the title bar asks of the window.
  Titlebar::Gesture titlebar_gesture = Titlebar::Gesture::None;
  /// A drag to another application, to start before the next frame step.
  std::optional<DragOutStart> drag_out;
  /// What handlers asked of the clipboard.
  ClipboardAsks clipboard;
  /// The next pop-up menu, unless one is open. One that cannot be shown is reported on standard
  /// error and dismissed on the way.
  std::optional<PopupShow> popup;
  /// The pending dialog, once. It stays pending while it is shown.
  std::optional<PendingFileDialog> file_dialog;
};

}  // namespace weft::runtime
