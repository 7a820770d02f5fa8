/*
 * Looks up live fills and texts by node id, and falls back when no entry applies.
 */
#include "weft/runtime/tree/live_values.h"

namespace weft::runtime {

Color LiveValues::live_fill_of(const Node& node) const {
  const Color* live = lookup(fills, node.id);
  return live ? *live : node.visual.fill;
}

const LiveText* LiveValues::lookup_live_text(const Node& node) const {
  const LiveText* live = lookup(texts, node.id);
  // An entry made over another text object is ignored, even if the node has the same id.
  return live && live->over.same_object(node.text) ? live : nullptr;
}

}  // namespace weft::runtime
