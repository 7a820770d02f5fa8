#pragma once

#include <cstddef>
#include <string_view>

// Steps over what a reader takes for one character (an extended grapheme cluster).
namespace weft::edit {

/// The next boundary after `offset`, or the end of the text.
std::size_t next_char(std::string_view text, std::size_t offset);
/// The last boundary before `offset`, or 0.
std::size_t prev_char(std::string_view text, std::size_t offset);

}  // namespace weft::edit
