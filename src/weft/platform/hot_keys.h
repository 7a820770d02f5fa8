#pragma once

#include <cstdint>
#include <expected>

#include "weft/events/shortcut.h"

namespace weft::platform {

/// Names one global hot key within the process. Never 0.
using HotKeyId = std::uint32_t;

/// The desktop's global hot keys: chords that reach the application whatever has the keyboard.
/// A press comes out of `Platform::wait` as `event::HotKey`. Main thread only; dropping it gives
/// back every key it took.
class HotKeys {
 public:
  virtual ~HotKeys() = default;

  /// `AlreadyRegistered` when another client, or this one, holds the chord.
  virtual std::expected<void, shortcuts::ShortcutError> add(HotKeyId id,
                                                            const shortcuts::Shortcut& chord) = 0;
  /// `UnknownRegistration` for an id it does not hold.
  virtual std::expected<void, shortcuts::ShortcutError> remove(HotKeyId id) = 0;
};

}  // namespace weft::platform
