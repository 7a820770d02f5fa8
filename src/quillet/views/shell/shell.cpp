#include "quillet/views/shell/shell.h"

#include <algorithm>
#include <utility>

#include "quillet/ops/connections.h"
#include "quillet/ops/pump.h"
#include "quillet/ops/sheet.h"
#include "quillet/views/agents/access_view.h"
#include "quillet/views/agents/activity_view.h"
#include "quillet/views/agents/agents_view.h"
#include "quillet/views/agents/approvals_view.h"
#include "quillet/views/data/data_view.h"
#include "quillet/views/data/grid_table.h"
#include "quillet/views/data/sql_view.h"
#include "quillet/views/data/structure_view.h"
#include "quillet/views/sheet/connection_sheet.h"
#include "quillet/views/shell/notices.h"
#include "quillet/views/shell/sidebar.h"
#include "quillet/views/shell/toasts.h"
#include "quillet/views/shell/toolbar.h"
#include "weft_kit/root.h"
#include "weft_kit/shell/split_view.h"
#include "weft_kit/theme/ferrowmark.h"

namespace quillet::shell {

using namespace views;
using state::View;

namespace {

/// Below this, the main card would be too narrow beside both panes at their widths.
constexpr float kRoomyWidth = 1180;
/// A pane twice as wide takes √2 times as long to open, so that however wide the developer made it,
/// it gathers speed as gently.
constexpr weft_kit::shell::SpringScale kPaneTiming{
    .reference_width = 300, .min_duration = 0.24f, .max_duration = 0.5f};

El connection_content(const App& app, Ui ui) {
  if (!app.current_connection()) return welcome(app, ui.kit);
  switch (app.view) {
    case View::Data: return app.open_table_info() ? data_view(app, ui) : no_table(app, ui.kit);
    case View::Structure:
      return app.open_table_info() ? structure_view(app, ui) : no_table(app, ui.kit);
    case View::Sql: return sql_view(app, ui);
    case View::Access: return access_view(app, ui);
    default: std::unreachable();
  }
}

El content(const App& app, Ui ui) {
  if (app.view == View::Activity) return activity_view(app, ui);
  if (app.view == View::Agents) return agents_view(app, ui);
  El main = el::column().key("main").w_full().grow().min_h(0);
  if (auto nudge = agent_nudge(app, ui.kit)) main.child(*std::move(nudge));
  // Keyed, so that it stays itself when the nudge comes in above it.
  return main.child(connection_content(app, ui).key("connection-view").w_full().grow().min_h(0));
}

/// In a small window the panes keep to their narrowest, so that the main card has room.
weft_kit::shell::PaneState fitted(weft_kit::shell::PaneState pane, bool roomy) {
  if (!roomy) pane.width = pane.min;
  return pane;
}

}  // namespace

El view(const App& app, weft::runtime::Cx& cx) {
  weft_kit::Overlays overlays;
  const Ui ui{weft_kit::ferrowmark::kit(cx.dark), overlays, cx};
  const auto window = cx.layout_size("kit-root");
  const bool roomy = !window || window->width >= kRoomyWidth;
  El main = content(app, ui).on_drop_files(
      [](App& later, const std::vector<std::string>& paths) { ops::drop_files(later, paths); });
  const weft_kit::shell::PaneState approvals = fitted(app.approvals_pane, roomy);
  El shell = weft_kit::shell::SplitView(std::move(main), {.spring_scale = kPaneTiming})
                 .sidebar({fitted(app.sidebar, roomy), &App::sidebar, sidebar(app, ui)})
                 .inspector({approvals, &App::approvals_pane, approvals_view(app, ui)})
                 .toolbar(toolbar(app, ui))
                 .build(ui.kit);
  connection_sheet(app, ui);
  // Never over the approvals, where a toast could take a press meant for Allow or Deny.
  toasts(app, ui, (approvals.shown ? approvals.width : 0) + 32);
  return weft_kit::root(std::move(shell), std::move(overlays));
}

bool poll(App& app, Tx& tx, double now) {
  app.now = now;
  bool changed = ops::pump(app);
  ops::Tick sheet;
  ops::tick_sheet(app, sheet);
  ops::follow_agents(app);
  changed |= ops::pump(app);
  const ops::Tick tick = ops::tick(app);
  std::optional<double> next = tick.next;
  if (sheet.next) next = std::min(next.value_or(*sheet.next), *sheet.next);
  if (next) tx.wake_after(std::max(*next - now, 0.05));
  // However the edit began, its cell must be on screen for the editor to sit over it.
  if (app.grid.editing) reveal_cursor_cell(app, tx);
  return changed || sheet.changed || tick.changed;
}

namespace {

bool window_keys(App& app, const KeyEvent& event, Tx& tx) {
  const weft::Modifiers& held = event.modifiers;
  if (event.key == Key::Escape && !held.any()) {
    if (app.open_select) return app.open_select.reset(), true;
    if (app.form.open) return ops::close_sheet(app), true;
    return false;
  }
  if (!held.cmd || held.alt || held.shift) return false;
  if (event.key.is_command('n')) return open_new_sheet(app, tx), true;
  if (event.key.is_command('r')) return ops::refresh(app), true;
  constexpr View tabs[] = {View::Data, View::Structure, View::Sql, View::Access};
  for (char digit = '1'; digit <= '4'; ++digit) {
    if (event.key.is_command(digit)) return show_tab(app, tabs[digit - '1']), true;
  }
  if (event.key.is_command('f')) return focus_table_filter(app), true;
  return false;
}

}  // namespace

bool on_key(App& app, const KeyEvent& event, Tx& tx) {
  // The sheet is modal: only its own keys reach it.
  if (app.form.open) return window_keys(app, event, tx);
  switch (app.view) {
    case View::Data:
      if (data_keys(app, event, tx)) return true;
      break;
    case View::Sql:
      if (sql_keys(app, event, tx)) return true;
      break;
    case View::Activity:
      if (activity_keys(app, event, tx)) return true;
      break;
    default: break;
  }
  return window_keys(app, event, tx);
}

}  // namespace quillet::shell
