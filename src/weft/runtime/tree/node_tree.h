#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft/runtime/lifecycle.h"
#include "weft/runtime/tree/key_index.h"
#include "weft/runtime/tree/node.h"

namespace weft::runtime {

namespace tree_tests {
struct TreeWriter;
}

/// Leave to change a `NodeTree` or its `LayerOrder`, which only the two writers of trees can make:
/// the commit, which builds each tree in a spare one, and the motion apply, which finishes and
/// installs it and then drops its leaving nodes as they depart (and the trees' own tests). Each
/// mutator takes one, and checks with it that the window's lifecycle is where its change belongs.
class TreeKey {
 public:
  const Lifecycle& lifecycle() const { return *lifecycle_; }

 private:
  friend class Committer;
  friend class MotionApplier;
  friend struct tree_tests::TreeWriter;
  explicit TreeKey(const Lifecycle& lifecycle) : lifecycle_(&lifecycle) {}

  const Lifecycle* lifecycle_;
};

/// What at least one node asks for, so that a pass can skip work that none does.
struct TreeSummary {
  bool any_sticky = false;
  bool any_raised = false;
  bool any_anchored = false;
  bool any_cached_layer = false;
  bool any_loop = false;
  bool any_image = false;
  /// Live text or a live binding.
  bool any_live = false;
  bool any_key_up = false;
};

/// The nodes of one commit with their indexes.
///
/// The live nodes come first, in pre-order and each with a path of its own. After them come the
/// leaving ones: nodes of earlier commits that are drawn until their exit ends. A leaving node may
/// have a live parent and a live twin with the same path; lookups by name never yield it unless
/// they say so.
class NodeTree {
 public:
  /// The indices met by following one kind of link.
  template <std::optional<NodeIndex> (NodeTree::*Step)(NodeIndex) const>
  struct Walk {
    const NodeTree* tree;
    std::optional<NodeIndex> at;

    Walk begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }
    NodeIndex operator*() const { return *at; }
    void operator++() { at = (tree->*Step)(*at); }
    bool operator==(std::default_sentinel_t) const { return !at; }
  };

  NodeIndex size() const { return static_cast<NodeIndex>(nodes_.size()); }
  bool empty() const { return nodes_.empty(); }
  NodeIndex live_count() const { return live_count_; }
  const Node& operator[](NodeIndex index) const { return nodes_[index]; }
  std::span<const Node> nodes() const { return nodes_; }
  std::span<const Node> live_nodes() const { return nodes().first(live_count_); }
  /// For changing anything but a node's id, path and parent, while a commit makes the tree.
  Node& edit(NodeIndex index, TreeKey key) {
    key.lifecycle().require_committing(CommitStage::Measuring, "a tree's nodes change in a commit");
    return nodes_[index];
  }
  /// Differs whenever indices may mean other nodes, also between two trees.
  std::uint64_t generation() const { return generation_; }
  const TreeSummary& summary() const { return summary_; }

  // Lookups.

  /// The live node with this path.
  std::optional<NodeIndex> find(const KeyPath& path) const;
  std::optional<NodeIndex> find(std::string_view path) const;
  /// The live node with this path, or else the first leaving one.
  std::optional<NodeIndex> find_or_leaving(const KeyPath& path) const;
  /// The node with this id, leaving or not.
  std::optional<NodeIndex> index_of(NodeId id) const {
    const NodeIndex index = ids().find(id);
    return index == weft_motion::no_index ? std::nullopt : std::optional(index);
  }
  /// The first live node at or after `from` that is `Node::named` so.
  std::optional<NodeIndex> find_named(std::string_view name, NodeIndex from = 0) const;
  /// The first live node at or after `from` with this own key.
  std::optional<NodeIndex> find_key(std::string_view key, NodeIndex from = 0) const;
  /// Over all nodes; built on first use.
  const KeyIndex& keys() const;
  /// The live nodes that have a text input, ascending.
  std::span<const NodeIndex> inputs() const { return inputs_; }
  /// The first live node where the keyboard starts.
  std::optional<NodeIndex> focus_start() const { return focus_start_; }
  /// The live nodes that have `el::Watchers`, ascending.
  std::span<const NodeIndex> watchers() const { return watchers_; }

  // Structure.

  std::optional<NodeIndex> parent(NodeIndex index) const { return nodes_[index].parent; }
  /// One past a live node's last live descendant; `index + 1` for a leaving node.
  NodeIndex subtree_end(NodeIndex index) const { return subtree_ends_[index]; }
  /// The next live child of the same parent.
  std::optional<NodeIndex> next_sibling(NodeIndex index) const;
  /// Whether `index` is `ancestor` or lies below it.
  bool contains(NodeIndex ancestor, NodeIndex index) const;
  /// The live children.
  Walk<&NodeTree::next_sibling> children(NodeIndex index) const;
  /// The parent, its parent and so on.
  Walk<&NodeTree::parent> ancestors(NodeIndex index) const { return {this, parent(index)}; }
  /// The node itself, then its ancestors.
  Walk<&NodeTree::parent> up_from(NodeIndex index) const { return {this, index}; }

  // Who takes input.

  bool leaving(NodeIndex index) const { return index >= live_count_; }
  /// The last live modal element.
  std::optional<NodeIndex> modal_root() const { return modal_root_; }
  /// The element that keeps the modal's scope to itself, if any.
  std::optional<NodeIndex> modal_bound() const { return modal_root_ ? modal_bound_ : std::nullopt; }
  /// The modal root, what follows it, and what is anchored to those. Everything without a modal.
  bool in_modal_scope(NodeIndex index) const {
    return !modal_root_ || (index < in_modal_.size() && in_modal_[index]);
  }
  bool blocked(NodeIndex index) const {
    return nodes_[index].flags.inert || !in_modal_scope(index);
  }
  bool interactive(NodeIndex index) const { return !leaving(index) && !blocked(index); }
  /// Not inert, not empty, and neither it nor an ancestor is fully transparent.
  bool shown(NodeIndex index) const;
  /// Whether the node can take focus or input now.
  bool reachable(NodeIndex index) const { return interactive(index) && shown(index); }

  // Building. A commit fills a spare tree, and its motion apply appends the leaving nodes and
  // swaps it with the committed one.

  /// Empties the tree, keeping its storage, and lends out the list to flatten into.
  std::vector<Node>& rebuild(TreeKey key);
  /// Takes every node as live and builds the indexes, the summary and the modal scope.
  void index(TreeKey key);
  /// Adds a node whose `parent` is already an index of this tree, as the motion apply does.
  NodeIndex append_leaving(Node node, TreeKey key);
  /// Where a pruning moved the leaving nodes, by their index less the live count; none for those
  /// that went. `NodeRemap::pruned` makes it into a remap.
  using MovedLeaving = std::vector<std::optional<NodeIndex>>;
  /// Removes the leaving nodes that `gone` names, between commits. A node that loses its parent
  /// becomes a root. This answers where the leaving nodes went, if any went.
  std::optional<MovedLeaving> prune(const std::function<bool(const Node&)>& gone, TreeKey key);

 private:
  void index_live_node(NodeIndex index);
  /// Built on first use: many trees are replaced before anyone looks a node up by id.
  const weft_motion::IndexMap<NodeId>& ids() const;
  void summarize(const Node& node);
  void find_modal_scope();
  bool joins_modal_scope(const Node& node) const;
  void indices_changed();

  std::vector<Node> nodes_;
  std::optional<NodeIndex> modal_bound_;
  NodeIndex live_count_ = 0;
  std::uint64_t generation_ = 0;
  TreeSummary summary_;

  mutable weft_motion::IndexMap<NodeId> by_id_;
  mutable bool ids_built_ = false;
  /// By `KeyPath::slot`. Entries go stale and are checked against the node they point to.
  std::vector<NodeIndex> by_path_;
  std::vector<NodeIndex> subtree_ends_;
  std::vector<NodeIndex> inputs_;
  std::vector<NodeIndex> watchers_;
  mutable KeyIndex keys_;
  mutable bool keys_built_ = false;

  std::optional<NodeIndex> modal_root_;
  std::optional<NodeIndex> focus_start_;
  std::vector<bool> in_modal_;
};

/// The committed nodes back to front, which is also the order of hit testing: where sticky,
/// anchored, raised and flying nodes put it. The motion apply keeps it beside the tree, for the
/// tree of one generation; empty, it is the order of the indices.
class LayerOrder {
 public:
  /// For the committed tree, which it must have been made for unless it is empty.
  std::span<const NodeIndex> of(const NodeTree& tree) const {
    base::require(order_.empty() || generation_ == tree.generation(),
                  "a layer order is read for the tree it was made for");
    return order_;
  }
  static NodeIndex painted_at(std::span<const NodeIndex> order, NodeIndex position) {
    return order.empty() ? position : order[position];
  }

  /// Lends out the order to fill for `tree`, emptied, while the motion apply installs a tree or
  /// between commits.
  std::vector<NodeIndex>& rebuild(const NodeTree& tree, TreeKey key) {
    const Lifecycle& lifecycle = key.lifecycle();
    base::require(!lifecycle.committing() || lifecycle.commit() == CommitStage::Applying,
                  "the layers are ordered when a tree is installed or between commits");
    generation_ = tree.generation();
    order_.clear();
    return order_;
  }

 private:
  std::uint64_t generation_ = 0;
  std::vector<NodeIndex> order_;
};

}  // namespace weft::runtime
