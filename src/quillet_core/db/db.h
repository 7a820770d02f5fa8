#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/workers.h"
#include "quillet_core/db/connection.h"
#include "quillet_core/db/stop.h"
#include "quillet_core/db/table_request.h"
#include "quillet_core/error.h"
#include "quillet_core/store/records.h"
#include "quillet_core/value.h"
#include "quillet_data/dialect.h"
#include "quillet_data/schema.h"
#include "quillet_policy/verdict.h"

namespace quillet_core::db {

using quillet_data::Dialect;
using quillet_data::TableId;

class Pool;

/// What a script did: a result for each statement that ran and stays done, and why it stopped
/// before its end, if it did.
struct ScriptRun {
  std::vector<value::QueryResult> results;
  std::optional<Error> error;
  /// No statement that started could have changed the data or the schema.
  bool only_read = true;
};

/// What an edit by key did to the rows it was given: each was written, left as it was by the
/// table's own trigger or rule though its key still finds it, or gone, its key finding none.
struct Written {
  std::uint64_t rows = 0;
  std::uint64_t left = 0;
  std::uint64_t gone = 0;
  /// Of `rows`, those that hold another value than the write meant: a trigger or rule changed it,
  /// or the column's type cut or coerced it with a warning.
  std::uint64_t altered = 0;

  bool operator==(const Written&) const = default;
};

/// One database, through a pool of connections that copies of the handle share. Any thread may use
/// it, and every operation blocks until it is done.
class Db {
 public:
  /// Hands the means to abort the new pool to whoever must be able to while it opens its first
  /// connection.
  using OnOpening = std::function<void(std::function<void()> abort)>;

  /// `stop` ends the wait for the first connection to open.
  static Result<Db> connect(const store::ConnectionConfig& config,
                            const std::optional<std::string>& password,
                            const OnOpening& on_opening = nullptr, Stop* stop = nullptr);
  static Result<Db> connect_with_pool_size(const store::ConnectionConfig& config,
                                           const std::optional<std::string>& password,
                                           std::uint32_t pool_size,
                                           const OnOpening& on_opening = nullptr,
                                           Stop* stop = nullptr);

  Dialect dialect() const { return dialect_; }
  /// How the server's sessions read SQL, as the first connection found it. Agents' statements are
  /// checked under these, and `execute_plan` holds its sessions to them.
  const quillet_data::DialectSettings& dialect_settings() const { return *settings_; }

  /// Whether the first connection sent the password over a link without TLS, where a server that
  /// asks for it in clear gets it so, as PostgreSQL's driver can't refuse.
  bool password_went_in_clear() const { return password_went_in_clear_; }

  /// Tells the pools of one run apart: each gets a number of its own, which its handles share.
  std::uint64_t pool_number() const { return pool_number_; }

  /// A handle to the same pool whose work borrows connections on `id`'s behalf, so that the pool
  /// shares them fairly between it and others.
  Db for_borrower(const base::Uuid& id) const;
  /// On whose behalf this handle borrows: nil for the owner's own work.
  const base::Uuid& borrower() const { return borrower_; }

  /// Refuses new work, then waits until running work has ended and every connection is closed.
  void close() const;
  /// Refuses new work and cuts running work off, without waiting.
  void abort() const;
  /// Cuts off the work that runs on behalf of borrowers, and leaves the owner's and later work be.
  void cut_off_borrowers() const;

  Result<> ping() const;
  /// `stop` ends the wait for a connection, and cuts the read off with it.
  Result<quillet_data::SchemaInfo> schema(Stop* stop = nullptr) const;
  /// The same, cut off with a timeout error once `limit` has passed.
  Result<quillet_data::SchemaInfo> schema(std::chrono::milliseconds limit,
                                          Stop* stop = nullptr) const;

  /// The result's `truncated` says that another page follows, or, read backward, precedes.
  Result<value::QueryResult> browse(const TableId& table, const Page& page) const;
  /// How many rows a browse with this filter pages through.
  Result<std::uint64_t> count_rows(const TableId& table,
                                   const std::optional<std::string>& filter) const;

  /// Runs the developer's script on one connection, one result per statement, and stops at the
  /// first error. A transaction left open is rolled back and is an error. Nothing that the script
  /// sets outlives it.
  Result<std::vector<value::QueryResult>> query(std::string_view script,
                                                std::uint32_t max_rows) const;
  /// The same, keeping the results of what ran before an error. `stop` may cut it short.
  ScriptRun run_script(std::string_view script, std::uint32_t max_rows, Stop* stop = nullptr) const;

  // Each edit is one transaction. A key that matches more than one row is an error.
  Result<Written> update_cell(const TableId& table, const ColumnValues& key,
                              const std::string& column, const value::Value& value) const;
  /// The rows added: none where the table's trigger or rule skipped the insert. Read back by `key`,
  /// the row tells whether it holds the values given; without one, only the server's warning can.
  Result<Written> insert_row(const TableId& table, const ColumnValues& values,
                             const NewRowKey& key = {}) const;
  Result<Written> delete_rows(const TableId& table, const std::vector<ColumnValues>& keys) const;

  /// Runs an agent's checked plan in one transaction, read-only unless it has to write, under the
  /// policy's timeout and row cap, and masks the results. Database errors carry the engine's code,
  /// and their words may quote protected values. `bounds` limit what is kept of the results.
  /// `stop` may cut the statements short, which are then rolled back and cancelled on the server;
  /// once they have all run, the commit is no longer stopped.
  Result<std::vector<value::QueryResult>> execute_plan(const quillet_policy::verdict::Plan& plan,
                                                       const quillet_policy::model::Policy& policy,
                                                       ResultBounds bounds = {},
                                                       Stop* stop = nullptr) const;
  using Planned = std::move_only_function<void(Result<std::vector<value::QueryResult>>)>;
  /// The same, but while it waits for a connection it holds no thread: `done` runs here if one is
  /// free, and otherwise on the thread that frees one, once that thread's job is over, if it is
  /// one of `workers`, or on one of them. `connected` is told, there, once a connection is in hand
  /// and before the first statement. The plan, the rules, `stop` and this handle must outlive the
  /// wait, until `done` runs.
  void execute_plan_parked(const quillet_policy::verdict::Plan& plan,
                           const quillet_policy::model::Policy& policy, ResultBounds bounds,
                           Stop* stop, base::Workers& workers,
                           std::move_only_function<void()> connected, Planned done) const;

 private:
  Db(quillet_data::DialectSettings settings, std::shared_ptr<Pool> pool);
  Result<quillet_data::SchemaInfo> read_schema(std::optional<std::chrono::milliseconds> limit,
                                               Stop* stop) const;
  /// What a plan's run is given to attach `stop` to its connection while its statements run.
  static std::function<void(std::function<void()> sever)> attaching(Stop* stop);

  Dialect dialect_;
  std::shared_ptr<const quillet_data::DialectSettings> settings_;
  bool password_went_in_clear_ = false;
  std::shared_ptr<Pool> pool_;
  std::uint64_t pool_number_;
  /// Nil for the owner's own work.
  base::Uuid borrower_;
};

}  // namespace quillet_core::db
