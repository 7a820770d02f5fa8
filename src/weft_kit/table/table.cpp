#include "weft_kit/table/table.h"

#include <algorithm>
#include <utility>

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

/// Moves the next share of the rows over to the columns built now: as many as leaves the rest for
/// the frames in which the columns they have still cover the view, one step on. The rows built
/// now are shown once the view has taken its next step. Answers whether any row moves.
bool move_rows_on(const TableSpec& table, TableState& state) {
  if (!state.moving) return false;
  const float left = table.view_left(state);
  int frames = 0;
  while (frames < ColumnMove::kFrames &&
         state.moving->from.covers(table.rights, left, state.view_width,
                                   state.sideways_step * static_cast<float>(frames + 1))) {
    ++frames;
  }
  const float rows = state.viewport_height / state.row_height;
  const float middle = (state.viewport_y - state.rows_y) / state.row_height + rows / 2;
  if (!state.moving->advance(frames, middle)) state.moving.reset();
  return true;
}

/// Lets the rows keep the columns `from` for a few frames, while they still cover the view. A
/// growing column has another width once every column is built, so such a move is made at once.
void start_move(const TableSpec& table, TableState& state, const ColumnWindow& from) {
  state.moving.reset();
  const ColumnWindow all = ColumnWindow::all(table.columns.size());
  if (from == all || state.columns_built == all || !(state.row_height > 0)) return;
  state.moving =
      ColumnMove::start(from, state.columns_version - 1, state.viewport_height / state.row_height);
}

/// Chooses the columns again once the view has scrolled sideways or changed its width, given those
/// built `before` the report. Only when that changes them are the header and the mounted rows
/// built again, from their sources: the view shows nothing else of where it has scrolled to. The
/// header moves at once, the rows over the next few frames. A reveal is over once its column is
/// near the view; until then, reports of where the view was before it still come in.
void follow_view(const TableSpec& table, TableState& state, const ColumnWindow& before, Tx& tx) {
  if (state.revealing) {
    const auto column = std::ranges::find(table.columns, *state.revealing, &TableColumn::key);
    const ColumnWindow near =
        ColumnWindow::around(table.rights, state.view_x - state.columns_x, state.view_width, 0, {});
    const auto index = static_cast<std::size_t>(column - table.columns.begin());
    if (column == table.columns.end() || near.contains(index)) state.revealing.reset();
  }
  state.columns_built = table.columns_around(state, before);
  const bool moved = state.columns_built != before;
  if (moved) {
    ++state.columns_version;
    start_move(table, state, before);
  }
  if (!move_rows_on(table, state) && !moved) return tx.unchanged();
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
    state.viewport_y = rect.y;
    state.row_height = table->style.row_height;
    tx.unchanged();  // Only the page keys read these.
  });
}

}  // namespace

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
  // Each row is built again once the columns it has are no longer those it should have.
  rows.virtual_rows({.count = row_count_,
                     .key = table->row_key,
                     .build = [table](weft::StatesRef states,
                                      std::size_t row) { return body_row(table, states, row); },
                     .row_version =
                         [table](weft::StatesRef states, std::size_t row) {
                           return table->columns_version_of_row(*table->state(states), row);
                         }});
  if (rows_version_) rows.rows_version(*rows_version_);
  // Scrolling down moves the rows over to new columns too, and tells where the middle of the view
  // is. A sideways scroll moves them with the sheet's report, which also comes in.
  rows.on_layout([table](States states, weft::Rect rect, Tx& tx) {
    TableState& state = *table->state_mut(states);
    const bool sideways = std::exchange(state.rows_x, rect.x) != rect.x;
    const bool down = std::exchange(state.rows_y, rect.y) != rect.y;
    if (sideways || !down || !move_rows_on(*table, state)) return tx.unchanged();
    tx.rebuild_rows();
  });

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
