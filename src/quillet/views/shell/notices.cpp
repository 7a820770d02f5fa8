#include "quillet/views/shell/notices.h"

#include <string>
#include <utility>

#include "quillet/ops/connections.h"
#include "quillet/ops/keys.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shell/sidebar.h"
#include "weft_kit/controls/button.h"

namespace quillet::views {
namespace {

using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::ControlSize;

/// A failure that fills the main pane: its banner, and what to do about it beneath.
El failure_notice(El banner, El beneath, std::string key) {
  return el::column(std::move(banner), std::move(beneath))
      .key(std::move(key))
      .w_full()
      .grow()
      .min_h(0)
      .padding(12)
      .gap(12)
      .items_start();
}

}  // namespace

El welcome(const App& app, const Kit& kit) {
  if (app.store_failure) {
    El banner = error_banner(kit, "Couldn't open the Quillet store", *app.store_failure);
    El hint = el::text(
                  "Mend what it names and start Quillet again, or run quillet --demo to try "
                  "it on sample data.")
                  .font(kit.body)
                  .color(kit.palette.text_muted)
                  .wrap()
                  .w_full();
    return failure_notice(std::move(banner), std::move(hint), "store-failure");
  }
  if (!app.connections_loaded) return loading_state(kit, "Reading your connections…");
  El add = Button("Add a connection")
               .icon(icons::kPlus)
               .variant(ButtonVariant::Submit)
               .size(ControlSize::Large)
               .shortcut("cmd+n")
               .on_press([](App& later, Tx& tx) { ops::open_new_sheet(later, tx); })
               .build(kit)
               .key("add-first");
  // With connections to choose from, the keyboard starts on the first of them in the sidebar.
  if (!app.connections.empty()) {
    return empty_state(kit, icons::kDatabase, "Choose a connection",
                       "Open one of your connections in the sidebar, or add another.",
                       std::move(add))
        .key("welcome");
  }
  return empty_state(kit, icons::kDatabase, "Add your first database",
                     "Paste a connection URL, drop a SQLite file, or fill in the details. Agents "
                     "get no access until you give it.",
                     std::move(add).focus_start())
      .key("welcome");
}

El no_table(const App& app, const Kit& kit) {
  if (app.schema_error) {
    El banner = error_banner(kit, "Couldn't read the tables", *app.schema_error);
    El retry = Button("Try again").size(ControlSize::Large).on_press(ops::refresh).build(kit);
    return failure_notice(std::move(banner), retry.key("retry-schema").focus_start(),
                          "schema-error");
  }
  if (app.schema_loading || !app.schema) return loading_state(kit, "Reading tables…");
  return empty_state(kit, icons::kTable, "No tables yet",
                     "This database has no tables or views that you can read.");
}

std::optional<El> agent_nudge(const App& app, const Kit& kit) {
  const ConnectionConfig* connection = app.current_connection();
  // It says that access is off, so it goes as soon as access is given, however that was done.
  // On the Access tab it would only point at the page that is open.
  if (!connection || !app.nudges.contains(connection->id) || app.view == state::View::Access ||
      connection->policy.access != quillet_policy::model::AgentAccess::Off)
    return std::nullopt;
  const ConnectionId id = connection->id;
  const Tone& tone = kit.palette.info;
  const std::string asked = "Let AI agents use " + ops::visible_text(connection->name) + "?";
  El title = el::text(asked).font(kit.body_strong).help(asked).help_if_elided();
  El setup = Button("Set up agent access")
                 .variant(ButtonVariant::Submit)
                 .on_press([id](App& later) { ops::set_up_agent_access(later, id); })
                 .build(kit)
                 .key("setup-access");
  El dismiss = weft_kit::IconButton(icons::kClose)
                   .label("Not now")
                   .help("Not now")
                   .on_press([id](App& later) { ops::dismiss_nudge(later, id); })
                   .build(kit)
                   .key("dismiss-nudge");
  El top = el::row(el::icon(icons::kAgent, 16).color(tone.text),
                   title.color(tone.text).truncate().grow().min_w(0), std::move(dismiss));
  El banner = el::column(top.key("top").w_full().gap(8).items_center(),
                         note(kit,
                              "Agent access is off. Choose what agents may read or change, "
                              "table by table, and whether their writes wait for you."),
                         std::move(setup).mt(2));
  banner.key("agent-nudge").role("region").label("Agent access");
  banner.w_full().pl(12).pr(8).py(8).gap(4).items_start();
  return el::column(banner.radius(kit.radii.lg).fill(tone.soft).border(tone.border))
      .key("nudge-row")
      .w_full()
      .px(8)
      .pt(8);
}

}  // namespace quillet::views
