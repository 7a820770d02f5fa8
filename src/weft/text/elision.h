#pragma once

#include <cstddef>

#include "weft/text/layout.h"

namespace weft::text {

/// The layout of a text whose bytes [cut_start, cut_end) have been replaced by an ellipsis.
struct CachedElision {
  LayoutRef layout;
  std::size_t cut_start = 0;
  std::size_t cut_end = 0;
};

}  // namespace weft::text
