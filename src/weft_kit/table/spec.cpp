/*
 * Works out which columns a row or the header builds and how wide their cells are, from the spec's
 * right edges and the table's state, changing neither. A view position leads to a window of
 * columns, which a row takes unless it still lags behind in a move. The lookups index `rights` by
 * column, so it needs an edge for each one.
 */
#include "weft_kit/table/spec.h"

#include <algorithm>
#include <utility>

namespace weft_kit::table {

using weft::States;

float TableColumn::clamped(float points) const {
  // The minimum wins over a smaller maximum, and std::clamp needs its bounds in order: 48 and 30
  // give 48.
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

float TableSpec::view_left(const TableState& state) const {
  const float left = state.view_x - state.columns_x;
  if (!state.revealing) return left;
  const auto column = std::ranges::find(columns, *state.revealing, &TableColumn::key);
  if (column == columns.end()) return left;
  const auto index = static_cast<std::size_t>(column - columns.begin());
  const float start = index == 0 ? 0 : rights[index - 1];
  if (start < left) return start;
  // With right edges 100, 200, 300 and a view 150 wide at 0, revealing the last column gives 300 -
  // 150 = 150. A column already in view leaves `left` as it is.
  return std::max(left, rights[index] - state.view_width);
}

ColumnWindow TableSpec::columns_around(const TableState& state, const ColumnWindow& before) const {
  return ColumnWindow::around(rights, view_left(state), state.view_width, state.sideways_step,
                              before);
}

ColumnWindow TableSpec::columns_built(const TableState& state) const {
  return columns_around(state, state.columns_built);
}

bool TableSpec::lags(const TableState& state, std::size_t row) const {
  // The old window may come from a longer list of columns. Such a row takes the new window at
  // once, as its old one would index past the end.
  return state.moving && state.moving->keeps(row) && state.moving->from.end <= columns.size();
}

ColumnWindow TableSpec::columns_of_row(const TableState& state, std::size_t row) const {
  if (!lags(state, row)) return columns_built(state);
  // The room before them is measured afresh, in case a column has changed its width since.
  const ColumnWindow& kept = state.moving->from;
  return {kept.first, kept.end, kept.first == 0 ? 0 : rights[kept.first - 1]};
}

std::uint64_t TableSpec::columns_version_of_row(const TableState& state, std::size_t row) const {
  // Uses the same test as columns_of_row, so a row's version changes when its turn in the move
  // comes.
  return lags(state, row) ? state.moving->from_version : state.columns_version;
}

Width TableSpec::cell_width(const ColumnWindow& built, std::size_t column) const {
  const Width width = columns[column].width;
  if (!width.grows || built == ColumnWindow::all(columns.size())) return width;
  // Right edges of 100 and 250 make the second column 150 wide.
  return Width::fixed(rights[column] - (column == 0 ? 0 : rights[column - 1]));
}

}  // namespace weft_kit::table
