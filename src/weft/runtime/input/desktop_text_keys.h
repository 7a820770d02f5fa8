#pragma once

#include <optional>

#include "weft/core/keys.h"

namespace weft::runtime {

/// The edit model's key for what a key means in a Linux text field: with the shortcut modifier,
/// arrows and deletions go by words and Y redoes; Home and End go by line, or with it by text.
/// Nothing for a key that should type nothing.
std::optional<KeyEvent> desktop_text_key(KeyEvent event);

}  // namespace weft::runtime
