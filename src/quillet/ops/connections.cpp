/*
 * Keeps the list of stored connections and the current one, with the state that hangs on it. The
 * list is loaded by a job, whose answer comes back as a message to one of the `apply` overloads. A
 * save or a delete that succeeds asks for the whole list again instead of editing it in place.
 * Switching to another connection, or losing the current one, first drops what was loaded from it.
 */
#include "quillet/ops/connections.h"

#include <algorithm>
#include <utility>

#include "quillet/model/jobs.h"
#include "quillet/ops/access.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/lanes.h"
#include "quillet/ops/schema.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/sql.h"
#include "quillet_core/url.h"
#include "weft/el/tx.h"

namespace quillet::ops {
namespace {

using model::Backend;
using model::Msg;
using state::Toast;
using state::View;

// Nothing that came from one database may be shown for another, or be used to write to it.
void close_connection(App& app) {
  close_table(app);
  clear_results(app);
  app.current.reset();
  app.schema.reset();
  app.schema_error.reset();
  app.schema_loading = false;
  app.read_only = false;
  ++app.schema_generation;
  app.table_filter.clear();
  app.access = {};
}

// The sheet that asked may have been closed since, or replaced by another connection's.
void answer_sheet(App& app, ConnectionId id, const Result<>& result, const char* failure) {
  if (!app.form.is_for(id)) {
    if (!result) app.toast(Toast::Kind::Error, failure, result.error());
  } else if (result) {
    app.form.close();
  } else {
    app.form.saving = false;
    app.form.save_error = result.error();
  }
}

}  // namespace

void load_connections(App& app) {
  app.jobs.run_in(connections_lane, [](Backend& backend) -> Msg {
    return model::msg::Connections{backend.connections()};
  });
}

void open_connection(App& app, ConnectionId id) {
  // When the connection is already current, as after a save that kept its database, the open table
  // and the results stay, and just the schema is dropped and loaded again.
  if (app.current != id) close_connection(app);
  app.current = id;
  fill_limits(app);
  // These two pages would hide the connection being opened; any other view stays as it is.
  if (app.view == View::Activity || app.view == View::Agents) app.view = View::Data;
  app.schema.reset();
  app.schema_error.reset();
  load_schema(app);
}

void connection_menu(ConnectionId id, weft::Vec2 at, weft::el::Tx& tx) {
  weft::popup_menu::PopupMenu menu;
  menu.item({.id = "copy-url", .title = "Copy as URL"});
  tx.popup_menu(std::move(menu), at,
                [id](App& app, const std::optional<std::string>& picked, weft::el::Tx& next) {
                  if (picked == "copy-url") copy_connection_url(app, id, next);
                });
}

void copy_connection_url(const App& app, ConnectionId id, weft::el::Tx& tx) {
  const ConnectionConfig* connection = app.connection(id);
  // The menu holds an id, not a pointer, and the list may have been replaced while it was open. An
  // id that is no longer listed copies nothing.
  if (!connection) return;
  tx.copy(quillet_core::url::format_connection_url({.dialect = connection->dialect,
                                                    .host = connection->host,
                                                    .port = connection->port,
                                                    .user = connection->user,
                                                    .database = connection->database,
                                                    .ssl = connection->ssl,
                                                    .path = connection->path}));
}

void refresh(App& app) {
  app.grid.refit = true;
  if (app.current) load_schema(app);
  load_audit(app);
  load_approvals(app);
}

void apply(App& app, model::msg::Connections list) {
  const bool is_first = !std::exchange(app.connections_loaded, true);
  if (!list.result)
    return app.toast(Toast::Kind::Error, "Couldn't load connections", list.result.error());

  for (ConnectionConfig& config : *list.result) {
    // Policy edits made since the list was asked for are still on their way to the store.
    const auto unsaved = app.unsaved_policies.find(config.id);
    const ConnectionConfig* shown = app.connection(config.id);
    // The incoming config takes the policy now shown, and `in_force` takes the one the store sent.
    // Without the swap, replacing the list below would undo the edit on screen.
    if (unsaved != app.unsaved_policies.end() && shown)
      unsaved->second.in_force = std::exchange(config.policy, shown->policy);
  }
  // Has to be asked before the list is replaced. A connection just saved is opened before a list
  // that holds it arrives, so an older list without it must not count as its deletion.
  const bool knew_current = app.current_connection();
  app.connections = *std::move(list.result);
  if (knew_current && !app.current_connection()) close_connection(app);
  fill_limits(app);
  if (is_first && !app.current && !app.connections.empty()) {
    // Opening a connection leaves the Activity and Agents pages, but here nobody asked for one to
    // be opened, so the view is put back.
    const View view = app.view;
    open_connection(app, app.connections[0].id);
    app.view = view;
  }
}

void apply(App& app, model::msg::Saved saved) {
  answer_sheet(app, saved.config.id, saved.result, "Couldn't save the connection");
  if (!saved.result) return;
  app.toast(Toast::Kind::Success, "Connection saved");
  const ConnectionId id = saved.config.id;
  const ConnectionConfig* before = app.connection(id);
  // A new connection opens, and so does an edited one if it is current or if none is. Editing
  // another connection leaves the current one open.
  const bool opens = !before || !app.current || app.current == id;
  if (!before) {
    app.nudges.insert(id);
    app.view = View::Data;
  } else if (app.current == id && !same_database(*before, saved.config)) {
    // The id is unchanged, so `open_connection` below would see no switch and keep the table and
    // results of the former database.
    close_connection(app);
  }
  load_connections(app);
  if (opens) open_connection(app, id);
}

void apply(App& app, model::msg::Deleted deleted) {
  answer_sheet(app, deleted.id, deleted.result, "Couldn't delete the connection");
  if (!deleted.result) return;
  // Closed at once, not when the new list arrives, so that nothing of the deleted connection stays
  // up in between.
  if (app.current == deleted.id) close_connection(app);
  app.toast(Toast::Kind::Neutral, "Connection deleted");
  load_connections(app);
}

void apply(App& app, model::msg::Tested tested) {
  state::ConnForm& form = app.form;
  // The answer to an earlier test says nothing of what the form tests now, so it must not touch
  // the form.
  if (tested.generation != form.test_generation) return;
  form.testing = false;
  form.test_result = std::move(tested.result);
  // The wish to save is used up by this one answer, so a later test doesn't save by itself. A test
  // that passes goes on to save; one that fails holds the save back.
  if (!std::exchange(form.save_when_tested, false)) return;
  if (*form.test_result) return save_connection(app);
  form.save_held = true;
}

void open_page(App& app, state::View view) {
  app.view = view;
}

void clear_table_filter(App& app) {
  app.table_filter.replace_text("");
}

void set_up_agent_access(App& app, ConnectionId id) {
  app.nudges.erase(id);
  app.view = state::View::Access;
}

void dismiss_nudge(App& app, ConnectionId id) {
  app.nudges.erase(id);
}

void toggle_table_list(App& app, bool views) {
  (views ? app.views_collapsed : app.tables_collapsed) ^= true;
}

}  // namespace quillet::ops
