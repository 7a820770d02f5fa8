#include "weft_kit/table/table.h"

#include <algorithm>

#include "weft_kit/table/parts.h"

namespace weft_kit::table {
namespace {

using weft::States;

/// The least width at which no column is squeezed.
float content_width(const std::vector<TableColumn>& columns) {
  float total = 0;
  for (const TableColumn& column : columns) {
    total += column.width.grows ? column.min_width : column.clamped(column.width.amount);
  }
  return total;
}

/// Where each column ends as laid out: a growing column is as wide as its header cell was.
std::vector<float> column_rights(const std::vector<TableColumn>& columns, const TableState& state) {
  std::vector<float> rights;
  rights.reserve(columns.size());
  float right = 0;
  for (const TableColumn& column : columns) {
    const auto measured = state.measured.find(column.key);
    if (!column.width.grows) {
      right += column.clamped(column.width.amount);
    } else {
      right += measured == state.measured.end() ? column.min_width : measured->second;
    }
    rights.push_back(right);
  }
  return rights;
}

/// How far into the columns the view's left edge lies, or will lie once the column being
/// revealed has been scrolled into view as little as will do.
float view_left(const TableState& state, const std::vector<TableColumn>& columns,
                std::span<const float> rights) {
  const float left = state.view_x - state.columns_x;
  if (!state.revealing) return left;
  const auto column = std::ranges::find(columns, *state.revealing, &TableColumn::key);
  if (column == columns.end()) return left;
  const auto index = static_cast<std::size_t>(column - columns.begin());
  const float start = index == 0 ? 0 : rights[index - 1];
  if (start < left) return start;
  return std::max(left, rights[index] - state.view_width);
}

ColumnWindow columns_to_build(const TableState& state, const std::vector<TableColumn>& columns,
                              std::span<const float> rights, const ColumnWindow& kept) {
  return ColumnWindow::around(rights, view_left(state, columns, rights), state.view_width,
                              state.sideways_step, kept);
}

/// Chooses the columns again once the view has scrolled sideways or changed its width, given those
/// built `before` the report. Only when that changes them are the mounted rows and the header
/// built again, from their sources: the view shows nothing else of where it has scrolled to. A
/// reveal is over once its column is near the view; until then, reports of where the view was
/// before it still come in.
void follow_view(const TableSpec& table, TableState& state, const ColumnWindow& before, Tx& tx) {
  if (state.revealing) {
    const auto column = std::ranges::find(table.columns, *state.revealing, &TableColumn::key);
    const ColumnWindow near =
        ColumnWindow::around(table.rights, state.view_x - state.columns_x, state.view_width, 0, {});
    const auto index = static_cast<std::size_t>(column - table.columns.begin());
    if (column == table.columns.end() || near.contains(index)) state.revealing.reset();
  }
  state.columns_built = columns_to_build(state, table.columns, table.rights, before);
  if (state.columns_built == before) return tx.unchanged();
  ++state.columns_version;
  tx.rebuild_rows();
}

bool handle_key(const TableSpec& table, States states, const weft::KeyEvent& event, Tx& tx) {
  // Keys also climb up here from a focused header or a button in a cell, whose own they are.
  if (tx.input.focus_key != table.state(states)->name) return false;
  if (table.on_key && table.on_key(states, event, tx)) return true;

  const Rows rows = table.rows(states);
  TableState& state = *table.state_mut(states);
  const KeyOutcome outcome = state.handle_key(event, rows, tx);
  if (outcome.kind == KeyOutcome::Moved && table.on_select) {
    table.on_select(states, std::string(*state.cursor), tx);
  } else if (outcome.kind == KeyOutcome::Open && table.on_open) {
    table.on_open(states, rows.key_at(outcome.row), tx);
  }
  return outcome.kind != KeyOutcome::Ignored;
}

El viewport(const SharedSpec& table, El rows) {
  El viewport = el::column(std::move(rows)).key("viewport").w_full().grow().min_h(0).scroll_y();
  return viewport.on_layout([table](States states, weft::Rect rect, Tx& tx) {
    TableState& state = *table->state_mut(states);
    state.viewport_height = rect.height;
    state.row_height = table->style.row_height;
    tx.unchanged();  // Only the page keys read these.
  });
}

}  // namespace

float TableColumn::clamped(float points) const {
  return std::clamp(points, min_width, std::max(max_width, min_width));
}

TableStyle TableStyle::from_kit(const Kit& kit) {
  const Palette& colors = kit.palette;
  TextStyle mono = kit.mono;
  mono.features = "'tnum' 1";
  return {.text = kit.label,
          .mono = std::move(mono),
          .header = kit.label_strong,
          .text_color = colors.text_base,
          .muted_color = colors.text_muted,
          .header_color = colors.text_muted,
          .rule = colors.border_weak,
          .selection = kit.alpha(colors.text_accent, kit.dark ? 0.24f : 0.2f),
          .tint = kit.alpha(colors.text_base, kit.dark ? 0.035f : 0.03f),
          .focus = colors.border_focus};
}

Rows TableSpec::rows(States states) const {
  return {row_count(states), [this, states](std::size_t row) { return row_key(states, row); }};
}

ColumnWindow TableSpec::columns_built(const TableState& state) const {
  return columns_to_build(state, columns, rights, state.columns_built);
}

Width TableSpec::cell_width(const ColumnWindow& built, std::size_t column) const {
  const Width width = columns[column].width;
  if (!width.grows || built == ColumnWindow::all(columns.size())) return width;
  return Width::fixed(rights[column] - (column == 0 ? 0 : rights[column - 1]));
}

El Table::build(const Kit& kit) {
  // Counts the specs built on this thread.
  static thread_local std::uint64_t specs = 0;
  spec_->serial = ++specs;
  // Before its first layout the table builds every column, and the first choice of them is no move.
  spec_->view_columns_version = state_->columns_version + (state_->view_width > 0 ? 0 : 1);
  spec_->style = style_ ? std::move(*style_) : TableStyle::from_kit(kit);
  for (TableColumn& column : spec_->columns) {
    if (const auto width = state_->column_width(column.key)) {
      column.width = Width::fixed(column.clamped(*width));
    }
  }
  spec_->rights = column_rights(spec_->columns, *state_);
  spec_->header_hover = kit.palette.hover;
  spec_->sorted_up = kit.icons.chevron_up;
  spec_->sorted_down = kit.icons.chevron_down;
  const SharedSpec table = std::move(spec_);

  El rows = el::column().key("rows").w_full().growth();
  // Every frame pays for every mounted cell, so rows are built only as they come into view.
  rows.virtualize(std::max(table->style.row_height, 1.0f)).overscan(0);
  rows.virtual_rows(
      {row_count_, table->row_key,
       [table](weft::StatesRef states, std::size_t row) { return body_row(table, states, row); },
       columns_version(table)});
  if (rows_version_) rows.rows_version(*rows_version_);

  El sheet = el::column(header(table), viewport(table, std::move(rows)));
  const float width = content_width(table->columns);
  sheet.key("sheet").w(width).min_w(width).grow().h_full();
  sheet.on_layout([table](States states, weft::Rect rect, Tx& tx) {
    TableState& state = *table->state_mut(states);
    const ColumnWindow before = table->columns_built(state);
    state.sideways_step = state.columns_x - rect.x;
    state.columns_x = rect.x;
    follow_view(*table, state, before, tx);
  });
  // The fade says where columns go on past the edge, since a cell cut there has no ellipsis.
  El sideways = el::row(std::move(sheet)).key("sideways").w_full().grow().min_h(0).scroll_x();
  sideways.scroll_fade(24).on_layout([table](States states, weft::Rect rect, Tx& tx) {
    TableState& state = *table->state_mut(states);
    const ColumnWindow before = table->columns_built(state);
    state.view_x = rect.x;
    state.view_width = rect.width;
    follow_view(*table, state, before, tx);
  });

  El grid = el::column(std::move(sideways)).key(state_->name).role("grid");
  grid.w_full().grow().min_w(0).min_h(0).clip_soft(0);
  grid.focusable().focus_ring(kit.alpha(table->style.focus, 0.5f), 1, -1);
  if (name_) grid.label(std::move(*name_));
  return grid.on_key([table](States states, const weft::KeyEvent& event, Tx& tx) {
    return handle_key(*table, states, event, tx);
  });
}

}  // namespace weft_kit::table
