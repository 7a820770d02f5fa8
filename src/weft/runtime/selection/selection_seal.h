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

  /// Whether all of that is as it was.
  bool holds(const SelectableTexts& texts, const NodeTree& tree, const TextSpan& span);
  /// After a commit that only mounted other rows.
  void note_new_rows(const SelectableTexts& texts, const NodeTree& tree, const TextSpan& span);

 private:
  bool check_rows(const SelectableTexts& texts, const NodeTree& tree, const TextSpan& span,
                  bool known_too);

  std::uint64_t between_ = 0;
  /// By the hash of the row's path.
  std::unordered_map<std::uint64_t, std::uint64_t> rows_;
};

}  // namespace weft::runtime
