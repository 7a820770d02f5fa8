#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class NodeTree;

/// Where the nodes of one tree lie in a later one, and back: what a commit or a pruning hands on
/// to the records kept by the indices of an earlier tree, so that they find their nodes without a
/// search and know whether they still fit.
class NodeRemap {
 public:
  /// Nothing moved: the tree's nodes keep their indices.
  static NodeRemap same(const NodeTree& tree);
  /// Matches the nodes of `before` and `after` by id.
  static NodeRemap between(const NodeTree& before, const NodeTree& after);
  /// For a tree that kept its first `kept` nodes and moved the rest to `moved_to` (by index less
  /// `kept`; none for those that went). `after` is the tree that this leaves.
  static NodeRemap pruned(NodeIndex kept, const std::vector<std::optional<NodeIndex>>& moved_to,
                          const NodeTree& after);

  /// Where the node that had index `before` lies now.
  std::optional<NodeIndex> now_of(NodeIndex before) const;
  /// Where the node that lies at `now` had its index before.
  std::optional<NodeIndex> before_of(NodeIndex now) const;
  /// Whether this leads to that very tree.
  bool leads_to(const NodeTree& tree) const;
  /// Whether every node kept its index, none came and none went.
  bool keeps_indices() const { return identity_; }

  /// Follows `later`, which starts from the tree that this leads to, to where that leads.
  void then(const NodeRemap& later);

 private:
  /// By the earlier index; `kNone` for a node that went.
  std::vector<NodeIndex> now_;
  /// By the later index; `kNone` for a node that came.
  std::vector<NodeIndex> before_;
  std::uint64_t generation_ = 0;
  /// Then both lists are left empty, and every index stands for itself.
  bool identity_ = true;
  NodeIndex count_ = 0;
};

}  // namespace weft::runtime
