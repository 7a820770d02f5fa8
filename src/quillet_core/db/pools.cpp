/*
 * Hands out one shared pool per stored connection, opening a new one when the cached pool no
 * longer fits the record. Two locks divide the work: a slot's `connecting` is taken first and held
 * for the whole attempt, while `mutex_` guards the slot's other fields and is let go around the
 * keyring, the connect and the store. Since `mutex_` is free during those waits, `get` looks at
 * `stopped_` and `drops` again once connected, before it keeps the pool.
 */
#include "quillet_core/db/pools.h"

#include <utility>
#include <vector>

#include "base/try.h"

namespace quillet_core::db {

namespace {

std::unexpected<Error> stopped() {
  return fail(Error::Kind::Database, "stopped before it ended");
}

}  // namespace

Result<Db> Pools::get(const store::ConnectionConfig& config, Stop* stop, const Asker& asker) {
  const std::shared_ptr<Slot> entry = slot(config.id);
  const StoppableLock connecting(entry->connecting, stop);
  if (!connecting) return stopped();
  std::optional<store::ConnectionConfig> reread;
  while (true) {
    const store::ConnectionConfig& wanted = reread ? *reread : config;
    std::optional<Db> replaced;  // Closed, if this held it last, once the lock is let go.
    std::unique_lock lock(mutex_);
    if (stopped_) return fail(Error::Kind::Connection, "Quillet is quitting");
    // Without a doubt, the cached pool is compared on everything but its password, which spares a
    // keyring read. A doubted one goes on to the comparison with a fresh password.
    if (!entry->password_in_doubt) {
      if (auto db = current(*entry, wanted, nullptr)) return *std::move(db);
    }
    lock.unlock();

    auto answer = password_of(wanted, stop, asker);
    // Looked at before the error is passed on, so a wait that `stop` ended is reported as stopped.
    if (!answer && stop && stop->requested()) return stopped();
    TRY_ASSIGN(auto read, std::move(answer));
    // A keyring that can't answer holds nothing that could be sent, and the server may want none.
    const std::optional<Error> unread =
        read ? std::nullopt : std::optional<Error>(std::move(read).error());
    std::optional<std::string> password = read ? *std::move(read) : std::nullopt;
    lock.lock();
    entry->password_in_doubt = false;
    if (auto db = current(*entry, wanted, &password)) return *std::move(db);
    // Noted under the lock that takes the old pool out. If it is 2 here and a `drop` makes it 3
    // during the connect, the new pool isn't kept and the loop starts over with the record read
    // again.
    const std::uint64_t drops = entry->drops;
    replaced = std::exchange(entry->db, std::nullopt);
    lock.unlock();

    const auto on_opening = [&](std::function<void()> abort) {
      // `mutex_` must be free while connecting, since this takes it. Either `stopped_` is seen
      // here, or `abort_all` finds the callback registered.
      const std::scoped_lock registering(mutex_);
      if (stopped_) return abort();
      entry->abort_connecting = std::move(abort);
    };
    auto connected = Db::connect(wanted, password, on_opening, stop);
    lock.lock();
    entry->abort_connecting = nullptr;
    if (stopped_) {
      // The new pool isn't in the slot yet, so `abort_all` couldn't reach it.
      if (connected) connected->abort();
      return fail(Error::Kind::Connection, "Quillet is quitting");
    }
    if (!connected && unread) {
      return fail(Error::Kind::CredentialStore,
                  "the password couldn't be read, so none was sent: " + unread->message +
                      "; and then " + connected.error().display());
    }
    TRY_ASSIGN(Db db, std::move(connected));
    if (entry->drops == drops) {
      entry->db = db;
      entry->coordinates = store::Coordinates::of(wanted);
      entry->ssl = wanted.ssl;
      entry->clear_text_password = wanted.clear_text_password;
      entry->password = std::move(password);
      return db;
    }
    // Saved meanwhile, so this pool may lead to the database that the record used to name.
    lock.unlock();
    TRY_ASSIGN(reread, store_.connection(config.id));
    if (!reread) return fail(Error::Kind::NotFound, "connection");
  }
}

// Call with `mutex_` held. A null `password` leaves the password uncompared, while a pointer to an
// empty optional matches only a pool opened without one.
std::optional<Db> Pools::current(const Slot& slot, const store::ConnectionConfig& config,
                                 const std::optional<std::string>* password) const {
  if (!slot.db || slot.coordinates != store::Coordinates::of(config) || slot.ssl != config.ssl ||
      slot.clear_text_password != config.clear_text_password ||
      (password && *password != slot.password)) {
    return std::nullopt;
  }
  return slot.db;
}

Result<Result<std::optional<std::string>>> Pools::password_of(const store::ConnectionConfig& config,
                                                              Stop* stop,
                                                              const Asker& asker) const {
  if (config.dialect == quillet_data::Dialect::Sqlite) return std::optional<std::string>();
  const auto read = store_.read_password(config.id, asker.why);
  // Declared after `read`, which its callback uses, so it is destroyed first.
  const StopWatch watch(stop, [&] { read->give_up(); });
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (asker.keyring_limit) deadline = std::chrono::steady_clock::now() + *asker.keyring_limit;
  auto password = read->wait(deadline);
  // The wait's own ending, not an answer that the keyring gave: nothing is sent without that.
  if (!password && !read->answered()) return std::unexpected(std::move(password).error());
  return password;
}

void Pools::drop(store::ConnectionId id) {
  std::unique_lock lock(mutex_);
  const auto found = slots_.find(id);
  if (found == slots_.end()) return;
  // Counted even when the slot holds no pool, as one may be opening.
  ++found->second->drops;
  // Outlives the explicit unlock below, so a pool held last here closes without `mutex_`.
  const auto last_use = std::exchange(found->second->db, std::nullopt);
  lock.unlock();
}

void Pools::doubt_password(store::ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  if (const auto found = slots_.find(id); found != slots_.end()) {
    found->second->password_in_doubt = true;
  }
}

void Pools::abort_all() {
  const std::scoped_lock lock(mutex_);
  stopped_ = true;
  for (const auto& [id, entry] : slots_) {
    if (entry->db) entry->db->abort();
    // Runs with `mutex_` held, so the callback must not take it again.
    if (entry->abort_connecting) entry->abort_connecting();
  }
}

void Pools::cut_off_borrowers() {
  const std::scoped_lock lock(mutex_);
  for (const auto& [id, entry] : slots_) {
    if (entry->db) entry->db->cut_off_borrowers();
  }
}

std::shared_ptr<Pools::Slot> Pools::slot(store::ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  std::shared_ptr<Slot>& entry = slots_[id];
  if (!entry) entry = std::make_shared<Slot>();
  return entry;
}

}  // namespace quillet_core::db
