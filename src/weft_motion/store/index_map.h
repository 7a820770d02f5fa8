#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "weft_motion/props.h"

namespace weft_motion {

/// In a field that holds a position in some array: no position.
inline constexpr std::uint32_t no_index = 0xFFFFFFFF;

struct TrackKey {
  NodeId node = NodeId::None;
  PropId prop = PropId::Opacity;

  bool operator==(const TrackKey&) const = default;
};

/// A map from a word, `NodeId` or `TrackKey` to an array position, in one flat table with linear
/// probing. It allocates only to grow.
template <class Key>
class IndexMap {
 public:
  /// The key's position, or `no_index`.
  std::uint32_t find(const Key& key) const { return entries_[probe(key)].index; }
  bool empty() const { return size_ == 0; }

  /// Keeps the storage.
  void clear() {
    if (std::exchange(size_, 0) > 0) entries_.assign(entries_.size(), Entry{});
  }

  void assign(const Key& key, std::uint32_t index) {
    if (2 * size_ >= entries_.size()) grow();
    Entry& entry = entries_[probe(key)];
    size_ += entry.index == no_index;
    entry = {key, index};
  }

  void erase(const Key& key) {
    std::size_t hole = probe(key);
    if (entries_[hole].index == no_index) return;
    --size_;
    // Pull back every later entry of the run whose probe passes the hole.
    for (std::size_t at = wrap(hole + 1); entries_[at].index != no_index; at = wrap(at + 1)) {
      if (wrap(at - home(entries_[at].key)) < wrap(at - hole)) continue;
      entries_[hole] = entries_[at];
      hole = at;
    }
    entries_[hole] = {};
  }

 private:
  struct Entry {
    Key key{};
    std::uint32_t index = no_index;
  };

  static std::uint64_t hash(std::uint64_t word) { return base::fx_hash(word); }
  static std::uint64_t hash(NodeId node) { return base::fx_hash(node); }
  static std::uint64_t hash(TrackKey key) { return base::fx_hash(key.node, key.prop); }

  std::size_t wrap(std::size_t position) const { return position & (entries_.size() - 1); }
  std::size_t home(const Key& key) const {
    return hash(key) >> (64 - std::countr_zero(entries_.size()));
  }
  std::size_t probe(const Key& key) const {
    std::size_t at = home(key);
    while (entries_[at].index != no_index && entries_[at].key != key) at = wrap(at + 1);
    return at;
  }

  void grow() {
    for (const Entry& entry : std::exchange(entries_, std::vector<Entry>(2 * entries_.size()))) {
      if (entry.index != no_index) entries_[probe(entry.key)] = entry;
    }
  }

  std::vector<Entry> entries_ = std::vector<Entry>(16);
  std::size_t size_ = 0;
};

}  // namespace weft_motion
