#include "quillet/ops/grid.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet/model/jobs.h"
#include "quillet/ops/column_shapes.h"
#include "quillet/ops/edit_words.h"
#include "quillet/ops/parse_value.h"

namespace quillet::ops {
namespace {

using model::Backend;
using model::Msg;
using quillet_data::IndexInfo;
using state::Grid;
using state::PageFrom;
using state::Toast;

using model::msg::Edit;

/// How long a page may keep the grid waiting before it shows that one is on its way. A page read
/// sooner replaces the old one in the frame after it arrives, so that opening a table, or going
/// to another page, is one change on screen whether the database answers within a frame or not.
constexpr double kBusyAfter = 0.25;

using model::NewRowKey;
using model::Written;

std::optional<std::size_t> page_column(const QueryResult& page, std::string_view name) {
  const auto found =
      std::ranges::find(page.columns, name, &quillet_core::value::ResultColumn::name);
  return found == page.columns.end() ? std::nullopt
                                     : std::optional<std::size_t>(found - page.columns.begin());
}

bool is_unique_key(const IndexInfo& index, const TableInfo& table) {
  return index.kind == IndexInfo::Kind::Unique && !index.reads_any_column && !index.lets_rows_tie &&
         !index.columns.empty() && std::ranges::all_of(index.columns, [&](const std::string& name) {
           const ColumnInfo* column = table.column(name);
           return column && !column->nullable;
         });
}

// What tells rows apart where the sort ties: the primary key, else the narrowest unique index over
// columns that hold no NULL, else on SQLite the row's own number, which orders the rows but isn't
// in the page to be sought by.
std::vector<std::string> tiebreak_of(const App& app, const TableInfo& table) {
  if (!table.primary_key.empty()) return table.primary_key;
  const IndexInfo* narrowest = nullptr;
  for (const IndexInfo& index : table.indexes) {
    if (is_unique_key(index, table) &&
        (!narrowest || index.columns.size() < narrowest->columns.size()))
      narrowest = &index;
  }
  if (narrowest) return narrowest->columns;
  const ConnectionConfig* connection = app.current_connection();
  if (!connection || connection->dialect != quillet_data::Dialect::Sqlite ||
      table.kind != TableKind::Table)
    return {};
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    if (!table.column(name)) return {name};
  }
  return {};
}

// Toward the end that the place is counted from, the place takes the page's own rows.
bool toward_counted_end(const Grid& grid) {
  return (grid.from == PageFrom::Before) != grid.from_end;
}

model::Page page_request(const App& app) {
  const Grid& grid = app.grid;
  const TableInfo* info = app.open_table_info();
  model::Page page{.sort = grid.sort,
                   .filter = grid.filter,
                   .limit = grid.page_size,
                   .tiebreak = info ? tiebreak_of(app, *info) : std::vector<std::string>(),
                   .backward = grid.from == PageFrom::End || grid.from == PageFrom::Before,
                   .seek = grid.seek};
  for (const std::string& column : page.tiebreak) {
    const ColumnInfo* known = info->column(column);
    if (known && !known->nullable) page.never_null.push_back(column);
  }
  if (page.seek.empty()) {
    // Without values to seek by, the page is found by counting rows from the end its place is
    // counted from.
    page.backward = grid.from_end;
    page.offset = toward_counted_end(grid)
                      ? grid.place - std::min<std::uint64_t>(grid.place, grid.page_size)
                      : grid.place;
  }
  return page;
}

// Where the page that came lies, and whether rows lie beyond it. A page that turns out to be at the
// start is counted from there, and one at either end tells how many rows there are.
void place_page(Grid& grid, const model::Page& asked, bool truncated, std::uint64_t rows) {
  const bool sought = !asked.seek.empty();
  grid.page_from_end = grid.from_end;
  grid.page_offset = !sought                    ? asked.offset
                     : toward_counted_end(grid) ? grid.place - std::min(grid.place, rows)
                                                : grid.place;
  // The side it was read from holds the page it was sought from, or the rows counted past.
  const bool behind = sought || asked.offset > 0;
  grid.rows_before = asked.backward ? truncated : behind;
  grid.rows_after = asked.backward ? behind : truncated;
  if (!grid.rows_before) {
    if (grid.page_from_end) grid.total = grid.page_offset + rows;
    grid.page_from_end = false;
    grid.page_offset = 0;
  }
  if (!grid.rows_after) {
    if (!grid.page_from_end) grid.total = grid.page_offset + rows;
    if (grid.page_from_end) grid.page_offset = 0;
  }
  const std::uint64_t before_end =
      grid.total ? *grid.total - std::min(*grid.total, grid.page_offset + rows) : 0;
  grid.offset = grid.page_from_end ? before_end : grid.page_offset;
}

void request_page(App& app) {
  Grid& grid = app.grid;
  if (!app.current || !grid.open_table) return;
  if (!std::exchange(grid.loading, true)) grid.busy_from = app.clock.now() + kBusyAfter;
  app.jobs.run([id = *app.current, table = *grid.open_table, page = page_request(app),
                generation = ++grid.page_generation](Backend& backend) -> Msg {
    return model::msg::Page{backend.browse(id, table, page), generation};
  });
}

}  // namespace

void tick_grid(App& app, Tick& tick) {
  Grid& grid = app.grid;
  if (!grid.loading || grid.busy) return;
  if (app.clock.now() < grid.busy_from) return tick.again_at(grid.busy_from);
  grid.busy = true;
  tick.changed = true;
}

namespace {

void request_count(App& app) {
  Grid& grid = app.grid;
  if (!app.current || !grid.open_table || grid.total || grid.counting) return;
  grid.counting = true;
  app.jobs.run([id = *app.current, table = *grid.open_table, filter = grid.filter,
                generation = grid.count_generation](Backend& backend) -> Msg {
    return model::msg::RowCount{backend.count_rows(id, table, filter), generation};
  });
}

// The rows that pass the filter may be others now.
void forget_count(Grid& grid) {
  grid.total.reset();
  grid.counting = false;
  grid.last_after_count = false;
  ++grid.count_generation;
}

// The values of a page row in the columns of `page`'s order, or none where one isn't in the page.
std::vector<Value> seek_values(const QueryResult& result, std::size_t row,
                               const model::Page& page) {
  std::vector<std::string> order;
  if (page.sort) order.push_back(page.sort->column);
  for (const std::string& column : page.tiebreak) {
    if (!page.sort || column != page.sort->column) order.push_back(column);
  }
  std::vector<Value> values;
  for (const std::string& name : order) {
    const auto column = page_column(result, name);
    if (!column) return {};
    values.push_back(result.rows[row][*column]);
  }
  return values;
}

void ask_for(App& app, PageFrom from, std::uint64_t place, bool from_end,
             std::vector<Value> seek = {}) {
  Grid& grid = app.grid;
  grid.from = from;
  grid.place = place;
  grid.from_end = from_end;
  grid.seek = std::move(seek);
  grid.rows_change = true;
  browse(app);
}

// `write` gets the backend, the connection and the table. Returns the write's id.
std::uint64_t start_write(App& app, Edit edit, auto write) {
  const std::uint64_t write_id = ++app.writes_sent;
  app.jobs.run_in({model::Lane::Subject::Edits, *app.current},
                  [id = *app.current, table = *app.grid.open_table, edit, write_id,
                   write = std::move(write)](Backend& backend) -> Msg {
                    return model::msg::WriteResult{write(backend, id, table), edit, write_id};
                  });
  return write_id;
}

// Says why the rows, or the cells of `column` in them, can't be written.
void refuse_edit(App& app, std::string_view column = {}) {
  const auto refused = column.empty() ? writes_refused(app) : cell_writes_refused(app, column);
  const bool by_column = refused && !writes_refused(app);
  const TableInfo* table = app.open_table_info();
  const bool view = table && table->kind == TableKind::View;
  app.toast(Toast::Kind::Neutral,
            by_column ? "This column can't be edited here"
            : view    ? "This view can't be edited here"
                      : "This table can't be edited here",
            std::string(refused ? refused->why : "Editing needs a primary key."));
}

// Returns the write's id, unless there was nothing to write.
std::optional<std::uint64_t> write_cursor_cell(App& app, Value value) {
  Grid& grid = app.grid;
  const Value* shown = cursor_value(grid);
  auto key = shown ? row_pk(app, app.grid.cursor_cell->row) : std::nullopt;
  if (!key || !app.current || value == *shown) return std::nullopt;
  const std::string& column = app.grid.cursor_cell->column;
  const std::size_t row = grid.cursor_cell->row, place = *cursor_column(grid);
  const std::uint64_t write_id =
      start_write(app, Edit::SaveCell,
                  [key = *std::move(key), column, value](Backend& backend, ConnectionId id,
                                                         const TableId& table) {
                    return backend.update_cell(id, table, key, column, value);
                  });
  // A key shown before the database has taken it could send the next edit to another row.
  if (std::ranges::count(app.open_table_info()->primary_key, column) == 0) {
    grid.shown_before_save = {write_id, grid.page_generation, row, place,
                              grid.page.rows[row][place]};
    grid.page.rows[row][place] = std::move(value);
  } else {
    ColumnValues before = *row_pk(app, row), after = before;
    for (auto& [name, held] : after) {
      if (name == column) held = value;
    }
    grid.key_after_save = {write_id, std::move(before), std::move(after)};
  }
  return write_id;
}

// The editor types and pastes bare line feeds, which a text whose lines all end in CRLF shouldn't
// get.
std::string with_line_ends_of(std::string_view original, std::string_view edited) {
  const auto as_crlf = [](std::string_view text) {
    std::string converted;
    for (char byte : text) {
      if (byte == '\n' && !converted.ends_with('\r')) converted += '\r';
      converted += byte;
    }
    return converted;
  };
  const bool uses_crlf = original.contains('\n') && as_crlf(original) == original;
  return uses_crlf ? as_crlf(edited) : std::string(edited);
}

// What was typed into a row that the database refused is offered again, unless that would
// interrupt. Answers whether it was.
bool reopen_insert(App& app, const std::string& error) {
  if (app.view != state::View::Data || app.grid.editing || app.delete_confirm || app.form.open)
    return false;
  app.insert.open = true;
  app.insert.error = error;
  return true;
}

/// Whether the database gives a new row this column's value where the row leaves it out.
bool is_generated(const ColumnInfo& column) {
  if (column.made != ColumnInfo::Made::ByWrites) return true;
  const std::string text = column.default_value.value_or("");
  return text.contains("nextval") || text.contains("autoincrement") ||
         base::ascii::to_lower(text).contains("identity");
}

/// The first that must be filled, else the first the database doesn't fill by itself.
std::size_t first_field_to_fill(const std::vector<const ColumnInfo*>& columns) {
  auto found = std::ranges::find_if(columns, [](const ColumnInfo* column) {
    return !column->nullable && !column->default_value && !is_generated(*column);
  });
  if (found == columns.end()) {
    found = std::ranges::find_if_not(
        columns, [](const ColumnInfo* column) { return is_generated(*column); });
  }
  return found == columns.end() ? 0 : found - columns.begin();
}

std::vector<ColumnValues> selected_keys(const App& app) {
  std::vector<ColumnValues> keys;
  for (std::size_t row : selected_rows(app)) {
    if (auto key = row_pk(app, row)) keys.push_back(*std::move(key));
  }
  return keys;
}

std::optional<ColumnValues> cursor_key(const App& app) {
  return app.grid.cursor_cell ? row_pk(app, app.grid.cursor_cell->row) : std::nullopt;
}

// The cursor stays on its row, found by key in a new page; where it can't be, it goes, unless
// the rows were only read again, in which case it keeps its place.
void follow_cursor_row(App& app, const std::optional<ColumnValues>& key, bool rows_change) {
  Grid& grid = app.grid;
  if (!grid.cursor_cell) return;
  if (key) {
    for (std::size_t row = 0; row < grid.page.rows.size(); ++row) {
      if (row_pk(app, row) != key) continue;
      grid.cursor_cell->row = row;
      return;
    }
  }
  if (rows_change) grid.cursor_cell.reset();
}

}  // namespace

void open_table(App& app, TableId table) {
  if (app.grid.open_table != table) close_table(app);
  app.grid.open_table = std::move(table);
  if (app.view != state::View::Structure) app.view = state::View::Data;
  browse(app);
}

void close_table(App& app) {
  app.grid = {.page_size = app.grid.page_size,
              .count_generation = app.grid.count_generation + 1,
              .page_generation = app.grid.page_generation + 1};
  app.insert = {};
  app.delete_confirm = false;
  app.structure_table.clear_selection();
}

void browse(App& app) {
  app.grid.editing = false;
  request_page(app);
}

void apply_filter(App& app) {
  const std::string_view text = base::utf8::trim(app.grid.filter_edit.text());
  const std::optional<std::string> filter =
      text.empty() ? std::nullopt : std::optional<std::string>(text);
  if (filter != app.grid.filter) forget_count(app.grid);
  app.grid.filter = filter;
  first_page(app);
}

void clear_filter(App& app) {
  app.grid.filter_edit.clear();
  apply_filter(app);
}

void sort_by(App& app, std::optional<model::Page::Sort> sort) {
  if (!sort) app.grid.table_state.clear_sort();
  app.grid.sort = std::move(sort);
  first_page(app);
}

void first_page(App& app) {
  app.grid.offset = 0;
  ask_for(app, PageFrom::Start, 0, false);
}

// Rows in no order at all can't be read from their end, so their last page is counted from the
// start, once they have been counted.
void last_page(App& app) {
  Grid& grid = app.grid;
  const TableInfo* info = app.open_table_info();
  if (grid.sort || (info && !tiebreak_of(app, *info).empty())) {
    return ask_for(app, PageFrom::End, 0, true);
  }
  if (!grid.total) {
    grid.last_after_count = true;
    return request_count(app);
  }
  const std::uint64_t place = *grid.total - std::min<std::uint64_t>(*grid.total, grid.page_size);
  ask_for(app, place == 0 ? PageFrom::Start : PageFrom::After, place, false);
}

void jump_to_end(App& app, bool last) {
  app.grid.landing = last ? PageFrom::End : PageFrom::Start;
  last ? last_page(app) : first_page(app);
}

// Read from the shown page's first row backward. Counted from the start, the place is known once
// the page has come; counted from the end, the rows after it are those of the shown page and on.
// Read backward to the start, the first page holds what is left over, so that each row stays on
// one page.
void previous_page(App& app) {
  Grid& grid = app.grid;
  if (!grid.rows_before) return;
  const std::uint64_t rows = grid.page.rows.size();
  const std::uint64_t offset = grid.page_from_end ? grid.page_offset + rows : grid.page_offset;
  ask_for(app, PageFrom::Before, offset, grid.page_from_end, grid.first_seek);
}

// Only the page that is shown can say whether another follows.
void next_page(App& app) {
  Grid& grid = app.grid;
  if (!grid.rows_after) return;
  const std::uint64_t rows = grid.page.rows.size();
  const std::uint64_t offset = grid.page_from_end ? grid.page_offset : grid.page_offset + rows;
  ask_for(app, PageFrom::After, offset, grid.page_from_end, grid.last_seek);
}

std::optional<std::size_t> cursor_column(const Grid& grid) {
  return grid.cursor_cell ? page_column(grid.page, grid.cursor_cell->column) : std::nullopt;
}

const Value* cursor_value(const Grid& grid) {
  const auto column = cursor_column(grid);
  if (!column || grid.cursor_cell->row >= grid.page.rows.size()) return nullptr;
  return &grid.page.rows[grid.cursor_cell->row][*column];
}

std::string column_key(std::size_t column) {
  return "c" + std::to_string(column);
}

void reveal_cursor_cell(App& app, weft::el::Tx& tx) {
  state::Grid& grid = app.grid;
  if (!cursor_value(grid)) return;
  grid.table_state.reveal_row(grid.row_keys[grid.cursor_cell->row], tx);
  grid.table_state.reveal_column(column_key(*cursor_column(grid)), tx);
}

std::optional<NoWrites> writes_refused(const App& app) {
  const TableInfo* table = app.open_table_info();
  if (app.read_only) return NoWrites{"Read-only file", "This database file can only be read."};
  if (!table) return NoWrites{"No table", "No table is open."};
  if (table->kind == TableKind::View)
    return NoWrites{"View", "A view's rows can't be edited here."};
  if (table->primary_key.empty())
    return NoWrites{"No primary key", "Editing needs a primary key.", true};
  return std::nullopt;
}

std::optional<NoWrites> cell_writes_refused(const App& app, std::string_view column) {
  if (auto refused = writes_refused(app)) return refused;
  const ColumnInfo* info = app.open_table_info()->column(column);
  if (info && info->made == ColumnInfo::Made::Generated) {
    return NoWrites{"Generated column",
                    "A generated column's value is computed from the row's other columns."};
  }
  if (info && info->made == ColumnInfo::Made::CountedAlways) {
    return NoWrites{"Identity column",
                    "The database counts this column's numbers itself and takes none written."};
  }
  return std::nullopt;
}

bool may_set_null(const App& app) {
  const Value* value = cursor_value(app.grid);
  if (!value || value->is_null() || cell_writes_refused(app, app.grid.cursor_cell->column))
    return false;
  const ColumnInfo* column = app.open_table_info()->column(app.grid.cursor_cell->column);
  return !column || column->nullable;
}

std::optional<ColumnValues> row_pk(const App& app, std::size_t row) {
  const TableInfo* table = app.open_table_info();
  const QueryResult& page = app.grid.page;
  if (!table || table->primary_key.empty() || row >= page.rows.size()) return std::nullopt;
  ColumnValues key;
  for (const std::string& name : table->primary_key) {
    const auto column = page_column(page, name);
    if (!column) return std::nullopt;
    key.emplace_back(name, page.rows[row][*column]);
  }
  return key;
}

std::vector<std::size_t> selected_rows(const App& app) {
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < app.grid.row_keys.size(); ++row) {
    if (app.grid.table_state.is_selected(app.grid.row_keys[row])) rows.push_back(row);
  }
  return rows;
}

void begin_edit(App& app, std::size_t row, std::string column) {
  if (cell_writes_refused(app, column) || !row_pk(app, row)) return refuse_edit(app, column);
  Grid& grid = app.grid;
  grid.cursor_cell = {row, std::move(column)};
  const Value* value = cursor_value(grid);
  grid.cell_editor = TextEdit(value ? value->display().value_or("NULL") : "");
  grid.cell_editor.set_selection(0, grid.cell_editor.text().size());
  grid.cell_editor.focused = true;
  grid.text_before_edit = grid.cell_editor.text();
  grid.editing = true;
  // A save still on its way from an editor that was closed answers with a toast.
  grid.saving.reset();
  grid.edit_error.reset();
  grid.edit_row_gone = false;
}

// The editor stays open until the database has taken its text, so that a refusal loses nothing.
void commit_edit(App& app) {
  Grid& grid = app.grid;
  const Value* shown = cursor_value(grid);
  const TableInfo* table = app.open_table_info();
  if (!grid.editing || grid.saving) return;
  // Text that wasn't touched need not parse back to what it showed: think of the text "NULL".
  if (!shown || !table || grid.cell_editor.text() == grid.text_before_edit) {
    grid.editing = false;
    return;
  }
  const ColumnInfo* column = table->column(grid.cursor_cell->column);
  const bool holds_bytes = shown->get_if<quillet_core::value::Bytes>();
  const std::string type = holds_bytes ? "blob" : column ? column->data_type : "text";
  const std::string text = with_line_ends_of(grid.text_before_edit, grid.cell_editor.text());
  grid.edit_error.reset();
  grid.edit_row_gone = false;
  grid.saving = write_cursor_cell(app, parse_value(text, type));
  // Text that reads back as the value shown has nothing to save.
  if (!grid.saving) grid.editing = false;
}

void set_cell_null(App& app) {
  app.grid.editing = false;
  app.grid.saving.reset();
  if (!app.grid.cursor_cell) return;
  const std::string_view column = app.grid.cursor_cell->column;
  if (cell_writes_refused(app, column) || !cursor_key(app)) return refuse_edit(app, column);
  if (may_set_null(app)) write_cursor_cell(app, {});
}

void open_insert(App& app) {
  const TableInfo* table = app.open_table_info();
  if (!table) return;
  if (const auto refused = writes_refused(app); refused && !refused->may_insert)
    return app.toast(Toast::Kind::Neutral, "Rows can't be added here", std::string(refused->why));
  app.insert = {.open = true};
  // A generated column, or one that is always counted, takes no value from a write.
  std::vector<const ColumnInfo*> offered;
  for (const ColumnInfo& column : table->columns) {
    if (!column.takes_values()) continue;
    offered.push_back(&column);
    app.insert.fields.push_back({column.name, column.data_type});
  }
  if (!offered.empty()) app.insert.fields[first_field_to_fill(offered)].editor.focused = true;
}

namespace {

/// The key that a new row of the table is read back by, where it has one. A PostgreSQL column whose
/// default draws from a sequence is counted as much as an identity is.
NewRowKey new_row_key(const TableInfo& table) {
  NewRowKey key{.columns = table.primary_key};
  for (const std::string& column : table.primary_key) {
    const ColumnInfo* info = table.column(column);
    if (!info) continue;
    if (info->is_counted() || info->default_value.value_or("").starts_with("nextval("))
      key.counted = column;
  }
  return key;
}

}  // namespace

void commit_insert(App& app) {
  if (!app.current || !app.grid.open_table || !std::exchange(app.insert.open, false)) return;
  if (const auto refused = writes_refused(app); refused && !refused->may_insert) return;
  app.insert.submitted = true;
  ColumnValues values;
  for (const auto& [column, type, editor] : app.insert.fields) {
    // An empty field leaves the column to its default.
    if (!editor.text().empty()) values.emplace_back(column, parse_value(editor.text(), type));
  }
  start_write(app, Edit::AddRow,
              [values = std::move(values), key = new_row_key(*app.open_table_info())](
                  Backend& backend, ConnectionId id, const TableId& table) {
                return backend.insert_row(id, table, values, key);
              });
}

void ask_to_delete(App& app) {
  if (selected_rows(app).empty()) return;
  if (writes_refused(app) || selected_keys(app).empty()) return refuse_edit(app);
  app.delete_confirm = true;
}

void delete_selected(App& app) {
  app.delete_confirm = false;
  auto keys = selected_keys(app);
  if (!app.current || keys.empty() || writes_refused(app)) return;
  app.grid.table_state.clear_selection();
  start_write(app, Edit::DeleteRows,
              [keys = std::move(keys)](Backend& backend, ConnectionId id, const TableId& table) {
                return backend.delete_rows(id, table, keys);
              });
}

void apply(App& app, model::msg::Page page) {
  Grid& grid = app.grid;
  if (page.generation != grid.page_generation) return;
  // The cursor's row is found by its key, which a save of the key's own cell may have changed.
  std::optional<ColumnValues> edited = cursor_key(app);
  bool rekeyed = false;
  if (grid.key_after_save && grid.key_after_save->saved) {
    auto keys = *std::exchange(grid.key_after_save, std::nullopt);
    if (edited == keys.before) {
      edited = std::move(keys.after);
      rekeyed = grid.reveal_cursor = true;
    }
  }
  const auto selected = selected_keys(app);
  const std::string cursor_at = grid.cursor_cell ? grid.cursor_cell->column : "";

  const model::Page asked = page_request(app);
  const bool truncated = page.result && page.result->truncated;
  const std::uint64_t rows = page.result ? page.result->rows.size() : 0;
  grid.loading = false;
  grid.busy = false;
  grid.page_error = page.result ? std::nullopt : std::optional(page.result.error());
  grid.page = std::move(page.result).value_or(QueryResult());
  // A page that didn't come says nothing of where it lies; trying again asks for it once more.
  if (!grid.page_error) {
    place_page(grid, asked, truncated, rows);
    grid.first_seek = rows > 0 ? seek_values(grid.page, 0, asked) : std::vector<Value>();
    grid.last_seek = rows > 0 ? seek_values(grid.page, rows - 1, asked) : std::vector<Value>();
    // Without a tiebreak, rows that tie in the sort have no place to be sought by.
    if (asked.tiebreak.empty()) {
      grid.first_seek.clear();
      grid.last_seek.clear();
    }
    if (grid.page_from_end && !grid.total) request_count(app);
  }
  if (std::exchange(grid.refit, false) && !grid.page.columns.empty()) grid.shapes.clear();
  update_shapes(grid.shapes, grid.page);
  grid.row_keys.clear();
  for (std::size_t row = 0; row < grid.page.rows.size(); ++row) {
    // Counted from the end, the rows' keys run down to the last row's distance from it.
    grid.row_keys.push_back(grid.page_from_end
                                ? fmt::format("e{}", grid.page_offset + rows - 1 - row)
                                : fmt::format("r{}", grid.page_offset + row));
  }
  // A row whose new key sorts it off the page takes the cursor with it.
  follow_cursor_row(app, edited, std::exchange(grid.rows_change, false) || rekeyed);
  if (!cursor_value(grid)) grid.cursor_cell.reset();
  grid.table_state.cursor =
      grid.cursor_cell ? std::optional(grid.row_keys[grid.cursor_cell->row]) : std::nullopt;

  // The cursor and the selection go by position, and other rows may have come to stand there.
  if (!grid.cursor_cell || cursor_key(app) != edited) grid.editing = false;
  if (selected_keys(app) != selected) {
    grid.table_state.clear_selection();
    app.delete_confirm = false;
  }
  if (const auto landing = std::exchange(grid.landing, std::nullopt); landing && rows > 0) {
    const std::size_t row = *landing == PageFrom::End ? rows - 1 : 0;
    const bool kept = page_column(grid.page, cursor_at).has_value();
    grid.cursor_cell = {row, kept ? cursor_at : grid.page.columns.front().name};
    grid.table_state.select(grid.row_keys[row]);
    grid.reveal_cursor = true;
  }
}

void apply(App& app, model::msg::RowCount count) {
  Grid& grid = app.grid;
  if (count.generation != grid.count_generation) return;
  grid.counting = false;
  const bool last_waits = std::exchange(grid.last_after_count, false);
  // Without a count the readout goes on saying where the page lies from the end.
  if (!count.result) {
    if (last_waits) app.toast(Toast::Kind::Error, "Couldn't count the rows", count.result.error());
    return;
  }
  grid.total = *count.result;
  const std::uint64_t through = grid.page_offset + grid.page.rows.size();
  if (grid.page_from_end) grid.offset = *grid.total - std::min(*grid.total, through);
  if (last_waits) last_page(app);
}

// A cell that showed a save's value before the database took it shows what it held again, unless a
// page has come since.
void take_back_shown_value(Grid& grid, std::uint64_t write_id, bool saved) {
  if (!grid.shown_before_save || grid.shown_before_save->write_id != write_id) return;
  auto shown = *std::exchange(grid.shown_before_save, std::nullopt);
  if (saved || shown.page_generation != grid.page_generation) return;
  grid.page.rows[shown.row][shown.column] = std::move(shown.value);
}

void apply(App& app, model::msg::WriteResult write) {
  const EditWords words = words_for(write.edit);
  Grid& grid = app.grid;
  const bool from_editor = grid.saving == write.id;
  if (from_editor) grid.saving.reset();
  const bool from_dialog = write.edit == Edit::AddRow && std::exchange(app.insert.submitted, false);
  // Cells are written and rows deleted by their keys, and each that the write didn't reach is
  // either gone or left as it was by the table's own trigger or rule.
  const Written* written = write.result ? &*write.result : nullptr;
  const bool saved = written && written->left == 0 && written->gone == 0;
  const bool changed = written && written->rows > 0;
  const bool row_gone = written && !changed && written->gone > 0;
  // A row that holds another value than the one written is saved, but shows what it held until
  // the page read afresh shows what it holds.
  const bool as_written = saved && written->altered == 0;
  if (write.edit == Edit::SaveCell) take_back_shown_value(grid, write.id, as_written);
  if (grid.key_after_save && grid.key_after_save->write_id == write.id) {
    grid.key_after_save->saved = saved;
    if (!saved) grid.key_after_save.reset();
  }
  const bool keeps_editor = from_editor && grid.editing && !saved;
  if (saved) {
    if (from_editor) grid.editing = false;
    if (as_written) {
      app.toast(Toast::Kind::Success, words.done,
                fmt::format("{} {} affected", written->rows, written->rows == 1 ? "row" : "rows"));
    } else {
      app.toast(Toast::Kind::Neutral, "Saved as another value", words.altered);
    }
  } else {
    const std::string why = written ? shortfall(words, *written) : write.result.error();
    if (keeps_editor) {
      // A refusal goes back to the editor or the dialog that asked, where a toast would repeat it.
      grid.edit_error = why;
      grid.edit_row_gone = row_gone;
    } else if (!from_dialog || !reopen_insert(app, why)) {
      app.toast(Toast::Kind::Error, changed ? "Not every row was deleted" : words.failed, why);
    }
  }
  if (changed && write.edit != Edit::SaveCell) {
    forget_count(grid);
    if (grid.from_end) request_count(app);
  }
  // Rows read afresh could put another row under an editor whose own is gone, and its next save
  // there; it offers the reload instead.
  if (!(keeps_editor && row_gone)) request_page(app);
}

void reload_rows(App& app) {
  cancel_edit(app);
  request_page(app);
}

void close_insert(App& app) {
  app.insert = {};
}

void cancel_delete(App& app) {
  app.delete_confirm = false;
}

void cancel_edit(App& app) {
  app.grid.editing = false;
}

}  // namespace quillet::ops
