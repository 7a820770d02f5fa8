// A database file that another program wrote: the input is the script that made its schema, and,
// after a 0x1E, an agent's statement. The schema reader builds a snapshot from the file, which the
// guard then judges the statement against, or its probes (guard_probe.h).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sqlite3.h>
#include <unistd.h>

#include "base/fatal.h"
#include "guard_probe.h"
#include "quillet_core/db/connection.h"

namespace {

/// The script makes only a schema and a few rows: no other files, no settings.
int schema_only(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH || action == SQLITE_PRAGMA ? SQLITE_DENY
                                                                                       : SQLITE_OK;
}

/// Writes the file afresh; false if SQLite could not open it.
bool write_database(const std::string& path, const std::string& script) {
  ::unlink(path.c_str());
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(handle);
    return false;
  }
  sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 1 << 20);
  // A file made afresh each run needs no journal on disk, nor to wait for the disk.
  (void)sqlite3_exec(handle, "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF", nullptr,
                     nullptr, nullptr);
  sqlite3_set_authorizer(handle, schema_only, nullptr);
  // A script that loops, a recursive query or a trigger that writes on, is stopped.
  sqlite3_progress_handler(handle, 100'000, [](void*) { return 1; }, nullptr);
  // What runs before a statement that fails stays in the file, as another program leaves it.
  (void)sqlite3_exec(handle, script.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  return true;
}

/// A file in a folder of its own, both gone when the process ends.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/sqlite-schema-XXXXXX";
    base::require(::mkdtemp(folder_.data()) != nullptr, "no scratch folder");
    path = folder_ + "/made.db";
  }
  ~Scratch() {
    ::unlink(path.c_str());
    ::rmdir(folder_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string path;

 private:
  std::string folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x1e');
  // SQLite reads the script up to its first NUL.
  const std::string script(input.substr(0, split));
  static const Scratch scratch;
  if (!write_database(scratch.path, script)) return 0;
  auto connection = quillet_core::db::connect_sqlite(scratch.path);
  if (!connection) return 0;
  const auto schema = (*connection)->schema();
  if (!schema) return 0;

  guard_probe::probe(*schema, quillet_data::Dialect::Sqlite,
                     split == std::string_view::npos ? "" : input.substr(split + 1));
  return 0;
}
