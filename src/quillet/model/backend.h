// The application's only way to its data.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillet_core/approval.h"
#include "quillet_core/audit/audit_log.h"
#include "quillet_core/db/db.h"
#include "quillet_core/store/records.h"
#include "quillet_core/value.h"
#include "quillet_policy/schema.h"

namespace quillet::model {

using quillet_core::approval::ApprovalRequest;
using quillet_core::approval::Decision;
using quillet_core::approval::Outcome;
using quillet_core::audit::AuditEntry;
using quillet_core::db::ColumnValues;
using quillet_core::db::NewRowKey;
using quillet_core::db::Page;
using quillet_core::db::Stop;
using quillet_core::db::Written;
using quillet_core::store::AgentToken;
using quillet_core::store::ConnectionConfig;
using quillet_core::store::ConnectionId;
using quillet_core::store::CreatedToken;
using quillet_core::value::QueryResult;
using quillet_core::value::Value;
using quillet_policy::model::Policy;
using quillet_policy::model::TableId;
using quillet_policy::schema::SchemaInfo;

/// An edit of a policy, such as one rule set, which a save applies to the policy on disk.
using PolicyChange = std::function<void(Policy&)>;

/// A value, or the text to show for a failure.
template <class T = void>
using Result = std::expected<T, std::string>;

/// Neither is set before `Backend::start`, and exactly one after it.
struct McpStatus {
  std::optional<std::string> url;
  std::optional<std::string> error;

  bool operator==(const McpStatus&) const = default;
};

/// Counters that move when the audit log or the list of approvals has changed.
struct Generations {
  std::uint64_t audit = 0;
  std::uint64_t approvals = 0;
  /// Moves when agent tokens can no longer be checked, and when they can again.
  std::uint64_t token_checks = 0;
  /// Moves when the agent server comes to listen after it couldn't at first.
  std::uint64_t server = 0;
  /// Moves when the keyring is asked for a password on an agent's behalf, and when it answers.
  std::uint64_t keyring = 0;

  bool operator==(const Generations&) const = default;
};

/// What the developer's script did: a result for each statement that ran and stays done, and the
/// error that ended it early, if one did.
struct SqlRun {
  std::vector<QueryResult> results;
  std::optional<std::string> error;
  /// No statement that started could have changed the data or the schema.
  bool only_read = true;
};

struct ConnectionFacts {
  /// It takes no writes from here, as a SQLite file that this process may only read.
  bool read_only = false;
  /// What a server of the MySQL dialect said it is.
  std::optional<quillet_core::store::ServerKind> server_kind;
};

/// Runs jobs off the main thread, in no particular order.
class Executor {
 public:
  virtual void run(std::move_only_function<void()> job) = 0;

 protected:
  ~Executor() = default;
};

/// Any thread may call any operation. The main thread calls those down to `generations`; the rest
/// may block, and belong in jobs.
class Backend {
 public:
  virtual ~Backend() = default;

  /// Null if no operation blocks, so that jobs can run inline.
  virtual Executor* runtime() = 0;
  /// Starts the agent server, which calls `wake` from its own threads whenever a generation moves.
  virtual void start(std::function<void()> wake) = 0;
  /// For quitting: stops the agent server, cuts running queries off, and waits briefly for jobs.
  virtual void stop() = 0;
  virtual McpStatus mcp_status() = 0;
  virtual Generations generations() = 0;

  virtual Result<std::vector<ConnectionConfig>> connections() = 0;
  /// An empty password removes the stored one; none leaves it alone.
  virtual Result<> save_connection(const ConnectionConfig& config,
                                   const std::optional<std::string>& password) = 0;
  virtual Result<> delete_connection(ConnectionId id) = 0;
  /// Gives a label such as "Postgres 16.4 · 8 tables". Without a password, uses the stored one.
  virtual Result<std::string> test_connection(const ConnectionConfig& config,
                                              const std::optional<std::string>& password) = 0;
  /// Applies `change` to the stored policy, whatever another window saved since this one read it,
  /// and answers the policy now stored.
  virtual Result<Policy> change_policy(ConnectionId id, const PolicyChange& change) = 0;

  virtual Result<SchemaInfo> schema(ConnectionId id) = 0;
  /// What the connection's database is, as far as the schema doesn't say.
  virtual ConnectionFacts facts(ConnectionId id) = 0;
  virtual Result<QueryResult> browse(ConnectionId id, const TableId& table, const Page& page) = 0;
  /// The rows that the pages of this filter hold together.
  virtual Result<std::uint64_t> count_rows(ConnectionId id, const TableId& table,
                                           const std::optional<std::string>& filter) = 0;
  /// `stop`, if given, may cut the script short from another thread.
  virtual SqlRun query(ConnectionId id, const std::string& sql, std::uint32_t max_rows,
                       Stop* stop = nullptr) = 0;

  // Each edit is one transaction, and says what became of each row it was given.
  virtual Result<Written> update_cell(ConnectionId id, const TableId& table,
                                      const ColumnValues& key, const std::string& column,
                                      const Value& value) = 0;
  /// The row added, read back by `key` to tell whether it holds the values given.
  virtual Result<Written> insert_row(ConnectionId id, const TableId& table,
                                     const ColumnValues& values, const NewRowKey& key) = 0;
  virtual Result<Written> delete_rows(ConnectionId id, const TableId& table,
                                      const std::vector<ColumnValues>& keys) = 0;

  virtual Result<std::vector<AgentToken>> tokens() = 0;
  /// Why the agent server refuses every agent, while it does: the token file can't be read, or
  /// tokens can't be hashed. Returns at once.
  virtual std::optional<std::string> token_check_failure() = 0;
  /// Who waits for the keyring on an agent's behalf, such as "an agent's call on shop", in the
  /// order they asked: the keyring's own unlock prompt can't say. Returns at once.
  virtual std::vector<std::string> keyring_asks() { return {}; }
  virtual Result<CreatedToken> create_token(const std::string& name) = 0;
  virtual Result<> revoke_token(base::Uuid id) = 0;

  /// Newest first.
  virtual Result<std::vector<AuditEntry>> audit(std::size_t limit) = 0;
  /// Why the audit log can't be written, while it can't: agents' calls don't run meanwhile.
  virtual std::optional<std::string> audit_trouble() { return std::nullopt; }
  /// What someone else did to the audit log that the agent server had to mend, once it has.
  virtual std::optional<std::string> audit_tampered() { return std::nullopt; }
  virtual std::vector<ApprovalRequest> approvals() = 0;
  /// For an approval, waits until the agent server has started the write or found that it may not
  /// run. A request that is no longer pending runs nothing.
  virtual Outcome decide(base::Uuid request, Decision decision) = 0;
};

}  // namespace quillet::model
