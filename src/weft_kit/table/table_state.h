#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/hash.h"
#include "weft/core/keys.h"
#include "weft_kit/table/column_window.h"

namespace weft::el {
class Tx;
}

namespace weft_kit::table {

enum class SortDir : std::uint8_t { Asc, Desc };

struct Sort {
  std::string column;
  SortDir direction = SortDir::Asc;

  bool operator==(const Sort&) const = default;
};

/// All that the state knows of the rows, for the length of one call. Keys are unique.
struct Rows {
  std::size_t count = 0;
  std::function<std::string(std::size_t)> key_at;
};

struct KeyOutcome {
  enum Kind : std::uint8_t {
    Ignored,
    Handled,
    /// The cursor is on another row now.
    Moved,
    /// Return, on `row`.
    Open,
  };

  Kind kind = Ignored;
  std::size_t row = 0;

  bool operator==(const KeyOutcome&) const = default;
};

/// What the application keeps for one table. Rows are known by key, so they may be paged, sorted
/// or replaced between calls, and the keys kept here may outlive their rows.
struct TableState {
  using KeySet = std::unordered_set<std::string, base::StringHash, std::equal_to<>>;
  using Widths = std::map<std::string, float, std::less<>>;

  TableState() = default;
  explicit TableState(std::string table_name) : name(std::move(table_name)) {}

  bool is_selected(std::string_view key) const { return selected.contains(key); }
  /// Makes this row the selection, the cursor and the anchor.
  void select(std::string key);
  /// The cursor and the anchor stay.
  void clear_selection() { selected.clear(); }
  void click(std::size_t row, weft::Modifiers modifiers, const Rows& rows);
  /// Selects the rows from the anchor to `target`.
  void extend(std::size_t target, const Rows& rows);
  KeyOutcome handle_key(const weft::KeyEvent& event, const Rows& rows, weft::el::Tx& tx);
  /// Where the cursor's row is now, if it is still there.
  std::optional<std::size_t> cursor_row(const Rows& rows);

  /// Ascending first, then to and fro.
  SortDir cycle_sort(const std::string& column);
  void clear_sort() { sort.reset(); }

  /// The width the user gave a column.
  std::optional<float> column_width(std::string_view column) const;
  void reset_column_width(const std::string& column) { widths.erase(column); }

  /// Scroll a row or a column into view after the next commit. That commit already builds the
  /// column's cells, where the view will be.
  void reveal_row(std::string_view key, weft::el::Tx& tx) const;
  void reveal_column(std::string_view key, weft::el::Tx& tx);

  /// The key of the table's element; unique in the window.
  std::string name = "table";
  std::optional<Sort> sort;
  /// The row that keys act on.
  std::optional<std::string> cursor;
  /// The fixed end of a range.
  std::optional<std::string> anchor;
  /// During a resize: the user width that cancelling goes back to, if there was one.
  std::optional<float> drag_origin;
  Widths widths;
  /// The header cells as last laid out.
  Widths measured;
  KeySet selected;
  /// Where the cursor and the anchor were last found, which saves a scan while nothing moves.
  std::size_t cursor_hint = 0;
  std::size_t anchor_hint = 0;
  float viewport_height = 0;
  float row_height = 28;
  /// Where the body's viewport and its list of rows lay at their last layout, in window points.
  float viewport_y = 0;
  float rows_x = 0;
  float rows_y = 0;
  /// Where the sideways scroller and the columns lay at the last layout, in window points. The
  /// view's width is 0 until then.
  float view_x = 0;
  float view_width = 0;
  float columns_x = 0;
  /// How far the columns moved left at their last move.
  float sideways_step = 0;
  /// The columns whose cells the rows have, chosen from the above.
  ColumnWindow columns_built{};
  /// Raised whenever the columns built change, which builds the mounted rows and the header
  /// again without the view.
  std::uint64_t columns_version = 0;
  /// While the mounted rows move over to `columns_built`, a few in each frame.
  std::optional<ColumnMove> moving;
  /// The column that was last revealed, until the columns move.
  std::optional<std::string> revealing;
  bool multi_select = false;

 private:
  void select_at(std::size_t row, const Rows& rows);
  void select_range(std::size_t first, std::size_t last, const Rows& rows);
  std::optional<std::size_t> movement_target(const weft::Key& key, const Rows& rows);
  KeyOutcome collapse_selection(const Rows& rows);
};

}  // namespace weft_kit::table
