#include <algorithm>
#include <utility>

#include "base/hash.h"
#include "weft_kit/table/parts.h"

namespace weft_kit::table {
namespace {

using weft::Key;
using weft::States;

/// Points by which one key press resizes a column.
constexpr float kResizeStep = 16;

float current_width(const TableState& state, const TableColumn& column) {
  const auto measured = state.measured.find(column.key);
  return state.column_width(column.key)
      .value_or(measured == state.measured.end() ? column.min_width : measured->second);
}

void resize(TableState& state, const TableColumn& column, el::Drag& drag) {
  if (drag.phase == el::Phase::Down) {
    state.drag_origin = state.column_width(column.key);
    drag.carry = current_width(state, column);
    return;
  }
  if (!drag.cancelled) {
    state.widths[column.key] = column.clamped(drag.carry + drag.delta.x);
  } else if (state.drag_origin) {
    state.widths[column.key] = *state.drag_origin;
  } else {
    state.reset_column_width(column.key);
  }
  if (drag.phase == el::Phase::Up) state.drag_origin.reset();
}

void sort_by(const TableSpec& table, const TableColumn& column, States states, Tx& tx) {
  const SortDir direction = table.state_mut(states)->cycle_sort(column.key);
  if (table.on_sort) table.on_sort(states, column.key, direction, tx);
}

/// For the focused header cell: Return or Space sorts, and Shift with Left or Right resizes.
bool handle_key(const TableSpec& table, States states, const weft::KeyEvent& event, Tx& tx) {
  const auto column = std::ranges::find(table.columns, tx.input.focus_key, &TableColumn::key);
  if (column == table.columns.end() || event.modifiers.chord()) return false;
  if (column->sortable && (event.key == Key::Enter || event.key.is_text(" "))) {
    sort_by(table, *column, states, tx);
    return true;
  }
  const int direction = (event.key == Key::Right) - (event.key == Key::Left);
  if (!column->resizable || !event.modifiers.shift || direction == 0) return false;
  TableState& state = *table.state_mut(states);
  const float step = kResizeStep * static_cast<float>(direction);
  state.widths[column->key] = column->clamped(current_width(state, *column) + step);
  return true;
}

/// The handle reaches this far on each side of the border between two columns.
constexpr float kHandleInside = 5;
constexpr float kHandleBeyond = 4;

/// What a press and a drag on column `index`'s handle do, on either side of its border.
El resizes(El handle, const SharedSpec& table, std::size_t index) {
  handle.cursor(weft::Cursor::ColResize);
  handle.on_drag([table, index](States states, el::Drag& drag, Tx& tx) {
    resize(*table->state_mut(states), table->columns[index], drag);
    tx.instant();
  });
  return handle.on_double_press([table, index](States states) {
    table->state_mut(states)->reset_column_width(table->columns[index].key);
  });
}

El resize_handle(const SharedSpec& table, std::size_t index) {
  const bool last = index + 1 == table->columns.size();
  El line = el::row().key("line").w(1).h_full().fill(last ? Color() : table->style.rule);
  El handle = el::row(std::move(line)).key("resize").role("separator");
  handle.label("Resize " + table->columns[index].title);
  // Inside the column, with its line on the edge; the next column's cell carries the rest of the
  // handle, since it lies over anything beyond the edge and would sort there.
  handle.pin({.top = 6, .right = 0, .bottom = 6}).w(kHandleInside).justify_end();
  return resizes(std::move(handle), table, index);
}

/// The part of the previous column's handle that lies beyond its border, in this column's cell.
El handle_beyond(const SharedSpec& table, std::size_t index) {
  El part = el::row().key("resize-before").role("none");
  part.pin({.left = 0, .top = 6, .bottom = 6}).w(kHandleBeyond);
  return resizes(std::move(part), table, index - 1);
}

El caption(const TableSpec& table, const TableColumn& column, std::optional<SortDir> sorted) {
  const TableStyle& style = table.style;
  El inner = el::row().key("inner").gap(2).items_center().shrink();
  if (column.icon) inner.child(el::icon(*column.icon, 12).color(style.header_color).mr(2));
  El title = el::text(column.title).key("title").font(style.header).truncate();
  if (column.help.empty()) title.help(column.title).help_if_elided();
  inner.child(title.color(sorted ? style.text_color : style.header_color));
  if (sorted) {
    const Icon& mark = sorted == SortDir::Asc ? *table.sorted_up : *table.sorted_down;
    inner.child(el::icon(mark, 14).key("sort").color(style.text_color));
  }
  return inner;
}

/// Takes the pointer in place of the focusable cell, so that a press focuses the table instead.
El press_area(const SharedSpec& table, std::size_t index) {
  El area = el::row().key("press").role("none").cover().hit();
  if (!table->columns[index].sortable) return area;
  area.cursor(weft::Cursor::Pointer).hover(table->header_hover);
  return area.on_press([table, index](States states, Tx& tx) {
    sort_by(*table, table->columns[index], states, tx);
  });
}

El header_cell(const SharedSpec& table, const TableState& state, const ColumnWindow& built,
               std::size_t index) {
  const TableColumn& column = table->columns[index];
  const TableStyle& style = table->style;
  std::optional<SortDir> sorted;
  if (state.sort && state.sort->column == column.key) sorted = state.sort->direction;
  const char* order = sorted == SortDir::Asc ? ", sorted ascending" : ", sorted descending";

  El cell =
      column_box(column, column.width, style.cell_padding).role("columnheader").help(column.help);
  cell.label(sorted ? column.title + order : column.title);
  const bool takes_focus = column.sortable || column.resizable;
  if (takes_focus) cell.focusable().focus_ring(style.focus, 1, -1);
  cell.on_layout([table, index](States states, weft::Rect rect, Tx& tx) {
    table->state_mut(states)->measured[table->columns[index].key] = rect.width;
    tx.unchanged();  // Only the start of a resize reads it.
  });
  // Out of sight, like the rows' cells, it is only its box: its name, its width and the focus.
  if (!built.contains(index)) return cell;

  if (takes_focus) cell.child(press_area(table, index));
  cell.child(caption(*table, column, sorted));

  if (index > 0 && table->columns[index - 1].resizable) cell.child(handle_beyond(table, index));
  if (column.resizable) return cell.child(resize_handle(table, index));
  if (index + 1 == table->columns.size()) return cell;
  return cell.child(
      el::row().key("rule").pin({.top = 8, .right = 0, .bottom = 8}).w(1).fill(style.rule));
}

/// Memoised like the cells of the rows, by whether it is built out and how it is sorted.
El kept_header_cell(const SharedSpec& table, const TableState& state, const ColumnWindow& built,
                    std::size_t index) {
  const auto build = [&] { return header_cell(table, state, built, index); };
  if (!table->memoises(state)) return build();
  const bool sorted = state.sort && state.sort->column == table->columns[index].key;
  base::FxHasher inputs;
  inputs.add(built.contains(index)).add(sorted).add(sorted ? state.sort->direction : SortDir{});
  return memo_cell(*table, state.name, std::nullopt, index, inputs.finish(), build);
}

El header_row(const SharedSpec& table, const TableState& state) {
  const TableStyle& style = table->style;
  const ColumnWindow built = table->columns_built(state);
  El header = el::row().key("header").role("row").focus_group().w_full().h(style.header_height);
  header.child(
      el::row().key("rule").pin({.left = 0, .right = 0, .bottom = 0}).h(1).fill(style.rule));
  for (std::size_t index = 0; index < table->columns.size(); ++index) {
    header.child(kept_header_cell(table, state, built, index));
  }
  return header.on_key([table](States states, const weft::KeyEvent& event, Tx& tx) {
    return handle_key(*table, states, event, tx);
  });
}

}  // namespace

// A list of one row, which never scrolls: a list's rows are what a commit can build again without
// the view, and the header shows the same columns as they do.
El header(const SharedSpec& table) {
  const float height = table->style.header_height;
  El list = el::column().key("head").w_full().growth();
  list.virtualize(std::max(height, 1.0f)).overscan(0).rows_version(0);
  list.virtual_rows({1, [](weft::StatesRef, std::size_t) { return std::string("header"); },
                     [table](weft::StatesRef states, std::size_t) {
                       return header_row(table, *table->state(states));
                     },
                     columns_version(table)});
  return el::column(std::move(list)).key("heading").w_full().h(height).scroll_y();
}

}  // namespace weft_kit::table
