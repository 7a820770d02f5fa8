#pragma once

#include "quillet/backend/types.h"
#include "quillet_core/db/pools.h"
#include "quillet_core/store/store.h"

namespace quillet::backend {

/// A core result with its error as the text to show.
template <class T>
Result<T> shown(quillet_core::Result<T> result) {
  if (!result) return std::unexpected(result.error().display());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return *std::move(result);
  }
}

/// Doesn't ask the keyring, which may prompt, on behalf of an engine that takes no password.
Result<std::optional<std::string>> stored_password(quillet_core::store::Store& store,
                                                   const ConnectionConfig& config);

/// The pool of a stored connection, as the store describes it now.
Result<quillet_core::db::Db> pool_of(quillet_core::store::Store& store,
                                     quillet_core::db::Pools& pools, ConnectionId id);

}  // namespace quillet::backend
