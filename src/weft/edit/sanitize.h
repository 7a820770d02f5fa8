#pragma once

#include <string_view>

#include "base/wiping_string.h"
#include "weft/edit/document/model.h"

namespace weft::edit {

/// What an input accepts of text that is typed, composed or pasted into it. Single-line inputs and
/// secrets lose control characters; line ends of two characters become a line feed.
base::WipingString sanitize(bool secure, InputMode mode, std::string_view text);

/// Whether a key's text holds anything that is meant to be typed into such an input.
bool has_typable_character(bool secure, InputMode mode, std::string_view text);

/// Whether a character can stand in a line: neither a control nor a line or paragraph separator.
bool is_inline_character(char32_t code);

}  // namespace weft::edit
