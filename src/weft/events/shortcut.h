#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/keys.h"
#include "weft/events/physical_key.h"

namespace weft::shortcuts {

struct ShortcutError {
  enum class Kind : std::uint8_t {
    AlreadyRegistered,
    Unsupported,
    InvalidAccelerator,
    AppNotRunning,
    UnknownRegistration,
    PermissionDeclined,
    BackendFailed,
  };

  Kind kind;
  /// The offending text or the backend's reason.
  std::string detail{};

  std::string message() const;
  bool operator==(const ShortcutError&) const = default;
};

/// A key chord. "super" is the command modifier, which a PC keyboard's Ctrl key sets; "ctrl" is
/// the secondary one, on its Super key.
class Shortcut {
 public:
  static constexpr std::uint8_t ctrl = 1, alt = 2, shift = 4, super = 8;

  /// Reads text such as "cmd+shift+k": modifiers first, then one key.
  static std::expected<Shortcut, ShortcutError> from_str(std::string_view text);
  static std::expected<Shortcut, ShortcutError> from_physical_key(PhysicalKey key,
                                                                  Modifiers modifiers);
  /// For chords written in code, where bad text is a bug.
  static Shortcut of(std::string_view text);

  PhysicalKey key() const { return key_; }
  std::uint8_t modifiers() const { return modifiers_; }
  /// The key's canonical name, such as "k" or "pagedown".
  std::string key_name() const;

  /// The canonical text, which `from_str` reads back.
  std::string to_string() const;
  /// One label per key to press, as printed on the keyboard: "Ctrl", "Shift", "B".
  std::vector<std::string> menu_keycaps() const;
  /// The keycaps in one piece: "Ctrl+Shift+B".
  std::string label() const;

  /// Compares the character typed, so only letter and digit chords ever match.
  bool matches_key(const KeyEvent& event) const;
  /// A global shortcut must not swallow plain typing.
  std::expected<void, ShortcutError> require_modifier() const;

  bool operator==(const Shortcut&) const = default;

 private:
  Shortcut(PhysicalKey key, std::uint8_t modifiers) : key_(key), modifiers_(modifiers) {}

  PhysicalKey key_;
  std::uint8_t modifiers_;
};

/// What the key's cap reads in a label: "B", "Esc", "←", "F5", "Space".
std::string keycap(PhysicalKey key);
/// The keycaps of a set of `Shortcut` modifier bits, in the order they are written.
std::vector<std::string> modifier_keycaps(std::uint8_t modifiers);
std::uint8_t modifier_bits(Modifiers modifiers);

}  // namespace weft::shortcuts
