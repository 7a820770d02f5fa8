// Fetching over HTTPS with the system's curl, as a child process: the program itself opens no
// socket for the updater.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_update/error.h"

namespace quillet_update::updater {

/// HTTPS anywhere; plain HTTP only to a loopback host.
bool url_allowed(std::string_view url);

/// Fetches the URL into memory, or into the file `dest` (created 0600, replacing one there), and
/// stops once more than `max_bytes` have come: "{url} is larger than expected". `version` is the
/// running version, for the user agent.
Result<std::string> curl(const std::string& url, const std::optional<std::string>& dest,
                         std::uint64_t max_bytes, std::string_view version);

inline constexpr const char* kCurl = "/usr/bin/curl";

}  // namespace quillet_update::updater
