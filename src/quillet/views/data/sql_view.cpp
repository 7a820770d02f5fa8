#include "quillet/views/data/sql_view.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "quillet/ops/keys.h"
#include "quillet/ops/sql.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/data/sql_results.h"
#include "quillet/views/data/value_table.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/visible_sql.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/spinner.h"
#include "weft_kit/syntax/highlighter.h"

namespace quillet::views {
namespace {

namespace syntax = weft_kit::syntax;

/// Of the view's height.
constexpr float editor_share = 0.36f;

bool on_editor_key(App& app, const KeyEvent& event, Tx& tx) {
  // Escape stops a run, and never leaves the editor, where the next keys would be lost.
  if (event.key == Key::Escape && !event.modifiers.any()) return ops::stop_sql(app), true;
  if (event.key != Key::Enter) return false;
  if (event.modifiers.cmd) return ops::sql_keys(app, event, tx);
  app.sql.editor.insert("\n");
  return true;
}

El editor(const TextEdit& sql, const Kit& kit) {
  weft::TextStyle font = weft_kit::with_line_height(kit.mono, 20);
  font.size = 13;
  El input = el::text_input(sql, std::move(font)).key("sql-editor").label("SQL").wrap_anywhere();
  // What draws nothing or reorders its neighbours shows as its mark, and does neither, while the
  // text, and what runs, keeps the character itself.
  show_unseen_marks(
      input, kit, sql.text(),
      syntax::SyntaxTheme::from_kit(kit).spans(*syntax::highlight("sql", sql.text())));
  input.color(kit.palette.text_base).selection_color(kit.selection());
  input.placeholder("Write SQL, and run it with Ctrl+Enter", kit.palette.text_faint);
  input.on_edit([](App& app) -> TextEdit& { return app.sql.editor; }).on_input_key(on_editor_key);
  // It fills the pane, so that a press below the last line lands in it too.
  input.w_full().grow().px(14).py(10);

  El pane = el::column(std::move(input)).key("sql-pane").w_full().h_fraction(editor_share);
  return pane.min_h(0).scroll_y().reveal_margin(10).no_motion();
}

/// The editor shows the SQL as the engine gets it, which characters that draw nothing or reorder
/// their neighbours can make read otherwise; below it, the same text with those as marks.
std::optional<El> unseen_marks(const TextEdit& sql, const Kit& kit) {
  if (!ops::holds_unseen(sql.text())) return std::nullopt;
  El words = note(kit,
                  "This SQL holds characters that draw nothing or change the reading order. "
                  "It runs as marked here:");
  El marked = el::column(visible_sql(kit, sql.text())).key("marked").w_full().max_h(120).scroll_y();
  El strip = el::column(std::move(words), std::move(marked)).key("sql-marks").role("status");
  return strip.w_full().px(14).py(8).gap(6);
}

/// Below this width the bar has no room for the shown result's tab beside the run's controls, so
/// the tabs take a line of their own above them.
constexpr float kOneLineWidth = 560;
/// Below this width the connection that Run sends the SQL to shows by its icon or its badge, with
/// its name only in its help, and what the last run took is left out.
constexpr float kNamedTargetWidth = 320;

/// The connection that Run sends the SQL to, since the editor keeps its text when another one
/// is opened: red and badged for a production one, as in the sidebar and on approvals.
El run_target(const ConnectionConfig& connection, const Kit& kit, bool named) {
  const bool production = connection.env == EnvTag::Production;
  const Color color = production ? kit.palette.danger.text : kit.palette.text_muted;
  El target = el::row();
  // In the narrowest bar a production connection's badge says enough without the engine's icon.
  if (named || !production)
    target.child(el::icon(engine_icon(connection.dialect), 14).color(color));
  if (named) {
    El name = el::text(ops::visible_text(connection.name))
                  .font(production ? kit.small_strong : kit.small)
                  .color(color);
    target.child(name.truncate().max_w(160).help(connection.name).help_if_elided());
  } else {
    target.help(connection.name);
  }
  if (production) target.child(env_badge(kit, connection.env));
  target.key("sql-target")
      .label(fmt::format("Runs on {}, {}", connection.name, env_name(connection.env)));
  return target.min_w(0).shrink().gap(6).items_center();
}

/// Adds what runs the SQL or stops it, with what the last run took, to the end of `line`.
El with_run_controls(El line, const App& app, const Kit& kit, float width) {
  const state::SqlTab& sql = app.sql;
  if (sql.running) {
    line.child(el::row(weft_kit::Spinner(14).build(kit), bar_text(kit, "Running…"))
                   .key("busy")
                   .role("status")
                   .gap(6)
                   .items_center());
    weft_kit::Button stop("Stop");
    stop.icon(icons::kStop).variant(weft_kit::ButtonVariant::Neutral);
    stop.size(weft_kit::ControlSize::Large).help("Stop the SQL").shortcut("escape");
    return line.child(
        stop.on_press(ops::stop_sql).build(kit).key("stop-sql").preserve_focus_on_press());
  }
  const bool roomy = width >= kNamedTargetWidth;
  if (sql.ran && roomy) {
    line.child(bar_text(kit, duration_text(sql.elapsed_ms)).key("sql-time").role("status"));
  }
  if (const ConnectionConfig* connection = app.current_connection())
    line.child(run_target(*connection, kit, roomy));
  weft_kit::Button run("Run");
  run.icon(icons::kPlay)
      .variant(weft_kit::ButtonVariant::Submit)
      .size(weft_kit::ControlSize::Large);
  run.help("Run the SQL").shortcut("cmd+enter").on_press(ops::run_sql);
  run.disabled(base::utf8::trim(sql.editor.text()).empty());
  return line.child(run.build(kit).key("run-sql").preserve_focus_on_press());
}

/// The result tabs and the run's controls: on one line where there is room for both or there are
/// no tabs, else the tabs on a line above the controls, so that the shown tab is never squeezed out
/// of sight.
El run_bar(const App& app, Ui ui) {
  const auto panes = ui.cx.layout_size("sql-panes");
  const float width = panes ? panes->width : kOneLineWidth;
  El tabs = result_tabs(app.sql, ui.kit);
  if (width >= kOneLineWidth || app.sql.results.empty()) {
    return with_run_controls(control_bar().key("sql-bar").child(std::move(tabs)), app, ui.kit,
                             width);
  }
  El tab_line = control_bar().key("tab-line").child(std::move(tabs));
  El control_line =
      with_run_controls(control_bar().key("control-line").justify_end(), app, ui.kit, width);
  return el::column(std::move(tab_line), std::move(control_line)).key("sql-bar").w_full();
}

}  // namespace

El sql_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  El view = el::column(editor(app.sql.editor, kit), unseen_marks(app.sql.editor, kit), divider(kit),
                       run_bar(app, ui), divider(kit), result_area(app, kit));
  return el::column(view.key("sql-panes").w_full().grow().min_h(0));
}

}  // namespace quillet::views
