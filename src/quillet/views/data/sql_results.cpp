#include "quillet/views/data/sql_results.h"

#include <algorithm>

#include <fmt/core.h>

#include "quillet/ops/sql.h"
#include "quillet/ops/tables.h"
#include "quillet/views/data/value_table.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"

namespace quillet::views {
namespace {

using state::SqlTab;

/// A script may have thousands of statements; this many on either side of the shown one get a tab.
constexpr std::size_t tabs_each_side = 40;

// There must be at least one result, and `active_result` must be within range; nothing is checked
// here.
const QueryResult& shown_result(const SqlTab& sql) {
  return sql.results[sql.active_result];
}

// Whether there are columns, not rows, tells a query from other statements, so an empty query
// reads as a count of zero rows. A capped one with 500 rows reads "first 500 rows". Without
// columns, a count of zero is still reported as affected rows, and only a missing count gives
// "done".
std::string outcome_text(const QueryResult& result) {
  if (!result.columns.empty())
    return (result.truncated ? "first " : "") + count_text(result.rows.size(), "row");
  return result.rows_affected ? count_text(*result.rows_affected, "row") + " affected" : "done";
}

El result_tab(const SqlTab& sql, const Kit& kit, std::size_t index) {
  const weft_kit::Palette& colors = kit.palette;
  const bool active = index == sql.active_result;
  const std::string title = fmt::format("Result {}", index + 1);
  const std::string outcome = outcome_text(sql.results[index]);

  El tab = el::row(
      el::text(title).font(kit.small_strong).color(active ? colors.text_base : colors.text_muted),
      el::text(outcome).font(kit.small).color(colors.text_muted));
  tab.key(fmt::format("result{}", index)).role("tab").label(title + ", " + outcome);
  tab.h(26).px(10).gap(6).items_center().radius(kit.radii.md).item_selected(active);
  tab.focusable().focus_selected(active).focus_ring(colors.border_focus, 1, -1);
  active ? tab.fill(colors.pressed) : tab.hover(colors.hover);
  // A new run may have left fewer results since this tab was built, so the index is checked again.
  // Pressing the shown tab does nothing.
  return tab.on_press([index](App& app) {
    if (index != app.sql.active_result && index < app.sql.results.size())
      ops::show_result(app, index);
  });
}

// The cursor is a row key in the table's state plus a column position. Position is used because a
// query may return two columns of the same name.
El result_table(const App& app, const Kit& kit) {
  const auto cell = [&kit](const App& later, std::size_t row, std::size_t column) {
    const SqlTab& sql = later.sql;
    const bool is_cursor =
        column == sql.cursor_column && sql.table_state.cursor == sql.row_keys[row];
    return value_cell(kit, shown_result(sql).rows[row][column], is_cursor);
  };
  return Table(
             app, [](auto& later) -> auto& { return later.sql.table_state; },
             [](const App& later) { return later.sql.row_keys.size(); },
             [](const App& later, std::size_t row) { return later.sql.row_keys[row]; })
      .name(fmt::format("Result {}", app.sql.active_result + 1))
      .style(value_table_style(kit))
      .striped()
      .columns(value_columns(shown_result(app.sql), app.sql.shapes))
      .rows_version(app.sql.shown_count)
      .cell(cell)
      .on_cell_press([](App& later, std::size_t, std::size_t column) {
        ops::place_result_cursor(later, column);
      })
      .on_key(ops::result_keys)
      .build(kit);
}

// `rows` is the number kept, not the number the statement would have returned.
El cap_note(const Kit& kit, std::size_t rows) {
  const Tone& tone = kit.palette.warning;
  El text = el::text(fmt::format("Only the first {} are shown. The statement returned more.",
                                 count_text(rows, "row")));
  El note = el::row(el::icon(icons::kInfo, 14).color(tone.text),
                    text.font(kit.small).color(tone.text).truncate());
  return note.key("row-cap").role("status").w_full().h(28).px(12).gap(6).items_center().fill(
      tone.soft);
}

El shown_rows(const App& app, const Kit& kit) {
  const QueryResult& result = shown_result(app.sql);
  // `shown_count` is both in this key and in the table's `rows_version`, so the area and its rows
  // are renewed together.
  El area = el::column(result_table(app, kit)).key(fmt::format("shown{}", app.sql.shown_count));
  if (result.truncated) area.child(cap_note(kit, result.rows.size()));
  if (result.rows.empty()) {
    El none = empty_state(kit, icons::kTable, "No rows", "The statement returned no rows.");
    // Pinned below the header, so the column names of an empty result stay in view.
    const float header = value_table_style(kit).header_height;
    area.child(
        el::column(std::move(none)).pin({.left = 0, .top = header, .right = 0, .bottom = 0}));
  }
  return area.w_full().grow().min_h(0).no_motion();
}

}  // namespace

El result_tabs(const SqlTab& sql, const Kit& kit) {
  // With result 100 shown out of 1000, the tabs run from index 60 to 140. Near the start the `min`
  // keeps the unsigned subtraction from wrapping: with 3 shown, it gives 0. Without results `end`
  // is 0, and the strip is empty.
  const std::size_t first = sql.active_result - std::min(sql.active_result, tabs_each_side);
  const std::size_t end = std::min(sql.active_result + tabs_each_side + 1, sql.results.size());
  El tabs = el::row().key("tabs").gap(2);
  for (std::size_t index = first; index < end; ++index) tabs.child(result_tab(sql, kit, index));

  El strip = el::row(std::move(tabs)).key("result-tabs").role("tablist").label("Results");
  // A new run's tabs replace the last run's at once, as its results do.
  strip.declare_motion(weft::el::declared::appear | weft::el::declared::jump);
  return strip.focus_group().w(0).grow().scroll_x().scroll_fade(16).reveal_margin(24).no_motion();
}

El result_area(const App& app, const Kit& kit) {
  const SqlTab& sql = app.sql;
  // Only a run without any results yet gets the loading state; otherwise the results at hand stay
  // up.
  if (sql.running && sql.results.empty()) return loading_state(kit, "Running…");
  std::optional<El> error;
  if (sql.sql_error) {
    error = el::column(
        error_banner(kit, sql.stopped ? "Stopped" : "The statement failed", *sql.sql_error));
    error->key("sql-error").w_full().padding(12);
    // Alone, the error fills the area. With results, it goes on to be placed above the shown one.
    if (sql.results.empty()) return error->grow().min_h(0);
  }
  if (!sql.ran)
    return empty_state(kit, icons::kTerminal, "No results yet", "Ctrl+Enter runs the SQL above.");
  // This return must come before `shown_result`, which indexes the results unchecked.
  if (sql.results.empty())
    return empty_state(kit, icons::kTerminal, "Nothing to run", "The text holds no statement.");

  // A statement without columns gets a message instead of a table: its count of affected rows if
  // it has one, else "Done".
  const QueryResult& result = shown_result(sql);
  El area = result.columns.empty()
                ? empty_state(kit, icons::kCheckCircle,
                              result.rows_affected ? outcome_text(result) : "Done",
                              "The statement ran in " + duration_text(result.elapsed_ms) + ".")
                : shown_rows(app, kit);
  // These are the last run's until the new one answers: they fade back, since the rows themselves
  // never animate. Those of the statements that ran before one failed stay below its error.
  return el::column(std::move(error), std::move(area))
      .key("last-run")
      .w_full()
      .grow()
      .min_h(0)
      .opacity(sql.running ? 0.5f : 1);
}

}  // namespace quillet::views
