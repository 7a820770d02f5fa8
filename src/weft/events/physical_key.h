#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "weft/core/keys.h"

namespace weft {

/// A key by its position on the keyboard, whatever the layout prints on it.
enum class PhysicalKey : std::uint8_t {
  // clang-format off
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Escape, Enter, Space, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
    Minus, Equal, Comma, Period, Slash, Semicolon, Quote,
    BracketLeft, BracketRight, Backslash, Backquote,
    // The keys from here on cannot be part of a shortcut.
    ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight,
    Fn, CapsLock, ContextMenu, IntlBackslash, PrintScreen, ScrollLock, Pause, NumLock,
    Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter,
  // clang-format on
  None = 255,
};

/// The key's W3C `code` name, such as "KeyA" or "ArrowLeft".
std::string_view code_name(PhysicalKey key);
std::optional<PhysicalKey> physical_key_named(std::string_view code_name);

/// A change of the physical keyboard's state.
struct PhysicalInput {
  enum class Kind : std::uint8_t { Key, Modifiers, ReleaseAll };

  Kind kind = Kind::ReleaseAll;
  Modifiers modifiers{};
  bool pressed = false;
  bool repeat = false;
  PhysicalKey code = PhysicalKey::None;

  bool operator==(const PhysicalInput&) const = default;
};

}  // namespace weft
