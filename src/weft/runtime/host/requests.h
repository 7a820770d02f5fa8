#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/wiping_string.h"
#include "weft/core/geometry.h"
#include "weft/events/clipboard.h"
#include "weft/events/drag_out.h"
#include "weft/events/file_dialog.h"
#include "weft/events/popup_menu.h"
#include "weft/runtime/tree/key_path.h"

// What the runtime asks of its host, as the host takes it.

namespace weft::runtime {

/// The pills of this window's last rich copy, so that pasting it back restores them.
struct CopiedPills {
  struct Pill {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string label;

    bool operator==(const Pill&) const = default;
  };

  /// What some clipboard content holds, if it has any pills.
  static std::optional<CopiedPills> of(const clipboard::ClipboardContent& content);

  base::WipingString text;
  std::vector<Pill> pills;

  bool operator==(const CopiedPills&) const = default;
};

/// What the clipboard offers an input that pastes.
enum class PasteForms : std::uint8_t { Plain, Rich, All };

/// What handlers asked of the clipboard since the host last took it.
struct ClipboardAsks {
  bool clear = false;
  std::optional<clipboard::ClipboardWrite> write;
  /// The reads, by their ids: the answers come back as `ClipboardRead` events.
  std::vector<std::uint64_t> reads;
  /// The editable input that asked for a paste, or the empty path for the window, and what it
  /// takes.
  std::optional<std::pair<KeyPath, PasteForms>> paste;
};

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
