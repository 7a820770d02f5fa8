// Browsing and editing the open table.
//
// Like every operation, these return at once. One whose conditions don't hold does nothing.
#pragma once

#include "quillet/ops/tick.h"
#include "quillet/state/app.h"
#include "weft/el/tx.h"

namespace quillet::ops {

void open_table(App& app, TableId table);
/// Forgets the open table, and all that was loaded, selected or being typed for it.
void close_table(App& app);

/// Asks for the page that the grid's sort, filter and offset describe.
void browse(App& app);
/// Marks the grid busy once a page has kept it waiting for a moment.
void tick_grid(App& app, Tick& tick);
/// Takes the filter from its field, and goes back to the first page.
void apply_filter(App& app);

/// These three go back to the first page too.
void clear_filter(App& app);
void sort_by(App& app, std::optional<model::Page::Sort> sort);
void first_page(App& app);
/// The table's last rows, read as the first of the order turned round, so that they cost what the
/// first page does. Pages beside it are counted from the end until the rows have been counted.
void last_page(App& app);
/// Pages beside the shown one are sought by the values of its first or last row in the order's
/// columns, so that rows added or taken away in between move no row onto two pages or onto none.
void previous_page(App& app);
void next_page(App& app);
/// The first or the last page with the cursor on its first or last row, as Ctrl+Home and Ctrl+End
/// go.
void jump_to_end(App& app, bool last);

/// The position of the cursor's column in the page.
std::optional<std::size_t> cursor_column(const state::Grid& grid);
/// Null without a cursor.
const Value* cursor_value(const state::Grid& grid);

/// The element key of a result's column, in the grid as in the SQL tab's results: by position,
/// since a result may repeat a name.
std::string column_key(std::size_t column);
/// Scrolls the grid until the cursor's cell is in sight.
void reveal_cursor_cell(App& app, weft::el::Tx& tx);

/// Why the open table's rows can't be written here.
struct NoWrites {
  /// For a badge: "Read-only file", "View" or "No primary key".
  std::string_view label;
  std::string_view why;
  /// New rows can still be added, as to a table without a primary key.
  bool may_insert = false;
};
/// None where the open table's rows can be edited, added and deleted.
std::optional<NoWrites> writes_refused(const App& app);
/// None where cells of `column` in the open table's rows can be written: a generated column's
/// can't, whatever its table allows.
std::optional<NoWrites> cell_writes_refused(const App& app, std::string_view column);
/// Whether the cursor's cell may be set to NULL.
bool may_set_null(const App& app);

/// The primary key of a row of the page, if the table has one.
std::optional<ColumnValues> row_pk(const App& app, std::size_t row);
/// Ascending indexes into the page.
std::vector<std::size_t> selected_rows(const App& app);

void begin_edit(App& app, std::size_t row, std::string column);
void commit_edit(App& app);
/// Closes the cell editor without saving what was typed.
void cancel_edit(App& app);
/// Closes the cell editor and reads the page again, as an editor whose row is gone offers.
void reload_rows(App& app);
void set_cell_null(App& app);

void open_insert(App& app);
/// Forgets what was typed into the new row.
void close_insert(App& app);
void commit_insert(App& app);
/// Opens the confirmation, if there are selected rows that can be deleted.
void ask_to_delete(App& app);
void cancel_delete(App& app);
void delete_selected(App& app);

void apply(App& app, model::msg::Page page);
void apply(App& app, model::msg::RowCount count);
void apply(App& app, model::msg::WriteResult write);

}  // namespace quillet::ops
