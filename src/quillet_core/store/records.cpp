/*
 * Gives the enums the names that `records_json` writes, so a changed name changes the file format,
 * and reduces a connection to the coordinates that `same_database` compares.
 */
#include "quillet_core/store/records.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace quillet_core::store {

std::string_view stored_name(EnvTag env) {
  // Indexed by the enumerator's value, so the order must follow the enum: `Staging` is 2 and gives
  // "staging".
  constexpr std::array names{"local", "development", "staging", "production"};
  return names[std::to_underlying(env)];
}

std::string_view stored_name(SslMode mode) {
  constexpr std::array names{"disable", "prefer", "require"};
  return names[std::to_underlying(mode)];
}

std::string_view stored_name(ServerKind kind) {
  constexpr std::array names{"mysql", "mariadb"};
  return names[std::to_underlying(kind)];
}

std::uint16_t usual_port(quillet_data::Dialect dialect) {
  return dialect == quillet_data::Dialect::MySql ? 3306 : 5432;
}

Coordinates Coordinates::of(const ConnectionConfig& config) {
  if (config.dialect == quillet_data::Dialect::Sqlite) {
    return {.dialect = config.dialect, .path = config.path.value_or("")};
  }
  // With MySql, a host of blanks and port 0 become "localhost" and 3306, equal to a record that
  // spells them out.
  const std::string_view host = base::utf8::trim(config.host);
  return {.dialect = config.dialect,
          .host = std::string(host.empty() ? "localhost" : host),
          .port = config.port != 0 ? config.port : usual_port(config.dialect),
          .user = config.user,
          .database = config.database};
}

}  // namespace quillet_core::store
