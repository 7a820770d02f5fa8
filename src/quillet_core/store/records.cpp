#include "quillet_core/store/records.h"

#include <array>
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

}  // namespace quillet_core::store
