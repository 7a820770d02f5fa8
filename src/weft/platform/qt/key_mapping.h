#pragma once

#include <QKeyEvent>
#include <cstdint>
#include <optional>

#include "weft/platform/events.h"

namespace weft::platform::qt {

/// The kernel's code for the key, where it has one. X11's key codes are these plus 8.
std::optional<std::uint32_t> kernel_code(PhysicalKey key);

/// Ctrl is the command modifier, and Super the secondary one. AltGr is none.
Modifiers map_modifiers(Qt::KeyboardModifiers held);

/// Turns Qt's key events into the framework's. It composes the dead keys that reach it, which they
/// do when no input method is listening.
class KeyMapper {
 public:
  /// Nothing for the releases that Qt puts between the repeats of a held key.
  std::optional<event::Key> map(const QKeyEvent& event);
  void reset() { dead_key_ = 0; }

 private:
  QString compose(const QKeyEvent& event);

  int dead_key_ = 0;
};

}  // namespace weft::platform::qt
