#pragma once

#include <expected>
#include <string>

#include "weft/app/description.h"
#include "weft/window/options.h"

namespace weft::window {

/// Shows the application on the user's desktop until it quits. On the main thread, once per
/// process. The error is one line for standard error.
std::expected<void, std::string> run(app::Description application, const Options& options);

}  // namespace weft::window
