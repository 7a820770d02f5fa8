// The half of the flattener that copies committed nodes.

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "weft/el/memo.h"
#include "weft/runtime/commit/flatten.h"

namespace weft::runtime {

// Gives the parent the children of a shared build, copied from the committed tree if that has the
// same build made under equal inherited values, and flattened one by one otherwise. copy_children
// answers false before it has changed anything, so the fallback starts from an untouched parent.
void Flattener::flatten_linked(const memo::Shared& linked, NodeIndex parent,
                               const Inherited& inherited) {
  const auto source = may_copy_ && linked.flattened
                          ? committed_build(linked.id, out_.nodes[parent].path)
                          : std::nullopt;
  if (source && committed_[*source].cold->memo->inherited == inherited &&
      copy_children(*source, linked.children.size(), parent)) {
    out_.nodes[parent].cold.write().memo = committed_[*source].cold->memo;
    return;
  }

  // The counter tells whether anything below could not be copied later. If it goes from 3 to 4
  // during the loop, the parent gets no mark, and the next commit won't find this build through
  // it.
  const std::size_t uncopyable_before = uncopyable_;
  for (std::size_t position = 0; position < linked.children.size(); ++position) {
    flatten(linked.children[position], parent, position, inherited);
  }
  if (uncopyable_ == uncopyable_before) {
    out_.nodes[parent].cold.write().memo =
        std::make_shared<const MemoMark>(MemoMark{linked.id, inherited});
  }
}

// Copies an element's whole subtree if the committed node at the same path carries the same build.
// On failure the path cursor is put back, so that ordinary flattening searches from where it would
// have started.
bool Flattener::copy_as_built(const el::El& element, NodeIndex parent, const KeyPath& parent_path,
                              std::size_t position, const Inherited& inherited) {
  // An empty key counts as a key only below a non-empty parent path. An element without a usable
  // key is named by its position, so the third child is "#2".
  const bool keyed = element->key && (parent_path || !element->key->empty());
  char number[24] = {'#'};
  const std::string_view segment =
      keyed ? std::string_view(*element->key)
            : std::string_view(number, std::to_chars(number + 1, std::end(number), position).ptr);
  const NodeIndex cursor = path_cursor_;
  child_path(parent_path, segment);
  // child_path is called for the match it leaves in path_match_. Taking it out keeps it from being
  // used for another element.
  const auto source = std::exchange(path_match_, std::nullopt);
  if (source) {
    // A mark without `whole` equals no inherited value, so a build of which only the children may
    // be copied fails here and is left to flatten_linked.
    const auto& mark = committed_[*source].cold->memo;
    const NodeIndex end = committed_.subtree_end(*source);
    const auto nodes = committed_.nodes().subspan(*source, end - *source);
    if (mark && mark->build == element->memo_shared->id && mark->whole == inherited &&
        std::ranges::none_of(nodes, [&](const Node& node) { return taken(node); })) {
      copy(*source, end, parent);
      out_.store.push_child(committed_[*source].slot);
      // The next sibling's search starts just after the copied subtree.
      path_cursor_ = end;
      return true;
    }
  }
  path_cursor_ = cursor;
  return false;
}

// Records that the node itself, and not only its children, may be copied under `whole`. Nothing is
// written when the mark already says so, or when there is neither a mark nor a `whole`.
void Flattener::mark_build(NodeIndex index, const memo::Shared& build,
                           std::optional<Inherited> whole) {
  const auto& mark = out_.nodes[index].cold->memo;
  if (mark ? mark->whole == whole : !whole) return;
  // The mark that the children left, if they may be copied, says under what they were made.
  const Inherited below = mark ? mark->inherited : Inherited{};
  // A build that has children but left no mark had something uncopyable below it, so marking the
  // whole would let that be copied.
  if (!mark && !build.children.empty()) return;
  out_.nodes[index].cold.write().memo =
      std::make_shared<const MemoMark>(MemoMark{build.id, below, std::move(whole)});
}

// A committed node can't be copied if its path is already claimed in this tree, or if the store no
// longer keeps its slot under its id.
bool Flattener::taken(const Node& node) const {
  return out_.ids.claimed(node.path) || out_.store.find(std::to_underlying(node.id)) != node.slot;
}

// Looks at the same path first, which is cheap. Only when that fails are the live nodes scanned,
// once per flattener, to find a build that has moved.
std::optional<NodeIndex> Flattener::committed_build(std::uint64_t build, const KeyPath& path) {
  if (const auto same_place = committed_.find(path)) {
    const auto& mark = committed_[*same_place].cold->memo;
    if (mark && mark->build == build) return same_place;
  }
  if (!builds_) {
    builds_.emplace();
    for (NodeIndex index = 0; index < committed_.live_count(); ++index) {
      const Node& node = committed_[index];
      if (node.cold && node.cold->memo) builds_->emplace(node.cold->memo->build, index);
    }
  }
  const NodeIndex* elsewhere = lookup(*builds_, build);
  return elsewhere ? std::optional(*elsewhere) : std::nullopt;
}

// Subtrees are contiguous, so the end is found by hopping over `count` of them. With source 4 and
// children at 5 (ending before 8) and 8, `end` goes 5, 8, 9 and nodes 5 to 8 are copied. The
// source itself is not, because the parent already exists.
bool Flattener::copy_children(NodeIndex source, std::size_t count, NodeIndex parent) {
  const NodeIndex first = source + 1;
  NodeIndex end = first;
  for (std::size_t child = 0; child < count; ++child) end = committed_.subtree_end(end);
  const auto nodes = committed_.nodes().subspan(first, end - first);

  if (std::ranges::any_of(nodes, [&](const Node& node) { return taken(node); })) return false;

  const KeyPath parent_path = out_.nodes[parent].path;
  if (parent_path == committed_[source].path) {
    for (NodeIndex child = first; child < end; child = committed_.subtree_end(child)) {
      copy(child, committed_.subtree_end(child), parent);
    }
  } else {
    // All new paths are made and checked before the first copy, so a clash leaves the output as it
    // was. Each is the part after the old parent's path and one separator: for an old path of 5
    // characters, from character 6 on.
    std::vector<KeyPath> paths;
    for (const Node& node : nodes) {
      paths.push_back(
          parent_path.child(node.path.view().substr(committed_[source].path.view().size() + 1)));
      if (out_.ids.claimed(paths.back())) return false;
    }
    copy_renamed(first, paths, parent);
  }
  // Renamed nodes keep their slot numbers, so the committed slots are right for both branches.
  for (NodeIndex child = first; child < end; child = committed_.subtree_end(child)) {
    out_.store.push_child(committed_[child].slot);
  }
  return true;
}

// Copies nodes to new paths, which need new ids, and moves their slots to those ids in one batch.
// Unlike `copy`, it records no reused span.
void Flattener::copy_renamed(NodeIndex first, std::span<const KeyPath> paths, NodeIndex parent) {
  const auto start = static_cast<NodeIndex>(out_.nodes.size());
  std::vector<weft_layout::LayoutStore::Rekey> slots;
  for (NodeIndex offset = 0; offset < paths.size(); ++offset) {
    // A parent before `first` is the old source and becomes `parent`; others shift with the run.
    // With first 5 and start 12, old parent 6 becomes 13.
    const NodeIndex old_parent = *committed_.parent(first + offset);
    Node& node =
        append_copy(first + offset, old_parent < first ? parent : old_parent - first + start);
    node.path = paths[offset];
    node.id = out_.ids.claim(node.path);
    if (node.text) out_.fresh_texts.push_back(start + offset);
    slots.push_back({std::to_underlying(node.id), node.slot});
  }
  out_.store.rekey_and_reuse_batch(slots, start);
}

// Copies a run whose nodes, apart from the first, have their parents inside it, so callers pass
// one node or a full subtree. Attaching the first slot to a changed list of children is up to the
// caller.
NodeIndex Flattener::copy(NodeIndex first, NodeIndex end, std::optional<NodeIndex> parent) {
  const auto start = static_cast<NodeIndex>(out_.nodes.size());
  for (NodeIndex source = first; source < end; ++source) {
    const NodeIndex index =
        copy_node(source, source == first ? parent : *committed_.parent(source) - first + start);
    out_.store.reuse_slot(committed_[source].slot, index);
  }
  out_.reused.push_back({start, first, end - first, true});
  return start;
}

// Flags a path that is already claimed but still appends the node, so the caller must ask
// copied_a_taken_path at the end. The store is not told of the new index, which carry_list does
// itself with sync_node.
NodeIndex Flattener::copy_node(NodeIndex source, std::optional<NodeIndex> parent) {
  const KeyPath& path = append_copy(source, parent).path;
  copied_a_taken_path_ |= out_.ids.claimed(path);
  out_.ids.claim(path);
  return static_cast<NodeIndex>(out_.nodes.size() - 1);
}

Node& Flattener::append_copy(NodeIndex source, std::optional<NodeIndex> parent) {
  Node& node = out_.nodes.emplace_back(committed_[source]);
  node.parent = parent;
  node.flags.quiet_mount = false;
  return node;
}

}  // namespace weft::runtime
