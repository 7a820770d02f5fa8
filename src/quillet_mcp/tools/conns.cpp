#include "quillet_mcp/tools/conns.h"

#include "base/try.h"

namespace quillet_mcp::conns {
namespace {

using quillet_core::Result;
using quillet_core::db::Db;
using quillet_core::store::ConnectionConfig;
using quillet_core::store::ConnectionId;

constexpr std::chrono::seconds snapshot_lifetime{30};

}  // namespace

Result<Open> Connections::get(ConnectionConfig config) {
  const std::shared_ptr<Snapshot> entry = snapshot(config.id);
  const std::scoped_lock lock(entry->mutex);
  TRY_ASSIGN(const Db db, pools_.get(config));
  if (entry->pool_number != db.pool_number() || !entry->schema ||
      clock_.now() - entry->loaded_at >= snapshot_lifetime) {
    entry->schema.reset();
    auto loaded = db.schema();
    if (!loaded) pools_.doubt_password(config.id);
    TRY_ASSIGN(entry->schema, std::move(loaded));
    entry->pool_number = db.pool_number();
    entry->loaded_at = clock_.now();
  }
  return Open{std::move(config), db, *entry->schema};
}

Result<Open> Connections::reread_schema(const Open& open, std::chrono::milliseconds limit) {
  const std::shared_ptr<Snapshot> entry = snapshot(open.config.id);
  const std::scoped_lock lock(entry->mutex);
  TRY_ASSIGN(quillet_data::SchemaInfo schema, open.db.schema(limit));
  entry->schema = schema;
  entry->pool_number = open.db.pool_number();
  entry->loaded_at = clock_.now();
  return Open{open.config, open.db, std::move(schema)};
}

void Connections::invalidate_schema(ConnectionId id) {
  const std::shared_ptr<Snapshot> entry = snapshot(id);
  const std::scoped_lock lock(entry->mutex);
  entry->schema.reset();
}

std::shared_ptr<Connections::Snapshot> Connections::snapshot(ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  std::shared_ptr<Snapshot>& entry = snapshots_[id];
  if (!entry) entry = std::make_shared<Snapshot>();
  return entry;
}

}  // namespace quillet_mcp::conns
