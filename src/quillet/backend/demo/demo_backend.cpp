/*
 * Answers the backend interface from one in-memory State, which seeded_state() fills and one mutex
 * guards. A call that names a connection takes the lock, turns the id into its DemoDb with
 * database(), and reads rows through demo::select() or demo::run(); edits reach the rows through
 * edited_table() and change them in place. Connections, tokens, approvals and audit entries are
 * lists in the same State, so a later call sees what an earlier one changed. The work runs on the
 * caller's thread, and results are copied out before the lock is released.
 */
#include "quillet/backend/demo/demo_backend.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>

#include <fmt/core.h>

#include "base/try.h"
#include "base/utf8.h"
#include "quillet/backend/demo/seed.h"
#include "quillet/backend/demo/sql.h"
#include "quillet/model/token_names.h"
#include "quillet_core/db/sqlite_file.h"
#include "quillet_mcp/server.h"

namespace quillet::backend {
namespace {

using demo::DemoDb;
using quillet_core::value::Row;
using quillet_policy::model::Dialect;
using quillet_policy::schema::ColumnInfo;
using quillet_policy::schema::TableInfo;

// Gives an index that also fits a Row, as a row has one value for each column. The subtraction
// needs the pointer from column() to point into `columns` itself.
std::optional<std::size_t> column_index(const TableInfo& table, std::string_view name) {
  const ColumnInfo* column = table.column(name);
  return column ? std::optional<std::size_t>(column - table.columns.data()) : std::nullopt;
}

// Each part of the key must equal the row's value under Value's own ==, not under the looser
// compare() of the filters. A key that names an unknown column matches no row, and a key with no
// parts matches every row.
bool pk_matches(const TableInfo& table, const Row& row, const ColumnValues& key) {
  return std::ranges::all_of(key, [&](const auto& part) {
    const auto index = column_index(table, part.first);
    return index && row[*index] == part.second;
  });
}

// Packs the last eight bytes of the id into a number, so the same id gives the same sample rows
// again. Clearing the lowest bit and then XORing with an odd constant leaves that bit set, so the
// seed can't be 0, which Xorshift forbids. Ids ending in 02 and 03 therefore share a seed: both
// become 02 before the XOR.
std::uint64_t sample_seed(ConnectionId id) {
  std::uint64_t seed = 0;
  for (std::uint8_t byte : std::span(id.uuid.bytes).last(8)) seed = seed << 8 | byte;
  return (seed & ~std::uint64_t{1}) ^ 0x51517777;
}

// The public methods take the lock themselves and must not call each other while they hold it,
// because std::mutex isn't recursive. Steps they share belong in private helpers that expect the
// lock, as database() does.
class DemoBackend final : public Backend {
 public:
  explicit DemoBackend(base::UtcTime now) : state_(demo::seeded_state(now)) {}

  // There is no executor to hand out, and start() drops its callback without calling it.
  Executor* runtime() override { return nullptr; }
  void start(std::function<void()>) override {}
  void stop() override {}
  McpStatus mcp_status() override {
    return {.url = fmt::format("http://127.0.0.1:{}/mcp", quillet_mcp::server::default_port)};
  }

  // The temporary from locked() lives until the end of the return statement, so the copy is
  // complete before the mutex is released. The getters below rely on the same thing.
  Generations generations() override { return locked()->generations; }
  Result<std::vector<ConnectionConfig>> connections() override { return locked()->connections; }
  Result<std::vector<AgentToken>> tokens() override { return locked()->tokens; }
  std::optional<std::string> token_check_failure() override { return std::nullopt; }
  std::vector<ApprovalRequest> approvals() override { return locked()->approvals; }

  Result<> save_connection(const ConnectionConfig& config,
                           const std::optional<std::string>&) override {
    // A file that is there is looked at as the real backend would, as when it is tested.
    std::error_code unknown;
    // exists() must run before `unknown` is read, since it sets it. A path that can't be checked
    // is examined too, while one that is plainly absent is accepted. A missing path counts as "",
    // which doesn't exist, so `*config.path` below is reached only with a path.
    if (config.dialect == Dialect::Sqlite &&
        (std::filesystem::exists(config.path.value_or(""), unknown) || unknown)) {
      const auto file = quillet_core::db::examine_sqlite_file(*config.path);
      if (!file) return std::unexpected(file.error());
    }
    const auto state = locked();
    // Only a new id gets a database. Saving a known connection again keeps its rows, with the
    // edits made to them.
    if (!state->dbs.contains(config.id)) {
      const auto schema =
          config.dialect == Dialect::Sqlite ? std::nullopt : std::optional<std::string>("public");
      // An empty file stays an empty database, as the engine would open it.
      const bool empty = config.dialect == Dialect::Sqlite &&
                         quillet_core::db::examine_sqlite_file(config.path.value_or("")) ==
                             quillet_core::db::SqliteFile::Empty;
      // Captures by value, because the function is stored in the SampleDb and outlives this call.
      // Whether the database is empty is settled now, not when it is made.
      state->dbs.emplace(config.id, demo::SampleDb([schema, empty, seed = sample_seed(config.id)] {
                           return empty ? demo::DemoDb{} : demo::shop(schema, seed, 4);
                         }));
    }
    // Overwrites a known connection where it stands, so the list keeps its order, and appends a
    // new one.
    const auto stored = std::ranges::find(state->connections, config.id, &ConnectionConfig::id);
    (stored == state->connections.end() ? state->connections.emplace_back() : *stored) = config;
    return {};
  }

  // An unknown id is no error. The config and the database go under one lock, so no other call
  // finds one without the other.
  Result<> delete_connection(ConnectionId id) override {
    const auto state = locked();
    std::erase_if(state->connections,
                  [&](const ConnectionConfig& config) { return config.id == id; });
    state->dbs.erase(id);
    return {};
  }

  // Reads only its arguments and the disk, so it takes no lock. For a server it contacts nothing:
  // the checks below pick a fixed answer from the host and the password.
  Result<std::string> test_connection(const ConnectionConfig& config,
                                      const std::optional<std::string>& password) override {
    if (config.dialect == Dialect::Sqlite) {
      if (config.path.value_or("").empty()) return std::unexpected("Choose a database file");
      // A file that is there, such as a dropped one, is looked at as the real backend would; the
      // demo's own made-up paths hold its sample shop.
      std::error_code unknown;
      // Only a path known to be absent gets the sample answer. If exists() reports an error, the
      // file is examined, so that the error can come out there.
      if (!std::filesystem::exists(*config.path, unknown) && !unknown) {
        return "SQLite 3.45 · 6 tables";
      }
      const auto file = quillet_core::db::examine_sqlite_file(*config.path);
      if (!file) return std::unexpected("connection error: " + file.error());
      if (*file == quillet_core::db::SqliteFile::Empty) {
        return fmt::format("SQLite 3.45 · 0 tables · {}", kEmptySqliteFile);
      }
      return "SQLite 3.45 · 6 tables";
    }
    if (base::utf8::trim(config.host).empty())
      return std::unexpected("could not connect: no host given");
    // Comes before the host check, so this password gives the login failure even for a host that
    // contains "down".
    if (password == "plumb") {
      return std::unexpected(
          fmt::format("connection error: error returned from database: password authentication "
                      "failed for user \"{}\"",
                      config.user));
    }
    if (config.host.contains("down")) {
      return std::unexpected(fmt::format(
          "connection error: pool timed out while waiting for an open connection to {}:{}",
          config.host, config.port));
    }
    return config.dialect == Dialect::MySql ? "MySQL 8.0 · 8 tables" : "Postgres 16.4 · 8 tables";
  }

  Result<Policy> change_policy(ConnectionId id, const PolicyChange& change) override {
    const auto state = locked();
    const auto stored = std::ranges::find(state->connections, id, &ConnectionConfig::id);
    if (stored == state->connections.end()) return std::unexpected("connection not found");
    // Runs the caller's function with the mutex held, so `change` must not call back into this
    // backend: it would deadlock.
    change(stored->policy);
    return stored->policy;
  }

  Result<SchemaInfo> schema(ConnectionId id) override {
    const auto state = locked();
    TRY_ASSIGN(const DemoDb* db, database(id));
    return db->schema;
  }

  // The sample databases live in memory.
  ConnectionFacts facts(ConnectionId) override { return {}; }

  // Tables are found by bare name; the schema part of `table` plays no role here.
  Result<QueryResult> browse(ConnectionId id, const TableId& table, const Page& page) override {
    const auto state = locked();
    TRY_ASSIGN(const DemoDb* db, database(id));
    return demo::select(*db, table.name, {}, page);
  }

  // Counts by selecting all the matching rows through the same demo::select() as browse(), so the
  // filter means the same in both. The limit is the largest 32-bit number, which caps the count at
  // 4,294,967,295.
  Result<std::uint64_t> count_rows(ConnectionId id, const TableId& table,
                                   const std::optional<std::string>& filter) override {
    const auto state = locked();
    TRY_ASSIGN(const DemoDb* db, database(id));
    const Page all{.filter = filter, .limit = std::numeric_limits<std::uint32_t>::max()};
    TRY_ASSIGN(const QueryResult rows, demo::select(*db, table.name, {}, all));
    return rows.rows.size();
  }

  // Runs inline, before anybody could ask it to stop.
  SqlRun query(ConnectionId id, const std::string& sql, std::uint32_t max_rows, Stop*) override {
    const auto state = locked();
    const auto db = database(id);
    if (!db) return {.error = db.error()};
    // The dialect is kept in the config, not in the database. Both are added and removed together,
    // so Postgres is only a fallback.
    const auto config = std::ranges::find(state->connections, id, &ConnectionConfig::id);
    return demo::run(**db, sql, max_rows,
                     config == state->connections.end() ? Dialect::Postgres : config->dialect);
  }

  Result<Written> update_cell(ConnectionId id, const TableId& name, const ColumnValues& key,
                              const std::string& column, const Value& value) override {
    const auto state = locked();
    TRY_ASSIGN(const EditedTable table, edited_table(id, name));
    // Looked up before the loop, so an unknown column fails with no row changed.
    const auto index = column_index(table.info, column);
    if (!index) return std::unexpected("no such column");
    Written written;
    for (Row& row : table.rows) {
      if (!pk_matches(table.info, row, key)) continue;
      row[*index] = value;
      ++written.rows;
    }
    // One key was asked for, so `gone` is 1 when no row matched it. A row that already held the
    // value still counts as written.
    written.gone = written.rows == 0 ? 1 : 0;
    return written;
  }

  Result<Written> insert_row(ConnectionId id, const TableId& name, const ColumnValues& values,
                             const model::NewRowKey&) override {
    const auto state = locked();
    TRY_ASSIGN(const EditedTable table, edited_table(id, name));
    // The new row is complete before push_back() changes the list, which inserted_row() reads to
    // choose the next id.
    table.rows.push_back(demo::inserted_row(table.info, table.rows, values));
    return Written{.rows = 1};
  }

  Result<Written> delete_rows(ConnectionId id, const TableId& name,
                              const std::vector<ColumnValues>& keys) override {
    const auto state = locked();
    TRY_ASSIGN(const EditedTable table, edited_table(id, name));
    const std::uint64_t deleted = std::erase_if(table.rows, [&](const Row& row) {
      return std::ranges::any_of(
          keys, [&](const ColumnValues& key) { return pk_matches(table.info, row, key); });
    });
    // Counts the keys that found no row, taking one row for each key: 3 keys and 2 deleted rows
    // give 1. The minimum stops the unsigned subtraction from wrapping when a key matches several
    // rows: 1 key and 4 rows give 0.
    return Written{.rows = deleted,
                   .gone = keys.size() - std::min<std::uint64_t>(deleted, keys.size())};
  }

  Result<CreatedToken> create_token(const std::string& name) override {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const auto state = locked();
    // Checked under the same lock as the insertion below, so two calls can't both take one name.
    if (model::token_name_taken(state->tokens, name))
      return std::unexpected(model::taken_token_name(name));
    const std::uint32_t number = ++state->token_counter;
    CreatedToken token{{demo::token_id(number), name, base::UtcTime::now(), "demo"}, "qlt_"};
    // The number fills only the low 32 bits, so the high half of the constant survives the XOR and
    // the seed can't be 0.
    demo::Xorshift random(number ^ 0xC3A5C85C97CB3127);
    // The alphabet has 64 characters, so the remainder is the low six bits of the random number
    // and favours no character. With its prefix the secret is 36 characters long.
    for (int i = 0; i < 32; ++i) token.secret += alphabet[random.next() % alphabet.size()];
    // Goes to the front, as the list runs from newest to oldest. Only the record is kept; the
    // secret leaves with the return value.
    state->tokens.insert(state->tokens.begin(), token.record);
    return token;
  }

  Result<> revoke_token(base::Uuid id) override {
    const auto state = locked();
    const auto token = std::ranges::find(state->tokens, id, &AgentToken::id);
    // The token stays in the list, marked as revoked. An unknown id passes without an error.
    if (token != state->tokens.end()) token->revoked = true;
    return {};
  }

  Result<std::vector<AuditEntry>> audit(std::size_t limit) override {
    const auto state = locked();
    // Entries run from newest to oldest, so the first `limit` are the latest. The minimum keeps
    // the end iterator inside the list.
    return std::vector(state->audit.begin(),
                       state->audit.begin() + std::min(limit, state->audit.size()));
  }

  Outcome decide(base::Uuid id, Decision decision) override {
    using enum quillet_core::audit::AuditOutcome::Kind;
    const auto state = locked();
    // A request is removed once it is decided, so a second decision on the same id ends here and
    // adds no audit entry.
    const auto request = std::ranges::find(state->approvals, id, &ApprovalRequest::id);
    if (request == state->approvals.end())
      return Outcome::not_run("the agent stopped waiting for this write");
    // Copies what it needs from `request` before the erase below invalidates that iterator. The
    // SQL isn't run on the sample database: an approval is logged with a fixed 1 row.
    state->audit.insert(state->audit.begin(),
                        {.id = base::Uuid::random(),
                         .at = base::UtcTime::now(),
                         .agent = request->agent,
                         .connection = request->connection,
                         .connection_name = request->connection_name,
                         .tool = "query",
                         .sql = request->sql,
                         .outcome = {decision.approved ? Approved : Rejected, decision.message},
                         .rows = decision.approved ? std::optional<std::uint64_t>(1) : std::nullopt,
                         .elapsed_ms = 12});
    state->approvals.erase(request);
    // Both lists changed, so both counters move. Callers can compare them with the last values
    // they saw.
    ++state->generations.audit;
    ++state->generations.approvals;
    return decision.approved ? Outcome::running() : Outcome::not_run(decision.message);
  }

 private:
  // Holds the mutex for as long as it lives. A method that takes several steps must keep it in a
  // named variable, or the lock ends with the first statement.
  struct LockedState {
    std::unique_lock<std::mutex> lock;
    demo::State& state;

    demo::State* operator->() const { return &state; }
  };

  // Both references point into a DemoDb in the State, so they must not be used after the lock is
  // released.
  struct EditedTable {
    const TableInfo& info;
    std::vector<Row>& rows;
  };

  LockedState locked() { return {std::unique_lock(mutex_), state_}; }

  // These two expect the state to be locked.
  Result<DemoDb*> database(ConnectionId id) {
    const auto found = state_.dbs.find(id);
    if (found == state_.dbs.end()) return std::unexpected("connection not found");
    return &found->second.get();
  }

  // The schema is checked first, so an unknown name fails without adding an entry to `rows`. For a
  // known table that has no rows yet, operator[] adds the empty list that an insert then fills.
  Result<EditedTable> edited_table(ConnectionId id, const TableId& table) {
    TRY_ASSIGN(DemoDb * db, database(id));
    const TableInfo* info = db->table(table.name);
    if (!info) return std::unexpected("no such table");
    return EditedTable{*info, db->rows[table.name]};
  }

  // Guards `state_`, including the databases inside it.
  std::mutex mutex_;
  demo::State state_;
};

}  // namespace

std::shared_ptr<Backend> make_demo_backend(base::UtcTime now) {
  return std::make_shared<DemoBackend>(now);
}

}  // namespace quillet::backend
