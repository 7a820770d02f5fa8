#pragma once

#include <cstdint>
#include <unordered_map>

#include "weft/runtime/selection/selectable_texts.h"

namespace weft::runtime {

/// Hashes of what lies between the two ends of a selection, so that it never comes to cover other
/// text than the user selected. Of virtual rows it knows the keys, and the texts of those that it
/// has seen mounted.
class SelectionSeal {
 public:
  SelectionSeal() = default;
  SelectionSeal(const SelectableTexts& texts, const NodeTree& tree, const TextSpan& span);

  /// Whether all of that is as it was. Unless the `view_ran`, only the rows that have just been
  /// mounted can differ.
  bool holds(const SelectableTexts& texts, const NodeTree& tree, const TextSpan& span,
             bool view_ran);

 private:
  struct Row {
    std::uint64_t hash = 0;
    /// The value of `views_` when the row was last compared.
    std::uint64_t seen_in = 0;
  };

  bool rows_hold(const SelectableTexts& texts, const NodeTree& tree, const TextSpan& span);

  std::uint64_t between_ = 0;
  std::uint64_t views_ = 1;
  /// By the hash of the row's path.
  std::unordered_map<std::uint64_t, Row> rows_;
};

}  // namespace weft::runtime
