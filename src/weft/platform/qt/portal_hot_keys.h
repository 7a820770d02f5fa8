#pragma once

#include <QDBusConnection>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "weft/platform/hot_keys.h"

namespace weft::platform::qt {

/// Global hot keys through the desktop portal's global shortcuts, as a Wayland session has them:
/// the portal binds the chords of a session of ours, perhaps after asking the user, and tells when
/// one is pressed. `add` and `remove` answer at once, and the chords are bound anew, all together,
/// on the next turn of the loop; a portal that refuses them says so on standard error. `pressed`
/// runs on the main thread. `Unsupported` where `bus` has no such portal.
std::expected<std::unique_ptr<HotKeys>, shortcuts::ShortcutError> portal_hot_keys(
    QDBusConnection bus, std::function<void(HotKeyId)> pressed);

/// How the portal writes a chord: its modifiers, then the key by its keysym's name, joined by "+";
/// none for a key that has no name there.
std::optional<std::string> portal_trigger(const shortcuts::Shortcut& chord);

}  // namespace weft::platform::qt
