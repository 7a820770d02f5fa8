#pragma once

// The part of an element that reacts to the pointer, drops, scrolling and layout.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "weft/el/cold.h"
#include "weft/el/handler.h"
#include "weft/events/cursor.h"
#include "weft/events/drag_out.h"
#include "weft/events/events.h"

namespace weft {
struct PhysicalInput;
namespace clipboard {
struct ClipboardContent;
}
namespace live {
class Cell;
}
}  // namespace weft

namespace weft::el {

class Tx;

// A handler that returns bool answers whether it took the event.
using TxHandler = Handler<void(Tx&)>;
using FlagHandler = Handler<void(bool, Tx&)>;
using PointerHandler = Handler<void(const PointerEvent&, Tx&)>;
using DragHandler = Handler<void(Drag&, Tx&)>;
using RectHandler = Handler<void(Rect, Tx&)>;
using KeyHandler = Handler<bool(const KeyEvent&, Tx&)>;
using KeyUpHandler = Handler<bool(const Key&, Tx&)>;
using PhysicalKeyHandler = Handler<bool(const PhysicalInput&, Tx&)>;
using PasteHandler = Handler<bool(const clipboard::ClipboardContent&, Tx&)>;
using PathsHandler = Handler<void(const std::vector<std::string>&, Tx&)>;
using WheelHandler = Handler<bool(const Wheel&, Tx&)>;
using GestureHandler = Handler<bool(const Gesture&, Tx&)>;
using SmartMagnifyHandler = Handler<bool(Vec2, Tx&)>;
using SelectionHandler = Handler<void(const SelectionChange&, Tx&)>;
using DragSource = Handler<std::optional<drag_out::DragItem>()>;
using DragEndHandler = Handler<void(drag_out::DragOutcome, Tx&)>;
/// Gets the first row and one past the last; answers whether the state changed.
using VisibleRowsHandler = Handler<bool(std::size_t, std::size_t)>;
/// Answers the text to copy in place of the selection's own.
using CopyHandler = SharedFn<std::optional<std::string>(const TextSelection&)>;
using LinkHandler = Handler<void(const std::string&, Tx&)>;
using LinkSecondaryHandler = Handler<void(const std::string&, Vec2, Tx&)>;

struct ModalSpec {
  TxHandler dismiss{};
  bool click_outside = false;

  bool operator==(const ModalSpec&) const = default;
};

struct DropSpec {
  struct Split {
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
  };

  PathsHandler on_drop_files;
  SharedFn<bool(const std::string&)> accepts;
  FlagHandler on_drop_hover;
  PathsHandler on_drop_rejected;
  FlagHandler on_rejected_hover;
  PointerHandler on_drop_move;

  /// Without a files handler every path is rejected. Both lists keep the given order.
  Split split(const std::vector<std::string>& paths) const;
  bool operator==(const DropSpec&) const = default;
};

struct CanvasInput {
  WheelHandler on_wheel;
  GestureHandler on_magnify;
  GestureHandler on_rotate;
  SmartMagnifyHandler on_smart_magnify;
  /// `extra_button` bits.
  std::uint8_t extra_buttons = 0;

  bool operator==(const CanvasInput&) const = default;
};

/// Handlers that are told where an element is or how far it has scrolled.
struct Watchers {
  RectHandler on_layout;
  Handler<void(Rect)> on_screen_rect;
  RectHandler on_drawn;
  /// Receives the painted rectangle after every frame.
  std::shared_ptr<live::Cell> live_rect;
  SharedFn<void(ScrollPos)> on_scroll;
  Handler<void(bool)> on_scroll_end;
  Handler<void(bool)> on_scroll_remaining;
  float remaining_threshold = 0;
  VisibleRowsHandler on_visible_rows;

  bool operator==(const Watchers&) const = default;
};

struct HoverDelays {
  /// Seconds before hover turns on, and before it turns off.
  float enter = 0;
  float leave = 0;

  bool operator==(const HoverDelays&) const = default;
};

struct Handlers {
  std::optional<Cursor> cursor;
  HoverDelays hover_delays;
  std::optional<float> drag_threshold;
  std::optional<float> press_scale;

  TxHandler on_press;
  TxHandler on_double_press;
  PointerHandler on_secondary_press;
  TxHandler on_hover;
  FlagHandler on_hover_change;
  PointerHandler on_pointer_move;
  DragHandler on_drag;
  DragSource drag_source;
  TxHandler on_drag_start;
  DragEndHandler on_drag_end;
  FlagHandler on_window_focus;
  PasteHandler on_paste;
  /// The paste handler wants every clipboard flavour, not only text.
  bool paste_all_flavours = false;
  CopyHandler on_copy;
  SelectionHandler on_selection_change;

  std::optional<ModalSpec> modal;
  Cold<DropSpec> drop;
  Cold<CanvasInput> canvas;
  Cold<Watchers> watch;

  /// Whether the element wants pointer input, as opposed to only a cursor or reports.
  bool has_any_handler() const;
  bool operator==(const Handlers&) const = default;
};

}  // namespace weft::el
