#include "weft/runtime/tree/node_remap.h"

#include <utility>

#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

constexpr NodeIndex kNone = 0xFFFFFFFF;

std::optional<NodeIndex> entry(const std::vector<NodeIndex>& list, NodeIndex index) {
  return index < list.size() && list[index] != kNone ? std::optional(list[index]) : std::nullopt;
}

/// Whether each node of `after` lies where it lay in `before`, as after most commits. Ids are
/// distinct among live nodes, so without leaving nodes it is enough that the ids come in the same
/// order, and the trees need no index by id; a leaving node may share its id with its live twin,
/// and then the index tells which of the two an id stands for.
bool same_places(const NodeTree& before, const NodeTree& after) {
  if (before.size() != after.size()) return false;
  const bool all_live = before.live_count() == before.size() && after.live_count() == after.size();
  for (NodeIndex index = 0; index < after.size(); ++index) {
    const bool kept =
        all_live ? before[index].id == after[index].id : before.index_of(after[index].id) == index;
    if (!kept) return false;
  }
  return true;
}

}  // namespace

NodeRemap NodeRemap::same(const NodeTree& tree) {
  NodeRemap remap;
  remap.generation_ = tree.generation();
  remap.count_ = tree.size();
  return remap;
}

NodeRemap NodeRemap::between(const NodeTree& before, const NodeTree& after) {
  NodeRemap remap = same(after);
  if (same_places(before, after)) return remap;

  remap.identity_ = false;
  remap.now_.assign(before.size(), kNone);
  remap.before_.assign(after.size(), kNone);
  for (NodeIndex index = 0; index < after.size(); ++index) {
    const auto earlier = before.index_of(after[index].id);
    if (!earlier) continue;
    remap.before_[index] = *earlier;
    remap.now_[*earlier] = index;
  }
  return remap;
}

NodeRemap NodeRemap::pruned(NodeIndex kept, const std::vector<std::optional<NodeIndex>>& moved_to,
                            const NodeTree& after) {
  NodeRemap remap = same(after);
  remap.identity_ = false;
  remap.now_.resize(kept + moved_to.size());
  remap.before_.assign(after.size(), kNone);
  for (NodeIndex index = 0; index < remap.now_.size(); ++index) {
    const auto now = index < kept ? std::optional(index) : moved_to[index - kept];
    remap.now_[index] = now.value_or(kNone);
    if (now && *now < remap.before_.size()) remap.before_[*now] = index;
  }
  return remap;
}

std::optional<NodeIndex> NodeRemap::now_of(NodeIndex before) const {
  if (identity_) return before < count_ ? std::optional(before) : std::nullopt;
  return entry(now_, before);
}

std::optional<NodeIndex> NodeRemap::before_of(NodeIndex now) const {
  if (identity_) return now < count_ ? std::optional(now) : std::nullopt;
  return entry(before_, now);
}

bool NodeRemap::leads_to(const NodeTree& tree) const {
  return tree.generation() == generation_;
}

void NodeRemap::then(const NodeRemap& later) {
  if (later.identity_) {
    generation_ = later.generation_;
    return;
  }
  if (identity_) {
    *this = later;
    return;
  }
  for (NodeIndex& now : now_) now = now == kNone ? kNone : later.now_of(now).value_or(kNone);
  std::vector<NodeIndex> before(later.count_, kNone);
  for (NodeIndex index = 0; index < later.count_; ++index) {
    const auto middle = later.before_of(index);
    before[index] = middle ? before_of(*middle).value_or(kNone) : kNone;
  }
  before_ = std::move(before);
  generation_ = later.generation_;
  count_ = later.count_;
  // A node may move and then move back.
  NodeIndex index = 0;
  while (index < now_.size() && now_[index] == index) ++index;
  if (index == count_ && now_.size() == count_) {
    identity_ = true;
    now_.clear();
    before_.clear();
  }
}

}  // namespace weft::runtime
