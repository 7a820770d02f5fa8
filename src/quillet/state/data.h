// The state of the Data and SQL views.
#pragma once

#include "quillet/model/sample_query.h"
#include "quillet/state/types.h"

namespace quillet::state {

inline TableState multi_select_table(std::string name) {
  TableState state(std::move(name));
  state.multi_select = true;
  return state;
}

struct Cell {
  std::size_t row = 0;  ///< In the page.
  std::string column;

  bool operator==(const Cell&) const = default;
};

/// How a column's values look. Later pages only widen it, so that columns hold still from page to
/// page.
struct ColumnShape {
  std::string name;
  /// What most of the values need, in monospace cells; 0 before any row was seen.
  std::size_t characters = 0;
  bool numeric = false;
};

/// Where a page starts: at either end of the order, or next to a row of the page before.
enum class PageFrom : std::uint8_t { Start, End, After, Before };

/// The open table. The page always came from this table of the current connection.
struct Grid {
  std::optional<TableId> open_table;
  std::optional<model::Page::Sort> sort;
  std::optional<std::string> filter;
  TextEdit filter_edit;
  /// The rows before the page, as far as they are known.
  std::uint64_t offset = 0;
  std::uint32_t page_size = 200;
  /// How the page was asked for, which reading it again repeats.
  PageFrom from = PageFrom::Start;
  /// Where the page asked for lies: the rows before it, or, with `from_end`, the rows after it.
  /// Beside a row sought (`seek`) it counts up to and including that row, since the page's own
  /// rows aren't known yet.
  std::uint64_t place = 0;
  bool from_end = false;
  /// The values, in the order's columns, of the row that the page asked for follows or precedes.
  std::vector<Value> seek;

  QueryResult page;
  /// Where `page` lies, as `offset` says; `offset` runs ahead of it while another page loads.
  std::uint64_t page_offset = 0;
  bool page_from_end = false;
  /// Rows lie beyond the page on either side.
  bool rows_before = false;
  bool rows_after = false;
  /// The values, in the order's columns, of the page's first and last rows as they were read;
  /// empty where the order can't be sought by values, which then pages by offset.
  std::vector<Value> first_seek;
  std::vector<Value> last_seek;
  /// The rows that the filter lets through, once known; a page read from the end asks for them.
  std::optional<std::uint64_t> total;
  std::uint64_t count_generation = 0;
  bool counting = false;
  /// The last page waits for the count: rows in no order can't be read from their end.
  bool last_after_count = false;
  /// A key asked for the cursor on the first (`Start`) or the last (`End`) row of the page to come.
  std::optional<PageFrom> landing;
  /// The cursor was put on a row that the next frame scrolls into view.
  bool reveal_cursor = false;
  std::vector<ColumnShape> shapes;
  /// The next page sizes the columns afresh, as a refresh asks.
  bool refit = false;
  /// "r" and the row's position in the table, for each row of the page.
  std::vector<std::string> row_keys;
  std::optional<std::string> page_error;
  std::uint64_t page_generation = 0;
  bool loading = false;
  /// A page that comes within a moment of being asked for takes the old one's place in one frame;
  /// one that keeps the grid waiting longer is shown to be on its way from `busy_from` on.
  double busy_from = 0;
  bool busy = false;
  /// The page asked for holds other rows, or the same in another order, than the one shown.
  bool rows_change = false;

  TableState table_state = multi_select_table("grid");
  std::optional<Cell> cursor_cell;
  /// The cursor's cell is open in `cell_editor`.
  bool editing = false;
  TextEdit cell_editor;
  /// What the editor held when it opened.
  std::string text_before_edit;
  /// The write that the editor waits for; it closes when that succeeds.
  std::optional<std::uint64_t> saving;
  /// Why the database refused the editor's text, shown under it until the next try.
  std::optional<std::string> edit_error;
  /// The editor's row was no longer there when its text was written. The page stays as it was
  /// loaded, so that the editor stays over its row, and a reload is offered.
  bool edit_row_gone = false;
  /// What a cell showed before a save put the new value in its place, until the database answers.
  struct ShownBeforeSave {
    std::uint64_t write_id;
    std::uint64_t page_generation;
    std::size_t row, column;
    Value value;
  };
  std::optional<ShownBeforeSave> shown_before_save;
  /// The key that a row takes from a save of one of its key's cells. Once the save is taken, a
  /// cursor still on the row finds it by that key in the next page, wherever the key sorts it.
  struct KeyAfterSave {
    std::uint64_t write_id;
    ColumnValues before, after;
    bool saved = false;
  };
  std::optional<KeyAfterSave> key_after_save;
};

struct InsertForm {
  struct Field {
    std::string column;
    std::string type;
    TextEdit editor;
  };

  std::vector<Field> fields;
  bool open = false;
  /// These fields are on their way to the database, and come back if it refuses them.
  bool submitted = false;
  std::optional<std::string> error;
};

/// What the SQL tab starts with: revenue per customer, which the sample data answers.
inline constexpr std::string_view sample_sql = model::sample_query;

struct SqlTab {
  TextEdit editor = TextEdit(sample_sql);

  std::vector<QueryResult> results;
  std::size_t active_result = 0;
  /// Such as "q1-0", for each row of the active result.
  std::vector<std::string> row_keys;
  std::vector<ColumnShape> shapes;
  TableState table_state = multi_select_table("sql-grid");
  /// With the table's cursor row, the selected cell. Results may repeat a column's name.
  std::size_t cursor_column = 0;
  /// Counts the results shown, each of which starts at its top left.
  std::uint64_t shown_count = 0;
  /// The shown result's tab is yet to be scrolled into view, which the next frame does.
  bool reveal_shown_tab = false;
  std::optional<std::string> sql_error;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t run_generation = 0;
  bool running = false;
  /// The last run ended because the user stopped it.
  bool stopped = false;
  /// Stops the run under way.
  std::shared_ptr<model::Stop> stop;
  /// A run has finished since the connection was opened.
  bool ran = false;
};

}  // namespace quillet::state
