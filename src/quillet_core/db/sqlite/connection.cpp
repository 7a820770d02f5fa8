#include "quillet_core/db/connection.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/ascii.h"
#include "base/overloaded.h"
#include "base/shared_module.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet_core/db/decode.h"
#include "quillet_core/db/kept_statements.h"
#include "quillet_core/db/script.h"
#include "quillet_core/db/sqlite/introspect.h"
#include "quillet_core/db/sqlite/sum.h"

namespace quillet_core::db {
namespace {

using quillet_data::Dialect;
using value::QueryResult;
using value::Value;

using Handle = std::unique_ptr<sqlite3, decltype([](sqlite3* handle) { sqlite3_close(handle); })>;
using Statement =
    std::unique_ptr<sqlite3_stmt, decltype([](sqlite3_stmt* handle) { sqlite3_finalize(handle); })>;

constexpr std::chrono::seconds busy_timeout{5};
/// The longest text or blob that an agent's statement may read or make. The engine allows a
/// billion bytes, and holds what it makes in memory, several times over while it works on it.
constexpr int longest_guarded_value = 16 << 20;
constexpr int instructions_between_checks = 1000;

/// The kind of a declared type, or else of the value in the row that `statement` stands on.
std::string type_name(sqlite3_stmt* statement, int column) {
  const char* declared = sqlite3_column_decltype(statement, column);
  const std::string type = base::ascii::to_upper(declared ? declared : "");
  if (type == "BOOL" || type == "BOOLEAN") return "BOOLEAN";
  if (type == "DATETIME" || type == "TIMESTAMP") return "DATETIME";
  if (type == "DATE" || type == "TIME") return type;
  if (type.contains("INT")) return "INTEGER";
  if (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT")) return "TEXT";
  if (type.contains("BLOB")) return "BLOB";
  if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB")) return "REAL";
  if (type.starts_with("NUMERIC") || type.starts_with("DECIMAL")) return "NUMERIC";
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

/// Copies no more of a long value than `chars` characters of its text form.
decode::Kept decode(sqlite3_stmt* statement, int column, const value::ResultColumn& description,
                    std::size_t chars) {
  const int kind = sqlite3_column_type(statement, column);
  if (kind == SQLITE_NULL) return {};
  if (kind == SQLITE_FLOAT) return {sqlite3_column_double(statement, column), std::nullopt};
  if (kind == SQLITE_INTEGER) {
    const std::int64_t number = sqlite3_column_int64(statement, column);
    // A column declared boolean holds any number: only 0 and 1 are its truth values.
    const bool is_truth = description.type_name == "BOOLEAN" && (number == 0 || number == 1);
    return {is_truth ? Value(number != 0) : Value(number), std::nullopt};
  }
  const void* data = kind == SQLITE_TEXT ? sqlite3_column_text(statement, column)
                                         : sqlite3_column_blob(statement, column);
  const std::string_view bytes(static_cast<const char*>(data),
                               sqlite3_column_bytes(statement, column));
  if (kind == SQLITE_TEXT && base::utf8::is_valid(bytes)) return decode::kept_text(bytes, chars);
  return decode::kept_bytes(bytes, chars);
}

int bind_value(sqlite3_stmt* statement, int place, const Value& value) {
  return std::visit(
      base::Overloaded{
          [&](value::Null) { return sqlite3_bind_null(statement, place); },
          [&](bool flag) { return sqlite3_bind_int(statement, place, flag); },
          [&](std::int64_t number) { return sqlite3_bind_int64(statement, place, number); },
          [&](double number) { return sqlite3_bind_double(statement, place, number); },
          [&](const std::string& text) {
            return sqlite3_bind_text64(statement, place, text.data(), text.size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
          },
          [&](const value::Bytes& bytes) {
            return sqlite3_bind_blob64(statement, place, bytes.data.data(), bytes.data.size(),
                                       SQLITE_STATIC);
          },
      },
      value);
}

/// After any other statement, the engine's count of changes is still that of an earlier one.
bool counts_changes(std::string_view sql) {
  const std::string word = first_keyword(Dialect::Sqlite, sql);
  return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE" ||
         word == "WITH";
}

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(Handle handle)
      : handle_(std::move(handle)),
        longest_value_(sqlite3_limit(handle_.get(), SQLITE_LIMIT_LENGTH, -1)) {
    sqlite3_progress_handler(
        handle_.get(), instructions_between_checks,
        [](void* self) -> int { return static_cast<SqliteConnection*>(self)->severed_; }, this);
    sqlite3_busy_handler(
        handle_.get(),
        [](void* self, int attempts) -> int {
          return static_cast<SqliteConnection*>(self)->wait_for_lock(attempts);
        },
        this);
  }

  DriverResult<> command(const char* sql) {
    if (severed_) return driver_error("the connection was closed");
    if (sqlite3_exec(handle_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return last_error();
    }
    return {};
  }

  DriverResult<> begin_guard(const Guard& guard) override {
    if (severed_) return driver_error("the connection was closed");
    guarded_ = true;
    // A lone read needs no transaction around it: the statement is one by itself, which ends with
    // it, and `query_only` refuses any write it would make. The session is then left set up for
    // agents, and the next lone read sends nothing before its statement, which may be one kept
    // prepared; whatever else uses the session puts it back first.
    lone_read_ = guard.read_only && guard.one_statement && !in_transaction();
    if (lone_read_) return set_up_for_agents();
    TRY(put_back());
    sqlite3_limit(handle_.get(), SQLITE_LIMIT_LENGTH, longest_guarded_value);
    // A writer takes its lock at once: upgrading later would fail without waiting.
    return command(guard.read_only ? "PRAGMA query_only = ON; BEGIN" : "BEGIN IMMEDIATE");
  }

  DriverResult<> end_guard(Ending ending) override {
    guarded_ = false;
    if (std::exchange(lone_read_, false)) {
      // The statement committed, or undid, itself; one that opened a transaction would hold the
      // file's lock past its lease.
      if (in_transaction()) {
        sever();
        return driver_error("the read left a transaction open");
      }
      // A guarded statement may have run without automatic indexes.
      if (std::exchange(pragma_ran_, false)) return put_back();
      return {};
    }
    pragma_ran_ = false;
    if (ending == Ending::Commit) {
      TRY(command("COMMIT"));
    } else if (in_transaction()) {  // Some errors roll back by themselves.
      TRY(command("ROLLBACK"));
    }
    // A guarded statement may have run without automatic indexes, and failed before it could
    // turn them on again.
    if (!command("PRAGMA query_only = OFF; PRAGMA automatic_index = ON")) sever();
    sqlite3_limit(handle_.get(), SQLITE_LIMIT_LENGTH, longest_value_);
    return {};
  }

  /// Leaves the session as it is, set up for agents or not.
  DriverResult<> ping() override { return command("SELECT 1"); }

  DriverResult<quillet_data::SchemaInfo> schema() override { return introspect::sqlite(*this); }

  DriverResult<ColumnTypes> column_types(const quillet_data::TableId&) override { return {}; }

  quillet_data::DialectSettings dialect_settings() const override {
    quillet_data::DialectSettings settings = quillet_data::Dialect::Sqlite;
    settings.sqlite_version = sqlite3_libversion_number();
    return settings;
  }
  bool in_transaction() const override { return sqlite3_get_autocommit(handle_.get()) == 0; }
  bool backslash_escapes() const override { return false; }
  bool is_intact() const override { return !severed_; }
  bool is_quiet() const override { return true; }
  bool cancel_statement() override { return true; }

  void sever() override {
    severed_ = true;
    sqlite3_interrupt(handle_.get());
  }

 private:
  DriverResult<QueryResult> execute(const std::string& sql, std::span<const Value> params,
                                    RowCap cap) override {
    if (!guarded_) TRY(put_back());
    // Flag pragmas, such as the guard's `automatic_index`, change how later statements compile.
    if (guarded_ && first_keyword(Dialect::Sqlite, sql) == "PRAGMA") pragma_ran_ = true;
    // Under the settings that lone reads leave, a lone read's statement is kept prepared, and the
    // next read of the same text only runs it.
    const bool keeps = lone_read_ && set_for_agents_ && params.empty();
    Statement kept = keeps ? prepared_.take(sql) : nullptr;
    if (!kept) {
      TRY_ASSIGN(Statement fresh, prepare(sql, params));
      kept = std::move(fresh);
    }
    // Reset on every way out: a statement left standing on a row keeps its read of the file open.
    const Finished finished{this, keeps ? &sql : nullptr, std::move(kept)};
    sqlite3_stmt* statement = finished.statement.get();

    QueryResult result;
    int status = sqlite3_step(statement);
    if (status != SQLITE_ROW && status != SQLITE_DONE) return last_error();
    // Only now are the columns certain: the first step recompiles after a schema change.
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      result.columns.push_back({base::utf8::repair(sqlite3_column_name(statement, column)),
                                type_name(statement, column)});
    }
    RowKeeper keeper;
    std::vector<std::pair<std::size_t, std::uint64_t>> cut;
    for (; status == SQLITE_ROW; status = sqlite3_step(statement)) {
      const RowKeeper::Next next = keeper.next(result, cap);
      if (next == RowKeeper::Next::PastCap && cap.excess == RowCap::Excess::Abandon) return result;
      if (next != RowKeeper::Next::Keep) continue;
      value::Row row(result.columns.size());
      cut.clear();
      for (std::size_t column = 0; column < row.size(); ++column) {
        const std::size_t chars =
            cap.cuts(column) ? cap.cell_chars : std::numeric_limits<std::size_t>::max();
        decode::Kept kept =
            decode(statement, static_cast<int>(column), result.columns[column], chars);
        row[column] = std::move(kept.cell);
        if (kept.full_size) cut.emplace_back(column, *kept.full_size);
      }
      keeper.keep(result, cap, std::move(row), cut);
    }
    if (status != SQLITE_DONE) return last_error();
    if (result.columns.empty()) {
      result.rows_affected = counts_changes(sql) ? sqlite3_changes64(handle_.get()) : 0;
    }
    return result;
  }

  DriverResult<Statement> prepare(const std::string& sql, std::span<const Value> params) {
    if (severed_) return driver_error("the connection was closed");
    sqlite3_stmt* compiled = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle_.get(), sql.c_str(), -1, &compiled, &tail) != SQLITE_OK) {
      return last_error();
    }
    Statement statement(compiled);
    if (!statement || ScriptReader(Dialect::Sqlite, tail).next(false)) {
      return driver_error("expected exactly one statement");
    }
    int place = 0;
    for (const Value& value : params) {
      if (bind_value(compiled, ++place, value) != SQLITE_OK) return last_error();
    }
    return statement;
  }

  /// Puts a statement that has run back among those kept prepared, reset, where `sql` is given;
  /// else finalizes it.
  struct Finished {
    SqliteConnection* connection;
    const std::string* sql;
    Statement statement;

    ~Finished() {
      if (!sql || !statement) return;
      sqlite3_reset(statement.get());
      connection->prepared_.keep(*sql, std::move(statement));
    }
  };

  /// Reads only, and makes no huge values, until `put_back`.
  DriverResult<> set_up_for_agents() {
    if (set_for_agents_) return {};
    sqlite3_limit(handle_.get(), SQLITE_LIMIT_LENGTH, longest_guarded_value);
    TRY(command("PRAGMA query_only = ON"));
    set_for_agents_ = true;
    return {};
  }

  /// Puts back a session that lone reads left set up for agents, and lets go of the statements
  /// prepared under it.
  DriverResult<> put_back() {
    if (!set_for_agents_) return {};
    set_for_agents_ = false;
    prepared_.clear();
    sqlite3_limit(handle_.get(), SQLITE_LIMIT_LENGTH, longest_value_);
    const DriverResult<> restored = command("PRAGMA query_only = OFF; PRAGMA automatic_index = ON");
    if (!restored) sever();
    return restored;
  }

  /// The engine's own busy timeout can't be cut short by a deadline.
  bool wait_for_lock(int attempts) {
    if (attempts == 0) busy_since_ = Clock::now();
    if (severed_ || Clock::now() - busy_since_ >= busy_timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempts + 1, 20)));
    return true;
  }

  std::unexpected<DriverError> last_error() const {
    const int code = sqlite3_extended_errcode(handle_.get());
    return std::unexpected(DriverError{
        base::utf8::repair(sqlite3_errmsg(handle_.get())), EngineCode::sqlite(code),
        code == SQLITE_INTERRUPT ? DriverError::Cause::Interrupted : DriverError::Cause::Other});
  }

  // Declared before the handle, whose callbacks read them until it has closed.
  std::atomic<bool> severed_ = false;
  Clock::time_point busy_since_;
  Handle handle_;
  const int longest_value_;
  /// Between `begin_guard` and `end_guard`.
  bool guarded_ = false;
  /// The guard is a lone read, run without a transaction of its own.
  bool lone_read_ = false;
  /// A pragma ran under the guard.
  bool pragma_ran_ = false;
  /// Lone reads left the session read-only, with the guard's limit on values.
  bool set_for_agents_ = false;
  /// Lone reads' statements prepared under those settings. The engine prepares one again by
  /// itself when the schema has changed. Declared after the handle, so that they are finalized
  /// before it closes.
  KeptStatements<Statement> prepared_{32};
};

/// The engine counts every allocation under one mutex that all its connections share, on which the
/// pool's connections queue while agents read at once. Nothing here reads those counts. It may be
/// turned off only before the engine starts, which the first connection does; where the process
/// started it already, it stays on.
void stop_counting_memory() {
  static const int kCountingOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)kCountingOff;
}

OpenedConnection open_connection(const std::string& path) {
  stop_counting_memory();
  sqlite3* opened = nullptr;
  const int status =
      sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  Handle handle(opened);
  if (status != SQLITE_OK) return driver_error(sqlite3_errstr(status));
  // On every connection: the pool lends each to agents and the developer in turn, and once another
  // is defined the engine's own sum can't be had back. This one answers wherever that one did.
  if (define_exact_sum(handle.get()) != SQLITE_OK)
    return driver_error(sqlite3_errmsg(handle.get()));
  auto connection = std::make_unique<SqliteConnection>(std::move(handle));
  // Opening reads nothing; the second pragma finds out whether the file is a database.
  TRY(connection->command("PRAGMA foreign_keys = ON; PRAGMA schema_version"));
  return connection;
}

constexpr FileEngine engine{&open_connection};

}  // namespace
}  // namespace quillet_core::db

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_core::db::engine};
