// All that a table's rows, header and handlers share of it, which they keep past the view call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "weft_kit/builder.h"
#include "weft_kit/table/table_state.h"

namespace weft_kit::table {

struct Width {
  static constexpr Width fixed(float points) { return {points, false}; }
  static constexpr Width grow(float share = 1) { return {share, true}; }

  float amount = 1;
  bool grows = true;
};

struct TableColumn {
  /// Unique in the table. Names the column's sort, its width and its elements.
  std::string key{};
  std::string title{};
  /// Until the user resizes it.
  Width width{};
  float min_width = 48;
  float max_width = std::numeric_limits<float>::infinity();
  bool sortable = false;
  bool resizable = true;
  el::Align align = el::Align::Start;
  /// Before the title, such as the mark of a key column.
  const Icon* icon = nullptr;
  /// The header's tooltip; without one, a title that is cut shows in full.
  std::string help{};

  float clamped(float points) const;
};

/// What one cell shows: a text, which the table styles and cuts to fit, or an element.
struct Cell {
  std::string text{};
  std::optional<Color> color{};
  bool mono = false;
  bool muted = false;
  bool italic = false;
  /// In place of the column's, such as for a text that reads from right to left.
  std::optional<el::Align> align{};
  std::optional<El> element{};
  /// The element gets the whole cell, without padding or clip, as an in-place editor needs.
  bool flush = false;
  /// Outlines the cell.
  bool cursor = false;
};

struct TableStyle {
  static TableStyle from_kit(const Kit& kit);

  TextStyle text, mono, header;
  Color text_color, muted_color, header_color;
  Color rule, selection, tint;
  /// The outline of the cursor.
  Color focus;
  float row_height = 28;
  float header_height = 30;
  float cell_padding = 10;
};

/// Builds the cell of a row and a column, both given by position.
using CellBuilder = el::StateReader<Cell(std::size_t, std::size_t)>;
using CellHandler = el::Handler<void(std::size_t, std::size_t, Tx&)>;
using SortHandler = el::Handler<void(const std::string&, SortDir, Tx&)>;
/// Gets a row's key.
using RowHandler = el::Handler<void(const std::string&, Tx&)>;
using RowKey = el::StateReader<std::string(std::size_t)>;

/// All that rows and handlers need of a table. They share it, since they outlive the view call.
struct TableSpec {
  el::StateReader<const TableState*()> state;
  el::Handler<TableState*()> state_mut;
  el::StateReader<std::size_t()> row_count;
  RowKey row_key;

  /// After `build`, a column that the user resized has that fixed width.
  std::vector<TableColumn> columns;
  /// The right edge of each column, in points from the left of the first.
  std::vector<float> rights;
  TableStyle style;
  /// What the header takes from the kit.
  Color header_hover;
  const Icon* sorted_up = nullptr;
  const Icon* sorted_down = nullptr;
  CellBuilder cell;
  SortHandler on_sort;
  RowHandler on_select;
  RowHandler on_open;
  CellHandler on_cell_press;
  el::KeyHandler on_key;
  bool striped = false;
  /// Tells this view's spec from those of earlier views. Elements built for another spec are not
  /// reused, since their handlers hold that one.
  std::uint64_t serial = 0;
  /// The version of the columns built when the view ran. Cells are memoised only once it has
  /// moved, for the rows built again without the view: memoising costs more than building once.
  std::uint64_t view_columns_version = 0;

  /// Valid during one handler.
  Rows rows(weft::States states) const;
  /// How far into the columns the view's left edge lies, or will lie once the column being
  /// revealed has been scrolled into view as little as will do.
  float view_left(const TableState& state) const;
  /// The columns to build for where the view is now, given those built before.
  ColumnWindow columns_around(const TableState& state, const ColumnWindow& before) const;
  /// The columns whose cells the rows and the header build, for where the view is now.
  ColumnWindow columns_built(const TableState& state) const;
  /// Whether a row still builds the columns it had before, while the rows move over to new ones.
  bool lags(const TableState& state, std::size_t row) const;
  /// The columns that a row builds.
  ColumnWindow columns_of_row(const TableState& state, std::size_t row) const;
  /// The version of the columns that a row builds.
  std::uint64_t columns_version_of_row(const TableState& state, std::size_t row) const;
  /// The width of a column's cells. While only some columns are built, a growing column is fixed
  /// at its header's width, since the cells that are left out take no room of their own.
  Width cell_width(const ColumnWindow& built, std::size_t column) const;
  bool memoises(const TableState& state) const {
    return state.columns_version > view_columns_version;
  }
};

}  // namespace weft_kit::table
