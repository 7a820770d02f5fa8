#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "weft/platform/hot_keys.h"

namespace weft::platform::qt {

/// Global hot keys on an X server: passive grabs of the chords on the root window, on a
/// connection of their own, so that Qt never sees their keys. `pressed` runs on the main thread.
std::expected<std::unique_ptr<HotKeys>, shortcuts::ShortcutError> x11_hot_keys(
    std::function<void(HotKeyId)> pressed);

}  // namespace weft::platform::qt
