#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/uuid.h"
#include "quillet_core/db/pools.h"
#include "quillet_core/store/store.h"
#include "quillet_mcp/event_loop.h"
#include "quillet_mcp/shared.h"
#include "quillet_mcp/tools/sanitize.h"
#include "quillet_policy/verdict.h"

namespace quillet_mcp::conns {

/// A connection that is ready for one call.
struct Open {
  quillet_core::store::ConnectionConfig config;
  quillet_core::db::Db db;
  /// Unfiltered.
  quillet_data::SchemaInfo schema;
  /// Which of the connection's snapshots `schema` is, counted from 1.
  std::uint64_t schema_number = 0;
  /// The rereads of the connection's schema begun when this was handed out: one begun later
  /// shows all that was made before.
  std::uint64_t rereads_begun = 0;
};

/// A schema as a connection's rules let agents see it: no hidden table, nor a hidden column of one
/// that they may see, with the names of what the rules hide (`sanitize::hidden_identifiers`), ready
/// to be searched for in what the database tells agents.
struct Visible {
  quillet_data::SchemaInfo schema;
  sanitize::HiddenNames hidden;
};

/// The application's pools, opened on first use, each with a schema snapshot at most 30 seconds
/// old. For worker threads: calls for one connection wait for each other while it connects or
/// loads.
class Connections {
 public:
  Connections(quillet_core::db::Pools& pools, const EventLoop& clock,
              std::shared_ptr<CheckProbe> probe = nullptr)
      : pools_(pools), clock_(clock), probe_(std::move(probe)) {}

  /// A change to where the record leads, its TLS or its password replaces the pool. `stop` ends
  /// the waits for a connection to open, and cuts off the schema's read.
  quillet_core::Result<Open> get(quillet_core::store::ConnectionConfig config,
                                 quillet_core::db::Stop* stop = nullptr);

  void invalidate_schema(quillet_core::store::ConnectionId id);

  /// The policy check of `sql` on `open`, refused once `stop` is requested or `deadline` passes,
  /// each in words that say so. The check is pure, so the verdicts on recent texts are kept with
  /// the rules, the session's settings and the snapshot they were reached under, and given again
  /// while all of those are the same; one that its limits cut short is never kept.
  quillet_policy::verdict::Verdict check(const Open& open, std::string_view sql,
                                         quillet_core::db::Stop* stop = nullptr,
                                         EventLoop::Time deadline = EventLoop::Time::max());
  /// `open`'s schema as its rules let agents see it, worked out once for each snapshot and set of
  /// rules, so that a catalogue call costs what its answer does rather than what the whole schema
  /// and its rules do.
  std::shared_ptr<const Visible> visible(const Open& open);
  /// The clock that snapshots age by and checks run out of time by.
  EventLoop::Time now() const { return clock_.now(); }
  /// `open` with its schema read again, within `limit`, which later calls share: for a statement
  /// that names what the snapshot lacks, which anything else may have made since. Calls that
  /// borrow from the pool on one token's behalf share one read, which began after each of them was
  /// handed its `open`: however many of them name what is missing, each share of the pool reads
  /// the schema once at a time.
  quillet_core::Result<Open> reread_schema(const Open& open, std::chrono::milliseconds limit,
                                           quillet_core::db::Stop* stop = nullptr);
  /// After a failure to reconnect: the next call checks whether the password has changed.
  void doubt_password(quillet_core::store::ConnectionId id) { pools_.doubt_password(id); }

  /// Cuts off agents' running statements, without waiting for anything. The pools are the
  /// application's, and go on serving it.
  void abort_all() { pools_.cut_off_borrowers(); }

 private:
  struct Verdict {
    std::string sql;
    quillet_data::DialectSettings settings;
    quillet_policy::model::Policy policy;
    std::uint64_t schema_number;
    quillet_policy::verdict::Verdict verdict;
  };

  /// The pool and the borrower on whose behalf its connections are taken: a read through one
  /// share waits for a connection of that share alone.
  using RereadKey = std::pair<std::uint64_t, base::Uuid>;

  /// The last reread through one share, which calls that began before it may take as their own.
  struct Reread {
    /// Held for the whole read; a call that is cancelled stops waiting.
    quillet_core::db::StoppableMutex mutex;
    /// The count of rereads begun, this one included, when it began; 0 before the first.
    std::uint64_t number = 0;
    struct Read {
      quillet_data::SchemaInfo schema;
      std::uint64_t schema_number = 0;
    };
    /// What it read, or why it failed. No handle to the pool is kept, which may be replaced.
    std::optional<quillet_core::Result<Read>> result;
  };

  struct Snapshot {
    /// Held while the snapshot is read or replaced; a call that is cancelled stops waiting.
    quillet_core::db::StoppableMutex mutex;
    /// The pool it was read through; another pool may lead elsewhere.
    std::uint64_t pool_number = 0;
    std::optional<quillet_data::SchemaInfo> schema;
    /// Of `schema`. Every read is numbered, also one that isn't kept, so that no verdict reached
    /// on one is given for another.
    std::uint64_t schema_number = 0;
    std::uint64_t reads = 0;
    EventLoop::Time loaded_at;
    /// Rises as the schema is changed, before the snapshot is dropped: a read that was under way
    /// may be older than the change.
    std::atomic<std::uint64_t> invalidations = 0;

    /// Counts the rereads begun, by any share.
    std::atomic<std::uint64_t> rereads_begun = 0;
    /// Apart from `mutex`, so that a reread never keeps other calls waiting for the snapshot.
    std::mutex rereads_mutex;
    std::map<RereadKey, std::shared_ptr<Reread>> rereads;

    /// Apart, so that working out what agents see never waits for a snapshot being read.
    std::mutex visible_mutex;
    /// The last worked out, and the snapshot and rules it was worked out from.
    std::shared_ptr<const Visible> visible;
    std::uint64_t visible_number = 0;
    quillet_policy::model::Policy visible_policy;

    /// Apart, so that a check never waits for a snapshot being read.
    std::mutex verdicts_mutex;
    /// The latest first.
    std::deque<Verdict> verdicts;
  };

  std::shared_ptr<Snapshot> snapshot(quillet_core::store::ConnectionId id);
  /// Reads `open`'s schema again and keeps it, unless something fresher came meanwhile.
  quillet_core::Result<Open> read_again(Snapshot& entry, const Open& open,
                                        std::chrono::milliseconds limit,
                                        quillet_core::db::Stop* stop);
  static std::shared_ptr<Reread> reread_share(Snapshot& entry, const quillet_core::db::Db& db);

  quillet_core::db::Pools& pools_;
  const EventLoop& clock_;
  const std::shared_ptr<CheckProbe> probe_;
  std::mutex mutex_;
  std::map<quillet_core::store::ConnectionId, std::shared_ptr<Snapshot>> snapshots_;
};

}  // namespace quillet_mcp::conns
