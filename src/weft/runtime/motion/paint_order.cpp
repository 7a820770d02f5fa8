/*
 * Sorts a tree's nodes into painting order where index order will not do. Lifted nodes are
 * gathered first; the others go into their parents' lists by layer, and a depth-first walk from
 * the roots writes them out, with the lifted subtrees after them. An order left empty stands for
 * plain index order.
 */
#include "weft/runtime/motion/paint_order.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

enum class Layer : std::uint8_t { Plain, Sticky, Overlay };

/// Each parent's children as a linked list, in two flat tables.
class ChildLists {
 public:
  // The heads need one slot more than there are nodes, since `none_` doubles as the roots' parent.
  // `none_` must stay declared ahead of the tables, because it sizes them.
  explicit ChildLists(const NodeTree& tree)
      : tree_(tree), none_(tree.size()), first_(none_ + 1, none_), next_(none_, none_) {}

  void prepend(NodeIndex index) {
    next_[index] = std::exchange(first_[tree_.parent(index).value_or(none_)], index);
  }

  void walk_roots(std::vector<NodeIndex>& order) const { walk_children(none_, order); }

  void walk(NodeIndex index, std::vector<NodeIndex>& order) const {
    order.push_back(index);
    walk_children(index, order);
  }

 private:
  void walk_children(NodeIndex parent, std::vector<NodeIndex>& order) const {
    for (NodeIndex child = first_[parent]; child != none_; child = next_[child]) walk(child, order);
  }

  const NodeTree& tree_;
  /// Ends a list, and stands for the parent of the roots.
  NodeIndex none_;
  std::vector<NodeIndex> first_;
  std::vector<NodeIndex> next_;
};

/// Ascending.
std::vector<NodeIndex> lifted_nodes(const NodeTree& tree, const MotionState& motion) {
  std::vector<NodeIndex> lifted;
  for (const ElementFlight& flight : motion.element_flights) {
    if (const auto index = tree.index_of(flight.id)) lifted.push_back(*index);
  }
  for (NodeIndex index = 0; tree.summary().any_raised && index < tree.size(); ++index) {
    if (tree[index].visual.raise) lifted.push_back(index);
  }
  std::ranges::sort(lifted);
  lifted.erase(std::unique(lifted.begin(), lifted.end()), lifted.end());
  return lifted;
}

}  // namespace

void update_layer_paint_order(const NodeTree& tree, std::vector<NodeIndex>& order,
                              const ScrollHolds& holds, const MotionState& motion) {
  const std::vector<NodeIndex> lifted = lifted_nodes(tree, motion);
  const bool layered = holds.any_sticky();
  // With nothing sticky, lifted or leaving, index order already holds.
  if (!layered && lifted.empty() && tree.live_count() == tree.size()) return;

  std::vector<Layer> layers(tree.size(), Layer::Plain);
  for (NodeIndex index = 0; layered && index < tree.size(); ++index) {
    if (tree[index].extras->anchor || tree[index].is_modal()) {
      layers[index] = Layer::Overlay;
    } else if (holds.sticky_of(index)) {
      layers[index] = Layer::Sticky;
    }
  }

  ChildLists children(tree);
  // Prepending reverses, so layers and indices both run backwards. With children 1 anchored, 2
  // sticky, 3 and 4 plain, the list grows from 1 to 2 1, then 4 2 1, and ends as 3 4 2 1.
  for (Layer layer : {Layer::Overlay, Layer::Sticky, Layer::Plain}) {
    for (NodeIndex index = tree.size(); index-- > 0;) {
      // Lifted nodes join no list, which keeps their subtrees out of the walk from the roots. One
      // lifted node inside another is walked on its own too, so none is painted twice.
      if (layers[index] == layer && !std::ranges::binary_search(lifted, index)) {
        children.prepend(index);
      }
    }
  }
  children.walk_roots(order);
  for (NodeIndex index : lifted) children.walk(index, order);
  if (std::ranges::is_sorted(order)) order.clear();
}

}  // namespace weft::runtime
