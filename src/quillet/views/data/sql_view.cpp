#include "quillet/views/data/sql_view.h"

#include "base/utf8.h"
#include "quillet/ops/keys.h"
#include "quillet/ops/sql.h"
#include "quillet/views/data/sql_results.h"
#include "quillet/views/data/value_table.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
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
  input.extra_spans(
      syntax::SyntaxTheme::from_kit(kit).spans(*syntax::highlight("sql", sql.text())));
  input.color(kit.palette.text_base).selection_color(kit.selection());
  input.placeholder("Write SQL, and run it with Ctrl+Enter", kit.palette.text_faint);
  input.on_edit([](App& app) -> TextEdit& { return app.sql.editor; }).on_input_key(on_editor_key);
  // It fills the pane, so that a press below the last line lands in it too.
  input.w_full().grow().px(14).py(10);

  El pane = el::column(std::move(input)).key("sql-pane").w_full().h_fraction(editor_share);
  return pane.min_h(0).scroll_y().reveal_margin(10).no_motion();
}

El run_bar(const state::SqlTab& sql, const Kit& kit) {
  El bar = control_bar().key("sql-bar").child(result_tabs(sql, kit));
  if (sql.running) {
    bar.child(el::row(weft_kit::Spinner(14).build(kit), bar_text(kit, "Running…"))
                  .key("busy")
                  .role("status")
                  .gap(6)
                  .items_center());
    weft_kit::Button stop("Stop");
    stop.icon(icons::kStop).variant(weft_kit::ButtonVariant::Neutral);
    stop.size(weft_kit::ControlSize::Large).help("Stop the SQL").shortcut("escape");
    return bar.child(
        stop.on_press(ops::stop_sql).build(kit).key("stop-sql").preserve_focus_on_press());
  }
  if (sql.ran) {
    bar.child(bar_text(kit, duration_text(sql.elapsed_ms)).key("sql-time").role("status"));
  }
  weft_kit::Button run("Run");
  run.icon(icons::kPlay)
      .variant(weft_kit::ButtonVariant::Submit)
      .size(weft_kit::ControlSize::Large);
  run.help("Run the SQL").shortcut("cmd+enter").on_press(ops::run_sql);
  run.disabled(base::utf8::trim(sql.editor.text()).empty());
  return bar.child(run.build(kit).key("run-sql").preserve_focus_on_press());
}

}  // namespace

El sql_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  El view = el::column(editor(app.sql.editor, kit), divider(kit), run_bar(app.sql, kit),
                       divider(kit), result_area(app, kit));
  return el::column(view.key("sql-panes").w_full().grow().min_h(0));
}

}  // namespace quillet::views
