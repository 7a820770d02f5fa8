// The primitive events that a script's entries expand into.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "weft/core/keys.h"
#include "weft/events/clipboard.h"
#include "weft/events/events.h"
#include "weft/events/physical_key.h"
#include "weft/events/shortcut.h"

namespace weft::tooling {

namespace headless_run {
struct TimedEvent;
}

/// From the last button press. For wheel-like events it stands for where the pointer is.
struct Relative {
  Vec2 offset{};
};

/// A point in the window, an element's key or path, or an offset.
using ScriptTarget = std::variant<Relative, Point, std::string>;

namespace ev {

struct Mark {
  std::string name;
};
struct Focus {
  bool focused;
};
struct Reopen {};
struct Menu {
  std::string id;
};
/// Nothing dismisses the menu.
struct PopupAnswer {
  std::optional<std::string> id;
};
/// Nothing cancels the dialog.
struct FileDialogAnswer {
  std::optional<std::string> path;
};
struct Chord {
  shortcuts::Shortcut shortcut;
};
struct Move {};
struct Down {
  el::Button button;
};
struct Up {
  el::Button button;
};
struct KeyDown {
  KeyEvent event;
  bool repeat = false;
};
struct KeyUp {
  KeyEvent event;
};
/// A logical key together with the physical one.
struct KeyCode {
  KeyEvent event;
  PhysicalInput input;
  std::optional<char32_t> base;
};
struct Paste {
  clipboard::ClipboardContent content;
};
struct ScrollStep {
  Vec2 delta;
};
struct Fling {
  Vec2 velocity;
};
struct Files {
  enum Phase : std::uint8_t { Over, Drop, Leave } phase;
  std::vector<std::string> paths;
};
struct Magnify {
  el::Gesture gesture;
};
struct Rotate {
  el::Gesture gesture;
};
struct SmartMagnify {};
/// From the size at which the resize began; zero begins one.
struct ResizeStep {
  Vec2 change;
};

}  // namespace ev

struct Ev {
  using Kind =
      std::variant<ev::Mark, ev::Focus, ev::Reopen, ev::Menu, ev::PopupAnswer, ev::FileDialogAnswer,
                   PhysicalInput, ev::Chord, ev::Move, ev::Down, ev::Up, ev::KeyDown, ev::KeyUp,
                   ev::KeyCode, ev::Paste, ev::ScrollStep, ev::Fling, ev::Files, el::Wheel,
                   ev::Magnify, ev::Rotate, ev::SmartMagnify, ev::ResizeStep>;

  double t = 0;  ///< Virtual seconds.
  Kind kind;
  ScriptTarget target{};

  /// The event as the published run shows it to application code.
  headless_run::TimedEvent public_form() const;
};

}  // namespace weft::tooling
