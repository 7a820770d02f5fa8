/*
 * Rewrites a key by its kind, trading the modifiers held for those by which the edit model tells
 * words from edges.
 */
#include "weft/runtime/input/desktop_text_keys.h"

namespace weft::runtime {

std::optional<KeyEvent> desktop_text_key(KeyEvent event) {
  const Modifiers held = event.modifiers;
  const Modifiers by_word{.shift = held.shift, .alt = true};
  const Modifiers to_edge{.shift = held.shift, .cmd = true, .logo = true};

  switch (event.key.kind) {
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
    case Key::Backspace:
    case Key::Delete:
      // All modifiers are replaced and only shift is carried over: cmd, shift and Left become alt,
      // shift and Left.
      if (held.cmd) event.modifiers = by_word;
      return event;
    case Key::Home:
    case Key::End:
      if (held.cmd) return KeyEvent{event.key, {.shift = held.shift}};
      return KeyEvent{event.key == Key::Home ? Key::Left : Key::Right, to_edge};
    case Key::Command:
      // With shift held, Y passes through unchanged.
      if (!event.key.is_command('y') || held.shift) return event;
      return KeyEvent{Key::command('z'), {.shift = true, .cmd = true, .logo = true}};
    case Key::Text:
      if (held.alt) return std::nullopt;
      return event;
    default: return event;
  }
}

}  // namespace weft::runtime
