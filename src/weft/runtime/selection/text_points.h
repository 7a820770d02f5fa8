#pragma once

// From the pointer to a place in a selectable text.

#include <optional>

#include "weft/runtime/selection/held_selection.h"

namespace weft::runtime {

/// The range without the uncopied parts at its two edges, unless that would leave nothing.
edit::ByteRange trim_uncopied(const el::TextSpec& text, edit::ByteRange range);
/// As `unit_at`, with words trimmed so.
edit::ByteRange unit_in(const el::TextSpec& text, std::size_t index, TextUnit unit);

/// The texts as the last paint drew them. Points are window points.
struct DrawnTexts {
  const NodeTree& tree;
  const LiveValues& live;
  const PaintRecords& records;
  const SelectableTexts& texts;
  float pixel_scale = 1;

  /// The byte nearest to the point, which may lie outside the node.
  std::optional<std::size_t> index_at(NodeIndex index, Point point) const;
  /// The place nearest to the point among the visible texts of a group. Between two lines, it
  /// is on the one that is nearer to the anchor.
  std::optional<TextPosition> position_in_group(NodeIndex group, Point point,
                                                TextOrder anchor) const;
};

}  // namespace weft::runtime
