/*
 * Builds the bar from the application's state: at the leading end the place the person is in, at
 * the trailing end refresh and the approvals toggle. The place is a plain title for the agents'
 * and activity views, and otherwise the tabs of the current connection, if there is one. Nothing
 * is kept here between builds: presses and picks go to operations that act on the `App`.
 */
#include "quillet/views/shell/toolbar.h"

#include <array>

#include <fmt/core.h>

#include "quillet/ops/agents.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/keys.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/segmented.h"
#include "weft_kit/controls/spinner.h"
#include "weft_kit/shell/toolbar.h"

namespace quillet::views {
namespace {

using state::View;
using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::IconButton;

struct Tab {
  View view;
  const char* title;
  const char* shortcut;
};
// A tab's position here is its segment's index, which `tabs` uses both to mark the selected one
// and to turn a pick back into a view: picking index 2 shows `View::Sql`.
constexpr std::array kTabs{Tab{View::Data, "Data", "cmd+1"},
                           Tab{View::Structure, "Structure", "cmd+2"},
                           Tab{View::Sql, "SQL", "cmd+3"}, Tab{View::Access, "Access", "cmd+4"}};

El tabs(const App& app, const Kit& kit) {
  std::vector<std::string> titles;
  std::vector<std::string> helps;
  // Stays empty when the current view isn't in `kTabs`, so that no segment is passed as selected.
  std::optional<std::size_t> selected;
  for (std::size_t index = 0; index < kTabs.size(); ++index) {
    titles.emplace_back(kTabs[index].title);
    helps.push_back(*weft_kit::compose_help(kTabs[index].title, "", kTabs[index].shortcut));
    if (app.view == kTabs[index].view) selected = index;
  }
  return weft_kit::SegmentedControl(std::move(titles), selected)
      .helps(std::move(helps))
      .layout(weft_kit::SegmentLayout::EqualColumns)
      .on_pick([](App& later, std::size_t index) { ops::show_tab(later, kTabs[index].view); })
      .build(kit)
      .key("tabs")
      .label("Views of the connection");
}

El place(const App& app, const Kit& kit) {
  El place = el::row().key("place").gap(8).items_center().min_w(0);
  // Keyed by its words, so that one place's name fades out as the next one's fades in.
  const auto title = [&](const char* text) {
    El line = el::text(text).font(kit.body_strong).color(kit.palette.text_base).truncate();
    return line.key(text);
  };
  // These two views are handled before the connection is looked at, so their titles show with or
  // without one.
  if (app.view == View::Agents) return place.child(title("Agents"));
  if (app.view == View::Activity) return place.child(title("Activity"));
  const ConnectionConfig* connection = app.current_connection();
  if (!connection) return place;
  place.child(tabs(app, kit));
  // Marks only a reload, while an earlier schema is still there; a load with no schema yet shows
  // no spinner here.
  if (app.schema_loading && app.schema) place.child(weft_kit::Spinner(14).build(kit).key("busy"));
  return place;
}

El approvals_toggle(const App& app, const Kit& kit) {
  const std::size_t waiting = app.approvals.requests.size();
  const bool shown = app.approvals_pane.shown;
  // With none waiting the count is left out; with three the text is "Approvals 3" and the variant
  // becomes `Warning`.
  Button toggle(waiting == 0 ? std::string("Approvals") : fmt::format("Approvals {}", waiting));
  toggle.icon(icons::kInbox).variant(waiting > 0 ? ButtonVariant::Warning : ButtonVariant::Ghost);
  toggle.active(shown).help(shown ? "Hide the approvals" : "Show the approvals");
  toggle.on_press(ops::toggle_approvals);
  El built = toggle.build(kit).key("approvals-toggle");
  return built.label(waiting == 0 ? std::string("Approvals, none waiting")
                                  : fmt::format("Approvals, {} waiting", waiting));
}

}  // namespace

weft_kit::shell::Toolbar toolbar(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  El refresh = IconButton(icons::kRefresh)
                   .label("Refresh")
                   .help("Load the tables and the agents' activity again")
                   .shortcut("cmd+r")
                   .on_press(ops::refresh)
                   .build(kit)
                   .key("refresh");
  weft_kit::shell::Toolbar bar;
  bar.leading(place(app, kit));
  bar.trailing(el::row(std::move(refresh), approvals_toggle(app, kit)).key("tools").gap(6));
  return bar;
}

}  // namespace quillet::views
