#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/ime.h"
#include "weft/core/keys.h"
#include "weft/events/events.h"
#include "weft/events/physical_key.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/host/requests.h"
#include "weft/runtime/host/window_env.h"

// What happens to a window and what its user does in it, as its host tells the runtime. The host
// hands each to `Runtime::handle` as it arrives; what it moves takes effect in the next frame step.
// Points are window points.

namespace weft::runtime::host_event {

// The window.

enum class Resize : std::uint8_t {
  /// From outside, or a change of scale.
  Outside,
  /// A size that the host chose, as when it opens or places the window.
  Chosen,
  /// The resize that the host asked for has arrived; what is at rest stays still.
  Own,
};
struct Resized {
  Size viewport;
  float scale = 1;
  Resize kind = Resize::Outside;
};
/// The content's place on the screen.
struct Moved {
  Point origin;
};
struct AccentChanged {
  SystemAccent accent;
};
/// The window gained or lost the keyboard.
struct Focused {
  bool focused = false;
};

// Keys.

/// A key by its place, with the logical key that goes with it.
struct PhysicalKey {
  PhysicalInput input;
  std::optional<Fallback> fallback;
  /// The modifiers that the key carries are recorded first, for a host that tells no change of
  /// them on its own.
  bool records_modifiers = false;
};
/// A key by its place without a logical key, the modifiers alone, or a release of all: the
/// modifiers are recorded and the input waits for the frame step as it is, unless it is an Escape
/// that ends a drag.
struct PhysicalOnly {
  PhysicalInput input;
};
/// The modifiers as a key or the pointer reported them.
struct ModifiersSeen {
  Modifiers modifiers;
};
/// Every key and button that is down is let go: the window will not hear of them coming up.
struct ReleaseAll {};
/// A logical key alone, without a place.
struct KeyPressed {
  KeyEvent event;
  bool repeat = false;
};
/// A held key's repeat, which dismisses the help and ends a drag on Escape as its press did.
struct KeyRepeated {
  KeyEvent event;
};
struct KeyReleased {
  KeyEvent event;
};
struct InputMethod {
  Ime ime;
};
/// What the input method was composing is given up, as before a menu's Edit item presses its key
/// for the focused input; the window's input method starts afresh.
struct CompositionEnded {};

// The pointer.

struct PointerMoved {
  Point point;
};
struct PointerLeft {};
/// A primary press; `titlebar_band` is the native title bar's height over the content.
struct PrimaryPressed {
  Point point;
  float titlebar_band = 0;
};
struct ButtonPressed {
  el::Button button;
  Point point;
};
struct ButtonReleased {
  el::Button button;
  Point point;
};
/// What the pointer was doing is over, as when the window takes it for a move.
struct PointerCancelled {};
struct Wheel {
  el::Wheel wheel;
};
/// The wheel's gesture goes on where the window cannot hear it, as when the pointer leaves: what
/// it held sideways lets go.
struct WheelLost {};
/// A flick that sets what scrolls under the point moving, in points per second, positive towards
/// its start; sideways where the flick mostly goes so and something there scrolls that way.
struct Fling {
  Point point;
  Vec2 velocity;
};
struct Magnify {
  el::Gesture gesture;
};
struct Rotate {
  el::Gesture gesture;
};
struct SmartMagnify {
  Point point;
};

// Files dragged from other applications, and drags to them.

struct FilesEntered {
  std::vector<std::string> paths;
  std::optional<Point> point;
};
struct FilesMoved {
  std::optional<Point> point;
};
struct FilesDropped {
  std::vector<std::string> paths;
  std::optional<Point> point;
};
struct FilesLeft {};
struct DragOutEnded {
  DragOutEnd end;
};

// The host's answers to what the runtime asked for.

/// The content that a read asked for; empty when the clipboard had none.
struct ClipboardRead {
  clipboard::ClipboardContent content;
  std::uint64_t id = 0;
};
/// What the clipboard held for a paste into `target`, which asked for it; without one, the paste
/// goes wherever the focus is when it is handled.
struct Pasted {
  clipboard::ClipboardContent content;
  std::optional<KeyPath> target;
};

/// The open pop-up menu closed, on an item or on none.
struct PopupClosed {
  std::optional<std::string> id;
};
/// A dialog that the host took was answered: a path, or nothing for a cancel.
struct DialogClosed {
  std::uint64_t id = 0;
  std::optional<std::string> path;
};
/// The dialog that waits cannot be shown.
struct DialogRefused {
  std::string reason;
};
/// Every menu that waits or shows is answered as dismissed, as when the window goes away.
struct PopupsCancelled {};
/// Every dialog that waits or shows is answered as cancelled.
struct DialogsCancelled {};

// What assistive technology does on the user's behalf.

/// Press or focus the element at `path`, as the user would; taken only where the element is
/// reachable and takes it.
struct Assisted {
  enum class Act : std::uint8_t { Press, Focus };
  std::string path;
  Act act = Act::Press;
};

}  // namespace weft::runtime::host_event

namespace weft::runtime {

using HostEvent =
    std::variant<host_event::Resized, host_event::Moved, host_event::AccentChanged,
                 host_event::Focused, host_event::PhysicalKey, host_event::PhysicalOnly,
                 host_event::ModifiersSeen, host_event::ReleaseAll, host_event::KeyPressed,
                 host_event::KeyRepeated, host_event::KeyReleased, host_event::InputMethod,
                 host_event::CompositionEnded, host_event::PointerMoved, host_event::PointerLeft,
                 host_event::PrimaryPressed, host_event::ButtonPressed, host_event::ButtonReleased,
                 host_event::PointerCancelled, host_event::Wheel, host_event::WheelLost,
                 host_event::Fling, host_event::Magnify, host_event::Rotate,
                 host_event::SmartMagnify, host_event::FilesEntered, host_event::FilesMoved,
                 host_event::FilesDropped, host_event::FilesLeft, host_event::DragOutEnded,
                 host_event::PopupClosed, host_event::DialogClosed, host_event::DialogRefused,
                 host_event::PopupsCancelled, host_event::DialogsCancelled,
                 host_event::ClipboardRead, host_event::Pasted, host_event::Assisted>;

}  // namespace weft::runtime
