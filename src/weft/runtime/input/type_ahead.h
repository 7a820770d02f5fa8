#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace weft::runtime {

/// Finds a list's member from the first letters of its label.
class TypeAhead {
 public:
  /// Adds `typed` to what was typed within the last second, and answers the position of the label
  /// that starts with it. One letter, typed again and again, cycles on from `current`.
  std::optional<std::size_t> select(std::span<const std::string_view> labels, std::size_t current,
                                    std::string_view typed, double now);
  void clear() { typed_.clear(); }

 private:
  std::string typed_;
  double typed_at_ = 0;
};

}  // namespace weft::runtime
