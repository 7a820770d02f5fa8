#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace weft::text {

/// Laid-out texts under 64-bit keys, trimmed by the commit in which each was last used.
template <typename Value>
class AgedCache {
 public:
  /// In estimated bytes. What this commit or the last one used does not count against it.
  static constexpr std::uint64_t kBudget = 3 << 20;

  struct Entry {
    Value value;
    /// The content key of the text it was made from.
    std::uint64_t content = 0;
    std::uint32_t stamp = 0;
    std::uint64_t cost = 0;
  };

  std::size_t size() const { return entries_.size(); }

  /// Looks without counting as a use.
  const Entry* peek(std::uint64_t key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
  }

  const Value* use(std::uint64_t key, std::uint32_t now) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    found->second.stamp = now;
    return &found->second.value;
  }

  void store(std::uint64_t key, Value value, std::uint64_t content, std::size_t text_length,
             std::uint32_t now) {
    entries_.insert_or_assign(key, Entry{std::move(value), content, now, 64 * text_length + 2048});
  }

  void erase(std::uint64_t key) { entries_.erase(key); }
  void clear() { entries_.clear(); }

  template <typename Predicate>
  void erase_if(Predicate unwanted) {
    std::erase_if(entries_, [&](const auto& pair) { return unwanted(pair.second); });
  }

  /// Drops the oldest entries until the rest fit the budget.
  void evict(std::uint32_t now) {
    std::uint64_t total = 0;
    for (const auto& [key, entry] : entries_) total += is_protected(entry, now) ? 0 : entry.cost;
    if (total <= kBudget) return;

    auto [boundary_age, allowance] = boundary(now);
    erase_if([&](const Entry& entry) {
      const std::uint32_t age = now - entry.stamp;
      if (age < boundary_age) return false;
      if (age > boundary_age || entry.cost > allowance) return true;
      allowance -= entry.cost;
      return false;
    });
  }

 private:
  static bool is_protected(const Entry& entry, std::uint32_t now) { return now - entry.stamp <= 1; }

  /// The age at which the budget runs out, and how much of it is left for entries of that age.
  std::pair<std::uint32_t, std::uint64_t> boundary(std::uint32_t now) const {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> costs_by_age;
    for (const auto& [key, entry] : entries_) {
      if (!is_protected(entry, now)) costs_by_age.emplace_back(now - entry.stamp, entry.cost);
    }
    std::ranges::sort(costs_by_age);

    std::pair<std::uint32_t, std::uint64_t> found{0, kBudget};
    std::uint64_t spent = 0;
    for (const auto& [age, cost] : costs_by_age) {
      if (age != found.first) found = {age, kBudget - spent};
      spent += cost;
      if (spent > kBudget) break;
    }
    return found;
  }

  std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace weft::text
