/*
 * Indexes a flat pre-order list of nodes for lookups by path, key and id, for walks over subtrees,
 * and for telling which nodes may take input. A commit borrows the list from `rebuild`, fills it
 * and calls `index`; leaving nodes are then appended behind the live ones and later dropped by
 * `prune`. The path index, subtree ends and modal scope are built at once, the id and key indexes
 * on first use. Each change of indices ends in `indices_changed`, which gives the tree a new
 * generation and marks the key index stale.
 */
#include "weft/runtime/tree/node_tree.h"

#include <algorithm>
#include <utility>

namespace weft::runtime {

std::optional<NodeIndex> NodeTree::find(const KeyPath& path) const {
  if (!path || path.slot() >= by_path_.size()) return std::nullopt;
  const NodeIndex index = by_path_[path.slot()];
  // Entries survive a `rebuild`, so the bound is tested before the node is read; then the path
  // must match too.
  if (index < live_count_ && nodes_[index].path == path) return index;
  return std::nullopt;
}

std::optional<NodeIndex> NodeTree::find(std::string_view path) const {
  return find(KeyPath::existing(path));
}

std::optional<NodeIndex> NodeTree::find_or_leaving(const KeyPath& path) const {
  if (const auto live = find(path)) return live;
  // The path index holds live nodes alone, so the leaving ones are scanned.
  for (NodeIndex index = live_count_; index < size(); ++index) {
    if (nodes_[index].path == path) return index;
  }
  return std::nullopt;
}

std::optional<NodeIndex> NodeTree::find_named(std::string_view name, NodeIndex from) const {
  // Leaving nodes are in the key index too but lie behind the live ones, so a first match that is
  // leaving means no live node matches.
  NodeIndex first = keys().first(nodes_, name, from).value_or(live_count_);
  if (const auto exact = find(name); exact && *exact >= from) first = std::min(first, *exact);
  return leaving(first) ? std::nullopt : std::optional(first);
}

std::optional<NodeIndex> NodeTree::find_key(std::string_view key, NodeIndex from) const {
  const auto first = keys().first_with_key(nodes_, key, from);
  return first && !leaving(*first) ? first : std::nullopt;
}

const KeyIndex& NodeTree::keys() const {
  if (!std::exchange(keys_built_, true)) keys_.build(nodes_);
  return keys_;
}

std::optional<NodeIndex> NodeTree::next_sibling(NodeIndex index) const {
  // In pre-order the next sibling starts where this subtree ends. A node there with another parent
  // belongs to a higher level; two roots both have none and count as siblings.
  const NodeIndex next = subtree_ends_[index];
  if (leaving(next) || nodes_[next].parent != nodes_[index].parent) return std::nullopt;
  return next;
}

bool NodeTree::contains(NodeIndex ancestor, NodeIndex index) const {
  for (NodeIndex at : up_from(index)) {
    // A live subtree is one unbroken range, so the first live node on the way up settles the
    // answer. Only leaving nodes are compared link by link.
    if (!leaving(at)) return at >= ancestor && at < subtree_ends_[ancestor];
    if (at == ancestor) return true;
  }
  return false;
}

NodeTree::Walk<&NodeTree::next_sibling> NodeTree::children(NodeIndex index) const {
  const bool any = subtree_ends_[index] > index + 1;
  return {this, any ? std::optional(index + 1) : std::nullopt};
}

bool NodeTree::shown(NodeIndex index) const {
  if (nodes_[index].flags.inert || nodes_[index].local.empty()) return false;
  for (NodeIndex at : up_from(index)) {
    // Negated so that an opacity of NaN hides the node as well.
    if (!(nodes_[at].visual.opacity > 0)) return false;
  }
  return true;
}

std::vector<Node>& NodeTree::rebuild(TreeKey key) {
  key.lifecycle().require_committing(CommitStage::Measuring, "a tree is built in a commit");
  nodes_.clear();
  // Indexing the emptied list drops every result that pointed into the old nodes. The caller has
  // to run `index` again once the list is filled.
  index(key);
  return nodes_;
}

void NodeTree::index(TreeKey key) {
  key.lifecycle().require_committing(CommitStage::Measuring, "a tree is indexed in a commit");
  live_count_ = size();
  summary_ = {};
  modal_root_.reset();
  focus_start_.reset();
  inputs_.clear();
  watchers_.clear();
  ids_built_ = false;
  subtree_ends_.assign(size(), 0);
  for (NodeIndex index = size(); index-- > 0;) index_live_node(index);
  std::ranges::reverse(inputs_);
  std::ranges::reverse(watchers_);
  // Has to come before `find_modal_scope`, whose `find_key` would otherwise read the key index of
  // the earlier nodes.
  indices_changed();
  find_modal_scope();
}

// Runs from the last node to the first, so a node's subtree is complete when its turn comes.
void NodeTree::index_live_node(NodeIndex index) {
  const Node& node = nodes_[index];
  if (node.path.slot() >= by_path_.size()) by_path_.resize(node.path.slot() + 1);
  by_path_[node.path.slot()] = index;

  if (subtree_ends_[index] == 0) subtree_ends_[index] = index + 1;
  // The last child is met first and ends where its parent ends; earlier siblings find the end
  // already set. If 0 has the children 1 and 3, and 2 lies under 1, then 3 gives 0 the end 4 and 2
  // gives 1 the end 3.
  if (node.parent && subtree_ends_[*node.parent] == 0) {
    subtree_ends_[*node.parent] = subtree_ends_[index];
  }

  if (node.input) inputs_.push_back(index);
  if (node.handlers && node.handlers->watch) watchers_.push_back(index);
  // Going backwards, the first modal met is the last in the tree, so it is kept, while
  // `focus_start_` is overwritten until the earliest node stands.
  if (!modal_root_ && node.handlers && node.is_modal()) modal_root_ = index;
  if (node.focus->starts) focus_start_ = index;
  summarize(node);
}

// A leaving node's id may also be that of its live twin; the leaving one is found.
const weft_motion::IndexMap<NodeId>& NodeTree::ids() const {
  if (std::exchange(ids_built_, true)) return by_id_;
  by_id_.clear();
  for (NodeIndex index = live_count_; index-- > 0;) by_id_.assign(nodes_[index].id, index);
  for (NodeIndex index = live_count_; index < size(); ++index)
    by_id_.assign(nodes_[index].id, index);
  return by_id_;
}

void NodeTree::summarize(const Node& node) {
  summary_.any_raised |= node.visual.raise;
  summary_.any_cached_layer |= node.visual.cache_layer;
  if (node.visual.cold) summary_.any_image |= node.visual.cold->image.has_value();
  if (node.text) summary_.any_live |= static_cast<bool>(node.text->live);
  if (node.focus) summary_.any_key_up |= static_cast<bool>(node.focus->on_key_up);
  if (const el::Extras* extras = node.extras.get()) {
    summary_.any_sticky |= static_cast<bool>(extras->sticky);
    summary_.any_anchored |= static_cast<bool>(extras->anchor);
    summary_.any_loop |= static_cast<bool>(extras->looping);
    summary_.any_live |= !extras->bindings.empty();
  }
}

NodeIndex NodeTree::append_leaving(Node node, TreeKey key) {
  key.lifecycle().require_committing(CommitStage::Applying,
                                     "leaving nodes are appended when a commit is applied");
  const NodeIndex index = size();
  // `indices_changed` leaves the id index alone, so a built one is extended here. The path index
  // is not, which keeps path lookups on the live twin.
  if (ids_built_) by_id_.assign(node.id, index);
  subtree_ends_.push_back(index + 1);
  summarize(node);
  nodes_.push_back(std::move(node));
  indices_changed();
  return index;
}

std::optional<NodeTree::MovedLeaving> NodeTree::prune(const std::function<bool(const Node&)>& gone,
                                                      TreeKey key) {
  key.lifecycle().require_outside_commit("departed nodes are dropped between commits");
  MovedLeaving moved_to(size() - live_count_);
  NodeIndex kept = live_count_;
  for (NodeIndex index = live_count_; index < size(); ++index) {
    Node& node = nodes_[index];
    if (gone(node)) continue;
    // A parent has a smaller index than its child, so its entry is already decided, and is empty
    // if it went. With three live nodes and 3, 4 and 5 leaving, dropping 3 gives none, 3, 4.
    if (node.parent && leaving(*node.parent)) node.parent = moved_to[*node.parent - live_count_];
    moved_to[index - live_count_] = kept;
    if (kept != index) nodes_[kept] = std::move(node);
    ++kept;
  }
  // Nothing went, so the generation stays and records kept by index still fit.
  if (kept == size()) return std::nullopt;

  nodes_.resize(kept);
  // A leaving node's end depends only on its position, so cutting off the tail is enough.
  subtree_ends_.resize(kept);
  // `summarize` only turns flags on, so losing a node takes a fresh count.
  summary_ = {};
  ids_built_ = false;
  for (NodeIndex index = 0; index < kept; ++index) summarize(nodes_[index]);
  indices_changed();
  return moved_to;
}

void NodeTree::indices_changed() {
  // Shared by the trees of a thread, so that no two of them get the same number; 0 is left to a
  // tree that was never indexed.
  thread_local std::uint64_t last_generation = 0;
  generation_ = ++last_generation;
  keys_built_ = false;
}

void NodeTree::find_modal_scope() {
  in_modal_.clear();
  if (!modal_root_) return;
  in_modal_.resize(*modal_root_, false);
  in_modal_.resize(live_count_, true);
  modal_bound_.reset();
  for (NodeIndex up : ancestors(*modal_root_)) {
    if (!nodes_[up].flags.holds_modals) continue;
    modal_bound_ = up;
    for (NodeIndex index = 0; index < live_count_; ++index) {
      if (!contains(up, index)) in_modal_[index] = true;
    }
    break;
  }

  // An overlay that joins may itself be the anchor of an earlier one.
  for (bool grew = summary_.any_anchored; std::exchange(grew, false);) {
    // Repeats until a pass adds nothing. If the overlay at 2 is anchored in one at 5, and that one
    // in the modal at 10, the first pass adds 5 and the second adds 2.
    for (NodeIndex index = 0; index < *modal_root_; ++index) {
      if (in_modal_[index] || !joins_modal_scope(nodes_[index])) continue;
      in_modal_[index] = true;
      grew = true;
    }
  }
}

bool NodeTree::joins_modal_scope(const Node& node) const {
  if (node.parent && in_modal_[*node.parent]) return true;
  if (!node.extras->anchor) return false;
  const std::string& key = node.extras->anchor->key;
  // Several nodes may share a key, so each live one is tried until one lies in scope.
  for (auto anchor = find_key(key); anchor; anchor = find_key(key, *anchor + 1)) {
    if (in_modal_[*anchor]) return true;
  }
  return false;
}

}  // namespace weft::runtime
