#include "quillet_core/db/pools.h"

#include <utility>
#include <vector>

#include "base/try.h"

namespace quillet_core::db {

Result<Db> Pools::get(const store::ConnectionConfig& config, Stop* stop) {
  const std::shared_ptr<Slot> entry = slot(config.id);
  const StoppableLock connecting(entry->connecting, stop);
  if (!connecting) return fail(Error::Kind::Database, "stopped before it ended");
  std::optional<store::ConnectionConfig> reread;
  while (true) {
    const store::ConnectionConfig& wanted = reread ? *reread : config;
    std::optional<Db> replaced;  // Closed, if this held it last, once the lock is let go.
    std::unique_lock lock(mutex_);
    if (stopped_) return fail(Error::Kind::Connection, "Quillet is quitting");
    if (!entry->password_in_doubt) {
      if (auto db = current(*entry, wanted, nullptr)) return *std::move(db);
    }
    lock.unlock();

    TRY_ASSIGN(std::optional<std::string> password, password_of(wanted));
    lock.lock();
    entry->password_in_doubt = false;
    if (auto db = current(*entry, wanted, &password)) return *std::move(db);
    const std::uint64_t drops = entry->drops;
    replaced = std::exchange(entry->db, std::nullopt);
    lock.unlock();

    const auto on_opening = [&](std::function<void()> abort) {
      const std::scoped_lock registering(mutex_);
      if (stopped_) return abort();
      entry->abort_connecting = std::move(abort);
    };
    auto connected = Db::connect(wanted, password, on_opening, stop);
    lock.lock();
    entry->abort_connecting = nullptr;
    if (stopped_) {
      if (connected) connected->abort();
      return fail(Error::Kind::Connection, "Quillet is quitting");
    }
    TRY_ASSIGN(Db db, std::move(connected));
    if (entry->drops == drops) {
      entry->db = db;
      entry->coordinates = store::Coordinates::of(wanted);
      entry->ssl = wanted.ssl;
      entry->password = std::move(password);
      return db;
    }
    // Saved meanwhile, so this pool may lead to the database that the record used to name.
    lock.unlock();
    TRY_ASSIGN(reread, store_.connection(config.id));
    if (!reread) return fail(Error::Kind::NotFound, "connection");
  }
}

std::optional<Db> Pools::current(const Slot& slot, const store::ConnectionConfig& config,
                                 const std::optional<std::string>* password) const {
  if (!slot.db || slot.coordinates != store::Coordinates::of(config) || slot.ssl != config.ssl ||
      (password && *password != slot.password)) {
    return std::nullopt;
  }
  return slot.db;
}

Result<std::optional<std::string>> Pools::password_of(const store::ConnectionConfig& config) const {
  if (config.dialect == quillet_data::Dialect::Sqlite) return std::nullopt;
  return store_.password(config.id);
}

void Pools::drop(store::ConnectionId id) {
  std::unique_lock lock(mutex_);
  const auto found = slots_.find(id);
  if (found == slots_.end()) return;
  ++found->second->drops;
  const auto last_use = std::exchange(found->second->db, std::nullopt);
  lock.unlock();
}

void Pools::doubt_password(store::ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  if (const auto found = slots_.find(id); found != slots_.end()) {
    found->second->password_in_doubt = true;
  }
}

void Pools::abort_all() {
  const std::scoped_lock lock(mutex_);
  stopped_ = true;
  for (const auto& [id, entry] : slots_) {
    if (entry->db) entry->db->abort();
    if (entry->abort_connecting) entry->abort_connecting();
  }
}

void Pools::cut_off_borrowers() {
  const std::scoped_lock lock(mutex_);
  for (const auto& [id, entry] : slots_) {
    if (entry->db) entry->db->cut_off_borrowers();
  }
}

void Pools::close_all() {
  std::vector<Db> open;
  {
    const std::scoped_lock lock(mutex_);
    stopped_ = true;
    for (const auto& [id, entry] : slots_) {
      if (auto db = std::exchange(entry->db, std::nullopt)) open.push_back(*std::move(db));
    }
  }
  for (const Db& db : open) db.close();
}

std::shared_ptr<Pools::Slot> Pools::slot(store::ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  std::shared_ptr<Slot>& entry = slots_[id];
  if (!entry) entry = std::make_shared<Slot>();
  return entry;
}

}  // namespace quillet_core::db
