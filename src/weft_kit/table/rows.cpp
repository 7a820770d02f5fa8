/*
 * Turns a row's position into its element. body_row reads the state, takes the window of columns
 * from the spec and asks body_cell for a cell per built column; body_cell gets a Cell from the
 * table's builder, and cell_el makes it into one text element or a box around the given element.
 * Text cells may go through memo_cell, whose hash has to cover what the build reads. The handlers
 * hold the shared spec and the row's position, and look up count and key again when they run.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "base/hash.h"
#include "weft_kit/table/parts.h"

namespace weft_kit::table {
namespace {

using weft::States;

// A growing column starts from zero width and takes its share of the room, so text length doesn't
// affect it. An infinite maximum, the default, sets no limit. The column's key becomes the
// element's key, which tells the cells of a row apart.
El sized(El element, const TableColumn& column, Width width) {
  width.grows ? element.w(0).grow(width.amount) : element.w(width.amount);
  if (std::isfinite(column.max_width)) element.max_w(column.max_width);
  return element.min_w(column.min_width).key(column.key);
}

/// Rows may have gone since their elements were built, so each handler checks first.
bool press_row(const TableSpec& table, std::size_t row, States states, Tx& tx) {
  const Rows rows = table.rows(states);
  if (row >= rows.count) return false;
  // The state takes the click before on_select runs, so the callback reads the state as the click
  // left it.
  table.state_mut(states)->click(row, tx.modifiers(), rows);
  if (table.on_select) table.on_select(states, rows.key_at(row), tx);
  return true;
}

el::TxHandler opener(const SharedSpec& table, std::size_t row) {
  if (!table->on_open) return {};
  return [table, row](States states, Tx& tx) {
    // The key is read at the time of the press, so what opens is the row then at this position.
    if (row < table->row_count(states)) table->on_open(states, table->row_key(states, row), tx);
  };
}

/// One element, padded to the cell's size, since a table's cost is the number of its elements.
El text_cell(Cell& cell, const TableColumn& column, Width width, const TableStyle& style) {
  TextStyle font = cell.mono ? style.mono : style.text;
  font.italic = cell.italic;
  const float above = std::max((style.row_height - font.resolved_line_height()) / 2, 0.0f);
  El text = el::text(cell.text).font(std::move(font)).align(cell.align.value_or(column.align));
  text.truncate();
  text.color(cell.color.value_or(cell.muted ? style.muted_color : style.text_color));
  if (!cell.text.empty()) text.help(std::move(cell.text)).help_if_elided();
  return sized(text.h(style.row_height).px(style.cell_padding).pt(above), column, width);
}

El element_cell(Cell& cell, const TableColumn& column, Width width, const TableStyle& style) {
  El box = column_box(column, width, cell.flush ? 0 : style.cell_padding);
  box.child(std::move(cell.element));
  if (!cell.flush) box.clip_soft(0);
  return box;
}

El cell_el(Cell& cell, const TableColumn& column, Width width, const TableStyle& style) {
  El element = cell.element ? element_cell(cell, column, width, style)
                            : text_cell(cell, column, width, style);
  if (cell.cursor) element.outline(style.focus, 1, -1).item_selected(true);
  return element.role("gridcell");
}

/// All that a text cell's element is made from besides the spec and its column.
std::uint64_t text_cell_inputs(const Cell& cell, std::size_t row, Width width) {
  // The row's position counts because the press handler captures it: a row that moves from 3 to 4
  // under the same key must get a new handler. Optional values add whether they are set, so an
  // unset alignment differs from an explicit Start.
  base::FxHasher inputs;
  inputs.add(row).add(width.amount).add(width.grows).add(std::string_view(cell.text));
  inputs.add(cell.color.has_value());
  if (cell.color)
    inputs.add(cell.color->r).add(cell.color->g).add(cell.color->b).add(cell.color->a);
  inputs.add(cell.mono).add(cell.muted).add(cell.italic).add(cell.cursor);
  return inputs.add(cell.align.has_value()).add(cell.align.value_or(el::Align::Start)).finish();
}

/// A text cell is memoised by what it shows, once the columns have moved under this view's spec;
/// an element in a cell is the application's, and is built each time.
El body_cell(const SharedSpec& table, weft::StatesRef states, const TableState& state,
             std::string_view row_key, std::size_t row, std::size_t column,
             const ColumnWindow& built, const el::TxHandler& open) {
  Cell cell = table->cell ? table->cell(states, row, column) : Cell();
  const Width width = table->cell_width(built, column);
  // Refers to locals, so it can run only before this function returns. The press handler inside it
  // outlives the call and therefore captures the table, row and column by value.
  const auto build = [&] {
    El element = cell_el(cell, table->columns[column], width, table->style);
    if (!table->on_cell_press) return element;
    return element.on_double_press(open).on_press([table, row, column](States later, Tx& tx) {
      // The row is selected first, and the cell's own handler is skipped if the row is gone.
      if (press_row(*table, row, later, tx)) table->on_cell_press(later, row, column, tx);
    });
  };
  if (cell.element || !table->memoises(state)) return build();
  // Hashed before the build runs, since text_cell moves the text out of the cell.
  const std::uint64_t inputs = text_cell_inputs(cell, row, width);
  return memo_cell(*table, state.name, row_key, column, inputs, build);
}

}  // namespace

El column_box(const TableColumn& column, Width width, float padding) {
  El box = sized(el::row(), column, width).h_full().px(padding).items_center();
  if (column.align == el::Align::Center) box.justify_center();
  if (column.align == el::Align::End) box.justify_end();
  return box;
}

El memo_cell(const TableSpec& table, std::string_view name, std::optional<std::string_view> row_key,
             std::size_t column, std::uint64_t inputs, el::BuildRef build) {
  std::string key;
  key.reserve(name.size() + (row_key ? row_key->size() : 0) + 8);
  key.append(name).push_back('\x1f');
  key.append(std::to_string(column)).push_back('\x1f');
  // The "r" keeps a row whose key is empty apart from the header's cell. For name "t" and column
  // 2, row "a" ends in "2", separator, "ra", and the header ends at the separator.
  if (row_key) key.append("r").append(*row_key);
  return el::memo(key, base::FxHasher().add(table.serial).add(inputs).finish(), build);
}

el::StateReader<std::uint64_t()> columns_version(const SharedSpec& table) {
  return [table](weft::StatesRef states) { return table->state(states)->columns_version; };
}

El body_row(const SharedSpec& table, weft::StatesRef states, std::size_t row) {
  const TableStyle& style = table->style;
  const TableState& state = *table->state(states);
  const std::string key = table->row_key(states, row);
  const bool selected = state.is_selected(key);

  // Clipped, so that marks stacked above or below a letter stay in their row.
  El element = el::row().key(key).role("row").w_full().h(style.row_height).items_center().clip();
  if (selected) {
    element.focus_selected(true).fill(style.selection);
  } else {
    element.hover(palette::lerp(style.tint, style.selection, 0.5f));
    // Stripes go by position, so rows 1, 3 and 5 are tinted. A selected row gets neither stripe
    // nor hover.
    if (table->striped && row % 2 == 1) element.fill(style.tint);
  }
  if (state.multi_select && state.cursor == key && !table->on_cell_press) {
    element.outline(style.focus, 1, -1);
  }

  // Columns out of sight are empty room, so that a row costs what its visible part does.
  const ColumnWindow built = table->columns_of_row(state, row);
  // Stands in for the columns left out: with right edges 100, 200, 300 and a window that starts at
  // column 2, the padding is 200 and the first cell lands under its header.
  if (built.before > 0) element.pl(built.before);
  const el::TxHandler open = opener(table, row);
  for (std::size_t column = built.first; column < built.end; ++column) {
    element.child(body_cell(table, states, state, key, row, column, built, open));
  }
  return element.on_double_press(open).on_press(
      [table, row](States later, Tx& tx) { press_row(*table, row, later, tx); });
}

}  // namespace weft_kit::table
