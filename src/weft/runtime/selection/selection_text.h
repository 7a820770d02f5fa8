#pragma once

#include <memory>
#include <optional>
#include <string>

#include "weft/events/events.h"
#include "weft/runtime/selection/held_selection.h"

namespace weft::runtime {

/// The most bytes that are gathered from a selection with rows that are not mounted.
inline constexpr std::size_t kMaxGatheredText = 4 << 20;

/// Reads what a selection covers.
struct SelectionText {
  const NodeTree& tree;
  const PaintRecords& records;
  const SelectableTexts& texts;
  const HeldSelection& held;

  /// The pieces, joined by tabs where they stand side by side and by line feeds elsewhere. Null
  /// when there are none.
  std::shared_ptr<const el::TextSelection> collect() const;
  /// What copying that selection gives: the answer of the innermost copy handler around all of it,
  /// or else its own text.
  std::optional<std::string> copied(const el::TextSelection& selection) const;
};

}  // namespace weft::runtime
