#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "weft/events/link.h"

namespace weft::platform {
class Platform;
}

namespace weft::open_url {

/// Hands the link to the user's application for it.
std::expected<void, OpenUrlError> open(const Link& link, platform::Platform& platform);

std::string file_url(std::string_view path);
/// Nothing unless the URL names a file on this machine.
std::optional<std::string> file_path(std::string_view url);

}  // namespace weft::open_url
