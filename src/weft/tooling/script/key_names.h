#pragma once

#include <optional>
#include <string_view>

#include "weft/core/keys.h"

namespace weft::tooling {

/// The key that a script calls "Enter", "F5" or "a". With `cmd`, one character is a command key.
std::optional<Key> key_named(std::string_view name, Modifiers modifiers);

/// The unshifted character of a key: the given `base`, or else its name where that tells.
std::optional<char32_t> script_key_base(std::optional<std::string_view> base, std::string_view name,
                                        Modifiers modifiers);

}  // namespace weft::tooling
