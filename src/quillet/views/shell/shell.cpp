#include "quillet/views/shell/shell.h"

#include <algorithm>
#include <utility>

#include "quillet/ops/pump.h"
#include "quillet/views/agents/access_view.h"
#include "quillet/views/agents/activity_view.h"
#include "quillet/views/agents/agents_view.h"
#include "quillet/views/agents/approvals_view.h"
#include "quillet/views/data/data_view.h"
#include "quillet/views/data/sql_view.h"
#include "quillet/views/data/structure_view.h"
#include "weft_kit/root.h"
#include "weft_kit/shell/split_view.h"
#include "weft_kit/theme/ferrowmark.h"

namespace quillet::shell {

using namespace views;
using state::View;

namespace {
El content(const App& app, Ui ui) {
  switch (app.view) {
    case View::Data: return app.open_table_info() ? data_view(app, ui) : el::column();
    case View::Structure: return app.open_table_info() ? structure_view(app, ui) : el::column();
    case View::Sql: return app.current_connection() ? sql_view(app, ui) : el::column();
    case View::Access: return app.current_connection() ? access_view(app, ui) : el::column();
    case View::Activity: return activity_view(app, ui);
    case View::Agents: return agents_view(app, ui);
  }
  std::unreachable();
}
}  // namespace

El view(const App& app, weft::runtime::Cx& cx) {
  weft_kit::Overlays overlays;
  const Ui ui{weft_kit::ferrowmark::kit(cx.dark), overlays, cx};
  El window = weft_kit::shell::SplitView(content(app, ui))
                  .sidebar({app.sidebar, &App::sidebar, el::column()})
                  .inspector({app.approvals_pane, &App::approvals_pane, approvals_view(app, ui)})
                  .build(ui.kit);
  return weft_kit::root(std::move(window), std::move(overlays));
}

bool poll(App& app, Tx& tx, double now) {
  app.now = now;
  bool changed = ops::pump(app);
  ops::follow_agents(app);
  changed |= ops::pump(app);
  const ops::Tick tick = ops::tick(app);
  if (tick.next) tx.wake_after(std::max(*tick.next - now, 0.05));
  return changed || tick.changed;
}

bool on_key(App& app, const KeyEvent& event, Tx& tx) {
  switch (app.view) {
    case View::Data: return data_keys(app, event, tx);
    case View::Sql: return sql_keys(app, event, tx);
    case View::Activity: return activity_keys(app, event, tx);
    default: return false;
  }
}

}  // namespace quillet::shell
