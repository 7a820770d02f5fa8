#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace weft::text {

/// Where each extended grapheme cluster starts, followed by the text's length.
std::vector<std::uint32_t> grapheme_boundaries(std::string_view text);

}  // namespace weft::text
