/*
 * Answers questions about the links in a text. `boxes` returns none, so `link_at` finds no link at
 * any point, and the states, highlight targets and presses likewise report nothing.
 */
#include "weft/runtime/selection/text_links.h"

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {

std::vector<LinkBox> TextLinks::boxes(const Node&, Rect) const {
  return {};
}

// The node must have a text, which is read unchecked. The point is brought into the node's own
// coordinates, and the boxes are asked for with an origin of zero to match.
std::optional<std::size_t> TextLinks::link_at(NodeIndex index, Point point) const {
  const Node& node = tree_[index];
  if (node.text->links.empty()) return std::nullopt;
  const Point local = records_.local_point(tree_, index, point, env_.scale);
  for (const LinkBox& box : boxes(node, Rect::at({}, node.rect.size()))) {
    if (box.rect.contains(local)) return box.link;
  }
  return std::nullopt;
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
