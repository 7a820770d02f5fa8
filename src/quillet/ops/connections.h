// The list of connections, and the current one.
#pragma once

#include "quillet/state/app.h"
#include "weft/core/geometry.h"

namespace quillet::ops {

void load_connections(App& app);
void open_connection(App& app, ConnectionId id);
/// Loads the current connection's schema and page again, and the agents' activity.
void refresh(App& app);
/// The Agents or the Activity page.
void open_page(App& app, state::View view);
void clear_table_filter(App& app);
/// Folds the current connection's tables, or its views, or unfolds them.
void toggle_table_list(App& app, bool views);
/// Takes the nudge to set up agent access up: to the connection's Access tab.
void set_up_agent_access(App& app, ConnectionId id);
void dismiss_nudge(App& app, ConnectionId id);
/// Pops up what can be done with a stored connection, at a point of the window, in points.
void connection_menu(ConnectionId id, weft::Vec2 at, weft::el::Tx& tx);
/// Copies the connection's URL, without its password, which the store doesn't hand out for it.
void copy_connection_url(const App& app, ConnectionId id, weft::el::Tx& tx);

void apply(App& app, model::msg::Connections list);
void apply(App& app, model::msg::Saved saved);
void apply(App& app, model::msg::Deleted deleted);
void apply(App& app, model::msg::Tested tested);

}  // namespace quillet::ops
