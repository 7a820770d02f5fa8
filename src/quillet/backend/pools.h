#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "quillet/backend/backend.h"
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

/// A pool for each stored connection, opened on first use. Nothing is locked while connecting.
class Pools {
 public:
  explicit Pools(std::shared_ptr<quillet_core::store::Store> store) : store_(std::move(store)) {}

  Result<quillet_core::db::Db> get(ConnectionId id);

  /// Makes the next use connect afresh. The old pool closes when its running work has ended.
  void drop(ConnectionId id);

  /// Cuts all running work off, and opens no more pools.
  void abort_all();

 private:
  struct Slot {
    std::optional<quillet_core::db::Db> db;
    std::uint64_t drops = 0;
  };

  Result<quillet_core::db::Db> connect(ConnectionId id) const;

  const std::shared_ptr<quillet_core::store::Store> store_;
  std::mutex mutex_;
  std::map<ConnectionId, Slot> slots_;
  bool aborted_ = false;
};

}  // namespace quillet::backend
