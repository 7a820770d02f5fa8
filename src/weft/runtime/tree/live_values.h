#pragma once

#include "weft/core/color.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct Node;

/// What the live latch has shown of the committed nodes' live values since their commit, beside
/// the tree, whose nodes keep what the view gave them. The latch writes it and carries it through
/// the commits that keep a binding's source; paint and tooling read what a node shows here.
struct LiveValues {
  /// By node id: the colour that a fill binding last gave the node.
  NodeMap<Color> fills;

  /// The node's fill as shown: its live fill, or else the view's.
  Color fill_of(const Node& node) const;
};

}  // namespace weft::runtime
