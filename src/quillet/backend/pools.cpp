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

Result<Db> Pools::get(ConnectionId id) {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[id];
  while (!slot.db && !aborted_) {
    const std::uint64_t drops = slot.drops;
    lock.unlock();
    TRY_ASSIGN(Db db, connect(id));
    lock.lock();
    // If the connection was saved meanwhile, this pool may lead to the database it used to name.
    if (slot.drops == drops && !slot.db) slot.db = std::move(db);
  }
  if (aborted_) return std::unexpected("Quillet is quitting");
  return *slot.db;
}

void Pools::drop(ConnectionId id) {
  std::unique_lock lock(mutex_);
  ++slots_[id].drops;
  const auto last_use = std::exchange(slots_[id].db, std::nullopt);
  lock.unlock();
}

void Pools::abort_all() {
  const std::scoped_lock lock(mutex_);
  aborted_ = true;
  for (const auto& [id, slot] : slots_) {
    if (slot.db) slot.db->abort();
  }
}

Result<Db> Pools::connect(ConnectionId id) const {
  TRY_ASSIGN(const auto config, shown(store_->connection(id)));
  if (!config) return std::unexpected("connection not found");
  TRY_ASSIGN(const auto password, stored_password(*store_, *config));
  return shown(Db::connect(*config, password));
}

}  // namespace quillet::backend
