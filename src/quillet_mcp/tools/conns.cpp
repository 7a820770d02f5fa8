#include "quillet_mcp/tools/conns.h"

#include <algorithm>

#include "base/try.h"
#include "quillet_mcp/tools/sanitize.h"
#include "quillet_policy/check.h"
#include "quillet_policy/schema.h"

namespace quillet_mcp::conns {
namespace {

using quillet_core::Result;
using quillet_core::db::Db;
using quillet_core::store::ConnectionConfig;
using quillet_core::store::ConnectionId;

constexpr std::chrono::seconds snapshot_lifetime{30};
/// Verdicts kept for each connection, and the longest text whose verdict is kept: an agent
/// repeats short statements, and a long one costs more to compare than a check of it saves.
constexpr std::size_t kept_verdicts = 32;
constexpr std::size_t longest_kept_text = 4096;

std::unexpected<quillet_core::Error> stopped() {
  return std::unexpected(quillet_core::Error{.kind = quillet_core::Error::Kind::Database,
                                             .message = "stopped before it ended"});
}

std::unexpected<quillet_core::Error> out_of_time() {
  return std::unexpected(quillet_core::Error{.kind = quillet_core::Error::Kind::Database,
                                             .message = "timed out reading the schema"});
}

/// A call waits for the keyring no longer than its statements may run, nor than for a connection
/// to open.
quillet_core::db::Asker asker_for(const ConnectionConfig& config) {
  constexpr std::chrono::milliseconds open_wait{15'000};
  const std::chrono::milliseconds timeout{config.policy.statement_timeout_ms};
  return {"an agent's call on " + config.name,
          timeout.count() > 0 ? std::min(timeout, open_wait) : open_wait};
}

}  // namespace

Result<Open> Connections::get(ConnectionConfig config, quillet_core::db::Stop* stop) {
  const std::shared_ptr<Snapshot> entry = snapshot(config.id);
  const quillet_core::db::StoppableLock lock(entry->mutex, stop);
  if (!lock) return stopped();
  TRY_ASSIGN(const Db db, pools_.get(config, stop, asker_for(config)));
  if (entry->pool_number != db.pool_number() || !entry->schema ||
      clock_.now() - entry->loaded_at >= snapshot_lifetime) {
    entry->schema.reset();
    auto loaded = db.schema(stop);
    if (!loaded && !(stop && stop->requested())) pools_.doubt_password(config.id);
    TRY_ASSIGN(entry->schema, std::move(loaded));
    entry->pool_number = db.pool_number();
    entry->loaded_at = clock_.now();
    entry->schema_number = ++entry->reads;
  }
  return Open{std::move(config), db, *entry->schema, entry->schema_number,
              entry->rereads_begun.load()};
}

// The read waits for a connection of the call's own share of the pool, which the token's other
// calls may hold for as long as their statements run: under the snapshot's lock, every other call
// on the connection would wait for them too. So it reads under its share's lock alone, and what it
// read is kept for later calls only if no fresher snapshot has come meanwhile, nor a change of the
// schema since it began.
Result<Open> Connections::reread_schema(const Open& open, std::chrono::milliseconds limit,
                                        quillet_core::db::Stop* stop) {
  const std::shared_ptr<Snapshot> entry = snapshot(open.config.id);
  const std::shared_ptr<Reread> share = reread_share(*entry, open.db);
  const EventLoop::Time entered = clock_.now();
  const quillet_core::db::StoppableLock sharing(share->mutex, stop);
  if (!sharing) return stopped();
  // The last read through this share began after `open` was handed out, so it saw all that this
  // call may ask to find, and read no less than a read of its own would.
  if (share->number > open.rereads_begun && share->result) {
    TRY_ASSIGN(const auto& read, *share->result);
    return Open{open.config, open.db, read.schema, read.schema_number, share->number};
  }
  // The wait for another's read counts against the call's limit, which bounds the whole look.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - entered);
  if (waited >= limit) return out_of_time();
  share->number = ++entry->rereads_begun;
  share->result.reset();
  auto read = read_again(*entry, open, limit - waited, stop);
  // A read that its own call's cancellation cut short says nothing to the others.
  if (!(stop && stop->requested())) {
    if (read) {
      share->result = Reread::Read{read->schema, read->schema_number};
    } else {
      share->result = std::unexpected(read.error());
    }
  }
  return read;
}

Result<Open> Connections::read_again(Snapshot& entry, const Open& open,
                                     std::chrono::milliseconds limit,
                                     quillet_core::db::Stop* stop) {
  const EventLoop::Time started = clock_.now();
  const std::uint64_t invalidations = entry.invalidations.load();
  if (probe_) probe_->reread();
  TRY_ASSIGN(quillet_data::SchemaInfo schema, open.db.schema(limit, stop));
  const quillet_core::db::StoppableLock lock(entry.mutex, stop);
  if (!lock) return stopped();
  const std::uint64_t number = ++entry.reads;
  const bool newer_kept =
      entry.schema && entry.pool_number == open.db.pool_number() && entry.loaded_at > started;
  if (!newer_kept && entry.invalidations.load() == invalidations) {
    entry.schema = schema;
    entry.pool_number = open.db.pool_number();
    entry.loaded_at = started;
    entry.schema_number = number;
  }
  return Open{open.config, open.db, std::move(schema), number, entry.rereads_begun.load()};
}

std::shared_ptr<Connections::Reread> Connections::reread_share(Snapshot& entry, const Db& db) {
  const std::scoped_lock lock(entry.rereads_mutex);
  // The shares of a pool that was replaced are read no more.
  std::erase_if(entry.rereads,
                [&](const auto& kept) { return kept.first.first != db.pool_number(); });
  std::shared_ptr<Reread>& share = entry.rereads[{db.pool_number(), db.borrower()}];
  if (!share) share = std::make_shared<Reread>();
  return share;
}

void Connections::invalidate_schema(ConnectionId id) {
  const std::shared_ptr<Snapshot> entry = snapshot(id);
  ++entry->invalidations;
  const quillet_core::db::StoppableLock lock(entry->mutex, nullptr);
  entry->schema.reset();
}

std::shared_ptr<const Visible> Connections::visible(const Open& open) {
  const std::shared_ptr<Snapshot> entry = snapshot(open.config.id);
  const std::scoped_lock lock(entry->visible_mutex);
  const auto& policy = open.config.policy;
  if (!entry->visible || entry->visible_number != open.schema_number ||
      entry->visible_policy != policy) {
    entry->visible =
        std::make_shared<const Visible>(Visible{quillet_policy::visible_schema(open.schema, policy),
                                                sanitize::hidden_identifiers(open.schema, policy)});
    entry->visible_number = open.schema_number;
    entry->visible_policy = policy;
  }
  return entry->visible;
}

quillet_policy::verdict::Verdict Connections::check(const Open& open, std::string_view sql,
                                                    quillet_core::db::Stop* stop,
                                                    EventLoop::Time deadline) {
  const auto& settings = open.db.dialect_settings();
  const auto& policy = open.config.policy;
  using quillet_policy::Interruption;
  Interruption interrupted = Interruption::None;
  const quillet_policy::Limits limits{.poll = [&] {
    if (probe_) probe_->polled(sql, stop);
    if (stop && stop->requested()) {
      interrupted = Interruption::Stopped;
    } else if (deadline != EventLoop::Time::max() && clock_.now() >= deadline) {
      interrupted = Interruption::OutOfTime;
    }
    return interrupted;
  }};
  const auto run_check = [&] {
    quillet_policy::verdict::Verdict verdict =
        quillet_policy::check(sql, settings, policy, open.schema, limits);
    if (probe_) probe_->ended(sql, interrupted == Interruption::Stopped);
    return verdict;
  };
  if (sql.size() > longest_kept_text) return run_check();
  const std::shared_ptr<Snapshot> entry = snapshot(open.config.id);
  const auto is_for_this = [&](const Verdict& kept) {
    return kept.schema_number == open.schema_number && kept.sql == sql &&
           kept.settings == settings && kept.policy == policy;
  };
  {
    const std::scoped_lock lock(entry->verdicts_mutex);
    const auto found = std::ranges::find_if(entry->verdicts, is_for_this);
    if (found != entry->verdicts.end()) return found->verdict;
  }
  quillet_policy::verdict::Verdict verdict = run_check();
  if (interrupted != Interruption::None) return verdict;
  const std::scoped_lock lock(entry->verdicts_mutex);
  // Those of older snapshots can't be asked for again.
  std::erase_if(entry->verdicts,
                [&](const Verdict& kept) { return kept.schema_number < open.schema_number; });
  if (std::ranges::none_of(entry->verdicts, is_for_this)) {
    if (entry->verdicts.size() >= kept_verdicts) entry->verdicts.pop_back();
    entry->verdicts.push_front({std::string(sql), settings, policy, open.schema_number, verdict});
  }
  return verdict;
}

std::shared_ptr<Connections::Snapshot> Connections::snapshot(ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  std::shared_ptr<Snapshot>& entry = snapshots_[id];
  if (!entry) entry = std::make_shared<Snapshot>();
  return entry;
}

}  // namespace quillet_mcp::conns
