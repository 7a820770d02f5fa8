// The keys that a script pressed, as the caps that a recording shows for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/keys.h"
#include "weft/events/shortcut.h"

namespace weft::tooling::keycaps {

struct Cap {
  std::string text;
  /// Gives the element key "cap-{id}".
  std::uint64_t id = 0;
  /// When it was last updated, in seconds of the run's clock.
  double time = 0;
  /// How often the same chord was pressed in a row.
  std::uint32_t count = 1;
  /// Typed text, which grows while typing goes on; otherwise a key or a chord.
  bool typed = false;

  std::string label() const;
};

/// The caps so far, oldest first.
class Keycaps {
 public:
  /// Typing within a second of the last cap goes on in it, and so does the same chord again.
  void push(std::string label, bool typed, double time);
  /// Drops the caps last updated `lifetime` or longer before `now`.
  void expire(double now, double lifetime);

  const std::vector<Cap>& caps() const { return caps_; }

 private:
  std::vector<Cap> caps_;
  std::uint64_t next_id_ = 0;
};

struct KeyLabel {
  std::string text;
  bool typed = false;
};

/// What a cap shows for a key press: the modifiers as a shortcut's label writes them, then the
/// key's glyph ("Shift+⇥", "Ctrl+S"); none for a modifier's release. Text typed into a `secret`
/// field shows as one dot per character.
std::optional<KeyLabel> key_label(const KeyEvent& event, bool secret = false);
/// What a cap shows for a chord: "Ctrl+Alt+K", "Ctrl+[".
std::string chord_label(const shortcuts::Shortcut& chord);
/// The words of a set of `Shortcut` modifier bits and then the key's part, joined by "+".
std::string cap_label(std::uint8_t modifiers, std::string_view part);

/// The first character in upper case, unless that doesn't lower back to it, and the rest in lower
/// case: "Tab", "F", "ß".
std::string title(std::string_view text);

}  // namespace weft::tooling::keycaps
