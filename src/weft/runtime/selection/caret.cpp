#include "weft/runtime/selection/caret.h"

namespace weft::runtime {

std::optional<Rect> Caret::rect(const NodeTree&, NodeIndex) const {
  return {};
}

bool Caret::moved(const NodeTree&) {
  return false;
}

}  // namespace weft::runtime
