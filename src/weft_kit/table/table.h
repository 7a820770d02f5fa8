#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft_kit/builder.h"
#include "weft_kit/table/spec.h"
#include "weft_kit/table/table_state.h"

namespace weft_kit::table {

/// A header over rows that are built only near the view. It fills its parent, and scrolls sideways
/// with its header when the columns are wider than that.
///
///     Table(app, [](auto& a) -> auto& { return a.grid.table; }, count_rows, key_of_row)
///         .columns({{.key = "0", .title = "Name", .sortable = true}})
///         .cell([](const App& a, std::size_t row) { return Cell{.text = a.names[row]}; })
///         .build(kit);
///
/// The callbacks run long after the view has returned: they must not refer to its locals.
///
/// For a cell cursor, keep a column in the application's state, set it in `on_cell_press`, move it
/// in `on_key` (with `TableState::reveal_column`), and answer `Cell::cursor` where it meets the
/// state's cursor row. For an editor, begin in `on_open` and answer a `flush` element whose
/// `focus_return` is the table's name.
class Table : public Builder<Table> {
 public:
  /// `find_state` is a member pointer, or a generic function from the application to its state.
  template <class App, class FindState, class CountRows>
  Table(const App& app, FindState find_state, CountRows count_rows, RowKey row_key)
      : state_(&std::invoke(find_state, app)), row_count_(std::invoke(count_rows, app)) {
    spec_->state = [=](const App& later) { return &std::invoke(find_state, later); };
    spec_->state_mut = [=](App& later) { return &std::invoke(find_state, later); };
    spec_->row_count = [=](const App& later) { return std::invoke(count_rows, later); };
    spec_->row_key = std::move(row_key);
  }

  Table&& columns(std::vector<TableColumn> all) { return set(spec_->columns, std::move(all)); }
  Table&& cell(CellBuilder build) { return set(spec_->cell, std::move(build)); }
  /// The accessible name.
  Table&& name(std::string name) { return set(name_, std::move(name)); }
  Table&& style(TableStyle style) { return set(style_, std::move(style)); }
  Table&& striped(bool striped = true) { return set(spec_->striped, striped); }
  /// Promises that the keys change only with this number or their count, which saves reading all
  /// of them in every view.
  Table&& rows_version(std::uint64_t version) { return set(rows_version_, version); }

  // Each of these runs after the table has changed its state.
  Table&& on_sort(SortHandler handler) { return set(spec_->on_sort, std::move(handler)); }
  Table&& on_select(RowHandler handler) { return set(spec_->on_select, std::move(handler)); }
  /// A double press, or Return.
  Table&& on_open(RowHandler handler) { return set(spec_->on_open, std::move(handler)); }
  /// Gets the row and the column. Having one makes the cursor a cell's, so no row is outlined.
  Table&& on_cell_press(CellHandler press) { return set(spec_->on_cell_press, std::move(press)); }

  /// Asked before the table, while the table itself has the focus.
  Table&& on_key(el::KeyHandler handler) { return set(spec_->on_key, std::move(handler)); }

  El build(const Kit& kit);

 private:
  const TableState* state_;
  std::size_t row_count_;
  std::shared_ptr<TableSpec> spec_ = std::make_shared<TableSpec>();
  std::optional<std::string> name_;
  std::optional<TableStyle> style_;
  std::optional<std::uint64_t> rows_version_;
};

}  // namespace weft_kit::table
