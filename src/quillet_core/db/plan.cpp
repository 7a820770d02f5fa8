#include "quillet_core/db/plan.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "base/try.h"

namespace quillet_core::db::plan {
namespace {

using quillet_policy::model::AgentAccess;
using quillet_policy::model::Policy;
using namespace quillet_policy::verdict;
using value::QueryResult;

/// The most rows of a statement that are sorted before the row cap cuts them.
constexpr std::size_t max_sorted_rows = 50'000;

/// A commit gets its own time: cutting it off would leave its outcome unknown.
constexpr std::chrono::seconds ending_timeout{30};

bool is_read_only(const Plan& plan, const Policy& policy) {
  return policy.access == AgentAccess::ReadOnly || plan.read_only ||
         std::ranges::all_of(plan.statements, [](const PlannedStatement& statement) {
           return statement.kind == StatementKind::Read;
         });
}

// The rows were masked as they were kept (`RowKeeper::keep`); a mask that missed them is a fault
// of the plan, which must not pass unmasked cells on.
Result<> check_masks(const QueryResult& result, const std::vector<OutputMask>& masks) {
  if (result.columns.empty()) return {};
  for (const OutputMask& mask : masks) {
    if (mask.column >= result.columns.size()) {
      return fail(
          Error::Kind::Database,
          fmt::format("internal error: output mask for column {} but the result has {} columns",
                      mask.column, result.columns.size()));
    }
    for (const value::Row& row : result.rows) {
      if (mask.column >= row.size()) {
        return fail(Error::Kind::Database, "internal error: output mask outside the row");
      }
    }
  }
  return {};
}

// Each row by its cells' texts in turn, a null before any text. The cells listed as cut move
// with their rows.
void sort_rows(QueryResult& result) {
  std::vector<std::size_t> order(result.rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return std::ranges::lexicographical_compare(
        result.rows[a], result.rows[b],
        [](const value::Value& x, const value::Value& y) { return x.display() < y.display(); });
  });
  std::vector<value::Row> rows;
  rows.reserve(order.size());
  std::vector<std::size_t> place(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    rows.push_back(std::move(result.rows[order[i]]));
    place[order[i]] = i;
  }
  result.rows = std::move(rows);
  for (value::CutCell& cell : result.cut) cell.row = place[cell.row];
  std::ranges::sort(result.cut, {},
                    [](const value::CutCell& cell) { return std::pair(cell.row, cell.column); });
}

/// One plan on one borrowed connection.
class GuardedRun {
 public:
  GuardedRun(Pool::Lease lease, const Plan& plan, const Policy& policy,
             const quillet_data::DialectSettings& checked_under, ResultBounds bounds,
             const OnRunning& on_running)
      : lease_(std::move(lease)),
        on_running_(on_running),
        plan_(plan),
        guard_{.read_only = is_read_only(plan, policy),
               .timeout_ms = policy.statement_timeout_ms,
               .one_statement = plan.statements.size() == 1,
               .checked_under = &checked_under,
               .settles_order = plan.settles_order},
        cap_{.max_rows = policy.max_rows,
             .excess = guard_.read_only ? RowCap::Excess::Abandon : RowCap::Excess::Drain,
             .cell_chars = bounds.cell_chars,
             .hasher = bounds.hasher.get()},
        hasher_(std::move(bounds.hasher)),
        bytes_left_(bounds.bytes) {}

  Result<std::vector<QueryResult>> run() {
    if (!hasher_ && plan_.hashes()) {
      return fail(Error::Kind::Config, "the hash mask has no key to hash with");
    }
    if (guard_.timeout_ms != 0) {
      deadline_ = Clock::now() + std::chrono::milliseconds(guard_.timeout_ms);
      lease_.set_deadline(deadline_);
    }
    if (on_running_) {
      on_running_([this] {
        stopped_ = true;
        lease_.set_deadline(Clock::now());
      });
    }
    const Clock::time_point statements_from = Clock::now();
    Result<std::vector<QueryResult>> results = run_statements();
    // From here on no stop reaches the run, so whether one came is settled: a stop before the
    // commit is sent undoes the statements, also once they have all run.
    if (on_running_) on_running_(nullptr);
    // A server doesn't notice that we hung up, and its own limit only counts per statement.
    if (lease_.set_deadline(Clock::now() + ending_timeout)) lease_->cancel_statement();
    if (stopped_ && !results) return fail(Error::Kind::Database, "stopped before it ended");
    if (Clock::now() >= deadline_) return timeout();

    const bool commits = results && !stopped_;
    const DriverResult<> ended = lease_->end_guard(commits ? Ending::Commit : Ending::Rollback);
    lease_.note_statements(statements_from, Clock::now());
    if (ended) lease_.mark_clean();
    if (stopped_) return fail(Error::Kind::Database, "stopped before it ended");
    if (results && !ended) return commit_failure(ended.error());
    return results;
  }

 private:
  // A statement that a stop came just before must not start: a cancel request that reaches the
  // server before the statement does is lost, and the statement would run to its end.
  Result<std::vector<QueryResult>> run_statements() {
    if (stopped_) return fail(Error::Kind::Database, "stopped before it ended");
    if (const auto begun = lease_->begin_guard(guard_); !begun) return failure(begun.error());
    std::vector<QueryResult> results;
    results.reserve(plan_.statements.size());
    for (const PlannedStatement& statement : plan_.statements) {
      if (stopped_) return fail(Error::Kind::Database, "stopped before it ended");
      // Rows that come in the order the engine reached them are all read and sorted by what the
      // agent sees of them before the cap or the room for the answer cuts them, so that which are
      // kept tells nothing more.
      RowCap cap = cap_;
      if (statement.sorts_rows) {
        cap.max_rows = max_sorted_rows;
        cap.excess = RowCap::Excess::Drain;
      } else {
        cap.bytes = bytes_left_;
      }
      for (const OutputMask& mask : statement.masks) {
        if (mask.column >= cap.masks.size()) cap.masks.resize(mask.column + 1);
        cap.masks[mask.column] = mask.style;
      }
      for (const std::string& lock : statement.locks) {
        if (auto locked = lease_->run(lock, {}, cap); !locked) return lock_failure(locked.error());
      }
      for (const std::string& setting : statement.before) {
        if (auto set = lease_->run(setting, {}, cap); !set) return failure(set.error());
      }
      auto result = lease_->run(statement.sql, {}, cap);
      if (!result) return failure(result.error());
      for (const std::string& setting : statement.after) {
        if (auto set = lease_->run(setting, {}, cap); !set) return failure(set.error());
      }
      TRY(check_masks(*result, statement.masks));
      if (statement.sorts_rows) TRY(sort_and_cap(*result));
      for (const value::Row& row : result->rows) {
        bytes_left_ -= std::min(bytes_left_, RowKeeper::json_floor(row));
      }
      results.push_back(*std::move(result));
    }
    return results;
  }

  Result<> sort_and_cap(QueryResult& result) const {
    if (result.truncated) {
      return fail(Error::Kind::Database,
                  fmt::format("the statement returned more than {} rows, which is more than "
                              "Quillet sorts; return fewer with WHERE",
                              max_sorted_rows));
    }
    sort_rows(result);
    if (result.rows.size() > cap_.max_rows) {
      result.rows.resize(cap_.max_rows);
      result.truncated = true;
    }
    // The room for the answer, as a statement read in the engine's order spends it while reading.
    std::size_t kept = 0;
    for (std::size_t bytes = 0; kept < result.rows.size() && bytes < bytes_left_; ++kept) {
      bytes += RowKeeper::json_floor(result.rows[kept]);
    }
    result.rows_not_kept += result.rows.size() - kept;
    result.rows.resize(kept);
    std::erase_if(result.cut, [&](const value::CutCell& cell) { return cell.row >= kept; });
    return {};
  }

  std::unexpected<Error> timeout() const {
    return std::unexpected(Error{.kind = Error::Kind::Timeout, .timeout_ms = guard_.timeout_ms});
  }

  std::unexpected<Error> failure(DriverError error) const {
    if (error.cause == DriverError::Cause::Interrupted && guard_.timeout_ms != 0) return timeout();
    return std::unexpected(Error{.kind = Error::Kind::Database,
                                 .message = std::move(error.message),
                                 .code = std::move(error.code),
                                 .while_running = error.while_running});
  }

  // A lock that the rules need and the database user may not take, though it may change the
  // columns it writes: PostgreSQL counts only privileges on the whole table for it.
  std::unexpected<Error> lock_failure(DriverError error) const {
    if (error.code != EngineCode::sqlstate("42501")) return failure(std::move(error));
    error.message =
        "this UPDATE computes on its rows, which Quillet has it meet in the order of values "
        "agents can see; that order holds only while other sessions can't change the rows, so "
        "the table is locked against their writes first, and the database user may not lock it: "
        "that takes UPDATE, DELETE or TRUNCATE privilege on the whole table, not only on columns";
    return failure(std::move(error));
  }

  std::unexpected<Error> commit_failure(DriverError error) const {
    const bool unknown = !guard_.read_only && !lease_->is_intact() && !error.code;
    if (unknown) error.message += fmt::format("; {}", outcome_unknown_note);
    std::unexpected<Error> failed = failure(std::move(error));
    failed.error().outcome_unknown = unknown;
    return failed;
  }

  Pool::Lease lease_;
  const OnRunning& on_running_;
  /// Set from the thread that stops the run.
  std::atomic<bool> stopped_ = false;
  const Plan& plan_;
  const Guard guard_;
  const RowCap cap_;
  const std::shared_ptr<const quillet_policy::model::MaskHasher> hasher_;
  /// For the kept rows of the statements to come.
  std::size_t bytes_left_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

/// What a plan may not run with: no statements, or rules that lend it nothing.
std::optional<Result<std::vector<QueryResult>>> refused(const Plan& plan, const Policy& policy) {
  if (plan.statements.empty()) return Result<std::vector<QueryResult>>{};
  if (policy.access == AgentAccess::Off) {
    return fail(Error::Kind::Config, "agent access is off for this connection");
  }
  return std::nullopt;
}

/// The run on the connection that the pool gave, or why there is none.
Result<std::vector<QueryResult>> run_on(DriverResult<Pool::Lease> lease, bool stopped,
                                        const Plan& plan, const Policy& policy,
                                        const quillet_data::DialectSettings& checked_under,
                                        ResultBounds bounds, const OnRunning& on_running) {
  if (stopped) {
    if (lease) lease->mark_clean();
    return fail(Error::Kind::Database, "stopped before it ended");
  }
  if (!lease) {
    // A failed reconnect names the host and the user, which agents are not told.
    if (lease.error().cause == DriverError::Cause::Connecting) {
      return std::unexpected(connection_error(std::move(lease).error()));
    }
    return fail(Error::Kind::Database, lease.error().message);
  }
  return GuardedRun(*std::move(lease), plan, policy, checked_under, std::move(bounds), on_running)
      .run();
}

}  // namespace

Result<std::vector<QueryResult>> execute(Pool& pool, Borrower borrower, const Plan& plan,
                                         const Policy& policy,
                                         const quillet_data::DialectSettings& checked_under,
                                         ResultBounds bounds, const OnRunning& on_running) {
  if (auto refusal = refused(plan, policy)) return *std::move(refusal);
  // A stop while it waits for a connection ends the wait.
  std::atomic<bool> stopped = false;
  if (on_running) {
    on_running([&] {
      stopped = true;
      pool.wake_waiters();
    });
  }
  auto lease = pool.acquire(borrower, &stopped);
  if (on_running) on_running(nullptr);
  return run_on(std::move(lease), stopped, plan, policy, checked_under, std::move(bounds),
                on_running);
}

void execute_parked(const std::shared_ptr<Pool>& pool, Borrower borrower, const Plan& plan,
                    const Policy& policy, const quillet_data::DialectSettings& checked_under,
                    ResultBounds bounds, OnRunning on_running, base::Workers& workers,
                    Connected connected, Done done) {
  if (auto refusal = refused(plan, policy)) return done(*std::move(refusal));
  auto parking = std::make_shared<Pool::Parking>();
  // A stop while it waits for a connection ends the wait, on whichever thread it comes.
  if (on_running) {
    on_running([pool = std::weak_ptr(pool), parking] {
      if (const auto waiting = pool.lock()) waiting->stop_parked(parking);
    });
  }
  pool->acquire_parked(
      borrower, workers, parking,
      [parking, &plan, &policy, &checked_under, &workers, bounds = std::move(bounds),
       on_running = std::move(on_running), connected = std::move(connected),
       done = std::move(done)](DriverResult<Pool::Lease> lease) mutable {
        if (on_running) on_running(nullptr);
        if (lease && !parking->stopped && connected) connected();
        auto results = run_on(std::move(lease), parking->stopped, plan, policy, checked_under,
                              std::move(bounds), on_running);
        // The connection is back. Where the pool handed it to a run that waited, that run is
        // this thread's next job, and the connection would sit idle while `done` made and
        // recorded this one's answer: `done` goes to another worker instead.
        if (!workers.has_next()) return done(std::move(results));
        workers.run([done = std::move(done), results = std::move(results)]() mutable {
          done(std::move(results));
        });
      });
}

}  // namespace quillet_core::db::plan
