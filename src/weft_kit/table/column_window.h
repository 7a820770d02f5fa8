#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

  /// Whether it holds every column of a view `width` points wide at `left`, and those that the
  /// next `step` may bring into it.
  bool covers(std::span<const float> rights, float left, float width, float step) const;
};

/// A move of the rows to a new window of columns, spread over a few frames so that no frame builds
/// every mounted row. The rows nearest the middle of the view move first, and those that scroll
/// into it meanwhile; the others keep `from`, whose cells show the same where the two windows meet,
/// until their turn comes.
struct ColumnMove {
  /// The most frames a move takes, the one that starts it included.
  static constexpr int kFrames = 4;

  /// Starts a move of the rows from `from`, for a view `rows` rows high.
  static ColumnMove start(const ColumnWindow& from, std::uint64_t from_version, float rows);

  /// Whether a row still has the columns it had before.
  bool keeps(std::size_t row) const {
    const float middle = static_cast<float>(row) + 0.5f;
    return middle < low || middle > high;
  }
  /// Moves the next share of the rows, around the view's `middle` in rows from the top of the
  /// list, such that the last ones move within `frames` frames, this one included, and within
  /// `kFrames` in any case. Answers false once none is left.
  bool advance(int frames, float middle);

  ColumnWindow from;
  /// The version of the columns that the rows built with `from` have.
  std::uint64_t from_version = 0;
  /// How many rows on either side of the middle of the view have moved.
  float reach = 0;
  /// The reach at which every mounted row has moved.
  float extent = 0;
  /// The rows that have moved, as positions in rows from the top of the list. Rows that once
  /// moved stay moved, wherever the view goes.
  float low = 0;
  float high = -1;
};

}  // namespace weft_kit::table
