// The list of connections, the current one, and its schema.
#pragma once

#include "quillet/backend/jobs.h"
#include "quillet/state/app.h"

namespace quillet::ops {

/// Every job that reads or changes the stored connections runs in this lane. So a list holds every
/// change that was asked for before it, and no older policy is saved over a newer one.
inline constexpr backend::Lane connections_lane{backend::Lane::Subject::Connections};

void load_connections(App& app);
void open_connection(App& app, ConnectionId id);
/// Loads the current connection's schema and page again, and the agents' activity.
void refresh(App& app);

void apply(App& app, backend::msg::Connections list);
void apply(App& app, backend::msg::Schema schema);
void apply(App& app, backend::msg::Saved saved);
void apply(App& app, backend::msg::Deleted deleted);
void apply(App& app, backend::msg::Tested tested);

}  // namespace quillet::ops
