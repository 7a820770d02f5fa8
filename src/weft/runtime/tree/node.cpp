/*
 * Works out an image's shape and matches a node against a name, either its whole path or a
 * selector.
 */
#include "weft/runtime/tree/node.h"

#include "weft/el/selector.h"

namespace weft::runtime {

float pixel_ratio(const Pixels& pixels) {
  const PixelSize size = pixels.size();
  return size.height > 0 ? static_cast<float>(size.width) / static_cast<float>(size.height) : 0;
}

bool Node::named(std::string_view name) const {
  return path == name || flight::selects(name, path.view(), key());
}

}  // namespace weft::runtime
