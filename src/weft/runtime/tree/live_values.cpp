#include "weft/runtime/tree/live_values.h"

#include "weft/runtime/tree/node.h"

namespace weft::runtime {

Color LiveValues::fill_of(const Node& node) const {
  const Color* live = lookup(fills, node.id);
  return live ? *live : node.visual.fill;
}

}  // namespace weft::runtime
