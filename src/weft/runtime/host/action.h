#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "weft/core/ime.h"
#include "weft/core/keys.h"
#include "weft/events/clipboard.h"
#include "weft/events/drag_out.h"
#include "weft/events/events.h"
#include "weft/events/file_dialog.h"
#include "weft/events/physical_key.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

/// Whether the key is one that only modifies others, Caps Lock included.
bool is_modifier_key(PhysicalKey key);

/// What a menu would do with a key that no element takes.
struct Unhandled {
  enum class Kind : std::uint8_t { CloseWindow, Minimize, Run };

  Kind kind = Kind::Run;
  std::function<void()> run{};
};

/// The logical key that goes with a physical one.
struct Fallback {
  KeyEvent event;
  /// What the key types without modifiers.
  std::optional<char32_t> base_char{};
  std::optional<Unhandled> unhandled{};
};

// One record per kind of action. `path` names the element whose handler runs; points and
// rectangles are in window points unless they say otherwise.
namespace action {

struct WindowFocus {
  bool focused = false;
};
struct PhysicalKey {
  PhysicalInput input;
  std::optional<Fallback> fallback{};
};
/// The empty path clears the focus.
struct Focus {
  KeyPath path;
};
/// The focus follows the pointer onto `path`; the empty path says that the pointer left.
struct HoverFocus {
  KeyPath path;
};
struct Dismiss {
  KeyPath path;
};
struct PointerMove {
  KeyPath path;
  el::PointerEvent event;
};
struct Hover {
  KeyPath path;
};
struct HoverChange {
  KeyPath path;
  bool hovered = false;
};
struct SelectionChange {
  KeyPath path;
  el::SelectionChange change;
};
struct ScrollEnd {
  KeyPath path;
  bool at_end = false;
};
struct ScrollRemaining {
  KeyPath path;
  bool beyond = false;
};
struct VisibleRows {
  KeyPath path;
  std::size_t first = 0;
  std::size_t end = 0;
};
struct LayoutRect {
  KeyPath path;
  Rect rect;
};
/// In screen points.
struct ScreenRect {
  KeyPath path;
  Rect rect;
};
struct Drawn {
  KeyPath path;
  Rect rect;
  /// The element moved on screen while its layout stood still, as scrolling moves it.
  bool layout_still = false;
};
struct Press {
  KeyPath path;
  el::Button button{};
};
struct DoublePress {
  KeyPath path;
};
struct Link {
  KeyPath path;
  std::size_t link = 0;
};
struct LinkSecondary {
  KeyPath path;
  std::size_t link = 0;
  Point point{};
};
struct SecondaryPress {
  KeyPath path;
  el::PointerEvent event;
};
struct Drag {
  KeyPath path;
  el::Drag drag;
};
/// A drag to another application begins.
struct DragStart {
  KeyPath path;
};
struct DragEnd {
  KeyPath path;
  drag_out::DragOutcome outcome = drag_out::DragOutcome::Cancelled;
};
/// Files dragged in from another application.
struct Files {
  enum class Phase : std::uint8_t { Hover, Move, Drop, Leave };

  Phase phase = Phase::Leave;
  std::optional<Point> point{};
  std::vector<std::string> paths{};
};
struct Key {
  KeyEvent event;
  bool repeat = false;
  /// Replayed by the stage.
  bool staged = false;
};
struct KeyUp {
  KeyEvent event;
};
struct Wheel {
  /// Innermost first.
  std::vector<KeyPath> targets;
  el::Wheel wheel;
  std::uint64_t gesture = 0;
};
struct Gesture {
  enum class Kind : std::uint8_t { Magnify, Rotate, SmartMagnify };

  /// Innermost first.
  std::vector<KeyPath> targets;
  Kind kind = Kind::Magnify;
  el::Gesture gesture;
};
struct Ime {
  weft::Ime event;
};
struct Paste {
  clipboard::ClipboardContent content;
  /// Who asked, as in `ClipboardRequests::paste`; the paste is dropped if that has changed.
  std::optional<KeyPath> target{};
};
struct ClipboardReply {
  clipboard::ClipboardContent content;
  std::uint64_t id = 0;
};
struct FileDialog {
  file_dialog::FileDialogResult result;
  std::uint64_t id = 0;
};
struct InputClick {
  KeyPath path;
  /// Relative to the input's text.
  Point point{};
};
struct Blur {};

}  // namespace action

/// One input or report, resolved to its element and waiting for the next frame step.
using Action = std::variant<
    action::WindowFocus, action::PhysicalKey, action::Focus, action::HoverFocus, action::Dismiss,
    action::PointerMove, action::Hover, action::HoverChange, action::SelectionChange,
    action::ScrollEnd, action::ScrollRemaining, action::VisibleRows, action::LayoutRect,
    action::ScreenRect, action::Drawn, action::Press, action::DoublePress, action::Link,
    action::LinkSecondary, action::SecondaryPress, action::Drag, action::DragStart, action::DragEnd,
    action::Files, action::Key, action::KeyUp, action::Wheel, action::Gesture, action::Ime,
    action::Paste, action::ClipboardReply, action::FileDialog, action::InputClick, action::Blur>;

/// How the frame step treats one kind of action.
struct ActionTraits {
  /// How much of an interaction's cause it is, when several share a frame.
  enum class Rank : std::uint8_t { None, Passive, Continuous, Command };

  /// Its name in interaction timing; empty when it is not timed.
  std::string_view label{};
  Rank rank = Rank::None;
  /// Answered by whatever has the focus or lies under a drop, so the tree must be up to date.
  bool routed = false;
  /// A change that its handler makes counts as caused by layout, not by input.
  bool layout_report = false;
  /// Its handler may say that no commit is needed.
  bool may_be_paint_only = false;
};

ActionTraits traits_of(const Action& action);

/// The element that the action is addressed to, or its first candidate; else the empty path.
KeyPath target_of(const Action& action);

}  // namespace weft::runtime
