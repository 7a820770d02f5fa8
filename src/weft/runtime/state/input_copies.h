#pragma once

#include "weft/el/cold.h"
#include "weft/el/text_spec.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class NodeTree;
struct Node;

/// The inputs as the focus has left them since the committed tree was made, for the nodes whose
/// own copies of their models that left behind. So a tree's nodes stay as its commit made them.
/// `FocusController` writes it, and empties it once a commit has installed another tree.
class InputCopies {
 public:
  /// What the input node of `tree` shows: its own input, unless this holds a later copy for it.
  const Cold<el::InputSpec>& input_of(const NodeTree& tree, const Node& node) const;
  /// Stands in for the node's input from now on; `tree` must be the committed tree.
  void keep(const NodeTree& tree, NodeId id, Cold<el::InputSpec> input);
  void clear();

 private:
  /// The tree whose nodes the copies stand in for.
  const NodeTree* tree_ = nullptr;
  NodeMap<Cold<el::InputSpec>> inputs_;
};

}  // namespace weft::runtime
