#pragma once

#include <cstddef>
#include <span>

namespace weft_kit::table {

/// The columns whose cells a wide table builds: those in view and a margin on either side, so
/// that a row costs what its visible part does. The others stand in as empty room on the left and
/// nothing on the right; the header keeps every column.
struct ColumnWindow {
  /// Columns `first` up to, but not including, `end`.
  std::size_t first = 0;
  std::size_t end = 0;
  /// The width of the columns before `first`, in points.
  float before = 0;

  bool contains(std::size_t column) const { return column >= first && column < end; }
  bool operator==(const ColumnWindow&) const = default;

  /// Every one of `count` columns.
  static ColumnWindow all(std::size_t count) { return {0, count, 0}; }

  /// The window for a view `width` points wide whose left edge lies `left` points into the
  /// columns, given the right edge of each column. The view answers a scroll a frame late, so the
  /// window reaches further on the side it last moved to, by twice its `step`. It is `kept` for
  /// as long as that still reaches well beyond the view and not much further, so that scrolling
  /// sideways rebuilds the rows only now and then. Before the first layout, with no width, every
  /// column is in it.
  static ColumnWindow around(std::span<const float> rights, float left, float width, float step,
                             const ColumnWindow& kept);
};

}  // namespace weft_kit::table
