#include "quillet_core/store/records.h"

#include <array>
#include <tuple>
#include <utility>

namespace quillet_core::store {

std::string_view stored_name(EnvTag env) {
  constexpr std::array names{"local", "development", "staging", "production"};
  return names[std::to_underlying(env)];
}

std::string_view stored_name(SslMode mode) {
  constexpr std::array names{"disable", "prefer", "require"};
  return names[std::to_underlying(mode)];
}

std::uint16_t usual_port(quillet_data::Dialect dialect) {
  return dialect == quillet_data::Dialect::MySql ? 3306 : 5432;
}

bool same_database(const ConnectionConfig& a, const ConnectionConfig& b) {
  // A record without a port reaches the engine's usual one, as the driver is told.
  auto address = [](const ConnectionConfig& c) {
    return std::make_tuple(c.dialect, std::cref(c.host), c.port ? c.port : usual_port(c.dialect),
                           std::cref(c.user), std::cref(c.database), std::cref(c.path));
  };
  return address(a) == address(b);
}

}  // namespace quillet_core::store
