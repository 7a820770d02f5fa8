#pragma once

#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// Nodes that a commit copied from the committed tree instead of flattening them again.
struct ReusedSpan {
  NodeIndex start = 0;
  NodeIndex previous_start = 0;
  NodeIndex length = 0;
  /// Nothing in it differs from the committed nodes but, possibly, its place.
  bool may_skip = false;
};

}  // namespace weft::runtime
