#include "quillet/views/data/data_view.h"

#include <fmt/core.h>

#include "base/utf8.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/tables.h"
#include "quillet/views/data/cell_editor.h"
#include "quillet/views/data/grid_table.h"
#include "quillet/views/data/row_dialogs.h"
#include "quillet/views/data/value_table.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/spinner.h"
#include "weft_kit/controls/text_input.h"

namespace quillet::views {
namespace {

using state::Grid;
using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::ControlSize;
using weft_kit::IconButton;

constexpr const char* view_key = "data-pane";
/// Narrower than these, the footer leaves out the badge that says why the rows can't be changed,
/// then the words on the cell's buttons, so that the readout of the page keeps its room.
constexpr float kRoomForBadge = 640;
constexpr float kRoomForCellWords = 600;

struct Action {
  const char* key;
  const Icon& icon;
  const char* label;
  el::TxHandler run;
  bool enabled = true;
  std::string help = label;
  const char* shortcut = "";
};

El action_button(const Kit& kit, Action action, bool labelled) {
  const auto finish = [&](auto&& button) {
    button.size(ControlSize::Large).help(action.help).shortcut(action.shortcut);
    return button.disabled(!action.enabled).on_press(action.run).build(kit).key(action.key);
  };
  return labelled ? finish(Button(action.label).icon(action.icon).variant(ButtonVariant::Ghost))
                  : finish(IconButton(action.icon).label(action.label));
}

/// An operation after which the rows are read from their start.
el::TxHandler from_top(void (*operation)(App&)) {
  return [operation](App& app, Tx& tx) {
    operation(app);
    scroll_grid_to_top(tx);
  };
}

El filter_field(const Grid& grid, const Kit& kit) {
  const std::string_view typed = base::utf8::trim(grid.filter_edit.text());
  weft_kit::TextInput field(grid.filter_edit);
  field.label("Filter rows").placeholder("Filter with a WHERE condition").icon(icons::kFilter);
  field.font(kit.mono).height(28).width(0).on_submit(from_top(ops::apply_filter));
  field.on_edit([](App& app) -> TextEdit& { return app.grid.filter_edit; });
  field.clearable(grid.filter || !typed.empty()).on_action(from_top(ops::clear_filter));
  if (typed != grid.filter.value_or(""))
    field.trailing(el::text("Enter applies").font(kit.caption).color(kit.palette.text_faint));
  El element = field.build(kit).key("grid-filter").grow().max_w(640);
  return element.help(*weft_kit::compose_help("Filter rows", "", "cmd+f"));
}

El top_bar(const App& app, const Kit& kit, bool narrow) {
  const auto refused = ops::writes_refused(app);
  const bool can_delete = !refused && !ops::selected_rows(app).empty();
  const Action insert{"insert-row", icons::kPlus, "Insert row", ops::open_insert,
                      !refused || refused->may_insert};
  const Action remove{"delete-rows", icons::kTrash,
                      "Delete",      ops::ask_to_delete,
                      can_delete,    "Delete the selected rows",
                      "delete"};
  El actions = el::row(action_button(kit, insert, !narrow), action_button(kit, remove, !narrow));
  return control_bar()
      .key("grid-bar")
      .justify_between()
      .child(filter_field(app.grid, kit))
      .child(actions.key("row-actions").gap(2));
}

// Where the page lies in the rows that the filter lets through. A page reached from the end is
// placed from there until the rows have been counted.
std::string range_text(const App& app) {
  const Grid& grid = app.grid;
  const std::uint64_t rows = grid.page.rows.size();
  if (grid.page.rows.empty()) return grid.page.columns.empty() ? "" : "0 rows";
  if (!grid.rows_before && !grid.rows_after) return count_text(rows, "row");

  if (grid.page_from_end && !grid.total) {
    if (grid.page_offset == 0) return "Last " + count_text(rows, "row");
    return grouped(grid.page_offset + 1) + "–" + grouped(grid.page_offset + rows) + " from the end";
  }
  const std::uint64_t first = grid.page_from_end
                                  ? *grid.total - std::min(*grid.total, grid.page_offset + rows)
                                  : grid.page_offset;
  const std::string range = grouped(first + 1) + "–" + grouped(first + rows);
  if (grid.total) return range + " of " + grouped(std::max(*grid.total, first + rows));
  const std::int64_t estimate = grid.filter ? 0 : app.open_table_info()->row_estimate.value_or(0);
  return std::cmp_greater(estimate, first + rows) ? range + " of about " + grouped(estimate)
                                                  : range;
}

El cell_actions(const App& app, const Kit& kit, bool labelled) {
  const Value* value = ops::cursor_value(app.grid);
  const bool can_edit = value && !ops::cell_writes_refused(app, app.grid.cursor_cell->column);
  const Action actions[] = {{"copy-cell", icons::kCopy, "Copy", ops::copy_from_grid,
                             value != nullptr, "Copy the cell, or the selected rows", "cmd+c"},
                            {"edit-cell", icons::kPencil, "Edit", ops::edit_cursor_cell, can_edit,
                             "Edit the cell", "enter"},
                            {"set-null", icons::kNull, "Set NULL", ops::set_cell_null,
                             ops::may_set_null(app), "Set the cell to NULL"}};
  return el::row().key("cell-actions").gap(2).children(actions, [&](const Action& action) {
    return action_button(kit, action, labelled);
  });
}

El bottom_bar(const App& app, const Kit& kit, std::optional<weft::Size> pane) {
  const Grid& grid = app.grid;
  const Action pager[] = {
      {"page-first", icons::kChevronsFirst, "First page", from_top(ops::first_page),
       grid.rows_before, "First page", "cmd+home"},
      {"page-prev", icons::kChevronLeft, "Previous page", from_top(ops::previous_page),
       grid.rows_before},
      {"page-next", icons::kChevronRight, "Next page", from_top(ops::next_page), grid.rows_after},
      {"page-last", icons::kChevronsLast, "Last page", from_top(ops::last_page), grid.rows_after,
       "Last page", "cmd+end"}};
  std::string status = range_text(app);
  if (const std::size_t count = grid.table_state.selected.size(); count > 1)
    status += fmt::format(" · {} selected", count);

  El bar = control_bar().key("grid-footer");
  // The pager is pressed for the grid, whose keys go on working after it: a press leaves the focus
  // where it was.
  bar.child(el::row().key("pager").children(pager, [&](const Action& action) {
    return action_button(kit, action, false).preserve_focus_on_press();
  }));
  // A readout of the page, which follows it at once.
  bar.child(bar_text(kit, std::move(status))
                .key("grid-status")
                .role("status")
                .no_motion()
                .declare_motion(el::declared::appear | el::declared::jump));
  if (grid.busy && !grid.page.columns.empty())
    bar.child(weft_kit::Spinner(14).build(kit).key("busy"));
  const auto fits = [&](float room) { return !pane || pane->width >= room; };
  if (const auto refused = ops::writes_refused(app); refused && fits(kRoomForBadge)) {
    El mark = badge(kit, std::string(refused->label), neutral_tone(kit), &icons::kLock);
    bar.child(mark.key("read-only").help(std::string(refused->why)));
  }
  return bar.child(el::spacer().key("space"))
      .child(cell_actions(app, kit, fits(kRoomForCellWords)));
}

El recovery_button(const Kit& kit, const char* key, const char* label, void (*operation)(App&)) {
  return Button(label).size(ControlSize::Large).on_press(from_top(operation)).build(kit).key(key);
}

// The header goes with the rows, so a sort that the database refuses is taken back from here.
El page_error(const Grid& grid, const Kit& kit) {
  El buttons = el::row(recovery_button(kit, "retry-page", "Try again", ops::browse));
  if (grid.filter)
    buttons.child(recovery_button(kit, "clear-filter", "Clear filter", ops::clear_filter));
  if (grid.sort) {
    buttons.child(
        recovery_button(kit, "clear-sort", "Clear sort", [](App& app) { ops::sort_by(app, {}); }));
  }
  El error = el::column(error_banner(kit, "Couldn't load the rows", *grid.page_error),
                        buttons.gap(8).flex_wrap());
  return error.key("grid-error").w_full().grow().min_h(0).padding(12).gap(12);
}

El no_rows(const Grid& grid, const Kit& kit) {
  if (grid.page_offset > 0) {
    return empty_state(kit, icons::kTable, "No more rows", "The table ends before this page.",
                       recovery_button(kit, "first-page", "First page", ops::first_page));
  }
  if (grid.filter) {
    return empty_state(kit, icons::kFilter, "No rows match", "Change the filter, or clear it.",
                       recovery_button(kit, "clear-filter", "Clear filter", ops::clear_filter));
  }
  return empty_state(kit, icons::kTable, "No rows yet", grid.open_table->name + " is empty.");
}

El rows_area(const App& app, const Kit& kit) {
  const Grid& grid = app.grid;
  if (grid.loading && grid.page.columns.empty()) {
    // Until it is shown to be waiting, the area waits blank, and leaves without a motion.
    if (grid.busy) return loading_state(kit, "Loading rows…");
    return el::column().key("waiting").no_motion().w_full().grow().min_h(0);
  }
  if (grid.page_error) return page_error(grid, kit);

  // Keyed by its table and connection, so that another one doesn't start where this one was
  // scrolled to, nor a table of the same name elsewhere pass for this one. It takes the old one's
  // place at once: crossfading the two would dim the cells they share. Its cells never move, so
  // when the pane beside it opens or closes it takes its new width at once, and the pane's edge
  // reveals or covers it.
  El area = el::column(grid_table(app, kit).no_motion());
  const std::string connection = app.current ? "-in-" + app.current->text() : "";
  area.key("rows-of-" + data_key(table_name(*app.schema, *grid.open_table)) + connection)
      .transition({weft_motion::Spring::instant(), weft_motion::Spring::instant()})
      .declare_motion(el::declared::appear | el::declared::jump);
  if (grid.page.rows.empty()) {
    const float header = value_table_style(kit).header_height;
    area.child(el::column(no_rows(grid, kit))
                   .key("grid-empty")
                   .pin({.left = 0, .top = header, .right = 0, .bottom = 0}));
  }
  return area.w_full().grow().min_h(0);
}

}  // namespace

El data_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  const bool narrow = is_narrow(ui, view_key);
  cell_editor(app, ui);
  insert_dialog(app, ui);
  delete_dialog(app, ui);
  El view = el::column(top_bar(app, kit, narrow), divider(kit), rows_area(app, kit), divider(kit),
                       bottom_bar(app, kit, ui.cx.layout_size(view_key)));
  return el::column(view.key(view_key).w_full().grow().min_h(0));
}

}  // namespace quillet::views
