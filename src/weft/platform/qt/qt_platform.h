#pragma once

#include <expected>
#include <memory>
#include <string>

#include "weft/platform/platform.h"

namespace weft::platform::qt {

/// Fails, with the reason, when neither an X11 nor a Wayland display answers. Cheap, and safe
/// before Qt is loaded.
std::expected<void, std::string> find_display();

/// Connects to the user's display: X11 when there is one, else Wayland. Once per process, on the
/// main thread. SIGINT and SIGTERM arrive as `QuitRequested` for as long as it lives.
std::expected<std::unique_ptr<Platform>, std::string> connect(const std::string& program,
                                                              const std::string& identifier);

}  // namespace weft::platform::qt
