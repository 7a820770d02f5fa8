#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace weft_kit::syntax {

/// A cache that drops its least recently used values when they cost more than a limit. What the
/// current or the previous commit used always stays, so a frame never evicts what it is showing.
template <class Value>
class Budget {
 public:
  explicit Budget(std::size_t limit) : limit_(limit) {}

  std::size_t used() const { return used_; }

  /// Counts as a use. The pointer holds until the next insertion.
  const Value* find(std::uint64_t key, std::uint64_t generation) {
    const auto found = slots_.find(key);
    if (found == slots_.end()) return nullptr;
    found->second.last_use = ++tick_;
    found->second.generation = generation;
    return &found->second.value;
  }

  void insert(std::uint64_t key, Value value, std::size_t cost, std::uint64_t generation) {
    Slot& slot = slots_[key];
    used_ = used_ - slot.cost + cost;
    slot = {std::move(value), cost, ++tick_, generation};
    if (used_ > limit_) evict(generation);
  }

 private:
  struct Slot {
    Value value{};
    std::size_t cost = 0;
    std::uint64_t last_use = 0;
    std::uint64_t generation = 0;
  };

  /// Goes well below the limit, so that the next insertions need not sort again.
  void evict(std::uint64_t generation) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys_by_use;
    for (const auto& [key, slot] : slots_) {
      // On a thread that never commits, nothing is being shown.
      if (generation == 0 || slot.generation + 1 < generation) {
        keys_by_use.emplace_back(slot.last_use, key);
      }
    }
    std::ranges::sort(keys_by_use);
    for (const auto& [last_use, key] : keys_by_use) {
      if (used_ <= limit_ / 4 * 3) break;
      used_ -= slots_.extract(key).mapped().cost;
    }
  }

  std::unordered_map<std::uint64_t, Slot> slots_;
  std::size_t limit_;
  std::size_t used_ = 0;
  std::uint64_t tick_ = 0;
};

}  // namespace weft_kit::syntax
