// The database benchmarks take the engine as their argument: 0 PostgreSQL, 1 MariaDB, 2 SQLite.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/files.h"
#include "quillet_core/audit/audit_log.h"
#include "quillet_core/audit/entry_json.h"
#include "quillet_policy/check.h"
#include "scratch_database/scratch_database.h"
#include "support/measure.h"

namespace {

using namespace test;
using quillet_policy::model::AgentAccess;

const quillet_policy::model::Policy policy{.access = AgentAccess::ReadOnly};

Dialect dialect_of(benchmark::State& state) {
  const Dialect dialect = all_dialects[state.range(0)];
  state.SetLabel(std::string(stored_name(dialect)));
  return dialect;
}

void create_500_rows(const ScratchDatabase& scratch) {
  scratch.run(R"(CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), ratio DOUBLE PRECISION,
                                 at TIMESTAMP, note TEXT);
      INSERT INTO t WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 500)
      SELECT n, 'someone@example.com', n / 7.0, '2024-03-09 14:05:00', 'a short note' FROM s)");
}

/// What the bare driver has the server do with a statement: run it and fetch its rows, or only
/// prepare it, which parses it and, on SQLite, plans it.
enum class BareWork { Run, Prepare };

/// Has the server run or prepare a statement with nothing but the engine's own library.
std::function<void()> bare_driver(const ScratchDatabase& scratch, const char* sql,
                                  BareWork work = BareWork::Run) {
  const auto& config = scratch.config();
  const bool runs = work == BareWork::Run;
  if (config.dialect == Dialect::Postgres) {
    const std::shared_ptr<PGconn> handle(
        PQsetdbLogin(config.host.c_str(), std::to_string(config.port).c_str(), "", "",
                     config.database.c_str(), config.user.c_str(), scratch.password()->c_str()),
        PQfinish);
    if (!runs) return [=] { PQclear(PQprepare(handle.get(), "", sql, 0, nullptr)); };
    return [=] { PQclear(PQexec(handle.get(), sql)); };
  }
  if (config.dialect == Dialect::MySql) {
    const std::shared_ptr<MYSQL> handle(mysql_init(nullptr), mysql_close);
    mysql_real_connect(handle.get(), config.host.c_str(), config.user.c_str(),
                       scratch.password()->c_str(), config.database.c_str(), config.port, "", 0);
    if (!runs) {
      return [=] {
        MYSQL_STMT* statement = mysql_stmt_init(handle.get());
        mysql_stmt_prepare(statement, sql, std::strlen(sql));
        mysql_stmt_close(statement);
      };
    }
    return [=] {
      mysql_query(handle.get(), sql);
      mysql_free_result(mysql_store_result(handle.get()));
    };
  }
  sqlite3* opened = nullptr;
  sqlite3_open(config.path->c_str(), &opened);
  return [sql, runs, handle = std::shared_ptr<sqlite3>(opened, sqlite3_close)] {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle.get(), sql, -1, &statement, nullptr);
    while (runs && sqlite3_step(statement) == SQLITE_ROW) continue;
    sqlite3_finalize(statement);
  };
}

void guarded_read_of_500_rows(benchmark::State& state) {
  const ScratchDatabase scratch(dialect_of(state));
  create_500_rows(scratch);
  const char* sql = "SELECT * FROM t";
  const auto bare = bare_driver(scratch, sql);
  Timings bare_times;
  Timings guarded_times;
  for (auto _ : state) {
    bare_times.measure(bare);
    guarded_times.measure([&] { must(scratch.db().execute_plan({{{sql}}}, policy)); });
  }
  state.counters["bare_ms"] = bare_times.median_ms();
  state.counters["extra_ms"] = guarded_times.median_ms() - bare_times.median_ms();
}
BENCHMARK(guarded_read_of_500_rows)->DenseRange(0, 2)->Iterations(1000);

/// A read of one row by its key, alone in its call, as the guard runs it for a call that names no
/// table whose rules conceal a column and for one that does, where PostgreSQL is told to group by
/// sorting in the same flight (argument 1).
void lone_read_that_settles_order(benchmark::State& state) {
  const ScratchDatabase scratch(Dialect::Postgres);
  create_500_rows(scratch);
  const bool settles_order = state.range(0) == 1;
  state.SetLabel(settles_order ? "settles order" : "as the server would");
  const quillet_policy::verdict::Plan plan{.statements = {{"SELECT id FROM t WHERE id = 1"}},
                                           .settles_order = settles_order};
  const auto db =
      must(quillet_core::db::Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
  Timings times;
  for (auto _ : state) times.measure([&] { must(db.execute_plan(plan, policy)); });
  state.counters["median_ms"] = times.median_ms();
}
BENCHMARK(lone_read_that_settles_order)->DenseRange(0, 1)->Iterations(3000);

/// A statement of a mebibyte, checked by the guard against run by the server on the bare driver,
/// which parses, plans and runs it, and against only prepared there: an IN list (0), a CASE of
/// many arms (1), GROUP BY keys (2) and ORDER BY keys (3).
void check_of_a_mebibyte(benchmark::State& state) {
  const ScratchDatabase scratch(dialect_of(state));
  const struct {
    const char *name, *head, *term, *tail;
  } shapes[] = {
      {"IN list", "SELECT 1 AS one WHERE 1 IN (", "1, ", "1)"},
      {"CASE", "SELECT CASE 0", " WHEN 1 THEN 2", " END AS one"},
      {"GROUP BY", "SELECT one FROM (SELECT 1 AS one) t GROUP BY one", ", one", ""},
      {"ORDER BY", "SELECT one FROM (SELECT 1 AS one) t ORDER BY one", ", one", ""},
  };
  const auto& shape = shapes[state.range(1)];
  std::string sql = shape.head;
  const std::string_view term = shape.term;
  while (sql.size() + term.size() < (1 << 20) - 16) sql += term;
  sql += shape.tail;
  state.SetLabel(
      fmt::format("{} {}, {} B", stored_name(scratch.config().dialect), shape.name, sql.size()));
  const auto bare = bare_driver(scratch, sql.c_str());
  const auto prepare = bare_driver(scratch, sql.c_str(), BareWork::Prepare);
  const auto schema = must(scratch.db().schema());
  Timings server_times;
  Timings prepare_times;
  Timings check_times;
  for (auto _ : state) {
    server_times.measure(bare);
    prepare_times.measure(prepare);
    check_times.measure([&] {
      const auto verdict =
          quillet_policy::check(sql, scratch.db().dialect_settings(), policy, schema);
      if (!std::holds_alternative<quillet_policy::verdict::Allow>(verdict))
        state.SkipWithError("the guard refused the statement");
    });
  }
  state.counters["server_ms"] = server_times.median_ms();
  state.counters["prepare_ms"] = prepare_times.median_ms();
  state.counters["check_ms"] = check_times.median_ms();
}
BENCHMARK(check_of_a_mebibyte)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Iterations(5);

/// A PostgreSQL table `people` of a million rows, with a second index over `k`, which runs
/// through the keys in another order than `id`.
void make_million_people(const ScratchDatabase& database) {
  database.run(R"(CREATE TABLE people (id integer PRIMARY KEY, k integer, name varchar(40),
                                       email varchar(60), amount numeric(12, 2));
      INSERT INTO people SELECT n, (n::bigint * 7919 % 1000000)::integer, 'someone ' || n,
                                'someone' || n || '@example.com', n % 1000 / 7.0
      FROM generate_series(1, 1000000) n;
      CREATE INDEX people_k ON people (k))");
}

/// Reads of a table of a million rows whose email is masked, through the guard's check and plan
/// and as written, without rules: a point read (0), a range read by an index (1), an aggregate
/// of 100,000 rows (2), joins into it by its key (3, 4), a whole-table aggregate (5) and a join
/// that names it before the table its key is joined to (6), and an aggregate of 100,000 rows found
/// by the second index whose argument could fail (7), which the guard sorts by the key first. The
/// guard reads such a table through a query of its own.
/// Agents may read `table`, whose `column` shows only its last four characters.
quillet_policy::model::Policy read_with_last4(const quillet_data::SchemaInfo& schema,
                                              const char* table, const char* column) {
  quillet_policy::model::Policy rules{.access = AgentAccess::ReadOnly};
  rules.rule_mut({schema.default_schema(), table}).columns = {
      {column,
       quillet_policy::model::ColumnAccess::masked(quillet_policy::model::MaskStyle::Last4)}};
  return rules;
}

void guarded_reads_of_a_million_rows(benchmark::State& state) {
  static const ScratchDatabase made(Dialect::Postgres);
  static const ScratchDatabase* scratch = [] {
    make_million_people(made);
    made.run(R"(CREATE TABLE visits (id integer PRIMARY KEY, person_id integer);
        INSERT INTO visits SELECT n, n * 997 FROM generate_series(1, 1000) n;
        ANALYZE people, visits)");
    return &made;
  }();
  constexpr const char* statements[] = {
      "SELECT id, name, email FROM people WHERE id = 123457",
      "SELECT id, name, email FROM people WHERE k BETWEEN 400000 AND 400499",
      "SELECT count(*), sum(amount), avg(amount), max(name) FROM people WHERE id <= 100000",
      "SELECT v.id, p.name, p.email FROM visits v JOIN people p ON p.id = v.person_id WHERE v.id "
      "= 7",
      "SELECT v.id, p.name FROM visits v, people p WHERE p.id = v.person_id AND v.id < 50",
      "SELECT count(*), sum(amount) FROM people",
      "SELECT v.id, p.name FROM people p JOIN visits v ON p.id = v.person_id WHERE v.id = 700",
      "SELECT count(*), sum(amount * 2) FROM people WHERE k <= 100000"};
  const char* sql = statements[state.range(0)];
  state.SetLabel(sql);
  const auto schema = must(scratch->db().schema());
  const quillet_policy::model::Policy rules = read_with_last4(schema, "people", "email");
  const auto planned = [&] {
    const auto verdict =
        quillet_policy::check(sql, scratch->db().dialect_settings(), rules, schema);
    return std::get<quillet_policy::verdict::Allow>(verdict).plan;
  };
  const quillet_policy::verdict::Plan plan = planned();
  Timings as_written;
  Timings guarded;
  Timings checked;
  for (auto _ : state) {
    as_written.measure([&] { must(scratch->db().execute_plan({{{sql}}}, policy)); });
    guarded.measure([&] { must(scratch->db().execute_plan(plan, rules)); });
    checked.measure(planned);
  }
  // The check, a few microseconds, is no part of what the server does.
  state.counters["as_written_ms"] = as_written.median_ms();
  state.counters["guarded_ms"] = guarded.median_ms();
  state.counters["check_ms"] = checked.median_ms();
  state.counters["ratio"] = guarded.median_ms() / as_written.median_ms();
}
BENCHMARK(guarded_reads_of_a_million_rows)->DenseRange(0, 7)->Iterations(30);

/// A MariaDB (0) or SQLite (1) table of a million rows that the engine keeps in the order of a key
/// holding its masked column `code` (MariaDB's primary key (code, id), SQLite's INTEGER PRIMARY
/// KEY), with a unique index over id and a second index over k: a point read by id (0), a range
/// read of 500 rows by k (1) and an aggregate of 100,000 rows by an id range (2), through the
/// guard's check and plan, which reads the table through its sorted query, and as written.
void guarded_reads_where_a_key_holds_a_masked_column(benchmark::State& state) {
  const auto make = [](Dialect dialect) {
    // Made once for all the runs, on the benchmarks' own servers, which go with them.
    auto* made = new ScratchDatabase(dialect);
    made->run(dialect == Dialect::MySql
                  ? R"(CREATE TABLE accounts (code varchar(20) NOT NULL, id integer NOT NULL,
                         k integer NOT NULL, name varchar(40), amount decimal(12, 2),
                         PRIMARY KEY (code, id), UNIQUE KEY accounts_id (id),
                         KEY accounts_k (k));
                       INSERT INTO accounts SELECT concat('c', seq * 7919 % 1000003), seq,
                         seq * 7919 % 1000000, concat('someone ', seq), seq % 1000 / 7.0
                       FROM seq_1_to_1000000;
                       ANALYZE TABLE accounts)"
                  : R"(CREATE TABLE accounts (code integer PRIMARY KEY, id integer NOT NULL
                         UNIQUE, k integer NOT NULL, name text, amount real);
                       CREATE INDEX accounts_k ON accounts (k);
                       WITH RECURSIVE g (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g
                                                WHERE n < 1000000)
                       INSERT INTO accounts SELECT n * 7919 % 1000003, n, n * 7919 % 1000000,
                         'someone ' || n, n % 1000 / 7.0 FROM g;
                       ANALYZE)");
    return made;
  };
  static const ScratchDatabase* const mariadb = make(Dialect::MySql);
  static const ScratchDatabase* const sqlite = make(Dialect::Sqlite);
  const ScratchDatabase* scratch = state.range(0) == 0 ? mariadb : sqlite;
  constexpr const char* statements[] = {
      "SELECT id, name, code FROM accounts WHERE id = 123457",
      "SELECT id, name, code FROM accounts WHERE k BETWEEN 400000 AND 400499",
      "SELECT count(*), sum(amount), avg(amount), max(name) FROM accounts WHERE id <= 100000"};
  const char* sql = statements[state.range(1)];
  state.SetLabel(sql);
  const auto schema = must(scratch->db().schema());
  const quillet_policy::model::Policy rules = read_with_last4(schema, "accounts", "code");
  const auto verdict = quillet_policy::check(sql, scratch->db().dialect_settings(), rules, schema);
  const quillet_policy::verdict::Plan plan = std::get<quillet_policy::verdict::Allow>(verdict).plan;
  Timings as_written;
  Timings guarded;
  for (auto _ : state) {
    as_written.measure([&] { must(scratch->db().execute_plan({{{sql}}}, policy)); });
    guarded.measure([&] { must(scratch->db().execute_plan(plan, rules)); });
  }
  state.counters["as_written_ms"] = as_written.median_ms();
  state.counters["guarded_ms"] = guarded.median_ms();
  state.counters["ratio"] = guarded.median_ms() / as_written.median_ms();
}
BENCHMARK(guarded_reads_where_a_key_holds_a_masked_column)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(30);

/// An UPDATE of 100,000 of a million rows, found by a second index, of a PostgreSQL table with a
/// masked column, that computes its new values: guarded, where it takes the rows and their values
/// from the guard's sorted query of the table and changes each by the key after locking the
/// table, and as written, without rules, in turn, so that both meet the table as it grows. The
/// value moves up in one and down in the other, so the data stay as they were.
void guarded_update_of_a_million_rows(benchmark::State& state) {
  static const ScratchDatabase made(Dialect::Postgres);
  static const ScratchDatabase* scratch = [] {
    make_million_people(made);
    made.run("ANALYZE people");
    return &made;
  }();
  const char* rows = state.range(0) == 0 ? "k <= 100000" : "id <= 100000";
  state.SetLabel(rows);
  const std::string up = fmt::format("UPDATE people SET amount = amount + 1 WHERE {}", rows);
  const std::string down = fmt::format("UPDATE people SET amount = amount - 1 WHERE {}", rows);
  const auto schema = must(scratch->db().schema());
  quillet_policy::model::Policy rules{.access = AgentAccess::ReadWrite};
  rules.rule_mut({schema.default_schema(), "people"}).columns = {
      {"email",
       quillet_policy::model::ColumnAccess::masked(quillet_policy::model::MaskStyle::Last4)}};
  const auto verdict = quillet_policy::check(up, scratch->db().dialect_settings(), rules, schema);
  const quillet_policy::verdict::Plan plan = std::get<quillet_policy::verdict::Allow>(verdict).plan;
  const quillet_policy::model::Policy writer{.access = AgentAccess::ReadWrite};
  const quillet_policy::verdict::Plan written{
      {{down, quillet_policy::verdict::StatementKind::Update}}};
  Timings as_written;
  Timings guarded;
  for (auto _ : state) {
    guarded.measure([&] { must(scratch->db().execute_plan(plan, rules)); });
    as_written.measure([&] { must(scratch->db().execute_plan(written, writer)); });
  }
  state.counters["as_written_ms"] = as_written.median_ms();
  state.counters["guarded_ms"] = guarded.median_ms();
  state.counters["ratio"] = guarded.median_ms() / as_written.median_ms();
}
BENCHMARK(guarded_update_of_a_million_rows)->DenseRange(0, 1)->Iterations(10);

/// In a writing plan, so that every row really crosses the wire.
void capped_read_of_a_million_rows(benchmark::State& state) {
  const ScratchDatabase scratch(dialect_of(state));
  create_500_rows(scratch);
  const quillet_policy::verdict::Plan plan{{{"SELECT a.* FROM t a, t b, t c WHERE c.id <= 4",
                                             quillet_policy::verdict::StatementKind::Update}}};
  base::write_file("/proc/self/clear_refs", "5").value();  // Resets the peak.
  const double before = process_memory_mb("VmRSS");
  for (auto _ : state) must(scratch.db().execute_plan(plan, {.access = AgentAccess::ReadWrite}));
  state.counters["peak_growth_mb"] = process_memory_mb("VmHWM") - before;
}
BENCHMARK(capped_read_of_a_million_rows)->DenseRange(0, 2)->Iterations(1);

/// A page of 200 rows from a table of a million, as the grid asks for them: the first, one sought
/// beside a row in the middle, the last (read as the first of the order turned round) and the one
/// before it. The second argument sorts by an unindexed column full of ties and NULLs; without it
/// the key alone orders the rows. The figure to keep low is `worst_ratio`, the slowest of the deep
/// pages against the first; `offset_last_ms` is the last page found by counting rows, as it was.
void pages_of_a_million_rows(benchmark::State& state) {
  using quillet_core::db::Page;
  const ScratchDatabase scratch(dialect_of(state));
  const bool sorted = state.range(1) == 1;
  state.SetLabel(std::string(stored_name(scratch.config().dialect)) + (sorted ? " sorted" : ""));
  // Six digits crossed, since MariaDB stops a recursive query at a thousand rounds.
  scratch.run(R"(CREATE TABLE d (n INTEGER); INSERT INTO d VALUES (0), (1), (2), (3), (4), (5),
                                                                 (6), (7), (8), (9);
      CREATE TABLE s (n INTEGER);
      INSERT INTO s SELECT 1 + a.n + 10 * b.n + 100 * c.n + 1000 * e.n + 10000 * f.n
                           + 100000 * g.n FROM d a, d b, d c, d e, d f, d g;
      CREATE TABLE t (id INTEGER PRIMARY KEY, tag INTEGER, name VARCHAR(40));
      INSERT INTO t SELECT n, CASE WHEN n % 7 = 0 THEN NULL ELSE ((n % 5003) * 37) % 5000 END,
                           'someone' FROM s)");
  scratch.run(scratch.config().dialect == Dialect::MySql ? "ANALYZE TABLE t" : "ANALYZE t");
  const quillet_core::db::Db& db = scratch.db();
  const auto table = scratch.table("t");

  Page first{.limit = 200, .tiebreak = {"id"}, .never_null = {"id"}};
  if (sorted) first.sort = Page::Sort{"tag"};
  const auto place = [&](const quillet_core::value::Row& row) {
    return sorted ? std::vector<quillet_core::value::Value>{row[1], row[0]}
                  : std::vector<quillet_core::value::Value>{row[0]};
  };
  Page middle_row = first;
  middle_row.offset = 500'000;
  Page middle = first;
  middle.seek = place(must(db.browse(table, middle_row)).rows.front());
  Page last = first;
  last.backward = true;
  Page before_last = last;
  before_last.seek = place(must(db.browse(table, last)).rows.front());
  const Page* pages[] = {&first, &middle, &last, &before_last};

  Timings times[4];
  for (auto _ : state) {
    for (std::size_t at = 0; at < 4; ++at) {
      times[at].measure([&] { must(db.browse(table, *pages[at])); });
    }
  }
  const double first_ms = times[0].median_ms();
  state.counters["first_ms"] = first_ms;
  state.counters["middle_ms"] = times[1].median_ms();
  state.counters["last_ms"] = times[2].median_ms();
  state.counters["before_last_ms"] = times[3].median_ms();
  state.counters["worst_ratio"] =
      std::max({times[1].median_ms(), times[2].median_ms(), times[3].median_ms()}) / first_ms;
  if (!sorted) {
    Page counted = first;
    counted.offset = 999'800;
    Timings offset;
    offset.measure([&] { must(db.browse(table, counted)); });
    state.counters["offset_last_ms"] = offset.median_ms();
  }
}
BENCHMARK(pages_of_a_million_rows)->ArgsProduct({{0, 1, 2}, {0, 1}})->Iterations(15);

/// Relays one TCP connection to a database server and counts the client's flights: each time the
/// client speaks after the server has is one round trip.
class CountingRelay {
 public:
  explicit CountingRelay(std::uint16_t server_port) : server_port_(server_port) {
    sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        listen(listener_.get(), 1) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { relay(stop); });
  }

  std::uint16_t port() const { return port_; }
  int round_trips() const { return flights_; }

 private:
  void relay(const std::stop_token& stop) {
    const base::UniqueFd client(accept(listener_.get(), nullptr, nullptr));
    const base::UniqueFd server(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{AF_INET, htons(server_port_), {htonl(INADDR_LOOPBACK)}};
    if (connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    for (const int end : {client.get(), server.get()}) {
      const int on = 1;
      setsockopt(end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    pollfd ends[] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
    bool server_spoke_last = true;
    char buffer[65536];
    while (!stop.stop_requested()) {
      if (poll(ends, 2, 20) <= 0) continue;
      for (int from = 0; from < 2; ++from) {
        if (ends[from].revents == 0) continue;
        const ssize_t size = read(ends[from].fd, buffer, sizeof buffer);
        if (size <= 0 || !base::write_all(ends[1 - from].fd, {buffer, std::size_t(size)})) return;
        const bool from_client = from == 0;
        if (from_client && server_spoke_last) ++flights_;
        server_spoke_last = !from_client;
      }
    }
  }

  const base::UniqueFd listener_{socket(AF_INET, SOCK_STREAM, 0)};
  const std::uint16_t server_port_;
  std::uint16_t port_ = 0;
  std::atomic<int> flights_ = 0;
  std::jthread thread_;
};

/// Round trips of one guarded call of one statement, a read and then a write, through a
/// connection that was used a moment ago (so the pool doesn't ping it).
void guard_round_trips(benchmark::State& state) {
  const ScratchDatabase scratch(dialect_of(state));
  create_500_rows(scratch);
  const CountingRelay relay(scratch.config().port);
  auto config = scratch.config();
  config.port = relay.port();
  const auto db = must(quillet_core::db::Db::connect_with_pool_size(config, scratch.password(), 1));
  using quillet_policy::verdict::StatementKind;
  const quillet_policy::verdict::Plan read{{{"SELECT id FROM t WHERE id = 1"}}};
  const quillet_policy::verdict::Plan write{
      {{"UPDATE t SET note = 'n' WHERE id = 1", StatementKind::Update}}};
  const quillet_policy::model::Policy writer{.access = AgentAccess::ReadWrite};
  must(db.execute_plan(read, policy));
  for (auto _ : state) {
    const int before = relay.round_trips();
    must(db.execute_plan(read, policy));
    const int after_read = relay.round_trips();
    must(db.execute_plan(write, writer));
    state.counters["read"] = after_read - before;
    state.counters["write"] = relay.round_trips() - after_read;
  }
}
BENCHMARK(guard_round_trips)->DenseRange(0, 1)->Iterations(1);

void schema_of_2000_tables(benchmark::State& state) {
  const ScratchDatabase scratch(dialect_of(state));
  std::string script = scratch.dialect() == Dialect::Sqlite ? "PRAGMA synchronous = OFF;" : "";
  for (int table = 0; table < 2000; ++table) {
    script += fmt::format(
        "CREATE TABLE t{} (id INTEGER PRIMARY KEY, name VARCHAR(40) DEFAULT 'x', a INTEGER, "
        "b INTEGER, at DATE);",
        table);
  }
  scratch.run(script);
  Timings times;
  for (auto _ : state) times.measure([&] { must(scratch.db().schema()); });
  state.counters["median_ms"] = times.median_ms();
}
BENCHMARK(schema_of_2000_tables)->DenseRange(0, 2)->Iterations(9);

/// The argument is how many of the 500 lie in the file that the log rotated into, of 4,000 lines.
void newest_500_audit_entries(benchmark::State& state) {
  const TempDir dir;
  const quillet_core::audit::AuditEntry entry{.tool = "query", .sql = std::string(60, 'x')};
  const std::size_t line = quillet_core::audit::entry_json::write(entry).size() + 1;
  const std::size_t rotated_at = (4000 - 500 + state.range(0)) * line;
  const auto log = must(quillet_core::audit::AuditLog::open(dir / "audit.jsonl", rotated_at));
  for (int i = 0; i < 4000; ++i) must(log.append(entry));
  for (auto _ : state) benchmark::DoNotOptimize(must(log.recent(500)));
}
BENCHMARK(newest_500_audit_entries)->Arg(0)->Arg(400);

/// What a record costs where the argument's number of threads each make a call's room and append
/// its record, as the agent server's workers do: CPU and voluntary sleeps of the whole process a
/// record, and records a second.
void records_at_once(benchmark::State& state) {
  const TempDir dir;
  const int threads = static_cast<int>(state.range(0));
  constexpr int kRecordsEach = 2000;
  const auto log = must(quillet_core::audit::AuditLog::open(dir / "audit.jsonl", 1 << 30));
  const quillet_core::audit::AuditEntry entry{.tool = "query", .sql = std::string(60, 'x')};
  const auto usage = [] {
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    const auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return std::pair(us(now.ru_utime) + us(now.ru_stime), static_cast<double>(now.ru_nvcsw));
  };
  double cpu_us = 0;
  double sleeps = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::atomic<bool> go = false;
    std::vector<std::jthread> writers;
    writers.reserve(threads);
    for (int thread = 0; thread < threads; ++thread) {
      writers.emplace_back([&] {
        go.wait(false);
        for (int n = 0; n < kRecordsEach; ++n) {
          const auto room = must(log.make_room(512));
          must(log.append(entry, &room));
        }
      });
    }
    const auto [cpu_before, sleeps_before] = usage();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    go.notify_all();
    writers.clear();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto [cpu_after, sleeps_after] = usage();
    cpu_us += cpu_after - cpu_before;
    sleeps += sleeps_after - sleeps_before;
  }
  const double records = static_cast<double>(state.iterations()) * threads * kRecordsEach;
  state.counters["cpu_us"] = cpu_us / records;
  state.counters["sleeps"] = sleeps / records;
  state.counters["records_per_s"] = records / seconds;
}
BENCHMARK(records_at_once)->Arg(1)->Arg(4)->Arg(32)->Iterations(3)->UseRealTime();

}  // namespace
