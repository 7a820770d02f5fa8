/*
 * Turns Qt key events into the framework's, and a physical key back into the kernel's code. For
 * each event it accepts, `map` looks up the key's place in `kPositions` by scan code, then derives
 * the logical key, the base character and the modifiers from that place and from Qt's own key. A
 * press also goes through `compose`, which keeps a dead key in `dead_key_` until a later key with
 * text uses it up. Presses must therefore reach one mapper in the order they were typed.
 */
#include "weft/platform/qt/key_mapping.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <linux/input-event-codes.h>

#include "weft/platform/qt/convert.h"

namespace weft::platform::qt {
namespace {

using P = PhysicalKey;

/// A key by the kernel's code, with what a US keyboard prints on it.
struct KeyPosition {
  quint32 code;
  PhysicalKey key;
  // Zero for keys with no entry here, such as the function keys, the keypad and `KEY_102ND`. The
  // lookups below then keep the character Qt reports.
  char us_label = 0;
};

// clang-format off
constexpr KeyPosition kPositions[] = {
    {KEY_A, P::KeyA, 'a'}, {KEY_B, P::KeyB, 'b'}, {KEY_C, P::KeyC, 'c'}, {KEY_D, P::KeyD, 'd'},
    {KEY_E, P::KeyE, 'e'}, {KEY_F, P::KeyF, 'f'}, {KEY_G, P::KeyG, 'g'}, {KEY_H, P::KeyH, 'h'},
    {KEY_I, P::KeyI, 'i'}, {KEY_J, P::KeyJ, 'j'}, {KEY_K, P::KeyK, 'k'}, {KEY_L, P::KeyL, 'l'},
    {KEY_M, P::KeyM, 'm'}, {KEY_N, P::KeyN, 'n'}, {KEY_O, P::KeyO, 'o'}, {KEY_P, P::KeyP, 'p'},
    {KEY_Q, P::KeyQ, 'q'}, {KEY_R, P::KeyR, 'r'}, {KEY_S, P::KeyS, 's'}, {KEY_T, P::KeyT, 't'},
    {KEY_U, P::KeyU, 'u'}, {KEY_V, P::KeyV, 'v'}, {KEY_W, P::KeyW, 'w'}, {KEY_X, P::KeyX, 'x'},
    {KEY_Y, P::KeyY, 'y'}, {KEY_Z, P::KeyZ, 'z'},
    {KEY_0, P::Digit0, '0'}, {KEY_1, P::Digit1, '1'}, {KEY_2, P::Digit2, '2'},
    {KEY_3, P::Digit3, '3'}, {KEY_4, P::Digit4, '4'}, {KEY_5, P::Digit5, '5'},
    {KEY_6, P::Digit6, '6'}, {KEY_7, P::Digit7, '7'}, {KEY_8, P::Digit8, '8'},
    {KEY_9, P::Digit9, '9'}, {KEY_SPACE, P::Space, ' '},
    {KEY_MINUS, P::Minus, '-'}, {KEY_EQUAL, P::Equal, '='}, {KEY_COMMA, P::Comma, ','},
    {KEY_DOT, P::Period, '.'}, {KEY_SLASH, P::Slash, '/'}, {KEY_SEMICOLON, P::Semicolon, ';'},
    {KEY_APOSTROPHE, P::Quote, '\''}, {KEY_LEFTBRACE, P::BracketLeft, '['},
    {KEY_RIGHTBRACE, P::BracketRight, ']'}, {KEY_BACKSLASH, P::Backslash, '\\'},
    {KEY_GRAVE, P::Backquote, '`'}, {KEY_102ND, P::IntlBackslash},
    {KEY_F1, P::F1}, {KEY_F2, P::F2}, {KEY_F3, P::F3}, {KEY_F4, P::F4}, {KEY_F5, P::F5},
    {KEY_F6, P::F6}, {KEY_F7, P::F7}, {KEY_F8, P::F8}, {KEY_F9, P::F9}, {KEY_F10, P::F10},
    {KEY_F11, P::F11}, {KEY_F12, P::F12}, {KEY_F13, P::F13}, {KEY_F14, P::F14}, {KEY_F15, P::F15},
    {KEY_F16, P::F16}, {KEY_F17, P::F17}, {KEY_F18, P::F18}, {KEY_F19, P::F19}, {KEY_F20, P::F20},
    {KEY_F21, P::F21}, {KEY_F22, P::F22}, {KEY_F23, P::F23}, {KEY_F24, P::F24},
    {KEY_ESC, P::Escape}, {KEY_ENTER, P::Enter}, {KEY_TAB, P::Tab}, {KEY_BACKSPACE, P::Backspace},
    {KEY_DELETE, P::Delete}, {KEY_INSERT, P::Insert}, {KEY_HOME, P::Home}, {KEY_END, P::End},
    {KEY_PAGEUP, P::PageUp}, {KEY_PAGEDOWN, P::PageDown}, {KEY_LEFT, P::ArrowLeft},
    {KEY_RIGHT, P::ArrowRight}, {KEY_UP, P::ArrowUp}, {KEY_DOWN, P::ArrowDown},
    {KEY_LEFTSHIFT, P::ShiftLeft}, {KEY_RIGHTSHIFT, P::ShiftRight},
    {KEY_LEFTALT, P::AltLeft}, {KEY_RIGHTALT, P::AltRight},
    // These go by their roles, like the modifiers that they set.
    {KEY_LEFTCTRL, P::SuperLeft}, {KEY_RIGHTCTRL, P::SuperRight},
    {KEY_LEFTMETA, P::ControlLeft}, {KEY_RIGHTMETA, P::ControlRight},
    {KEY_CAPSLOCK, P::CapsLock}, {KEY_COMPOSE, P::ContextMenu}, {KEY_SYSRQ, P::PrintScreen},
    {KEY_SCROLLLOCK, P::ScrollLock}, {KEY_PAUSE, P::Pause}, {KEY_NUMLOCK, P::NumLock},
    {KEY_KP0, P::Numpad0}, {KEY_KP1, P::Numpad1}, {KEY_KP2, P::Numpad2}, {KEY_KP3, P::Numpad3},
    {KEY_KP4, P::Numpad4}, {KEY_KP5, P::Numpad5}, {KEY_KP6, P::Numpad6}, {KEY_KP7, P::Numpad7},
    {KEY_KP8, P::Numpad8}, {KEY_KP9, P::Numpad9}, {KEY_KPPLUS, P::NumpadAdd},
    {KEY_KPMINUS, P::NumpadSubtract}, {KEY_KPASTERISK, P::NumpadMultiply},
    {KEY_KPSLASH, P::NumpadDivide}, {KEY_KPDOT, P::NumpadDecimal}, {KEY_KPENTER, P::NumpadEnter},
};

// Several Qt keys may share one kind. Qt reports Shift+Tab as `Key_Backtab`, which becomes a plain
// Tab here while the shift stays in the event's modifiers.
constexpr std::pair<int, KeyKind> kNamedKeys[] = {
    {Qt::Key_Return, Key::Enter}, {Qt::Key_Enter, Key::Enter}, {Qt::Key_Tab, Key::Tab},
    {Qt::Key_Backtab, Key::Tab}, {Qt::Key_Left, Key::Left}, {Qt::Key_Right, Key::Right},
    {Qt::Key_Up, Key::Up}, {Qt::Key_Down, Key::Down}, {Qt::Key_Home, Key::Home},
    {Qt::Key_End, Key::End}, {Qt::Key_PageUp, Key::PageUp}, {Qt::Key_PageDown, Key::PageDown},
    {Qt::Key_Backspace, Key::Backspace}, {Qt::Key_Delete, Key::Delete},
    {Qt::Key_Menu, Key::ContextMenu}, {Qt::Key_Escape, Key::Escape},
};

// An accent that waits for the next key: `combining` is the Unicode mark appended to a letter,
// `alone` the spacing character used when the two don't join.
struct DeadKey {
  int key;
  char16_t combining;
  /// What it types before a space.
  char16_t alone;
};

constexpr DeadKey kDeadKeys[] = {
    {Qt::Key_Dead_Grave, 0x300, u'`'}, {Qt::Key_Dead_Acute, 0x301, u'\''},
    {Qt::Key_Dead_Circumflex, 0x302, u'^'}, {Qt::Key_Dead_Tilde, 0x303, u'~'},
    {Qt::Key_Dead_Macron, 0x304, u'¯'}, {Qt::Key_Dead_Breve, 0x306, u'˘'},
    {Qt::Key_Dead_Abovedot, 0x307, u'˙'}, {Qt::Key_Dead_Diaeresis, 0x308, u'"'},
    {Qt::Key_Dead_Abovering, 0x30A, u'°'}, {Qt::Key_Dead_Doubleacute, 0x30B, u'˝'},
    {Qt::Key_Dead_Caron, 0x30C, u'ˇ'}, {Qt::Key_Dead_Cedilla, 0x327, u'¸'},
    {Qt::Key_Dead_Ogonek, 0x328, u'˛'},
};
// clang-format on

const DeadKey* dead_key(int key) {
  // The result points into the static table, so it stays valid. No entry has key 0, which lets
  // `dead_key_` use 0 for "none waiting".
  const auto* found = std::ranges::find(kDeadKeys, key, &DeadKey::key);
  return found == std::end(kDeadKeys) ? nullptr : found;
}

KeyPosition position_of(const QKeyEvent& event) {
  // Scan codes under X11 and Wayland are the kernel's plus 8: `KEY_A` is 30 and arrives as 38. A
  // scan code below 8 wraps round to a huge unsigned number, matches no entry and gives `P::None`.
  constexpr quint32 kXkbOffset = 8;
  const auto* found =
      std::ranges::find(kPositions, event.nativeScanCode() - kXkbOffset, &KeyPosition::code);
  return found == std::end(kPositions) ? KeyPosition{0, P::None} : *found;
}

/// The character on the key, in lower case. Shortcuts are written in Latin letters, so on another
/// script's layout the key stands for what a US keyboard has in its place.
std::optional<char32_t> character_of(const QKeyEvent& event, KeyPosition position) {
  constexpr int kEndOfLatin = 0x250;
  // Qt numbers its keys without a character from 0x01000000, beyond the last code point 0x10FFFF,
  // so Escape or an arrow gives nothing here.
  if (event.key() < ' ' || event.key() > QChar::LastValidCodePoint) return std::nullopt;
  // On a Russian layout the key at `KEY_A` reports U+0424, which is past 0x250, and so counts as
  // 'a'. A Latin layout keeps its own letters: the French key at `KEY_Q` stays 'a'.
  if (event.key() >= kEndOfLatin && position.us_label) return position.us_label;
  return QChar::toLower(static_cast<char32_t>(event.key()));
}

std::optional<char32_t> base_char_of(const QKeyEvent& event, KeyPosition position) {
  const std::optional<char32_t> character = character_of(event, position);
  // Qt reports a shifted symbol, and not the one below it.
  const bool shifted_symbol =
      character && event.modifiers().testFlag(Qt::ShiftModifier) && !QChar::isLetter(*character);
  // Shift+1 on a US keyboard arrives as '!', which is no letter, so the label gives '1'. Shift+A
  // needs no such step, as `character_of` has already lowered it to 'a'. A key without a label
  // keeps the shifted symbol.
  return shifted_symbol && position.us_label ? position.us_label : character;
}

// Return, Escape and Backspace carry control characters as their text, which must not be typed.
// Only the first UTF-16 unit is looked at.
bool is_printable(const QString& text) {
  return !text.isEmpty() && text.front().category() != QChar::Other_Control;
}

// The order of the cases matters: named and function keys come first, so Ctrl+Enter is still
// Enter, and Ctrl is tried before the text, which under Ctrl is often a control character. `text`
// is the composed text for a press, and Qt's own for a release.
std::optional<Key> logical_key(const QKeyEvent& event, KeyPosition position, const QString& text) {
  for (const auto& [qt_key, kind] : kNamedKeys) {
    if (event.key() == qt_key) return kind;
  }
  if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F24) {
    // Qt numbers the function keys in sequence, so F5 gives `Key_F5 - Key_F1 + 1`, which is 5.
    return Key::function(static_cast<std::uint8_t>(event.key() - Qt::Key_F1 + 1));
  }
  if (event.modifiers().testFlag(Qt::ControlModifier)) {
    if (event.key() == Qt::Key_Space) return Key::typed(" ");
    const std::optional<char32_t> character = character_of(event, position);
    return character ? std::optional(Key::command(*character)) : std::nullopt;
  }
  if (!is_printable(text)) return std::nullopt;
  return Key::typed(view_of(text.toUtf8()));
}

}  // namespace

// Searches the same table as `position_of`, the other way round, so the swapped roles hold in both
// directions: `ControlLeft` gives the code of `KEY_LEFTMETA`, 125.
std::optional<std::uint32_t> kernel_code(PhysicalKey key) {
  const auto* found = std::ranges::find(kPositions, key, &KeyPosition::key);
  if (found == std::end(kPositions) || key == P::None) return std::nullopt;
  return found->code;
}

Modifiers map_modifiers(Qt::KeyboardModifiers held) {
  // Qt's Control sets both `cmd` and `logo`, and Qt's Meta sets `ctrl`. This must agree with the
  // roles given to the Ctrl and Meta keys in `kPositions`.
  const bool command = held.testFlag(Qt::ControlModifier);
  return {.shift = held.testFlag(Qt::ShiftModifier),
          .cmd = command,
          .alt = held.testFlag(Qt::AltModifier),
          .ctrl = held.testFlag(Qt::MetaModifier),
          .logo = command};
}

std::optional<event::Key> KeyMapper::map(const QKeyEvent& event) {
  const bool pressed = event.type() == QEvent::KeyPress;
  if (!pressed && event.isAutoRepeat()) return std::nullopt;
  const KeyPosition position = position_of(event);
  // `compose` changes state, so it runs once for a press and not at all for a release; otherwise
  // letting go of the dead key could disturb the accent that waits. It runs even where
  // `logical_key` ignores its text, so a Ctrl shortcut whose event has text also uses up the
  // accent.
  return event::Key{.code = position.key,
                    .key = logical_key(event, position, pressed ? compose(event) : event.text()),
                    .base_char = base_char_of(event, position),
                    .modifiers = map_modifiers(event.modifiers()),
                    .pressed = pressed,
                    .repeat = event.isAutoRepeat()};
}

QString KeyMapper::compose(const QKeyEvent& event) {
  // The empty text keeps the dead key itself from typing anything. A second dead key replaces the
  // first: grave, then acute, leaves acute waiting.
  if (dead_key(event.key())) {
    dead_key_ = event.key();
    return {};
  }
  // Shift and its like come between a dead key and its letter.
  if (event.text().isEmpty()) return {};
  // Taking the accent out and clearing it in one step makes it count for one key at most,
  // whichever return below is reached.
  const DeadKey* accent = dead_key(std::exchange(dead_key_, 0));
  // Control text such as Backspace's drops the accent and passes through unchanged, for
  // `logical_key` to sort out.
  if (!accent || !is_printable(event.text())) return event.text();
  if (event.key() == Qt::Key_Space) return QChar(accent->alone);

  // The mark must follow its letter for normalization to join them: "e" and U+0301 become the
  // single "é".
  const QString composed =
      (event.text() + QChar(accent->combining)).normalized(QString::NormalizationForm_C);
  // A pair with no single character stays longer than one unit, so acute and "x" type "'x" rather
  // than a letter with a loose mark.
  return composed.size() == 1 ? composed : QChar(accent->alone) + event.text();
}

}  // namespace weft::platform::qt
