#include <expected>
#include <string>

#include "base/shared_module.h"
#include "quillet_core/db/connection.h"
#include "quillet_core/db/cue.h"
#include "quillet_core/db/sqlite_file.h"

namespace quillet_core::db {
namespace {

// Each module is loaded on the first call, once; a failure to load is kept as well.

const auto& postgres() {
  static const auto loaded =
      base::shared_module::open<ServerEngine>("postgres", "the PostgreSQL driver");
  return loaded;
}

const auto& mysql() {
  static const auto loaded = base::shared_module::open<ServerEngine>("mysql", "the MySQL driver");
  return loaded;
}

const auto& sqlite() {
  static const auto loaded = base::shared_module::open<FileEngine>("sqlite", "the SQLite driver");
  return loaded;
}

template <class Engine, class Target>
OpenedConnection connect(const std::expected<const Engine*, std::string>& engine,
                         const Target& target) {
  if (!engine) return driver_error(engine.error());
  return cue::open([&] { return (*engine)->connect(target); });
}

}  // namespace

OpenedConnection connect_postgres(const Endpoint& endpoint) {
  return connect(postgres(), endpoint);
}

OpenedConnection connect_mysql(const Endpoint& endpoint) {
  return connect(mysql(), endpoint);
}

// For a folder or a file it can't read, the engine says only that it can't open it.
OpenedConnection connect_sqlite(const std::string& path) {
  if (const auto file = examine_sqlite_file(path); !file) return driver_error(file.error());
  return connect(sqlite(), path);
}

}  // namespace quillet_core::db
