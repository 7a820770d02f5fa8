#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "weft/core/geometry.h"
#include "weft_layout/cache.h"
#include "weft_layout/style.h"

namespace weft_layout {

enum class SlotId : std::uint32_t {};

/// An element's identity from one pass to the next.
using NodeKey = std::uint64_t;

/// A solved box, in points and unrounded.
struct Layout {
  weft::Rect rect;    ///< Relative to the parent's top-left corner.
  weft::Edges inset;  ///< From the box's edges to its content.
};

/// Marks a leaf whose size the measure callback gives. It is measured again when `identity` differs
/// from the last pass's, or when `changed` says so.
struct MeasuredContent {
  std::uint64_t identity = 0;
  bool changed = false;
};

/// Keeps each element's style, children, cached measurements and box between commits, so that the
/// solver only revisits what changed.
///
/// A pass is `begin_flatten`; then, for every node and children first, `sync_node` or a reuse; then
/// `finish_flatten`. Nodes that a pass doesn't claim lose their slots.
class LayoutStore {
 public:
  struct Rekey {
    NodeKey key;  ///< The new one.
    SlotId slot;
  };

  void begin_flatten();

  /// Take this before syncing a node's children, and hand it to the node's own `sync_node`.
  std::size_t child_mark() const { return child_stack_.size(); }

  /// Claims the slot of `key` for the caller's node `node_index`, and pushes it as the next child.
  /// Its children are those pushed since `mark`. A change dirties it and all its ancestors, reused
  /// ones included. `likely` is where the caller last saw the key, which spares a lookup when it
  /// is right.
  SlotId sync_node(NodeKey key, std::uint32_t node_index, const CompactStyle& style,
                   std::optional<MeasuredContent> content, std::size_t mark,
                   std::optional<SlotId> likely = std::nullopt);

  /// Claims a slot of the last pass as it is, with its list of children, each of which must be
  /// claimed in this pass too. Doesn't push it.
  void reuse_slot(SlotId slot, std::uint32_t node_index);

  /// Reuses consecutive nodes under new keys. Other slots that held those keys are freed.
  void rekey_and_reuse_batch(std::span<const Rekey> nodes, std::uint32_t first_node_index);

  /// Makes a reused slot the next child of the node that is being flattened.
  void push_child(SlotId slot) { child_stack_.push_back(slot); }

  void finish_flatten();

  /// Between passes: when most slots are free, renumbers the rest and returns true. The caller then
  /// reads its nodes' slots again with `find`.
  bool compact();

  /// Changes a style between two solves of one pass.
  void restyle(SlotId slot, const CompactStyle& style);

  /// Forgets what is cached for a slot and its ancestors.
  void mark_dirty(SlotId slot);
  void mark_all_dirty();

  /// The number of slots in use.
  std::size_t size() const { return slot_of_.size(); }
  std::optional<SlotId> find(NodeKey key) const;
  bool is_dirty(SlotId slot) const { return at(slot).dirty; }
  const CompactStyle& style(SlotId slot) const { return at(slot).style; }
  const Layout& layout(SlotId slot) const { return at(slot).layout; }
  std::uint32_t node_index(SlotId slot) const { return at(slot).node_index; }
  std::span<const SlotId> children(SlotId slot) const;

 private:
  friend class Solver;

  // What every pass syncs comes first and together; the solver's results and cache follow.
  struct RetainedSlot {
    std::optional<NodeKey> key;  // None while the slot is free.
    CompactStyle style;
    std::uint32_t children_start = 0;  // In `prev_children_` until the slot is claimed in a pass.
    std::uint32_t child_count = 0;
    std::uint32_t node_index = 0;
    std::uint32_t claimed_in = 0;  // A pass number.
    std::optional<SlotId> parent;
    std::optional<std::uint64_t> measure;
    bool dirty = true;
    Layout layout;
    CompactCache cache;
  };

  RetainedSlot& at(SlotId slot) { return slots_[static_cast<std::size_t>(slot)]; }
  const RetainedSlot& at(SlotId slot) const { return slots_[static_cast<std::size_t>(slot)]; }

  SlotId slot_for(NodeKey key, std::optional<SlotId> likely);
  void claim(RetainedSlot& slot, std::uint32_t node_index, std::span<const SlotId> children);
  void release(SlotId slot);

  std::vector<RetainedSlot> slots_;
  std::vector<SlotId> free_slots_;
  std::vector<SlotId> prev_children_;
  std::vector<SlotId> children_;
  std::vector<SlotId> child_stack_;
  std::unordered_map<NodeKey, SlotId> slot_of_;
  std::uint32_t pass_ = 1;
  std::size_t claimed_ = 0;
};

}  // namespace weft_layout
