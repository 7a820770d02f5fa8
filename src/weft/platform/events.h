#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/ime.h"
#include "weft/core/keys.h"
#include "weft/events/drag_out.h"
#include "weft/events/events.h"
#include "weft/events/physical_key.h"
#include "weft/platform/accessibility.h"

namespace weft::platform {

/// Never 0, and never used twice.
using WindowId = std::uint32_t;

/// One thing dragged in from another application: a file, or an image that is not a file yet.
struct DragItem {
  /// Empty for an image.
  std::string path{};
  std::string image_extension{};
  /// Empty until the drop.
  std::string image_bytes{};
  /// Where the image came from, if the source says.
  std::string source_url{};
};

// Positions are in points from the top-left corner of the window's content. Modifiers are the
// framework's roles, not key caps.
namespace event {

/// The size in points or the scale has changed.
struct Resized {
  Size size;
  float scale = 1;
};
struct Moved {};
/// The window is out of sight, as when it is minimised, or in sight again. A new one starts out
/// of sight.
struct Occluded {
  bool occluded = false;
};
/// What the window showed is gone, and must be drawn again even if nothing has changed.
struct Damaged {};
/// Assistive technology asks this of the element at `path` (`Window::set_access_tree`).
struct AccessAction {
  std::string path;
  access::Action action = access::Action::Press;
};
/// Assistive technology has come or gone (`Window::wants_access_tree`).
struct AccessWanted {};
/// The user resizes the window by its frame, from the first new size until the pointer lets go.
struct LiveResize {
  bool live = false;
};
/// The title bar has changed, as when the window enters or leaves full screen.
struct TitlebarChanged {};
struct Focused {
  bool focused = false;
};
struct CloseRequested {};

struct Key {
  PhysicalKey code = PhysicalKey::None;
  /// Nothing for a key that means nothing by itself.
  std::optional<weft::Key> key{};
  /// What the key types without modifiers.
  std::optional<char32_t> base_char{};
  Modifiers modifiers{};
  bool pressed = true;
  bool repeat = false;
};
struct Ime {
  weft::Ime ime;
};
struct PointerMoved {
  Point point;
  Modifiers modifiers{};
  /// It came into the window, which the user did not do to the window itself.
  bool entered = false;
};
struct PointerLeft {};
struct Button {
  Point point;
  el::Button button{};
  bool pressed = true;
  Modifiers modifiers{};
};
struct Wheel {
  Point point;
  /// By which the content should move: in points when `precise`, else in notches.
  Vec2 delta{};
  bool precise = false;
  el::GesturePhase phase = el::GesturePhase::Changed;
  Modifiers modifiers{};
};
struct Gesture {
  enum class Kind : std::uint8_t { Magnify, Rotate, SmartMagnify };

  Kind kind = Kind::Magnify;
  el::Gesture gesture{};
};
struct Drag {
  enum class Phase : std::uint8_t { Enter, Move, Drop, Leave };

  Phase phase = Phase::Leave;
  Point point{};
  /// For `Enter` and `Drop`.
  std::vector<DragItem> items{};
};

/// A drag to other applications that `Window::start_drag` began is over.
struct DragEnded {
  drag_out::DragOutcome outcome = drag_out::DragOutcome::Cancelled;
};
/// With the picked item's id, unless the menu was dismissed.
struct MenuClosed {
  std::optional<std::string> id{};
};
/// With the chosen path, unless the dialog was cancelled.
struct DialogClosed {
  std::optional<std::string> path{};
};

// These concern no one window.
struct SettingsChanged {};
/// A global hot key was pressed (`HotKeys`).
struct HotKey {
  std::uint32_t id = 0;
};
/// The desktop will show the window's next frame at `target`, on the platform's clock, one
/// refresh of `period` seconds after the one before. Sent only while the window asked for ticks.
struct FrameTick {
  double target = 0;
  double period = 0;
};
/// An item of the window's menus was picked in the desktop's global menu bar, in the menus of
/// `version` (`Window::set_global_menu`); none where the pick came from elsewhere.
struct MenuItemPicked {
  std::string id;
  std::optional<std::uint64_t> version{};
};
/// The desktop's global menu bar refused the window's menus, and says why. They are offered
/// again when a bar starts anew.
struct GlobalMenuFailed {
  std::string reason;
};
/// Another start of the application asks it to come forward.
struct Reopen {};
/// Another start, or the desktop, hands the application a URL.
struct OpenUrl {
  std::string url;
};
/// The session, or a signal, asks the process to end.
struct QuitRequested {};

}  // namespace event

struct Event {
  using What =
      std::variant<event::Resized, event::Moved, event::Occluded, event::Damaged, event::LiveResize,
                   event::AccessAction, event::AccessWanted, event::TitlebarChanged, event::Focused,
                   event::CloseRequested, event::Key, event::Ime, event::PointerMoved,
                   event::PointerLeft, event::Button, event::Wheel, event::Gesture, event::Drag,
                   event::DragEnded, event::MenuClosed, event::DialogClosed, event::MenuItemPicked,
                   event::GlobalMenuFailed, event::FrameTick, event::SettingsChanged, event::HotKey,
                   event::Reopen, event::OpenUrl, event::QuitRequested>;

  WindowId window = 0;
  What what;
  /// When it happened, on the platform's clock.
  double time = 0;
};

}  // namespace weft::platform
