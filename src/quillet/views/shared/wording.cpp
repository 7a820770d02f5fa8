/*
 * Turns counts, durations, engines, environments and names into the words that the window shows,
 * and outside names into element keys. The functions keep no state. The `engine_name` overloads
 * narrow down to the one that goes by dialect alone, and `table_name` puts its parts through
 * `name_part`.
 */
#include "quillet/views/shared/wording.h"

#include <utility>

#include <fmt/core.h>

#include "base/one_of.h"
#include "base/percent.h"
#include "quillet/ops/visible_text.h"

namespace quillet::views {

std::string count_text(std::uint64_t count, std::string_view noun) {
  return fmt::format("{} {}{}", grouped(count), noun, count == 1 ? "" : "s");
}

std::string compact_count(std::uint64_t count) {
  if (count < 1000) return std::to_string(count);
  std::string_view units = "kMBT";
  double scaled = static_cast<double>(count) / 1000;
  // Moves up a unit from 999.5, where rounding to no decimals would show 1000: a count of 999,600
  // becomes 999.6, then 0.9996 with M, and reads "1.0M". T is the last unit, so larger counts just
  // get more digits.
  for (; scaled >= 999.5 && units.size() > 1; scaled /= 1000) units.remove_prefix(1);
  return fmt::format("{:.{}f}{}", scaled, scaled < 9.95 ? 1 : 0, units.front());
}

std::string duration_text(std::uint64_t milliseconds) {
  if (milliseconds < 1000) return fmt::format("{} ms", milliseconds);
  return fmt::format("{:.1f} s", static_cast<double>(milliseconds) / 1000);
}

std::string_view engine_name(Dialect dialect) {
  switch (dialect) {
    case Dialect::Postgres: return "PostgreSQL";
    case Dialect::MySql: return "MySQL";
    case Dialect::Sqlite: return "SQLite";
  }
  std::unreachable();
}

std::string_view engine_name(Dialect dialect,
                             std::optional<quillet_core::store::ServerKind> server_kind) {
  using quillet_core::store::ServerKind;
  if (dialect != Dialect::MySql || !server_kind) return engine_name(dialect);
  return *server_kind == ServerKind::MariaDb ? "MariaDB" : "MySQL";
}

std::string_view engine_name(const ConnectionConfig& connection) {
  return engine_name(connection.dialect, connection.server_kind);
}

std::string_view env_name(EnvTag env) {
  switch (env) {
    case EnvTag::Local: return "Local";
    case EnvTag::Development: return "Development";
    case EnvTag::Staging: return "Staging";
    case EnvTag::Production: return "Production";
  }
  std::unreachable();
}

namespace {

// Double quotes inside a quoted part are doubled: `a"b` becomes `"a""b"`. A table called `a.b`
// becomes `"a.b"`, which sets it apart from table `b` in schema `a`.
std::string name_part(std::string_view source) {
  const std::string part = ops::visible_text(source);
  if (!part.contains('.') && !part.contains('"')) return part;
  std::string quoted = "\"";
  for (const char character : part) {
    if (character == '"') quoted += '"';
    quoted += character;
  }
  return quoted + '"';
}

}  // namespace

std::string table_name(const SchemaInfo& schema, const TableId& id) {
  if (!id.schema || id.schema == schema.default_schema()) return name_part(id.name);
  return name_part(*id.schema) + "." + name_part(id.name);
}

std::string data_key(std::string_view name) {
  // A lone percent sign can't come out of the encoding, which escapes `%` itself, so the empty
  // name shares its key with no other.
  if (name.empty()) return "%";
  return base::percent::encode(name, [](char c) { return !base::is_one_of(c, "/#%"); });
}

}  // namespace quillet::views
