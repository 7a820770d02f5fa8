#pragma once

#include <optional>
#include <string>

namespace base {

/// An environment variable; an empty one counts as unset.
std::optional<std::string> environment_variable(const char* name);

// The user's folders, by the XDG conventions. None is created. There are none for a user without
// a home.
std::optional<std::string> home_folder();
std::optional<std::string> data_folder();
std::optional<std::string> cache_folder();

}  // namespace base
