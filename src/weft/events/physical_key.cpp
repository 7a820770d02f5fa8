/*
 * Translates between key positions and their W3C code names through one table, indexed by the
 * enumerator's value. `code_name` indexes it directly, while `physical_key_named` searches it and
 * turns the place found back into a key. The table must therefore follow the enumeration's order:
 * the assertion compares lengths, so two swapped names would still pass it.
 */
#include "weft/events/physical_key.h"

#include <algorithm>
#include <array>
#include <utility>

namespace weft {
namespace {

// clang-format off
constexpr auto kCodeNames = std::to_array<std::string_view>({
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK",
    "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV",
    "KeyW", "KeyX", "KeyY", "KeyZ", "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
    "Digit6", "Digit7", "Digit8", "Digit9", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
    "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21",
    "F22", "F23", "F24", "Escape", "Enter", "Space", "Tab", "Backspace", "Delete", "Insert",
    "Home", "End", "PageUp", "PageDown", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown",
    "Minus", "Equal", "Comma", "Period", "Slash", "Semicolon", "Quote", "BracketLeft",
    "BracketRight", "Backslash", "Backquote", "ShiftLeft", "ShiftRight", "ControlLeft",
    "ControlRight", "AltLeft", "AltRight", "SuperLeft", "SuperRight", "Fn", "CapsLock",
    "ContextMenu", "IntlBackslash", "PrintScreen", "ScrollLock", "Pause", "NumLock", "Numpad0",
    "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
    "NumpadEnter",
});
// clang-format on
static_assert(kCodeNames.size() == std::to_underlying(PhysicalKey::NumpadEnter) + 1);

}  // namespace

std::string_view code_name(PhysicalKey key) {
  const std::size_t index = std::to_underlying(key);
  // `None` is 255, past the table's end, so the bound check answers "Unidentified" for it instead
  // of reading out of range.
  return index < kCodeNames.size() ? kCodeNames[index] : "Unidentified";
}

// A linear search that matches case exactly: "KeyC" is found at index 2 and gives `KeyC`, while
// "keyc" gives nothing. "Unidentified" is not in the table, so `None` does not survive a round
// trip.
std::optional<PhysicalKey> physical_key_named(std::string_view code_name) {
  const auto* found = std::ranges::find(kCodeNames, code_name);
  if (found == kCodeNames.end()) return std::nullopt;
  return static_cast<PhysicalKey>(found - kCodeNames.begin());
}

}  // namespace weft
