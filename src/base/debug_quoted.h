#pragma once

#include <string>
#include <string_view>

namespace base {

/// Outside text made safe for a message: in double quotes, with `\"`, `\\`, `\t`, `\n` and `\r`
/// escaped, and every other character that doesn't print as `\u{hex}`.
std::string debug_quoted(std::string_view text);

}  // namespace base
