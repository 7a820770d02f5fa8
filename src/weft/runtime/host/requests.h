#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "weft/core/geometry.h"
#include "weft/el/drag_out.h"
#include "weft/el/file_dialog.h"
#include "weft/el/popup_menu.h"
#include "weft/runtime/tree/key_path.h"

// What the runtime asks of its host, as the host takes it.

namespace weft::runtime {

/// The window's title.
struct Title {
  std::optional<std::string> text;
  /// The host clears this when it has applied the title.
  bool changed = false;

  /// The title that the window was made with.
  void start(std::string_view initial) {
    if (!text) text = initial;
  }
  void set(std::string title) {
    changed |= text != title;
    text = std::move(title);
  }
};

struct PendingFileDialog {
  std::uint64_t id = 0;
  file_dialog::FileDialogKind kind = file_dialog::FileDialogKind::Open;
  file_dialog::FileDialogOptions options{};
  bool shown = false;
};

/// A drag to another application that the host should start before the next frame step.
struct DragOutStart {
  KeyPath path;
  drag_out::DragItem item{};
  /// The element's box, what shows of it, and where it was pressed, in window points.
  Rect rect{};
  Rect visible{};
  Point pointer{};
};

struct DragOutEnd {
  KeyPath path;
  drag_out::DragOutcome outcome = drag_out::DragOutcome::Cancelled;
};

/// A pop-up menu, placed for a presenter.
struct PopupShow {
  /// Its `selected` is kept only when it names a top-level item, which then covers `location`.
  popup_menu::PopupMenu menu;
  /// In window points.
  Point location{};
  float min_width = 0;
};

}  // namespace weft::runtime
