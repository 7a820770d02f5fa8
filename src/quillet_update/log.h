// The update log, update.log in the state folder, which the application and the helper run
// append to; and the busy marker, by which an outside tool holds a restart back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet_update::log {

/// Appends "{UTC time} [{pid}] {message}\n" in one write, making the folder (0700) and the log
/// (0600) when missing. Never fails its caller.
void line(const std::string& state_dir, std::string_view message);

/// "2024-02-29T23:59:59Z"
std::string utc_text(std::int64_t seconds_since_epoch);
std::string now_utc();

}  // namespace quillet_update::log

namespace quillet_update::busy {

/// Whether the outside tool's marker for this process exists: quillet/busy/{pid} in the user's
/// cache folder.
bool is_set(int pid);

}  // namespace quillet_update::busy
