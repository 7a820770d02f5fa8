/*
 * Matches the nodes of each pass to the slots of the last one, so that unchanged elements keep
 * their caches. Children are flattened before their parent: each synced slot is pushed on
 * `child_stack_`, and the parent takes its own children off and copies them to `children_`. A slot
 * counts as claimed when its `claimed_in` equals `pass_`, which also tells whether its child list
 * lies in `children_` or still in `prev_children_`.
 */
#include "weft_layout/store.h"

#include <algorithm>

#include "base/fatal.h"

namespace weft_layout {

// Raising `pass_` unclaims every slot at once, and their old offsets stay valid because the lists
// they point into move whole to `prev_children_`.
void LayoutStore::begin_flatten() {
  prev_children_.swap(children_);
  children_.clear();
  child_stack_.clear();
  ++pass_;
  claimed_ = 0;
}

SlotId LayoutStore::sync_node(NodeKey key, std::uint32_t node_index, const CompactStyle& style,
                              std::optional<MeasuredContent> content, std::size_t mark,
                              std::optional<SlotId> likely) {
  base::require(mark <= child_stack_.size(), "a child mark lies past the child stack");
  const auto new_children = std::span<const SlotId>(child_stack_).subspan(mark);
  const bool likely_right =
      likely && static_cast<std::size_t>(*likely) < slots_.size() && at(*likely).key == key;
  const SlotId id = likely_right ? *likely : slot_for(key, std::nullopt);
  RetainedSlot& slot = at(id);

  const auto measure = content ? std::optional(content->identity) : std::nullopt;
  // The old children must be compared before `claim` overwrites their offsets.
  bool changed = slot.measure != measure || (content && content->changed) ||
                 !std::ranges::equal(children(id), new_children);
  if (slot.style != style) {
    slot.style = style;
    changed = true;
  }
  // New slots start dirty, and `mark_dirty` stops at them, so a parent has to pick the flag up
  // from its children.
  for (SlotId child : new_children) {
    RetainedSlot& each = at(child);
    each.parent = id;
    changed |= each.dirty;
  }
  slot.measure = measure;
  claim(slot, node_index, new_children);
  if (changed) mark_dirty(id);

  // With a, b and c on the stack and a mark of 1, b and c are replaced by this slot, leaving a and
  // `id`.
  child_stack_.resize(mark);
  child_stack_.push_back(id);
  return id;
}

void LayoutStore::reuse_slot(SlotId id, std::uint32_t node_index) {
  base::require(static_cast<std::size_t>(id) < slots_.size() && at(id).key,
                "a free slot was reused");
  RetainedSlot& slot = at(id);
  if (slot.claimed_in == pass_) {
    slot.node_index = node_index;
  } else {
    // `children` reads `prev_children_` here, so `claim` can append to `children_` without moving
    // what it copies.
    claim(slot, node_index, children(id));
  }
}

void LayoutStore::rekey_and_reuse_batch(std::span<const Rekey> nodes,
                                        std::uint32_t first_node_index) {
  // All old keys go first, or nodes that swap keys would release each other: with A and B trading
  // places, giving A's slot the key B would free B's slot.
  for (const Rekey& node : nodes) {
    reuse_slot(node.slot, first_node_index++);
    slot_of_.erase(*at(node.slot).key);
  }
  for (const Rekey& node : nodes) {
    if (auto displaced = find(node.key)) release(*displaced);
    at(node.slot).key = node.key;
    slot_of_.emplace(node.key, node.slot);
  }
}

void LayoutStore::finish_flatten() {
  if (claimed_ == slot_of_.size()) return;
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].key && slots_[i].claimed_in != pass_) release(SlotId{i});
  }
}

bool LayoutStore::compact() {
  // Compacts once at least three quarters are free: of 100 slots, 25 in use qualify and 26 don't.
  if (slots_.size() <= 64 || slots_.size() < 4 * size()) return false;

  std::vector<SlotId> renumbered(slots_.size());
  std::vector<RetainedSlot> kept;
  kept.reserve(2 * size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].key) continue;
    renumbered[i] = slot_of_[*slots_[i].key] = static_cast<SlotId>(kept.size());
    kept.push_back(std::move(slots_[i]));
  }
  auto renumber = [&](SlotId& id) { id = renumbered[static_cast<std::size_t>(id)]; };
  // Only the ids change, not their order, so each slot's `children_start` still holds.
  std::ranges::for_each(children_, renumber);
  for (RetainedSlot& slot : kept) {
    if (slot.parent) renumber(*slot.parent);
  }

  slots_ = std::move(kept);
  slot_of_.rehash(0);
  children_.shrink_to_fit();
  for (auto* scratch : {&free_slots_, &prev_children_, &child_stack_})
    *scratch = std::vector<SlotId>();
  return true;
}

void LayoutStore::restyle(SlotId slot, const CompactStyle& style) {
  if (at(slot).style == style) return;
  at(slot).style = style;
  mark_dirty(slot);
}

void LayoutStore::mark_dirty(SlotId slot) {
  // Stopping at a dirty slot is right as long as a dirty slot's ancestors are dirty too.
  for (std::optional id = slot; id && !at(*id).dirty; id = at(*id).parent) {
    at(*id).dirty = true;
    at(*id).cache = {};
  }
}

void LayoutStore::mark_all_dirty() {
  for (RetainedSlot& slot : slots_) {
    slot.dirty = true;
    slot.cache = {};
  }
}

std::optional<SlotId> LayoutStore::find(NodeKey key) const {
  auto found = slot_of_.find(key);
  return found == slot_of_.end() ? std::nullopt : std::optional(found->second);
}

std::span<const SlotId> LayoutStore::children(SlotId id) const {
  const RetainedSlot& slot = at(id);
  const auto& lists = slot.claimed_in == pass_ ? children_ : prev_children_;
  return std::span(lists).subspan(slot.children_start, slot.child_count);
}

SlotId LayoutStore::slot_for(NodeKey key, std::optional<SlotId> likely) {
  if (likely && static_cast<std::size_t>(*likely) < slots_.size() && at(*likely).key == key) {
    return *likely;
  }
  auto [entry, is_new] = slot_of_.try_emplace(key);
  if (!is_new) return entry->second;
  if (free_slots_.empty()) {
    entry->second = static_cast<SlotId>(slots_.size());
    slots_.emplace_back();
  } else {
    entry->second = free_slots_.back();
    free_slots_.pop_back();
  }
  at(entry->second).key = key;
  return entry->second;
}

void LayoutStore::claim(RetainedSlot& slot, std::uint32_t node_index,
                        std::span<const SlotId> children) {
  // Only a slot's first claim in a pass counts, as `finish_flatten` compares the total with the
  // slots in use.
  claimed_ += slot.claimed_in != pass_;
  slot.claimed_in = pass_;
  slot.node_index = node_index;
  slot.children_start = static_cast<std::uint32_t>(children_.size());
  slot.child_count = static_cast<std::uint32_t>(children.size());
  if (!children.empty()) children_.insert(children_.end(), children.begin(), children.end());
}

void LayoutStore::release(SlotId slot) {
  if (at(slot).claimed_in == pass_) --claimed_;
  // Needs the key, which resetting the slot clears.
  slot_of_.erase(*at(slot).key);
  at(slot) = {};
  free_slots_.push_back(slot);
}

}  // namespace weft_layout
