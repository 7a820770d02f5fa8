#include "quillet_mcp/tools/conns.h"

#include <tuple>

#include "base/try.h"

namespace quillet_mcp::conns {
namespace {

using quillet_core::Result;
using quillet_core::db::Db;
using quillet_core::store::ConnectionConfig;
using quillet_core::store::ConnectionId;

constexpr std::chrono::seconds snapshot_lifetime{30};

auto fingerprint(const ConnectionConfig& config) {
  return std::tie(config.name, config.dialect, config.env, config.host, config.port, config.user,
                  config.database, config.ssl, config.path);
}

}  // namespace

struct Connections::Slot {
  std::mutex mutex;
  /// Written under both this mutex and the table's, so that either is enough to read it.
  std::optional<Db> db;
  ConnectionConfig opened_with;
  std::optional<std::string> password;
  bool password_in_doubt = false;
  std::optional<quillet_data::SchemaInfo> schema;
  EventLoop::Time schema_loaded_at;
};

Result<Open> Connections::get(ConnectionConfig config) {
  const std::shared_ptr<Slot> entry = slot(config.id);
  const std::scoped_lock lock(entry->mutex);
  TRY(connect(*entry, config));
  if (!entry->schema || clock_.now() - entry->schema_loaded_at >= snapshot_lifetime) {
    entry->schema.reset();
    auto loaded = entry->db->schema();
    entry->password_in_doubt = !loaded;
    TRY_ASSIGN(entry->schema, std::move(loaded));
    entry->schema_loaded_at = clock_.now();
  }
  return Open{std::move(config), *entry->db, *entry->schema};
}

Result<> Connections::connect(Slot& slot, const ConnectionConfig& config) {
  if (slot.db && fingerprint(slot.opened_with) != fingerprint(config)) set_pool(slot, std::nullopt);
  if (slot.db && !slot.password_in_doubt) return {};

  std::optional<std::string> password;
  if (config.dialect != quillet_data::Dialect::Sqlite) {
    TRY_ASSIGN(password, store_.password(config.id));
  }
  slot.password_in_doubt = false;
  if (slot.db && password == slot.password) return {};

  set_pool(slot, std::nullopt);
  TRY_ASSIGN(Db db, Db::connect(config, password));
  set_pool(slot, std::move(db));
  slot.opened_with = config;
  slot.password = std::move(password);
  return {};
}

/// The old pool closes when the last call that is using it ends.
void Connections::set_pool(Slot& slot, std::optional<Db> db) {
  slot.schema.reset();
  const std::scoped_lock lock(mutex_);
  slot.db.swap(db);
}

void Connections::invalidate_schema(ConnectionId id) {
  const std::shared_ptr<Slot> entry = slot(id);
  const std::scoped_lock lock(entry->mutex);
  entry->schema.reset();
}

void Connections::doubt_password(ConnectionId id) {
  const std::shared_ptr<Slot> entry = slot(id);
  const std::scoped_lock lock(entry->mutex);
  entry->password_in_doubt = true;
}

void Connections::abort_all() {
  const std::scoped_lock lock(mutex_);
  for (const auto& [id, entry] : slots_) {
    if (entry->db) entry->db->abort();
  }
}

void Connections::close_all() {
  std::unique_lock table_lock(mutex_);
  const auto taken = std::exchange(slots_, {});
  table_lock.unlock();
  for (const auto& [id, entry] : taken) {
    const std::scoped_lock lock(entry->mutex);
    if (entry->db) entry->db->close();
  }
}

std::shared_ptr<Connections::Slot> Connections::slot(ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  std::shared_ptr<Slot>& entry = slots_[id];
  if (!entry) entry = std::make_shared<Slot>();
  return entry;
}

}  // namespace quillet_mcp::conns
