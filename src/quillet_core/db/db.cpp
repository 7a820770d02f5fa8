#include "quillet_core/db/db.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "base/number.h"
#include "base/try.h"
#include "quillet_core/db/plan.h"
#include "quillet_core/db/pool.h"
#include "quillet_core/db/script.h"
#include "quillet_core/db/sql.h"

namespace quillet_core::db {

/// The statements whose count of rows affected means something.
constexpr std::string_view kRowCounting[] = {"INSERT",  "UPDATE", "DELETE", "MERGE",
                                             "REPLACE", "COPY",   "WITH",   "LOAD"};
namespace {

using value::QueryResult;

constexpr std::uint32_t default_pool_size = 5;
constexpr std::uint32_t default_page_size = 100;

Result<std::function<OpenedConnection()>> opener_for(const store::ConnectionConfig& config,
                                                     const std::optional<std::string>& password) {
  store::Coordinates where = store::Coordinates::of(config);
  if (where.dialect == Dialect::Sqlite) {
    if (where.path.empty()) return fail(Error::Kind::Config, "SQLite connection has no file path");
    return [path = std::move(where.path)] { return connect_sqlite(path); };
  }
  const bool is_postgres = where.dialect == Dialect::Postgres;
  const Endpoint endpoint{.where = std::move(where),
                          .password = password,
                          .ssl = config.ssl,
                          .clear_text_password = config.clear_text_password};
  return [=] { return is_postgres ? connect_postgres(endpoint) : connect_mysql(endpoint); };
}

/// A connection, unless `stop` is requested while it waits for one, or for one to open.
DriverResult<Pool::Lease> acquire(Pool& pool, Borrower borrower, Stop* stop) {
  std::atomic<bool> stopped = false;
  const StopWatch watching(stop, [&] {
    stopped = true;
    pool.wake_waiters();
  });
  auto lease = pool.acquire(borrower, &stopped);
  if (lease && stopped) return driver_error("stopped before it ended");
  return lease;
}

/// Runs work that leaves the session as it found it, whether it succeeds or not.
template <class Work>
auto with_connection(Pool& pool, Borrower borrower, Work work)
    -> decltype(db_result(work(std::declval<Connection&>()))) {
  TRY_ASSIGN(Pool::Lease lease, db_result(pool.acquire(borrower)));
  auto result = work(*lease);
  if (!lease->in_transaction()) lease.mark_clean();
  return db_result(std::move(result));
}

using EditBuilder = std::function<Result<sql::Statement>(sql::Builder, std::size_t index)>;

/// Whether a table's own trigger or rule can make a write by key reach no row while the row stays:
/// a BEFORE trigger that gives back NULL or raises IGNORE, a rule that does nothing instead.
/// MySQL's triggers can only refuse a write with an error.
bool may_skip_writes(Dialect dialect) {
  return dialect != Dialect::MySql;
}

/// Tells the row of a write that reached none apart: still there by its key, or gone. Read in the
/// write's own transaction, after it: a row that a trigger skipped stays locked by the write
/// until the commit, and SQLite's writer holds the whole file.
Result<bool> row_still_there(Connection& connection, Dialect dialect, const ColumnTypes& types,
                             const TableId& table, const ColumnValues& key) {
  TRY_ASSIGN(const sql::Statement statement, sql::Builder(dialect, types).find_row(table, key));
  TRY_ASSIGN(const QueryResult result,
             db_result(connection.run(statement.text, statement.params, {.max_rows = 1})));
  return !result.rows.empty();
}

/// Whether the row that an edit reached holds what it meant, asked with `reread`'s statement. A
/// warning of the edit's own counts as a change: the server cut or coerced the value to fit. Where
/// the server can't compare the values (a type of the developer's without equality, say), nothing
/// tells otherwise and the write stands as written: on PostgreSQL the failed question is undone
/// to a savepoint, which keeps the write's transaction going.
Result<bool> holds_meant(Connection& connection, Dialect dialect, const ColumnTypes& types,
                         const EditBuilder& reread, std::size_t index) {
  if (connection.warnings() > 0) return false;
  TRY_ASSIGN(const sql::Statement statement, reread(sql::Builder(dialect, types), index));
  const bool postgres = dialect == Dialect::Postgres;
  if (postgres) TRY(db_result(connection.run("SAVEPOINT reread")));
  auto answer = connection.run(statement.text, statement.params, {.max_rows = 1});
  if (!answer) {
    if (!postgres) return true;
    TRY(db_result(connection.run("ROLLBACK TO SAVEPOINT reread")));
    return true;
  }
  if (postgres) TRY(db_result(connection.run("RELEASE SAVEPOINT reread")));
  const QueryResult& result = *answer;
  // Read by its key as the edit left it, the row is gone where a trigger or rule moved it away.
  if (result.rows.empty() || result.rows.front().empty()) return false;
  const value::Value& same = result.rows.front().front();
  if (const bool* truth = same.get_if<bool>()) return *truth;
  if (const std::int64_t* number = same.get_if<std::int64_t>()) return *number != 0;
  return false;
}

/// `keys` are the rows' keys where the edits write by key, and empty for an insert. `reread`, where
/// given, builds for each edit a statement that tells whether its row holds what it meant.
Result<Written> run_edits(Connection& connection, Dialect dialect, const TableId& table,
                          std::size_t count, const std::vector<ColumnValues>& keys,
                          const EditBuilder& build, const EditBuilder& reread = {}) {
  TRY_ASSIGN(const ColumnTypes types, db_result(connection.column_types(table)));
  Written written;
  for (std::size_t index = 0; index < count; ++index) {
    TRY_ASSIGN(const sql::Statement edit, build(sql::Builder(dialect, types), index));
    TRY_ASSIGN(const QueryResult result, db_result(connection.run(edit.text, edit.params)));
    const std::uint64_t affected = result.rows_affected.value_or(0);
    // Inherited tables, and keys that changed since the grid loaded, can make a key ambiguous.
    if (affected > 1) {
      return fail(Error::Kind::Database,
                  fmt::format("the key matches {} rows, so nothing was changed", affected));
    }
    if (affected == 1) {
      ++written.rows;
      if (reread) {
        TRY_ASSIGN(const bool as_meant, holds_meant(connection, dialect, types, reread, index));
        if (!as_meant) ++written.altered;
      } else if (keys.empty() && connection.warnings() > 0) {
        // A row that can't be read back still tells of a value that its type cut or coerced.
        ++written.altered;
      }
    } else if (keys.empty()) {
      ++written.left;
    } else {
      bool there = false;
      if (may_skip_writes(dialect)) {
        TRY_ASSIGN(there, row_still_there(connection, dialect, types, table, keys[index]));
      }
      ++(there ? written.left : written.gone);
    }
  }
  return written;
}

/// Runs `work` in one transaction, which it keeps if `work` succeeds. A MySQL session's clock is
/// set to UTC for as long, since the grid's instants are in UTC, and then back to the server's own.
Result<Written> in_transaction(Pool& pool, Borrower borrower, Dialect dialect,
                               const std::function<Result<Written>(Connection&)>& work) {
  TRY_ASSIGN(Pool::Lease lease, db_result(pool.acquire(borrower)));
  const bool is_mysql = dialect == Dialect::MySql;
  if (is_mysql) TRY(db_result(lease->run("SET time_zone = '+00:00'")));
  TRY(db_result(lease->run("BEGIN")));
  Result<Written> done = work(*lease);
  const auto ended = lease->run(done ? "COMMIT" : "ROLLBACK");
  const bool restored = !is_mysql || lease->run("SET time_zone = DEFAULT").has_value();
  if (ended && restored && !lease->in_transaction()) lease.mark_clean();
  if (done) TRY(db_result(ended));
  return done;
}

/// Runs `count` single-row edits in one transaction, by `keys` unless it inserts.
Result<Written> edit(Pool& pool, Borrower borrower, Dialect dialect, const TableId& table,
                     std::size_t count, const std::vector<ColumnValues>& keys,
                     const EditBuilder& build, const EditBuilder& reread = {}) {
  return in_transaction(pool, borrower, dialect, [&](Connection& connection) {
    return run_edits(connection, dialect, table, count, keys, build, reread);
  });
}

}  // namespace

Db::Db(quillet_data::DialectSettings settings, std::shared_ptr<Pool> pool)
    : dialect_(settings.dialect),
      settings_(std::make_shared<const quillet_data::DialectSettings>(std::move(settings))),
      pool_(std::move(pool)) {
  static std::atomic<std::uint64_t> opened = 0;
  pool_number_ = ++opened;
}

Result<Db> Db::connect(const store::ConnectionConfig& config,
                       const std::optional<std::string>& password, const OnOpening& on_opening,
                       Stop* stop) {
  return connect_with_pool_size(config, password, default_pool_size, on_opening, stop);
}

Result<Db> Db::connect_with_pool_size(const store::ConnectionConfig& config,
                                      const std::optional<std::string>& password,
                                      std::uint32_t pool_size, const OnOpening& on_opening,
                                      Stop* stop) {
  TRY_ASSIGN(auto open, opener_for(config, password));
  auto pool =
      std::make_shared<Pool>(std::move(open), PoolSettings{.size = std::max(pool_size, 1U)});
  if (on_opening) {
    on_opening([opening = std::weak_ptr(pool)] {
      if (const auto pool = opening.lock()) pool->abort();
    });
  }
  auto first = acquire(*pool, {}, stop);
  if (!first) return std::unexpected(connection_error(std::move(first).error()));
  quillet_data::DialectSettings settings = (*first)->dialect_settings();
  const bool in_clear = (*first)->password_went_in_clear();
  first->mark_clean();
  Db db(std::move(settings), pool);
  db.password_went_in_clear_ = in_clear;
  return db;
}

Db Db::for_borrower(const base::Uuid& id) const {
  Db lent = *this;
  lent.borrower_ = id;
  return lent;
}

void Db::close() const {
  pool_->close();
}

void Db::abort() const {
  pool_->abort();
}

void Db::cut_off_borrowers() const {
  pool_->sever_borrowed();
}

Result<> Db::ping() const {
  return with_connection(*pool_, {borrower_},
                         [](Connection& connection) { return connection.ping(); });
}

Result<quillet_data::SchemaInfo> Db::schema(Stop* stop) const {
  return read_schema(std::nullopt, stop);
}

Result<quillet_data::SchemaInfo> Db::schema(std::chrono::milliseconds limit, Stop* stop) const {
  return read_schema(limit, stop);
}

Result<quillet_data::SchemaInfo> Db::read_schema(std::optional<std::chrono::milliseconds> limit,
                                                 Stop* stop) const {
  TRY_ASSIGN(Pool::Lease lease, db_result(acquire(*pool_, {borrower_}, stop)));
  if (limit) lease.set_deadline(Clock::now() + *limit);
  auto schema = [&] {
    const StopWatch watching(stop, [&lease] { lease.set_deadline(Clock::now()); });
    return lease->schema();
  }();
  if (stop && stop->requested()) return fail(Error::Kind::Database, "stopped before it ended");
  if (limit && lease.was_severed()) {
    return std::unexpected(Error{.kind = Error::Kind::Timeout,
                                 .timeout_ms = static_cast<std::uint32_t>(limit->count())});
  }
  lease.set_deadline(Clock::time_point::max());
  if (!lease->in_transaction()) lease.mark_clean();
  return db_result(std::move(schema));
}

// A MySQL session reads the page on a clock set to UTC, and then back to the server's own: its
// TIMESTAMP cells come as the instants they hold, also in the hour that a clock with daylight
// saving time shows twice, so that an edit finds its row by them.
Result<QueryResult> Db::browse(const TableId& table, const Page& page) const {
  const std::uint64_t size = page.limit != 0 ? page.limit : default_page_size;
  TRY_ASSIGN(Pool::Lease lease, db_result(pool_->acquire({borrower_})));
  const bool is_mysql = dialect_ == Dialect::MySql;
  if (is_mysql) TRY(db_result(lease->run("SET time_zone = '+00:00'")));
  // Only MySQL's types shape what a sought row's values are bound as; PostgreSQL takes their
  // types from the columns they are compared with.
  ColumnTypes types;
  if (is_mysql && !page.seek.empty()) {
    TRY_ASSIGN(types, db_result(lease->column_types(table)));
  }
  TRY_ASSIGN(const sql::Statement statement,
             sql::Builder(dialect_, types).browse(table, page, size + 1));
  auto result = lease->run(statement.text, statement.params, {.max_rows = size});
  const bool restored = !is_mysql || lease->run("SET time_zone = DEFAULT").has_value();
  if (restored && !lease->in_transaction()) lease.mark_clean();
  if (result && page.backward) std::ranges::reverse(result->rows);
  return db_result(std::move(result));
}

Result<std::uint64_t> Db::count_rows(const TableId& table,
                                     const std::optional<std::string>& filter) const {
  TRY_ASSIGN(const QueryResult result,
             with_connection(*pool_, {borrower_}, [&](Connection& connection) {
               return connection.run(sql::count_rows(dialect_, table, filter));
             }));
  const value::Value* count = result.rows.empty() ? nullptr : &result.rows.front().front();
  if (const auto* number = count ? std::get_if<std::int64_t>(count) : nullptr; number) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*number, 0));
  }
  // MySQL may give a count as text.
  if (const auto* text = count ? std::get_if<std::string>(count) : nullptr; text) {
    if (const auto number = base::parse_number<std::uint64_t>(*text)) return *number;
  }
  return fail(Error::Kind::Database, "the database gave no count of the rows");
}

Result<std::vector<QueryResult>> Db::query(std::string_view script, std::uint32_t max_rows) const {
  ScriptRun run = run_script(script, max_rows);
  if (run.error) return std::unexpected(*std::move(run.error));
  return std::move(run.results);
}

ScriptRun Db::run_script(std::string_view script, std::uint32_t max_rows, Stop* stop) const {
  auto acquired = db_result(pool_->acquire({borrower_}));
  if (!acquired) return {.error = std::move(acquired.error())};
  Pool::Lease lease = *std::move(acquired);
  ScriptRun run;
  const auto stopped = [&] { return stop && stop->requested(); };
  if (stop) stop->attach([&lease] { lease.set_deadline(Clock::now()); });
  ScriptReader reader(*settings_, script);
  bool session_untouched = true;
  while (!stopped()) {
    const auto statement = reader.next(lease->backslash_escapes());
    if (!statement) break;
    session_untouched = session_untouched && statement->only_reads;
    run.only_read = run.only_read && statement->only_reads;
    // Cancelling could spoil the script's own transaction.
    const bool may_abandon = statement->only_reads && !lease->in_transaction();
    auto result =
        lease->run(std::string(statement->text), {},
                   {max_rows, may_abandon ? RowCap::Excess::Abandon : RowCap::Excess::Drain});
    if (!result) {
      std::string message = stopped() ? "stopped before it ended" : result.error().message;
      message += where_script_stopped(
          {.ran = run.results.size(), .in_transaction = lease->in_transaction()});
      run.error = Error{.kind = Error::Kind::Database,
                        .message = std::move(message),
                        .detail = std::move(result.error().detail)};
      break;
    }
    // A statement that counts no rows, such as a schema change, reports none rather than 0.
    if (result->columns.empty() && result->rows_affected == 0) {
      const std::string word = first_keyword(dialect_, statement->text);
      if (std::ranges::find(kRowCounting, word) == std::end(kRowCounting))
        result->rows_affected.reset();
    }
    run.results.push_back(*std::move(result));
  }
  if (stop) stop->detach();
  if (stopped() && !run.error) run.error = Error{Error::Kind::Database, "stopped before it ended"};

  if (lease->in_transaction()) {
    // Should this fail, closing the connection does the same, as cutting it off has.
    if (!lease.was_severed()) (void)lease->run("ROLLBACK");
    if (run.error) {
      run.error->message += " (the open transaction was rolled back)";
    } else {
      run.error = Error{Error::Kind::Database,
                        "the script left a transaction open, so it was rolled back; end it with "
                        "COMMIT to keep its changes"};
    }
    run.results.clear();
  }
  if (session_untouched) lease.mark_clean();
  return run;
}

Result<Written> Db::update_cell(const TableId& table, const ColumnValues& key,
                                const std::string& column, const value::Value& value) const {
  // A key column that is written finds its row by the value it was given.
  ColumnValues key_after = key;
  for (auto& [name, held] : key_after) {
    if (name == column) held = value;
  }
  return edit(
      *pool_, {borrower_}, dialect_, table, 1, {key},
      [&](sql::Builder builder, std::size_t) {
        return std::move(builder).update_cell(table, key, column, value);
      },
      [&](sql::Builder builder, std::size_t) {
        return std::move(builder).holds_value(table, key_after, column, value);
      });
}

// The new row is found by the values its key was given, and by the one the database counted where
// the key was left to it; a key that is neither leaves nothing to read it back by.
Result<Written> Db::insert_row(const TableId& table, const ColumnValues& values,
                               const NewRowKey& key) const {
  ColumnValues given;
  std::optional<std::string> counted;
  for (const std::string& column : key.columns) {
    const auto value = std::ranges::find(values, column, &ColumnValues::value_type::first);
    if (value != values.end()) {
      given.push_back(*value);
    } else if (column == key.counted) {
      counted = column;
    } else {
      given.clear();
      counted.reset();
      break;
    }
  }
  const bool readable = !values.empty() && (!given.empty() || counted);
  EditBuilder reread;
  if (readable) {
    reread = [&](sql::Builder builder, std::size_t) {
      return std::move(builder).holds_values(table, given, counted, values);
    };
  }
  return edit(
      *pool_, {borrower_}, dialect_, table, 1, {},
      [&](sql::Builder builder, std::size_t) {
        return std::move(builder).insert_row(table, values);
      },
      reread);
}

Result<Written> Db::delete_rows(const TableId& table, const std::vector<ColumnValues>& keys) const {
  return edit(*pool_, {borrower_}, dialect_, table, keys.size(), keys,
              [&](sql::Builder builder, std::size_t index) {
                return std::move(builder).delete_row(table, keys[index]);
              });
}

std::function<void(std::function<void()> sever)> Db::attaching(Stop* stop) {
  if (!stop) return nullptr;
  // The lease exists only inside the run, so the run is what attaches the stop to it.
  return [stop](std::function<void()> sever) {
    if (sever) {
      stop->attach(std::move(sever));
    } else {
      stop->detach();
    }
  };
}

Result<std::vector<QueryResult>> Db::execute_plan(const quillet_policy::verdict::Plan& plan,
                                                  const quillet_policy::model::Policy& policy,
                                                  ResultBounds bounds, Stop* stop) const {
  if (stop && stop->requested()) return fail(Error::Kind::Database, "stopped before it ended");
  return plan::execute(*pool_, {borrower_}, plan, policy, *settings_, std::move(bounds),
                       attaching(stop));
}

void Db::execute_plan_parked(const quillet_policy::verdict::Plan& plan,
                             const quillet_policy::model::Policy& policy, ResultBounds bounds,
                             Stop* stop, base::Workers& workers,
                             std::move_only_function<void()> connected, Planned done) const {
  if (stop && stop->requested()) {
    return done(fail(Error::Kind::Database, "stopped before it ended"));
  }
  plan::execute_parked(pool_, {borrower_}, plan, policy, *settings_, std::move(bounds),
                       attaching(stop), workers, std::move(connected), std::move(done));
}

}  // namespace quillet_core::db
