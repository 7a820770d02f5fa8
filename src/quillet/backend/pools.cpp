/*
 * Finds what a stored connection needs to be opened, its password or its pool, and passes core
 * errors on as text through `shown`.
 */
#include "quillet/backend/pools.h"

#include <utility>

#include "base/try.h"

namespace quillet::backend {

using quillet_core::db::Db;

Result<std::optional<std::string>> stored_password(quillet_core::store::Store& store,
                                                   const ConnectionConfig& config) {
  if (config.dialect == quillet_policy::model::Dialect::Sqlite) return std::nullopt;
  return shown(store.password(config.id));
}

Result<Db> pool_of(quillet_core::store::Store& store, quillet_core::db::Pools& pools,
                   ConnectionId id) {
  TRY_ASSIGN(const auto config, shown(store.connection(id)));
  // The lookup can succeed and still find nothing, which needs an error text of its own.
  if (!config) return std::unexpected("connection not found");
  return shown(pools.get(*config));
}

}  // namespace quillet::backend
