#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// Gives each key path the id it had before, or one that no path has ever had.
class PathIds {
 public:
  /// Starts a tree: every path is free to be claimed again.
  void begin_pass() { ++pass_; }
  bool claimed(const KeyPath& path) const {
    const Entry* entry = entry_of(path);
    return entry && entry->claimed_in == pass_;
  }
  /// The same for a path that this pass has not claimed yet; nothing for one it has.
  std::optional<NodeId> claim_unclaimed(const KeyPath& path) {
    if (path.slot() < entries_.size() && entries_[path.slot()].path &&
        entries_[path.slot()].claimed_in == pass_) {
      return std::nullopt;
    }
    return claim(path);
  }
  NodeId claim(const KeyPath& path) {
    if (path.slot() >= entries_.size()) entries_.resize(path.slot() + 1);
    Entry& entry = entries_[path.slot()];
    if (!entry.path) {
      entry = {path, NodeId{++last_id_}};
      ++size_;
    }
    entry.claimed_in = pass_;
    return entry.id;
  }

  std::optional<NodeId> find(const KeyPath& path) const {
    const Entry* entry = entry_of(path);
    return entry ? std::optional(entry->id) : std::nullopt;
  }
  std::size_t size() const { return size_; }

  /// Forgets the paths outside the last pass whose ids are not `in_use`.
  template <class InUse>
  void prune(InUse in_use) {
    for (Entry& entry : entries_) {
      if (!entry.path || entry.claimed_in == pass_ || in_use(entry.id)) continue;
      entry = {};
      --size_;
    }
  }

 private:
  struct Entry {
    KeyPath path;
    NodeId id = NodeId::None;
    std::uint64_t claimed_in = 0;
  };

  const Entry* entry_of(const KeyPath& path) const {
    return path.slot() < entries_.size() && entries_[path.slot()].path ? &entries_[path.slot()]
                                                                       : nullptr;
  }

  /// By `KeyPath::slot`, which an entry keeps for its path by holding it.
  std::vector<Entry> entries_;
  std::size_t size_ = 0;
  std::uint64_t pass_ = 0;
  std::uint64_t last_id_ = 0;
};

}  // namespace weft::runtime
