#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/wiping_string.h"

namespace weft {

/// One modifier key, by side.
enum class Modifier : std::uint8_t {
  ShiftLeft,
  ShiftRight,
  ControlLeft,
  ControlRight,
  AltLeft,
  AltRight,
  SuperLeft,
  SuperRight,
  Fn,
};

/// The modifiers held during an event. These are roles, not key caps: the platform layer decides
/// which physical key plays which, and sets `cmd` and `logo` alike for the shortcut key.
struct Modifiers {
  bool shift = false;
  bool cmd = false;
  bool alt = false;
  bool ctrl = false;
  bool logo = false;

  /// Whether anything but Shift is held.
  constexpr bool chord() const { return cmd || alt || ctrl || logo; }
  constexpr bool any() const { return shift || chord(); }

  bool operator==(const Modifiers&) const = default;
};

enum class KeyKind : std::uint8_t {
  Text,
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Escape,
  Tab,
  Command,
  Function,
  ContextMenu,
  Modifier,
};

/// A logical key. Keys without a payload convert from their kind (`key == Key::Enter`); the others
/// come from the factories, which leave the payloads of other kinds at their defaults.
struct Key {
  using enum KeyKind;

  Key() = default;
  Key(KeyKind key_kind) : kind(key_kind) {}  // NOLINT(google-explicit-constructor)

  /// Text produced by a key press; the space bar is " ".
  static Key typed(std::string_view text);
  /// A character pressed with the shortcut modifier. A to Z become lower case.
  static Key command(char32_t character);
  /// A function key; F1 is 1.
  static Key function(std::uint8_t number);
  static Key modifier_change(weft::Modifier modifier, bool pressed);

  bool is_text(std::string_view expected) const { return kind == Text && text.view() == expected; }
  bool is_command(char32_t expected) const { return kind == Command && character == expected; }
  /// The character of a `Text` key that holds exactly one.
  std::optional<char32_t> single_character() const;

  bool operator==(const Key&) const = default;
  bool operator==(KeyKind other) const { return kind == other; }

  KeyKind kind = KeyKind::Text;
  base::WipingString text;                              ///< `Text`; may be part of a password
  char32_t character = 0;                               ///< `Command`
  std::uint8_t number = 0;                              ///< `Function`
  weft::Modifier modifier = weft::Modifier::ShiftLeft;  ///< `Modifier`
  bool pressed = false;                                 ///< `Modifier`
};

/// One key press: `KeyEvent{Key::Left, {.shift = true}}`.
struct KeyEvent {
  Key key;
  Modifiers modifiers = {};

  /// The lower-case letter of the line-editing binding (Control with one of "abdefhknp") that this
  /// press stands for.
  std::optional<char> control_binding() const;

  bool operator==(const KeyEvent&) const = default;
};

/// "ShiftLeft", "Fn".
std::string_view to_string(Modifier modifier);

/// The event log's form of a key: `Enter`, `Text("a")`, `Command('c')`, `Function(5)`,
/// `Modifier { modifier: Fn, pressed: true }`. It spells typed text out.
std::string to_string(const Key& key);

}  // namespace weft
