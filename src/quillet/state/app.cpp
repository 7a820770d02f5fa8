/*
 * Looks up connections and the open table, and queues toasts.
 */
#include "quillet/state/app.h"

#include <algorithm>

namespace quillet::state {
namespace {

// Deduces `connections` as const or not, so one search serves both overloads. The pointer leads
// into the vector itself, so don't keep it while connections are added or removed.
auto* find_connection(auto& connections, ConnectionId id) {
  const auto found = std::ranges::find(connections, id, &ConnectionConfig::id);
  return found == connections.end() ? nullptr : &*found;
}

}  // namespace

const ConnectionConfig* App::connection(ConnectionId id) const {
  return find_connection(connections, id);
}

ConnectionConfig* App::connection(ConnectionId id) {
  return find_connection(connections, id);
}

const TableInfo* App::open_table_info() const {
  return schema && grid.open_table ? schema->table(*grid.open_table) : nullptr;
}

void App::toast(Toast::Kind kind, std::string text, std::optional<std::string> detail) {
  toasts.push_back({++toast_seq, kind, std::move(text), std::move(detail)});
  // Each call adds one toast, so dropping the oldest one is enough.
  if (toasts.size() > 3) toasts.erase(toasts.begin());
}

}  // namespace quillet::state
