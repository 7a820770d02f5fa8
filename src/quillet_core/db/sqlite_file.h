#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quillet_core::db {

enum class SqliteFile : std::uint8_t {
  Database,
  /// The engine takes an empty file for a new database, with no tables yet.
  Empty,
};

/// What the file at `path` holds, or why it can't be opened as a SQLite database: there is none,
/// it is a folder, it can't be read, or it holds something else. Reads at most the header, and
/// loads no engine.
std::expected<SqliteFile, std::string> examine_sqlite_file(const std::string& path);

/// Whether this process may write the database at `path`: the file itself, and the folder where
/// the engine keeps its journal while it writes.
bool sqlite_file_writable(const std::string& path);

}  // namespace quillet_core::db
