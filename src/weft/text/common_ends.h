#pragma once

#include <cstddef>
#include <string_view>

namespace weft::text {

/// What two versions of a text share: a start, and an end that does not overlap it. In bytes.
struct CommonEnds {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};

/// Compares a block at a time, since an edit mostly leaves all but a few bytes of a long text.
CommonEnds common_ends(std::string_view before, std::string_view after);

}  // namespace weft::text
