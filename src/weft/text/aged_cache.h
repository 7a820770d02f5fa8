#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

namespace weft::text {

/// Laid-out texts under 64-bit keys, trimmed by the commit in which each was last used.
///
/// The entries are kept in the order of their last use, so trimming takes the oldest from one end
/// and costs what it removes, not what it keeps.
template <typename Value>
class AgedCache {
 public:
  /// In bytes. What this commit or the last one used does not count against it.
  static constexpr std::uint64_t kBudget = 3 << 20;

  struct Entry {
    Value value;
    /// The content key of the text it was made from.
    std::uint64_t content = 0;
    std::uint32_t stamp = 0;
    /// The bytes that it holds.
    std::uint64_t cost = 0;
  };

  std::size_t size() const { return index_.size(); }

  /// Looks without counting as a use.
  const Entry* peek(std::uint64_t key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &found->second->second;
  }

  const Value* use(std::uint64_t key, std::uint32_t now) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    Entry& entry = found->second->second;
    if (entry.stamp != now) {
      forget(entry);
      entry.stamp = now;
      count(entry);
      order_.splice(position_of(now), order_, found->second);
    }
    return &entry.value;
  }

  void store(std::uint64_t key, Value value, std::uint64_t content, std::uint64_t cost,
             std::uint32_t now) {
    erase(key);
    const auto at =
        order_.emplace(position_of(now), key, Entry{std::move(value), content, now, cost});
    index_.emplace(key, at);
    count(at->second);
  }

  void erase(std::uint64_t key) {
    const auto found = index_.find(key);
    if (found != index_.end()) remove(found->second);
  }

  void clear() { *this = {}; }

  template <typename Predicate>
  void erase_if(Predicate unwanted) {
    for (auto at = order_.begin(); at != order_.end();) {
      const auto next = std::next(at);
      if (unwanted(std::as_const(at->second))) remove(at);
      at = next;
    }
  }

  /// Drops the entries of the oldest commits until the rest fit the budget. Of the entries of the
  /// commit at which the budget runs out, those that still fit stay. `removed(key, entry)` hears
  /// of each entry before it goes.
  template <typename Removed>
  void evict(std::uint32_t now, Removed removed) {
    std::uint64_t unprotected = total_ - protected_cost(now);
    while (unprotected > kBudget && !order_.empty()) {
      // The oldest commit's entries lie together at the end.
      const auto oldest = std::prev(order_.end());
      const std::uint32_t stamp = oldest->second.stamp;
      auto first = oldest;
      std::uint64_t cost = 0;
      for (auto at = oldest;; --at) {
        if (at->second.stamp != stamp) break;
        cost += at->second.cost;
        first = at;
        if (at == order_.begin()) break;
      }
      const std::uint64_t younger = unprotected - cost;
      if (younger > kBudget) {
        drop(first, order_.end(), removed);
        unprotected = younger;
        continue;
      }
      std::uint64_t allowance = kBudget - younger;
      for (auto at = first; at != order_.end();) {
        const auto next = std::next(at);
        if (at->second.cost > allowance) {
          drop(at, next, removed);
        } else {
          allowance -= at->second.cost;
        }
        at = next;
      }
      return;
    }
  }

  void evict(std::uint32_t now) {
    evict(now, [](std::uint64_t, const Entry&) {});
  }

 private:
  using Order = std::list<std::pair<std::uint64_t, Entry>>;

  /// What the entries of this commit and the last one cost: they are never trimmed.
  std::uint64_t protected_cost(std::uint32_t now) const {
    if (latest_stamp_ == now) return latest_cost_ + earlier_cost_;
    return latest_stamp_ + 1 == now ? latest_cost_ : 0;
  }

  static bool newer(std::uint32_t stamp, std::uint32_t than) {
    return static_cast<std::int32_t>(stamp - than) > 0;
  }

  /// Where an entry of this stamp goes: before the first that is not newer. Stamps come from a
  /// counter of commits, so that is the front.
  typename Order::iterator position_of(std::uint32_t stamp) {
    auto at = order_.begin();
    while (at != order_.end() && newer(at->second.stamp, stamp)) ++at;
    return at;
  }

  /// After the entry has taken its place.
  void count(const Entry& entry) {
    total_ += entry.cost;
    if (order_.size() == 1 || newer(entry.stamp, latest_stamp_)) {
      earlier_cost_ = entry.stamp == latest_stamp_ + 1 ? latest_cost_ : 0;
      latest_cost_ = 0;
      latest_stamp_ = entry.stamp;
    }
    if (entry.stamp == latest_stamp_) latest_cost_ += entry.cost;
    if (entry.stamp + 1 == latest_stamp_) earlier_cost_ += entry.cost;
  }

  void forget(const Entry& entry) {
    total_ -= entry.cost;
    if (entry.stamp == latest_stamp_) latest_cost_ -= entry.cost;
    if (entry.stamp + 1 == latest_stamp_) earlier_cost_ -= entry.cost;
  }

  void remove(typename Order::iterator at) {
    forget(at->second);
    index_.erase(at->first);
    order_.erase(at);
  }

  template <typename Removed>
  void drop(typename Order::iterator from, typename Order::iterator to, Removed& removed) {
    while (from != to) {
      const auto next = std::next(from);
      removed(from->first, std::as_const(from->second));
      remove(from);
      from = next;
    }
  }

  /// The most recently used first.
  Order order_;
  std::unordered_map<std::uint64_t, typename Order::iterator> index_;
  std::uint64_t total_ = 0;
  /// The newest stamp among the entries, with what its entries and those of the stamp before it
  /// cost.
  std::uint32_t latest_stamp_ = 0;
  std::uint64_t latest_cost_ = 0;
  std::uint64_t earlier_cost_ = 0;
};

}  // namespace weft::text
