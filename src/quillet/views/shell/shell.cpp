#include "quillet/views/shell/shell.h"

#include <algorithm>
#include <utility>

#include "quillet/ops/connections.h"
#include "quillet/ops/grid.h"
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
/// A sidebar twice as wide takes √2 times as long to open, so that however wide the developer made
/// it, it gathers speed as gently. Both panes share the spring that the sidebar times, so it takes
/// at least what the approvals pane, the wider at its start, needs to set off as gently.
constexpr weft_kit::shell::SpringScale kPaneTiming{
    .reference_width = 300, .min_duration = 0.35f, .max_duration = 0.5f};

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

const char* view_key(const App& app) {
  if (!app.current_connection()) return "welcome-view";
  switch (app.view) {
    case View::Data: return "data-view";
    case View::Structure: return "structure-view";
    case View::Sql: return "sql-view";
    case View::Access: return "access-view";
    default: std::unreachable();
  }
}

El content(const App& app, Ui ui) {
  // A page that a tab's key replaces hands the keyboard to the tab, as one tab does to another.
  if (app.view == View::Activity) return activity_view(app, ui).focus_return("connection-view");
  if (app.view == View::Agents) return agents_view(app, ui).focus_return("connection-view");
  El main = el::column().key("main").w_full().grow().min_h(0);
  if (auto nudge = agent_nudge(app, ui.kit)) main.child(*std::move(nudge));
  // Each view is keyed by what it shows, so that the keyboard that was in the one going moves to
  // the one that opens. The frame around it is keyed, so that it stays itself when the nudge comes
  // in above it.
  El shown = connection_content(app, ui).key(view_key(app)).focus_return("connection-view");
  El frame = el::column(shown.w_full().grow().min_h(0)).key("connection-view");
  return main.child(frame.w_full().grow().min_h(0));
}

/// The approvals pane's width in a small window while nothing waits.
constexpr float kEmptyApprovalsWidth = 180;

/// In a small window the panes keep to their narrowest, so that the main card has room.
weft_kit::shell::PaneState fitted(weft_kit::shell::PaneState pane, bool roomy) {
  if (!roomy) pane.width = pane.min;
  return pane;
}

/// What the person works on, in window points, which no toast may cover: the cell editor with
/// what it says below it, else the grid's cursor cell, else the focused text's caret.
std::optional<weft::Rect> worked_on(const App& app, const weft::runtime::Cx& cx) {
  if (app.view == View::Data && app.current_connection() && ops::cursor_value(app.grid)) {
    if (app.grid.editing) {
      if (auto editor = cx.layout_in_window("cell-editor")) {
        if (const auto error = cx.layout_in_window("edit-error")) *editor = editor->united(*error);
        return editor;
      }
    }
    if (auto cell = cx.layout_in_window(cursor_cell_selector(app.grid))) return cell;
  }
  if (const auto& caret = cx.caret()) return caret->rect;
  return std::nullopt;
}

}  // namespace

El view(const App& app, weft::runtime::Cx& cx) {
  weft_kit::Overlays overlays;
  const Ui ui{weft_kit::ferrowmark::kit(cx.dark), overlays, cx};
  const auto window = cx.layout_size("kit-root");
  const bool roomy = !window || window->width >= kRoomyWidth;
  El main = content(app, ui).on_drop_files(
      [](App& later, const std::vector<std::string>& paths) { ops::drop_files(later, paths); });
  weft_kit::shell::PaneState approvals = fitted(app.approvals_pane, roomy);
  // With nothing waiting it holds only a line of text, which a small window can't spare room for.
  if (!roomy && app.approvals.requests.empty()) {
    approvals.min = std::min(approvals.min, kEmptyApprovalsWidth);
    approvals.width = approvals.min;
  }
  El shell = weft_kit::shell::SplitView(std::move(main), {.spring_scale = kPaneTiming})
                 .sidebar({fitted(app.sidebar, roomy), &App::sidebar, sidebar(app, ui)})
                 .inspector({approvals, &App::approvals_pane, approvals_view(app, ui)})
                 .toolbar(toolbar(app, ui))
                 .build(ui.kit);
  connection_sheet(app, ui);
  // Never over the approvals, where a toast could take a press meant for Allow or Deny, and
  // beneath the open menus and dialogs, which a toast that comes in must leave whole.
  const auto above = static_cast<std::ptrdiff_t>(overlays.size());
  // Read only while there are toasts, since each read makes the view follow what it reads.
  const auto avoid = app.toasts.empty() ? std::nullopt : worked_on(app, cx);
  toasts(app, ui, (approvals.shown ? approvals.width : 0) + 32, avoid);
  std::rotate(overlays.begin(), overlays.begin() + above, overlays.end());
  return weft_kit::root(std::move(shell), std::move(overlays));
}

}  // namespace quillet::shell
