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
/// The start is taken as at most `longest_prefix` bytes, which leaves the end more room.
CommonEnds common_ends(std::string_view before, std::string_view after,
                       std::size_t longest_prefix = std::string_view::npos);

}  // namespace weft::text
