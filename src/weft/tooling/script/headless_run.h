// What a headless run publishes of itself for the application it runs: its script's events, its
// timeline and, on the virtual desktop, where each window is as the frames go by.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/tooling/script/event.h"

namespace weft::tooling::headless_run {

namespace public_event {

struct Mark {
  std::string name;
};
struct KeyPress {
  KeyEvent key;
  bool repeat = false;
};
struct KeyRelease {
  KeyEvent key;
};
/// A paste of text alone.
struct PlainPaste {
  std::string text;
};
/// A paste of anything more than text.
struct RichPaste {
  clipboard::ClipboardContent content;
};
struct Chord {
  shortcuts::Shortcut chord;
};
struct Physical {
  PhysicalInput record;
};
/// Every event of a pointer, a wheel or a trackpad, told apart by its kind.
struct Pointer {
  enum class Kind : std::uint8_t {
    Wheel = 0,
    PreciseWheel = 1,
    Move = 2,
    Down = 3,
    Up = 4,
    SecondaryDown = 5,
    SecondaryUp = 6,
    Scroll = 7,
    Fling = 8,
    ScrollXY = 9,
    FlingXY = 10,
    Magnify = 12,
    Rotate = 13,
    SmartMagnify = 14,
    ButtonDown = 15,
    ButtonUp = 16,
  };
  ScriptTarget target;
  Kind kind = Kind::Move;
  /// A step, a velocity, a wheel's deltas or a gesture's value, as the kind has them.
  std::array<float, 2> values{};
  /// A wheel's modifiers and phase; a gesture's phase.
  Modifiers modifiers{};
  el::GesturePhase phase = el::GesturePhase::Changed;
  /// Of `ButtonDown` and `ButtonUp`.
  el::Button button{};
};
struct WindowFocus {
  bool gained = false;
};
struct Reopen {};
struct Resize {
  Vec2 change;
};
struct MenuItem {
  std::string id;
};
struct PopupAnswer {
  std::optional<std::string> id;
};
struct FileDialogAnswer {
  std::optional<std::string> path;
};
struct FileDragOver {
  std::vector<std::string> paths;
  ScriptTarget target;
};
struct FileDrop {
  std::vector<std::string> paths;
  ScriptTarget target;
};
struct FileDragLeave {};

}  // namespace public_event

using PublicEvent =
    std::variant<public_event::Mark, public_event::KeyPress, public_event::KeyRelease,
                 public_event::PlainPaste, public_event::RichPaste, public_event::Chord,
                 public_event::Physical, public_event::Pointer, public_event::WindowFocus,
                 public_event::Reopen, public_event::Resize, public_event::MenuItem,
                 public_event::PopupAnswer, public_event::FileDialogAnswer,
                 public_event::FileDragOver, public_event::FileDrop, public_event::FileDragLeave>;

/// A script's event as application code reads it, at its virtual time.
struct TimedEvent {
  double t = 0;
  PublicEvent event;
};

/// One change of a window on the virtual desktop, relative to the output's top-left, in points.
struct WindowFrame {
  std::string window;
  double t = 0;
  Rect frame;
  bool visible = false;
  bool focused = false;
};

/// The window frames a desktop run appends to as its frames go by; read under the lock.
struct WindowFrames {
  std::mutex mutex;
  std::vector<WindowFrame> changes;
};

/// The headless run of this process, as it was when it began.
struct HeadlessRun {
  std::vector<TimedEvent> events;
  std::optional<std::string> script;
  /// The backdrop of a virtual-desktop run; none for one window.
  std::optional<std::string> backdrop;
  /// Empty when published; only a virtual-desktop run fills it.
  std::shared_ptr<WindowFrames> frames = std::make_shared<WindowFrames>();
  double fps = 60;
  /// In points.
  Size viewport;
  /// Of the first dumped frame, in seconds.
  double start = 0;
  std::uint64_t frame_count = 0;
  /// Of the last frame run, in seconds.
  double end = 0;
  float scale = 2;
};

/// Keeps the record for the rest of the process, where `current` finds it; an earlier one stays
/// where its readers may still hold it.
void publish(HeadlessRun run);
/// The latest published run; none outside headless runs. Any thread.
const HeadlessRun* current();

/// The public forms of a script's events, in their order.
std::vector<TimedEvent> public_events(const std::vector<Ev>& events);

}  // namespace weft::tooling::headless_run

namespace weft::tooling {

/// An application's id, set once for the process; the first setting wins. Any thread.
void set_app_id(std::string id);
std::optional<std::string> app_id();

}  // namespace weft::tooling
