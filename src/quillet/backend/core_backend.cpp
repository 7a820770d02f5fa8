#include "quillet/backend/core_backend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <pthread.h>

#include "base/ascii.h"
#include "base/try.h"
#include "base/workers.h"
#include "quillet/backend/pools.h"
#include "quillet/model/token_names.h"
#include "quillet_core/db/sqlite_file.h"
#include "quillet_mcp/server.h"

namespace quillet::backend {
namespace {

using quillet_core::audit::AuditLog;
using quillet_core::db::Db;
using quillet_core::store::ServerKind;
using quillet_core::store::Store;
using quillet_policy::model::AgentAccess;
using quillet_policy::model::Dialect;

/// How often a server that couldn't listen tries again.
constexpr auto kListenRetry = std::chrono::seconds(2);

/// Of a server of the MySQL dialect, from what it calls its version.
ServerKind server_kind_of(std::string_view version) {
  return base::ascii::to_lower(version).contains("mariadb") ? ServerKind::MariaDb
                                                            : ServerKind::MySql;
}

std::string version_of(const Db& db) {
  const auto results =
      db.query(db.dialect() == Dialect::Sqlite ? "SELECT sqlite_version()" : "SELECT version()", 1);
  if (!results || results->empty() || results->front().rows.empty() ||
      results->front().rows[0].empty())
    return "";
  const auto* text = results->front().rows[0][0].get_if<std::string>();
  return text ? *text : "";
}

Result<std::string> probe(const Db& db) {
  TRY(shown(db.ping()));
  const std::string label = server_label(db.dialect(), version_of(db));
  const auto schema = db.schema();
  if (!schema) return label;
  using quillet_policy::schema::TableInfo;
  const auto tables = std::ranges::count(schema->tables(), quillet_policy::schema::TableKind::Table,
                                         &TableInfo::kind);
  return fmt::format("{} · {} {}", label, tables, tables == 1 ? "table" : "tables");
}

/// The pools that connection tests open beside the shared ones, for a stop to cut off with those.
class TestPools {
 public:
  /// Held until the test's pool is closed.
  using Entry = std::shared_ptr<const std::function<void()>>;

  /// Keeps the pool that `Db::connect` opens in `entry`, or aborts it at once after a stop.
  Db::OnOpening keeping_in(Entry& entry) {
    return [this, &entry](std::function<void()> abort) {
      const std::scoped_lock lock(mutex_);
      if (stopped_) return abort();
      entry = std::make_shared<const std::function<void()>>(std::move(abort));
      std::erase_if(entries_, [](const auto& kept) { return kept.expired(); });
      entries_.push_back(entry);
    };
  }

  void abort_all() {
    const std::scoped_lock lock(mutex_);
    stopped_ = true;
    for (const auto& kept : entries_) {
      if (const Entry entry = kept.lock()) (*entry)();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<const std::function<void()>>> entries_;
  bool stopped_ = false;
};

class CoreBackend final : public Backend, Executor {
 public:
  CoreBackend(std::shared_ptr<Store> store, AuditLog audit, std::uint16_t port)
      : store_(store),
        audit_(std::move(audit)),
        pools_(std::make_shared<quillet_core::db::Pools>(*store_)),
        port_(port) {}
  ~CoreBackend() override { stop_server(); }

  Executor* runtime() override { return this; }
  void run(std::move_only_function<void()> job) override { workers_.run(std::move(job)); }

  void start(std::function<void()> wake) override {
    store_->on_check_change(wake);
    store_->keyring().on_change(wake);
    const std::scoped_lock lock(server_mutex_);
    wake_ = std::move(wake);
    if (listen()) return;
    // Another program may let the port go later: the server starts as soon as it can.
    retry_ = std::jthread([this](std::stop_token stop) { keep_trying(std::move(stop)); });
  }

  void stop() override {
    // Before the pools are cut off: agents' running calls have a while to end by themselves.
    stop_server();
    pools_->abort_all();
    test_pools_.abort_all();
    store_->on_check_change(nullptr);
    store_->keyring().on_change(nullptr);
    workers_.finish_within(std::chrono::seconds(1));
  }

  McpStatus mcp_status() override {
    const std::scoped_lock lock(server_mutex_);
    return status_;
  }

  Generations generations() override {
    return {audit_.generation(), approvals_.generation(), store_->check_generation(),
            server_generation_.load(), store_->keyring().generation()};
  }

  Result<std::vector<ConnectionConfig>> connections() override {
    TRY(shown(store_->reload()));
    TRY_ASSIGN(const auto connections, shown(store_->connections()));
    return *connections;
  }

  Result<> save_connection(const ConnectionConfig& config,
                           const std::optional<std::string>& password) override {
    if (config.dialect == Dialect::Sqlite) {
      const auto file = quillet_core::db::examine_sqlite_file(config.path.value_or(""));
      if (!file) return std::unexpected(file.error());
    }
    TRY(shown(store_->save_connection_settings(config, password)));
    pools_->drop(config.id);
    rules_changed();
    return {};
  }

  Result<> delete_connection(ConnectionId id) override {
    pools_->drop(id);
    TRY(shown(store_->delete_connection(id)));
    rules_changed();
    return {};
  }

  Result<std::string> test_connection(const ConnectionConfig& config,
                                      const std::optional<std::string>& given) override {
    TRY_ASSIGN(const auto password, given ? Result<std::optional<std::string>>(given)
                                          : stored_password(*store_, config));
    TestPools::Entry abortable;
    TRY_ASSIGN(const Db db,
               shown(Db::connect(config, password, test_pools_.keeping_in(abortable))));
    auto label = probe(db);
    if (label && db.password_went_in_clear()) *label += " · " + std::string(kPasswordWithoutTls);
    db.close();
    if (label && config.dialect == Dialect::Sqlite) {
      if (quillet_core::db::examine_sqlite_file(*config.path) ==
          quillet_core::db::SqliteFile::Empty) {
        *label += " · " + std::string(kEmptySqliteFile);
      }
      if (!quillet_core::db::sqlite_file_writable(*config.path))
        *label += " · " + std::string(kReadOnlyFile);
    }
    return label;
  }

  /// A connection is offered to agents only once it has been seen to work.
  Result<Policy> change_policy(ConnectionId id, const PolicyChange& change) override {
    TRY_ASSIGN(const auto stored, shown(store_->connection(id)));
    if (stored && stored->policy.access == AgentAccess::Off) {
      Policy changed = stored->policy;
      change(changed);
      if (changed.access != AgentAccess::Off) {
        const auto tested = test_connection(*stored, std::nullopt);
        if (!tested) {
          return std::unexpected("Not offered to agents, since the connection fails: " +
                                 tested.error());
        }
      }
    }
    TRY_ASSIGN(Policy changed, shown(store_->change_policy(id, change)));
    rules_changed();
    return changed;
  }

  Result<SchemaInfo> schema(ConnectionId id) override {
    TRY_ASSIGN(const Db db, pool_of(*store_, *pools_, id));
    return shown(db.schema());
  }

  ConnectionFacts facts(ConnectionId id) override {
    const auto config = store_->connection(id);
    if (!config || !*config) return {};
    if ((*config)->dialect == Dialect::Sqlite)
      return {.read_only = !quillet_core::db::sqlite_file_writable((*config)->path.value_or(""))};
    if ((*config)->dialect != Dialect::MySql) return {};
    const auto db = pool_of(*store_, *pools_, id);
    if (!db) return {};
    const ServerKind kind = server_kind_of(version_of(*db));
    // Kept with the connection, so that it is named so before it is opened in the next run.
    if (const auto noted = store_->note_server_kind(**config, kind); !noted) {
      std::fprintf(stderr, "quillet: couldn't note the server's kind: %s\n",
                   noted.error().display().c_str());
    }
    return {.server_kind = kind};
  }

  Result<QueryResult> browse(ConnectionId id, const TableId& table, const Page& page) override {
    TRY_ASSIGN(const Db db, pool_of(*store_, *pools_, id));
    return shown(db.browse(table, page));
  }

  Result<std::uint64_t> count_rows(ConnectionId id, const TableId& table,
                                   const std::optional<std::string>& filter) override {
    TRY_ASSIGN(const Db db, pool_of(*store_, *pools_, id));
    return shown(db.count_rows(table, filter));
  }

  SqlRun query(ConnectionId id, const std::string& sql, std::uint32_t max_rows,
               Stop* stop) override {
    const auto db = pool_of(*store_, *pools_, id);
    if (!db) return {.error = db.error()};
    auto run = db->run_script(sql, max_rows, stop);
    return {std::move(run.results), run.error ? std::optional(run.error->display()) : std::nullopt,
            run.only_read};
  }

  Result<Written> update_cell(ConnectionId id, const TableId& table, const ColumnValues& key,
                              const std::string& column, const Value& value) override {
    TRY_ASSIGN(const Db db, pool_of(*store_, *pools_, id));
    return shown(db.update_cell(table, key, column, value));
  }

  Result<Written> insert_row(ConnectionId id, const TableId& table, const ColumnValues& values,
                             const model::NewRowKey& key) override {
    TRY_ASSIGN(const Db db, pool_of(*store_, *pools_, id));
    return shown(db.insert_row(table, values, key));
  }

  Result<Written> delete_rows(ConnectionId id, const TableId& table,
                              const std::vector<ColumnValues>& keys) override {
    TRY_ASSIGN(const Db db, pool_of(*store_, *pools_, id));
    return shown(db.delete_rows(table, keys));
  }

  Result<std::vector<AgentToken>> tokens() override {
    TRY_ASSIGN(const auto tokens, shown(store_->tokens()));
    return *tokens;
  }

  std::optional<std::string> token_check_failure() override {
    const auto failure = store_->check_failure();
    return failure ? std::optional(failure->display()) : std::nullopt;
  }

  std::vector<std::string> keyring_asks() override {
    std::vector<std::string> whys;
    for (const auto& ask : store_->keyring().asks()) {
      // The window's own reads are the window's to say.
      if (!ask.why.empty() && std::ranges::count(whys, ask.why) == 0) whys.push_back(ask.why);
    }
    return whys;
  }

  Result<CreatedToken> create_token(const std::string& name) override {
    // The window's list of tokens may be older than the store: a press repeated before the first
    // token came back, or a token made by another process on the store.
    TRY_ASSIGN(const auto tokens, shown(store_->tokens()));
    if (model::token_name_taken(*tokens, name))
      return std::unexpected(model::taken_token_name(name));
    return shown(store_->create_agent_token(name));
  }
  Result<> revoke_token(base::Uuid id) override {
    TRY(shown(store_->revoke_agent_token(id)));
    // So that what the token holds, its calls, streams and waiting writes, ends now.
    const std::scoped_lock lock(server_mutex_);
    if (server_) server_->tokens_changed();
    return {};
  }

  std::optional<std::string> audit_trouble() override { return audit_.trouble(); }
  std::optional<std::string> audit_tampered() override { return audit_.tampered(); }

  Result<std::vector<AuditEntry>> audit(std::size_t limit) override {
    return shown(audit_.recent(limit));
  }
  std::vector<ApprovalRequest> approvals() override { return approvals_.pending(); }
  Outcome decide(base::Uuid request, Decision decision) override {
    return approvals_.decide(request, std::move(decision)).get();
  }

 private:
  /// So that the writes waiting for approval are judged again under the rules as they are now.
  void rules_changed() {
    const std::scoped_lock lock(server_mutex_);
    if (server_) server_->rules_changed();
  }

  /// Under the server mutex.
  bool listen() {
    auto server =
        quillet_mcp::server::start({store_, audit_, approvals_, pools_, wake_}, {.port = port_});
    if (!server) {
      status_ = {.error = server.error()};
      if (server.error().ends_with(std::strerror(EADDRINUSE))) {
        status_.error = fmt::format(
            "Another program is using port {}, so agents that connect to it reach that program "
            "instead of Quillet. The server starts as soon as the port is free.",
            port_);
      }
      return false;
    }
    status_ = {.url = server->url()};
    server_ = *std::move(server);
    return true;
  }

  /// On a thread of its own until the server listens or the backend stops.
  void keep_trying(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "quillet-listen");
    std::unique_lock lock(server_mutex_);
    while (!stop.stop_requested()) {
      retry_wait_.wait_for(lock, stop, kListenRetry, [] { return false; });
      if (stop.stop_requested() || !listen()) continue;
      server_generation_.fetch_add(1);
      const std::function<void()> wake = wake_;
      lock.unlock();
      if (wake) wake();
      return;
    }
  }

  void stop_server() {
    retry_.request_stop();
    if (retry_.joinable()) retry_.join();
    std::unique_lock lock(server_mutex_);
    auto server = std::exchange(server_, std::nullopt);
    lock.unlock();
    if (server) server->stop();
  }

  const std::shared_ptr<Store> store_;
  const AuditLog audit_;
  const quillet_mcp::approvals::Approvals approvals_;
  /// Shared with the agent server, so that each connection has one pool.
  const std::shared_ptr<quillet_core::db::Pools> pools_;
  TestPools test_pools_;

  const std::uint16_t port_;
  std::mutex server_mutex_;
  std::optional<quillet_mcp::server::McpHandle> server_;
  McpStatus status_;
  std::function<void()> wake_;
  /// Moves when the server comes to listen after it couldn't at first.
  std::atomic<std::uint64_t> server_generation_ = 0;
  std::condition_variable_any retry_wait_;
  std::jthread retry_;

  base::Workers workers_{"quillet-io"};  // Last, so that jobs end before what they use.
};

}  // namespace

Result<std::shared_ptr<Backend>> open_core_backend() {
  TRY_ASSIGN(auto store, shown(Store::open_default()));
  return open_core_backend(std::move(store), quillet_mcp::server::default_port);
}

Result<std::shared_ptr<Backend>> open_core_backend(std::shared_ptr<Store> store,
                                                   std::uint16_t port) {
  TRY_ASSIGN(AuditLog audit, shown(AuditLog::open(store->dir() + "/audit.jsonl")));
  return std::make_shared<CoreBackend>(std::move(store), std::move(audit), port);
}

std::string server_label(Dialect dialect, std::string_view version) {
  const char* name = dialect == Dialect::Postgres                     ? "Postgres"
                     : dialect == Dialect::Sqlite                     ? "SQLite"
                     : server_kind_of(version) == ServerKind::MariaDb ? "MariaDB"
                                                                      : "MySQL";
  constexpr std::string_view number_characters = "0123456789.";
  while (!version.empty()) {
    const std::string_view run = version.substr(0, version.find_first_not_of(number_characters));
    if (!run.empty() && base::ascii::is_digit(run[0])) {
      return fmt::format("{} {}", name, run.substr(0, run.find('.', run.find('.') + 1)));
    }
    version.remove_prefix(std::max<std::size_t>(run.size(), 1));
  }
  return name;
}

}  // namespace quillet::backend
