// The pools of the stored connections, one each, which the application and the agent server keep.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quillet_core/db/db.h"
#include "quillet_core/store/store.h"

namespace quillet_core::db {

/// Who opens a pool, should the keyring have to be asked for its password.
struct Asker {
  /// Said in the window while the keyring makes it wait, such as "an agent's call on shop"; empty
  /// for the window's own work.
  std::string why;
  /// How long it waits for the keyring; none, as long as the keyring takes.
  std::optional<std::chrono::milliseconds> keyring_limit;
};

/// A pool for each stored connection, opened on first use and replaced once the record leads to
/// another database, asks for another kind of TLS or of login, or its password has changed. Any
/// thread may use it: calls for one connection wait for each other while it connects, and nothing
/// else does.
class Pools {
 public:
  explicit Pools(store::Store& store) : store_(store) {}
  Pools(const Pools&) = delete;
  Pools& operator=(const Pools&) = delete;

  /// The pool for the connection as `config` describes it now. The keyring is asked only when
  /// connecting, and never for an engine that takes no password; a keyring that can't answer
  /// counts as holding none, but if the server then refuses, the error is the keyring's, naming
  /// both. `stop` ends the waits for the keyring and for the pool's first connection to open,
  /// which their threads then end by themselves.
  Result<Db> get(const store::ConnectionConfig& config, Stop* stop = nullptr,
                 const Asker& asker = {});

  /// Makes the next use connect afresh. The old pool closes when its running work has ended.
  void drop(store::ConnectionId id);
  /// After a failure that a changed password would explain: the next use reads the password
  /// again, and reconnects if it differs.
  void doubt_password(store::ConnectionId id);

  /// Cuts all running work off, stops waiting for pools that are connecting, and opens no more.
  void abort_all();
  /// Cuts off the work that runs on behalf of borrowers, such as agents, in every pool, which go
  /// on serving.
  void cut_off_borrowers();

 private:
  struct Slot {
    /// Held while connecting, so that one call connects and the others wait for it.
    StoppableMutex connecting;
    // The rest is guarded by the table's mutex.
    std::optional<Db> db;
    /// Aborts the pool whose first connection is opening.
    std::function<void()> abort_connecting;
    store::Coordinates coordinates;
    store::SslMode ssl = store::SslMode::Prefer;
    bool clear_text_password = false;
    std::optional<std::string> password;
    bool password_in_doubt = false;
    /// Counts the drops, so that a pool opened before one is never kept.
    std::uint64_t drops = 0;
  };

  std::shared_ptr<Slot> slot(store::ConnectionId id);
  /// The slot's pool if it still serves `config` as it stands, with the password given.
  std::optional<Db> current(const Slot& slot, const store::ConnectionConfig& config,
                            const std::optional<std::string>* password) const;
  /// The keyring's answer, or why the wait for it ended first.
  Result<Result<std::optional<std::string>>> password_of(const store::ConnectionConfig& config,
                                                         Stop* stop, const Asker& asker) const;

  store::Store& store_;
  mutable std::mutex mutex_;
  std::map<store::ConnectionId, std::shared_ptr<Slot>> slots_;
  bool stopped_ = false;
};

}  // namespace quillet_core::db
