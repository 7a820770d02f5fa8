// A whole `query` call against PostgreSQL, MariaDB or SQLite on loopback: HTTP, check, guard, JSON
// and audit, beside the bare driver and the floor: a server that only reads the call, runs it bare
// and answers.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/socket.h>

#include "base/fatal.h"
#include "base/files.h"
#include "quillet_core/db/pool.h"
#include "quillet_mcp/support/test_agent_server.h"
#include "support/measure.h"

namespace {

using namespace test;

std::string query_request(std::string_view sql, int id = 0,
                          std::string_view connection = "postgres") {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"query",)"
                     R"("_meta":{{"progressToken":1}},"arguments":["{}","{}"]}}}})",
                     id, connection, sql);
}

/// A session of the engine's own driver, with nothing of ours between.
class BareConnection {
 public:
  struct Rows {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> cells;
  };

  explicit BareConnection(const ScratchDatabase& database) : dialect_(database.dialect()) {
    const auto& config = database.config();
    if (dialect_ == Dialect::Sqlite) {
      sqlite3* opened = nullptr;
      base::require(
          sqlite3_open_v2(config.path->c_str(), &opened,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "the bare SQLite session can't open its file");
      sqlite_.reset(opened);
      return;
    }
    if (dialect_ == Dialect::Postgres) {
      postgres_ = {
          PQsetdbLogin(config.host.c_str(), std::to_string(config.port).c_str(), "", "",
                       config.database.c_str(), config.user.c_str(), database.password()->c_str()),
          PQfinish};
      return;
    }
    mysql_ = {mysql_init(nullptr), mysql_close};
    const unsigned tcp = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql_.get(), MYSQL_OPT_PROTOCOL, &tcp);
    base::require(mysql_real_connect(mysql_.get(), config.host.c_str(), config.user.c_str(),
                                     database.password()->c_str(), config.database.c_str(),
                                     config.port, nullptr, 0) != nullptr,
                  "the bare MariaDB session can't connect");
  }

  /// The PostgreSQL session's server process.
  int backend() const { return PQbackendPID(postgres_.get()); }

  Rows run(const std::string& sql) {
    Rows rows;
    if (sqlite_) {
      sqlite3_stmt* statement = nullptr;
      base::require(
          sqlite3_prepare_v2(sqlite_.get(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK,
          "the bare SQLite statement failed");
      const int columns = sqlite3_column_count(statement);
      for (int column = 0; column < columns; ++column)
        rows.columns.emplace_back(sqlite3_column_name(statement, column));
      while (sqlite3_step(statement) == SQLITE_ROW) {
        auto& cells = rows.cells.emplace_back();
        for (int column = 0; column < columns; ++column) {
          const auto* text = sqlite3_column_text(statement, column);
          cells.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
      }
      sqlite3_finalize(statement);
      return rows;
    }
    if (postgres_) {
      PGresult* result = PQexec(postgres_.get(), sql.c_str());
      for (int column = 0; column < PQnfields(result); ++column)
        rows.columns.emplace_back(PQfname(result, column));
      for (int row = 0; row < PQntuples(result); ++row) {
        auto& cells = rows.cells.emplace_back();
        for (int column = 0; column < PQnfields(result); ++column)
          cells.emplace_back(PQgetvalue(result, row, column));
      }
      PQclear(result);
      return rows;
    }
    base::require(mysql_real_query(mysql_.get(), sql.data(), sql.size()) == 0,
                  "the bare MariaDB statement failed");
    MYSQL_RES* result = mysql_store_result(mysql_.get());
    if (!result) return rows;
    const unsigned columns = mysql_num_fields(result);
    for (unsigned column = 0; column < columns; ++column)
      rows.columns.emplace_back(mysql_fetch_field_direct(result, column)->name);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      const unsigned long* lengths = mysql_fetch_lengths(result);
      auto& cells = rows.cells.emplace_back();
      for (unsigned column = 0; column < columns; ++column)
        cells.emplace_back(row[column] ? row[column] : "", row[column] ? lengths[column] : 0);
    }
    mysql_free_result(result);
    return rows;
  }

 private:
  Dialect dialect_;
  std::unique_ptr<PGconn, decltype(&PQfinish)> postgres_{nullptr, PQfinish};
  std::unique_ptr<MYSQL, decltype(&mysql_close)> mysql_{nullptr, mysql_close};
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> sqlite_{nullptr, sqlite3_close};
};

/// The floor under a call: an MCP server that does nothing but read the request, run its SQL on
/// the bare driver and answer with the rows, with blocking sockets and a thread for each client.
/// Clients share `connections` bare connections, handed out in turn, as many as a pool holds.
class NullServer {
 public:
  explicit NullServer(const ScratchDatabase& database, int connections = 1)
      : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    for (int i = 0; i < connections; ++i) {
      idle_.push_back(std::make_unique<BareConnection>(database));
      if (database.dialect() == Dialect::Postgres) backends_.push_back(idle_.back()->backend());
    }
    sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    base::require(bind(listener_.get(), generic, size) == 0 && listen(listener_.get(), 64) == 0 &&
                      getsockname(listener_.get(), generic, &size) == 0,
                  "the null server can't listen");
    port_ = ntohs(address.sin_port);
    accepting_ = std::jthread([this] {
      while (true) {
        auto client = std::make_shared<base::UniqueFd>(accept(listener_.get(), nullptr, nullptr));
        if (client->get() < 0) return;
        const std::scoped_lock lock(mutex_);
        clients_.emplace_back([this, client] { serve(client->get()); });
      }
    });
  }
  /// Its clients must have hung up first.
  ~NullServer() {
    shutdown(listener_.get(), SHUT_RDWR);
    accepting_.join();
    clients_.clear();
  }

  std::uint16_t port() const { return port_; }
  /// PostgreSQL's server processes of its sessions; none on the other engines.
  const std::vector<int>& backends() const { return backends_; }

 private:
  void serve(int client) {
    pthread_setname_np(pthread_self(), "floor");
    std::string input;
    char buffer[64 * 1024];
    while (true) {
      std::size_t head_end = 0;
      std::size_t length = 0;
      while ((head_end = input.find("\r\n\r\n")) == std::string::npos ||
             input.size() < head_end + 4 + (length = content_length(input))) {
        const ssize_t size = recv(client, buffer, sizeof buffer, 0);
        if (size <= 0) return;
        input.append(buffer, size);
      }
      const auto request = nlohmann::json::parse(input.substr(head_end + 4, length));
      input.erase(0, head_end + 4 + length);
      const std::string text = answer(request["params"]["arguments"][1].get<std::string>());
      const nlohmann::json result{
          {"id", request["id"]},
          {"jsonrpc", "2.0"},
          {"result", {{"content", {{{"text", text}, {"type", "text"}}}}, {"isError", false}}}};
      const std::string body = result.dump();
      const std::string response = fmt::format(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
          body.size(), body);
      send(client, response.data(), response.size(), MSG_NOSIGNAL);
    }
  }

  static std::size_t content_length(const std::string& head) {
    const std::size_t found = head.find("Content-Length: ");
    return found == std::string::npos ? 0 : std::stoul(head.substr(found + 16));
  }

  std::string answer(const std::string& sql) {
    std::unique_ptr<BareConnection> database;
    {
      std::unique_lock lock(mutex_);
      returned_.wait(lock, [this] { return !idle_.empty(); });
      database = std::move(idle_.front());
      idle_.pop_front();
    }
    const BareConnection::Rows result = database->run(sql);
    {
      const std::scoped_lock lock(mutex_);
      idle_.push_back(std::move(database));
    }
    returned_.notify_one();
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& cells : result.cells) rows.push_back(cells);
    return nlohmann::json{{"results", {{{"columns", result.columns}, {"rows", rows}}}}}.dump();
  }

  std::mutex mutex_;
  std::condition_variable returned_;
  std::deque<std::unique_ptr<BareConnection>> idle_;
  std::vector<int> backends_;
  base::UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::jthread accepting_;
  std::vector<std::jthread> clients_;
};

/// What the kernel counted for a set of threads or processes: time on a CPU, and the times they
/// slept, each of which another had to wake.
struct Spent {
  double cpu_ns = 0;
  double sleeps = 0;

  /// Of the `stat` folder of a thread or a process, `/proc/PID` or `/proc/self/task/TID`.
  static Spent of(const std::filesystem::path& folder) {
    const auto schedstat = base::read_file((folder / "schedstat").string());
    const auto status = base::read_file((folder / "status").string());
    // Gone meanwhile: counted as nothing, as it would be had it never been.
    if (!schedstat || !status) return {};
    constexpr std::string_view kVoluntary = "\nvoluntary_ctxt_switches:";
    return {std::stod(*schedstat),
            std::stod(status->substr(status->find(kVoluntary) + kVoluntary.size()))};
  }

  /// This process's threads of one name: those still running count, those that have ended don't.
  static Spent of_threads(std::string_view name) {
    Spent spent;
    for (const auto& [thread, its] : by_thread(name)) spent += its;
    return spent;
  }
  /// The same, by thread id.
  static std::map<std::string, Spent> by_thread(std::string_view name) {
    std::map<std::string, Spent> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const auto comm = base::read_file((task.path() / "comm").string());
      if (comm && std::string_view(*comm).substr(0, comm->find('\n')) == name) {
        threads[task.path().filename().string()] = of(task.path());
      }
    }
    return threads;
  }
  /// The most CPU that any one thread spent from `before` to `after`: a thread that every call
  /// passes through, such as the one reading requests, bounds the calls a second by it.
  static double most_of_one(const std::map<std::string, Spent>& before,
                            const std::map<std::string, Spent>& after) {
    double most = 0;
    for (const auto& [thread, spent] : after) {
      const auto earlier = before.find(thread);
      most = std::max(most, spent.cpu_ns - (earlier == before.end() ? 0 : earlier->second.cpu_ns));
    }
    return most;
  }

  Spent& operator+=(const Spent& other) {
    cpu_ns += other.cpu_ns;
    sleeps += other.sleeps;
    return *this;
  }
};

/// The CPU that a database server's processes spend between `start` and `stop`, those that came
/// meanwhile from their beginning.
class BackendCpu {
 public:
  void start(const std::vector<int>& backends) {
    for (const int pid : backends) at_start_[pid] = cpu_ns(pid);
  }
  void stop(const std::vector<int>& backends) {
    for (const int pid : backends) {
      const auto before = at_start_.find(pid);
      spent_ns_ += cpu_ns(pid) - (before == at_start_.end() ? 0 : before->second);
    }
    at_start_.clear();
  }
  double spent_ns() const { return spent_ns_; }

 private:
  /// Of all its threads: a process's own `schedstat` counts only its first.
  static double cpu_ns(int pid) {
    Spent spent;
    std::error_code gone;
    for (const auto& task :
         std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), gone)) {
      spent += Spent::of(task.path());
    }
    return spent.cpu_ns;
  }

  std::map<int, double> at_start_;
  double spent_ns_ = 0;
};

/// The 500 rows of table `t` on each engine.
std::string_view create_table(Dialect dialect) {
  switch (dialect) {
    case Dialect::Postgres:
      return R"(CREATE TABLE t AS SELECT n AS id, 'someone@example.com' AS name,
        (n / 7.0)::float8 AS ratio, now() AS at, 'a short note' AS note FROM generate_series(1, 500) n;
        ALTER TABLE t ADD PRIMARY KEY (id))";
    case Dialect::MySql:
      return R"(CREATE TABLE t (id int PRIMARY KEY, name text, ratio double, at datetime(6),
        note text);
        INSERT INTO t SELECT seq, 'someone@example.com', seq / 7.0, now(6), 'a short note'
        FROM seq_1_to_500)";
    case Dialect::Sqlite:
      return R"(CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, ratio REAL, at DATETIME,
        note TEXT);
        WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n WHERE id < 500)
        INSERT INTO t SELECT id, 'someone@example.com', id / 7.0, datetime('now'), 'a short note'
        FROM n)";
  }
  base::fatal("no such engine");
}

struct Setup {
  explicit Setup(Dialect dialect = Dialect::Postgres) : database(dialect) {
    database.run(create_table(dialect));
    server.add_connection(database, {.access = quillet_policy::model::AgentAccess::AskForWrites});
  }

  void query(const std::string& request) {
    base::require(client.post(headers, request).ends_with("\"isError\":false}}"),
                  "the query failed");
  }

  ScratchDatabase database{Dialect::Postgres};
  AgentServer server;
  RawClient client{server.handle().port()};
  std::string headers = client.open_session(server);
};

void query_call(benchmark::State& state) {
  Setup setup(state.range(2) != 0 ? Dialect::MySql : Dialect::Postgres);
  const std::string_view connection = setup.database.config().name;
  std::deque<RawClient> writers;
  for (int id = 1; id <= state.range(1); ++id) {
    writers.emplace_back(setup.server.handle().port())
        .post(setup.headers, query_request("DELETE FROM t", id, connection));
  }

  BareConnection bare(setup.database);
  NullServer null_server(setup.database);
  RawClient null_client(null_server.port());
  const std::string sql = fmt::format("SELECT * FROM t WHERE id <= {}", state.range(0));
  const std::string request = query_request(sql, 0, connection);
  Timings bare_times;
  Timings floor_times;
  Timings call_times;
  // In turn, so that the machine's load weighs on all three alike.
  for (auto _ : state) {
    bare_times.measure([&] { bare.run(sql); });
    floor_times.measure([&] {
      base::require(null_client.post("", request).ends_with("\"isError\":false}}"),
                    "the null server failed");
    });
    call_times.measure([&] { setup.query(request); });
  }
  const double floor_ms = floor_times.median_ms();
  state.counters["bare_ms"] = bare_times.median_ms();
  state.counters["floor_ms"] = floor_ms;
  state.counters["extra_ms"] = call_times.median_ms() - bare_times.median_ms();
  state.counters["over_floor_ms"] = call_times.median_ms() - floor_ms;
}
BENCHMARK(query_call)
    ->ArgNames({"rows", "waiting_writes", "mariadb"})
    ->Args({1, 0, 0})
    ->Args({500, 0, 0})
    ->Args({1, 200, 0})
    ->Args({1, 0, 1})
    ->Args({500, 0, 1})
    ->Iterations(2000);

// The same path without a statement: HTTP, session, a worker, the store, audit and the answer.
void catalogue_call(benchmark::State& state) {
  Setup setup;
  const std::string request =
      R"({"jsonrpc":"2.0","id":0,"method":"tools/call","params":{"name":"list_connections"}})";
  Timings times;
  for (auto _ : state) times.measure([&] { setup.query(request); });
  state.counters["call_ms"] = times.median_ms();
}
BENCHMARK(catalogue_call)->Iterations(2000);

// 32 agents call at once while tokens are being created, so that every check finds the token file
// changed and reads it again. Meanwhile a request without a token, which the I/O thread answers at
// once, shows whether anything it has to do waits behind those checks.
void agents_at_once(benchmark::State& state) {
  constexpr int kAgents = 32;
  constexpr int kCallsEach = 100;
  Setup setup;
  const auto& store = setup.server.shared().store;
  for (int i = 0; i < 2000; ++i) must(store->create_agent_token(fmt::format("spare {}", i)));
  const std::string request =
      R"({"jsonrpc":"2.0","id":0,"method":"tools/call","params":{"name":"list_connections"}})";

  Timings calls;
  Timings refusals;
  for (auto _ : state) {
    std::atomic<int> running = kAgents;
    std::vector<Timings> each(kAgents);
    std::vector<std::jthread> agents;
    agents.reserve(kAgents);
    for (int agent = 0; agent < kAgents; ++agent) {
      agents.emplace_back([&, agent] {
        RawClient client(setup.server.handle().port());
        const std::string headers = client.open_session(setup.server);
        for (int call = 0; call < kCallsEach; ++call) {
          each[agent].measure([&] {
            base::require(client.post(headers, request).contains("\"isError\":false"),
                          "the call failed");
          });
        }
        --running;
      });
    }
    std::jthread changes([&] {
      for (int i = 0; running > 0; ++i) must(store->create_agent_token(fmt::format("new {}", i)));
    });
    while (running > 0) {
      // A refusal ends its connection, so each stranger comes anew.
      refusals.measure([&] {
        RawClient stranger(setup.server.handle().port());
        base::require(stranger.post("", request).starts_with("HTTP/1.1 401"), "not refused");
      });
    }
    agents.clear();
    for (const Timings& timings : each) calls.add(timings);
  }
  state.counters["call_ms"] = calls.median_ms();
  state.counters["call_p99_ms"] = calls.quantile_ms(0.99);
  state.counters["refusal_ms"] = refusals.median_ms();
  state.counters["refusal_p99_ms"] = refusals.quantile_ms(0.99);
}
BENCHMARK(agents_at_once)->Iterations(1)->UseRealTime();

/// The database server's processes whose CPU counts for a side of `agents_at_once_reading`:
/// PostgreSQL's sessions of that side, or MariaDB's one process, which serves nothing else while
/// the benchmark runs. None on SQLite, which does its work on the serving threads themselves.
class DatabaseProcesses {
 public:
  explicit DatabaseProcesses(const ScratchDatabase& database) : watcher_(database) {
    if (database.dialect() != Dialect::MySql) return;
    const auto pid_file = watcher_.run("SELECT @@pid_file").cells.at(0).at(0);
    const auto pid = base::read_file(pid_file);
    base::require(pid.has_value(), "can't read the MariaDB server's process id");
    mariadb_ = std::stoi(*pid);
  }

  std::vector<int> of_the_server() {
    if (mariadb_) return {*mariadb_};
    std::vector<int> pids;
    if (!postgres_) return pids;
    for (const auto& row : watcher_
                               .run("SELECT pid FROM pg_stat_activity WHERE application_name = "
                                    "'Quillet' AND datname = current_database()")
                               .cells) {
      pids.push_back(std::stoi(row.at(0)));
    }
    return pids;
  }
  std::vector<int> of_the_floor(const NullServer& floor) const {
    return mariadb_ ? std::vector{*mariadb_} : floor.backends();
  }

 private:
  BareConnection watcher_;
  const bool postgres_ = watcher_.backend() != 0;
  std::optional<int> mariadb_;
};

/// The machine's load over the last minute.
double load_average() {
  return std::stod(base::read_file("/proc/loadavg").value());
}

/// One of `agents_at_once_reading`'s agents, with a socket to either server.
struct Agent {
  RawClient to_the_server;
  std::string headers;
  RawClient to_the_floor;

  /// Reads the row whose key is `id`, and fails unless the answer holds it.
  void read(int id, int call, bool to_the_floor, std::string_view connection) {
    const std::string request =
        query_request(fmt::format("SELECT id, note FROM t WHERE id = {}", id), call, connection);
    const std::string answer = to_the_floor ? this->to_the_floor.post("", request)
                                            : to_the_server.post_to_end(headers, request);
    // The floor gives every cell as text.
    const std::string row = to_the_floor
                                ? fmt::format(R"(\"rows\":[[\"{}\",\"a short note\"]])", id)
                                : fmt::format(R"(\"rows\":[[{},\"a short note\"]])", id);
    base::require(answer.contains(row) && answer.contains("\"isError\":false"),
                  ("a wrong answer: " + answer).c_str());
  }
};

/// Where the pool's connections spent the server's calls, in microseconds a lease: `LeaseTimes`.
struct Leases {
  double leases = 0;
  double handed_ns = 0;
  double before_ns = 0;
  double statements_ns = 0;
  double after_ns = 0;

  static Leases now() {
    const auto& times = quillet_core::db::Pool::lease_times();
    return {.leases = static_cast<double>(times.leases.load()),
            .handed_ns = static_cast<double>(times.handed_ns.load()),
            .before_ns = static_cast<double>(times.before_ns.load()),
            .statements_ns = static_cast<double>(times.statements_ns.load()),
            .after_ns = static_cast<double>(times.after_ns.load())};
  }
  Leases& operator+=(const std::pair<Leases, Leases>& span) {
    const auto& [from, to] = span;
    leases += to.leases - from.leases;
    handed_ns += to.handed_ns - from.handed_ns;
    before_ns += to.before_ns - from.before_ns;
    statements_ns += to.statements_ns - from.statements_ns;
    after_ns += to.after_ns - from.after_ns;
    return *this;
  }
  /// The lease's parts, and how many connections' time it took in all over `seconds` of calls.
  void report(benchmark::State& state, double seconds) const {
    if (leases == 0) return;
    const double held_ns = handed_ns + before_ns + statements_ns + after_ns;
    state.counters["lease_us"] = held_ns / leases / 1000;
    state.counters["lease_handed_us"] = handed_ns / leases / 1000;
    state.counters["lease_before_us"] = before_ns / leases / 1000;
    state.counters["lease_statements_us"] = statements_ns / leases / 1000;
    state.counters["lease_after_us"] = after_ns / leases / 1000;
    state.counters["connections_leased"] = held_ns / 1e9 / seconds;
    state.counters["connections_in_statements"] = statements_ns / 1e9 / seconds;
  }
};

/// What the floor's or the server's calls cost in all.
struct Side {
  Spent threads;
  BackendCpu database;
  /// Summed over the rounds: the CPU of the thread that spent most in each, and the rounds' time.
  double busiest_thread_ns = 0;
  double seconds = 0;

  /// A round of `round_seconds`, from what the serving threads had spent before it to what after.
  void add_round(const std::map<std::string, Spent>& before,
                 const std::map<std::string, Spent>& after, double round_seconds) {
    for (const auto& [thread, spent] : after) {
      const auto earlier = before.find(thread);
      threads += earlier == before.end() ? spent
                                         : Spent{spent.cpu_ns - earlier->second.cpu_ns,
                                                 spent.sleeps - earlier->second.sleeps};
    }
    busiest_thread_ns += Spent::most_of_one(before, after);
    seconds += round_seconds;
  }

  void report(benchmark::State& state, const std::string& prefix, double calls,
              bool has_database) const {
    state.counters[prefix + "cpu_us"] = threads.cpu_ns / calls / 1000;
    state.counters[prefix + "sleeps"] = threads.sleeps / calls;
    state.counters[prefix + "busiest_thread_cpu_us"] = busiest_thread_ns / calls / 1000;
    state.counters[prefix + "busiest_thread_busy"] = busiest_thread_ns / 1e9 / seconds;
    if (has_database)
      state.counters[prefix + "database_cpu_us"] = database.spent_ns() / calls / 1000;
  }
};

// 32 agents read one row at once, each with a session of its own, and every answer must hold the
// row asked for: on PostgreSQL, MariaDB or SQLite (`engine`, in the order of `all_dialects`), each
// agent with its own token or all of them with one (`shared_token`). Beside them, in turn within
// one run, the same 32 clients against the floor, which shares as many bare connections as the
// server's pool holds. Only the ratio means much on a shared machine. Beside it, what each call
// cost, on either side, in CPU on the serving threads and in the database server's processes
// (SQLite's work is on the serving threads), and in the times a serving thread slept.
void agents_at_once_reading(benchmark::State& state) {
  constexpr int kAgents = 32;
  constexpr int kCallsEach = 300;
  constexpr int kPoolSize = 5;
  const Dialect dialect = all_dialects.at(state.range(0));
  const bool shared_token = state.range(1) != 0;
  Setup setup(dialect);
  NullServer null_server(setup.database, kPoolSize);
  DatabaseProcesses database_processes(setup.database);
  const std::string_view connection = setup.database.config().name;
  Side floor_side;
  Side server_side;
  Leases leases;
  const std::string secret =
      shared_token ? must(setup.server.shared().store->create_agent_token("shared")).secret : "";
  std::deque<Agent> agents;
  for (int agent = 0; agent < kAgents; ++agent) {
    RawClient client(setup.server.handle().port());
    std::string headers =
        shared_token ? client.open_session(secret) : client.open_session(setup.server);
    agents.emplace_back(std::move(client), std::move(headers), RawClient(null_server.port()));
  }
  // Runs the 32 agents to the end and gives their calls a second.
  const auto throughput = [&](bool to_the_floor) {
    std::atomic<int> ready = 0;
    std::atomic<bool> go = false;
    std::vector<std::jthread> threads;
    threads.reserve(kAgents);
    for (int agent = 0; agent < kAgents; ++agent) {
      threads.emplace_back([&, agent] {
        ++ready;
        go.wait(false);
        for (int call = 0; call < kCallsEach; ++call) {
          agents[agent].read((agent * kCallsEach + call) % 500 + 1, call + 1, to_the_floor,
                             connection);
        }
      });
    }
    while (ready < kAgents) std::this_thread::yield();
    const char* serving = to_the_floor ? "floor" : "quillet-mcp";
    Side& side = to_the_floor ? floor_side : server_side;
    const auto backends = [&] {
      return to_the_floor ? database_processes.of_the_floor(null_server)
                          : database_processes.of_the_server();
    };
    const auto before = Spent::by_thread(serving);
    side.database.start(backends());
    const Leases leases_before = Leases::now();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    go.notify_all();
    threads.clear();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!to_the_floor) leases += std::pair(leases_before, Leases::now());
    side.database.stop(backends());
    side.add_round(before, Spent::by_thread(serving), took.count());
    return kAgents * kCallsEach / took.count();
  };
  std::vector<double> ratios;
  double server_best = 0;
  double floor_best = 0;
  const double load_before = load_average();
  for (auto _ : state) {
    const double floor = throughput(true);
    const double server = throughput(false);
    ratios.push_back(floor / server);
    server_best = std::max(server_best, server);
    floor_best = std::max(floor_best, floor);
  }
  std::ranges::sort(ratios);
  state.counters["calls_per_s"] = server_best;
  state.counters["floor_calls_per_s"] = floor_best;
  state.counters["floor_over_server"] = ratios[ratios.size() / 2];
  state.counters["load"] = (load_before + load_average()) / 2;
  const double calls = static_cast<double>(state.iterations()) * kAgents * kCallsEach;
  floor_side.report(state, "floor_", calls, dialect != Dialect::Sqlite);
  server_side.report(state, "server_", calls, dialect != Dialect::Sqlite);
  leases.report(state, server_side.seconds);
}
BENCHMARK(agents_at_once_reading)
    ->ArgNames({"engine", "shared_token"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(5)
    ->UseRealTime();

// Agents that name a table that the database lacks, each in a loop, on PostgreSQL with `tables`
// tables: every such call reads the schema again before it is refused. `agents` of them at once,
// on one token or each on its own (`shared_token`). Beside the time of a call, the reads of the
// schema again and the CPU of PostgreSQL's sessions that each call cost.
void misses_at_once(benchmark::State& state) {
  constexpr int kCallsEach = 10;
  const auto tables = state.range(0);
  const auto agents_count = static_cast<int>(state.range(1));
  const bool shared_token = state.range(2) != 0;
  Setup setup;
  // In batches, each a transaction of its own, which holds a lock for every table that it makes.
  for (std::int64_t from = 1; from <= tables; from += 500) {
    setup.database.run(
        fmt::format("DO $$ BEGIN FOR i IN {}..{} LOOP EXECUTE format('CREATE TABLE wide_%s (id int "
                    "PRIMARY KEY, a text, b int REFERENCES t (id))', i); END LOOP; END $$",
                    from, std::min(tables, from + 499)));
  }
  DatabaseProcesses database_processes(setup.database);
  const std::string_view connection = setup.database.config().name;
  const std::string secret =
      shared_token ? must(setup.server.shared().store->create_agent_token("shared")).secret : "";
  std::deque<Agent> agents;
  for (int agent = 0; agent < agents_count; ++agent) {
    RawClient client(setup.server.handle().port());
    std::string headers =
        shared_token ? client.open_session(secret) : client.open_session(setup.server);
    agents.emplace_back(std::move(client), std::move(headers),
                        RawClient(setup.server.handle().port()));
  }
  // The snapshot is read before the first call, as it would have been long before.
  setup.query(query_request("SELECT id FROM t WHERE id = 1", 0, connection));
  const std::string missing = query_request("SELECT a FROM never_made", 1, connection);
  std::vector<Timings> times(agents_count);
  BackendCpu database;
  const int rereads_before = setup.server.checks().counts().rereads;
  for (auto _ : state) {
    std::vector<std::jthread> threads;
    database.start(database_processes.of_the_server());
    for (int agent = 0; agent < agents_count; ++agent) {
      threads.emplace_back([&, agent] {
        for (int call = 0; call < kCallsEach; ++call) {
          times[agent].measure([&] {
            const std::string answer =
                agents[agent].to_the_server.post_to_end(agents[agent].headers, missing);
            base::require(answer.contains("unknown table"), ("a wrong answer: " + answer).c_str());
          });
        }
      });
    }
    threads.clear();
    database.stop(database_processes.of_the_server());
  }
  for (int agent = 1; agent < agents_count; ++agent) times[0].add(times[agent]);
  const double calls = static_cast<double>(state.iterations()) * agents_count * kCallsEach;
  state.counters["call_ms"] = times[0].median_ms();
  state.counters["rereads_per_call"] =
      (setup.server.checks().counts().rereads - rereads_before) / calls;
  state.counters["database_cpu_ms"] = database.spent_ns() / calls / 1e6;
  state.counters["load"] = load_average();
}
BENCHMARK(misses_at_once)
    ->ArgNames({"tables", "agents", "shared_token"})
    ->Args({5000, 1, 0})
    ->Args({5000, 8, 1})
    ->Args({5000, 8, 0})
    ->Iterations(1)
    ->UseRealTime();

void memory_over_100000_calls(benchmark::State& state) {
  Setup setup;
  const std::string request = query_request("SELECT * FROM t WHERE id = 1");
  for (int warm_up = 0; warm_up < 2000; ++warm_up) setup.query(request);
  const double before = process_memory_mb("VmRSS");
  for (auto _ : state) setup.query(request);
  state.counters["growth_mb"] = process_memory_mb("VmRSS") - before;
}
BENCHMARK(memory_over_100000_calls)->Iterations(100'000);

}  // namespace
