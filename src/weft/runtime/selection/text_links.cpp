#include "weft/runtime/selection/text_links.h"

namespace weft::runtime {

std::vector<LinkBox> TextLinks::boxes(const Node&, Rect) const {
  return {};
}

LinkStates TextLinks::states(NodeIndex) const {
  return {};
}

std::optional<HighlightTarget> TextLinks::highlight_target(const NodeTree&,
                                                           std::string_view) const {
  return {};
}

bool TextLinks::press(const KeyPath&, std::size_t, el::Tx&) {
  return false;
}

bool TextLinks::secondary_press(const KeyPath&, std::size_t, Point, el::Tx&) {
  return false;
}

}  // namespace weft::runtime
