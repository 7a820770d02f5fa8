/*
 * Builds keys that carry a payload, finds the line-editing letter in a key press and spells keys
 * out for the log. Each factory sets its own kind's payload and leaves the rest at their defaults,
 * so the defaulted equality of `Key` is not upset by stray values. ASCII letters are folded both
 * when a command key is made and when a binding is looked up, so Shift or Caps Lock does not
 * change the result.
 */
#include "weft/core/keys.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/debug_quoted.h"
#include "base/utf8.h"

namespace weft {
namespace {

// Indexed by the value of `KeyKind`, so the order must follow the enum. Kinds with a payload keep
// their places too, or later names would shift: `ContextMenu` is 16.
constexpr std::array<std::string_view, 18> key_names{
    "Text",   "Enter", "Backspace", "Delete",   "Left",        "Right",
    "Up",     "Down",  "Home",      "End",      "PageUp",      "PageDown",
    "Escape", "Tab",   "Command",   "Function", "ContextMenu", "Modifier"};

// Indexed by the value of `Modifier`, in the enum's order.
constexpr std::array<std::string_view, 9> modifier_names{
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",
    "SuperLeft", "SuperRight", "Fn"};

char32_t lower_ascii(char32_t character) {
  return character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character;
}

}  // namespace

Key Key::typed(std::string_view text) {
  Key key(Text);
  key.text = base::WipingString(text);
  return key;
}

Key Key::command(char32_t character) {
  Key key(Command);
  key.character = lower_ascii(character);
  return key;
}

Key Key::function(std::uint8_t number) {
  Key key(Function);
  key.number = number;
  return key;
}

Key Key::modifier_change(weft::Modifier modifier, bool pressed) {
  Key key(KeyKind::Modifier);
  key.modifier = modifier;
  key.pressed = pressed;
  return key;
}

std::optional<char32_t> Key::single_character() const {
  if (kind != Text || text.empty()) return std::nullopt;
  // Decodes the first character and checks that it used up all the bytes: a two-byte "é" passes,
  // while "ab" decodes one byte of two and gives nothing.
  const base::utf8::Char first = base::utf8::decode(text.view(), 0);
  return first.size == text.size() ? std::optional(first.code) : std::nullopt;
}

std::optional<char> KeyEvent::control_binding() const {
  if (!modifiers.ctrl || modifiers.cmd || modifiers.alt) return std::nullopt;
  // A key without a single character becomes 0, which is not in the list below and so yields no
  // binding.
  const char32_t letter = lower_ascii(key.single_character().value_or(0));
  if (!std::u32string_view(U"abdefhknp").contains(letter)) return std::nullopt;
  return static_cast<char>(letter);
}

std::string_view to_string(Modifier modifier) {
  return modifier_names[std::to_underlying(modifier)];
}

std::string to_string(const Key& key) {
  switch (key.kind) {
    case Key::Text: return fmt::format("Text({})", base::debug_quoted(key.text.view()));
    case Key::Command: return fmt::format("Command('{}')", base::utf8::encode(key.character));
    case Key::Function: return fmt::format("Function({})", key.number);
    case Key::Modifier:
      return fmt::format("Modifier {{ modifier: {}, pressed: {} }}", to_string(key.modifier),
                         key.pressed);
    default: return std::string(key_names[std::to_underlying(key.kind)]);
  }
}

}  // namespace weft
