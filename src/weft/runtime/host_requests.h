#pragma once

#include <optional>
#include <string>

#include "weft/events/window_requests.h"
#include "weft/runtime/host/requests.h"
#include "weft/runtime/host/titlebar.h"

namespace weft::runtime {

/// What the runtime asks of its window, as one value. Each frame step ends by handing what waits
/// in its `FrameOutput::requests`, each request in one frame's output only, so a host reads them
/// once after each step it makes; what is asked between frames (by a callback, a posted command or
/// an event) waits for the next step, and the output says that it waits.
struct HostRequests {
  /// To close the window or quit, to minimize it, and a change of its frame, with what the host
  /// posted folded in: in the words that the application's requests use too.
  el::WindowRequests window;
  /// The title, when it changed since it was last handed.
  std::optional<std::string> title;
  /// The focus moved, so the input method should forget what it was composing.
  bool ime_reset = false;
  /// What handlers asked of the clipboard, unless the host offered a clipboard that answers at
  /// once, which is handed them at the end of each latch.
  ClipboardAsks clipboard;
  /// The next pop-up menu, which counts as open from now on. One that cannot be shown is reported
  /// on standard error and dismissed on the way.
  std::optional<PopupShow> popup;
  /// The pending dialog, once. It stays pending while it is shown.
  std::optional<PendingFileDialog> file_dialog;

  /// Adds what a later step handed, for a host that steps more than once before it carries them
  /// out: the window's requests fold, and the later title, write and paste win.
  void merge(HostRequests later);
};

/// What handling an event asks of the window at once, besides whether it needs a frame: what
/// cannot wait for the end of the next step, since the desktop must hear of it while the button
/// that caused it is still down, for a host that reads its requests (`Settings::hand_requests`). It
/// converts to whether a frame is needed.
struct Handled {
  /// Whether the window needs a frame for it; for window events, whether the layout must be solved
  /// again or an element waits to hear of a move.
  bool needs_frame = false;
  /// What a primary press on the title bar asks of the window.
  Titlebar::Gesture titlebar_gesture = Titlebar::Gesture::None;
  /// A drag to another application that a move started. The host starts it, or tells the runtime
  /// that it ended (`host_event::DragOutEnded`), before the next step.
  std::optional<DragOutStart> drag_out;

  operator bool() const { return needs_frame; }  // NOLINT(google-explicit-constructor)
};

}  // namespace weft::runtime
