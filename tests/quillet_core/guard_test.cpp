// Agents' plans. They are written by hand here, so the guard gets no help from the policy engine.
#include <array>
#include <future>
#include <latch>
#include <thread>

#include <fmt/format.h>

#include "base/try.h"
#include "engine_test.h"
#include "quillet_core/db/connection.h"
#include "quillet_core/db/cue.h"
#include "quillet_core/db/plan.h"

namespace quillet_core::db {
namespace {

using namespace testing;
using namespace test;
using namespace quillet_policy::model;
using namespace quillet_policy::verdict;
using enum StatementKind;
using value::Value;

class GuardTest : public EngineTest {
 protected:
  GuardTest() {
    scratch.run(R"(CREATE TABLE t (n INTEGER PRIMARY KEY); CREATE TABLE copy (n INTEGER UNIQUE);
        INSERT INTO t WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 999)
        SELECT n FROM s)");
  }

  Result<std::vector<value::QueryResult>> run(std::vector<PlannedStatement> statements) {
    return db.execute_plan({std::move(statements)}, policy);
  }

  std::string copied() { return scratch.run("SELECT count(*) FROM copy")[0]; }

  /// How many statements over the huge join the server is still running.
  std::string still_running() {
    const std::string sql = pick(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
        "state = 'active' AND query LIKE '%t a, t b%' AND query NOT LIKE '%pg_stat%'",
        "SELECT count(*) FROM information_schema.processlist WHERE db = database() AND "
        "info LIKE '%t a, t b%' AND id <> connection_id()",
        "SELECT 0");
    // A statement cut off ends on the server a moment later, which on a busy machine can be long.
    for (int tries = 0; tries < 3000 && scratch.run(sql)[0] != "0"; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return scratch.run(sql)[0];
  }

  const std::string huge = " FROM t a, t b, t c, t d";
  Policy policy{.access = AgentAccess::ReadWrite};
};
INSTANTIATE_TEST_SUITE_P(Engines, GuardTest, ValuesIn(all_dialects), PrintToStringParamName());

TEST_P(GuardTest, AnEndlessStatementTimesOutIsGoneAndUndoesTheRest) {
  policy.statement_timeout_ms = 200;
  const PlannedStatement endless{"SELECT sum(a.n + b.n + c.n + d.n)" + huge};
  EXPECT_EQ(error_of(run({endless})), "query timed out after 200 ms");
  EXPECT_EQ(error_of(run({{"INSERT INTO copy VALUES (1)", Insert}, endless})),
            "query timed out after 200 ms");
  EXPECT_EQ(still_running(), "0");
  policy.statement_timeout_ms = 0;
  EXPECT_TRUE(run({{"INSERT INTO copy VALUES (1)", Insert}}));
  EXPECT_EQ(copied(), "1");
}

TEST_P(GuardTest, TheTimeoutHoldsWithoutTheServersOwnLimit) {
  policy.statement_timeout_ms = 200;
  const std::string lift =
      pick("SET statement_timeout = 0", "SET max_statement_time = 0", "SELECT 1");
  EXPECT_EQ(error_of(run({{lift}, {"SELECT sum(a.n + b.n + c.n + d.n)" + huge}})),
            "query timed out after 200 ms");
  EXPECT_EQ(still_running(), "0");
}

TEST_P(GuardTest, TheServersOwnLimitFiringFirstIsTheSameTimeout) {
  if (on(Dialect::Sqlite)) return;  // Its only limit is ours.
  policy.statement_timeout_ms = 60'000;
  const std::string sum = "SELECT sum(a.n + b.n + c.n + d.n)" + huge;
  const auto plan =
      on(Dialect::Postgres)
          ? std::vector<PlannedStatement>{{"SET LOCAL statement_timeout = 100"}, {sum}}
          : std::vector<PlannedStatement>{{"SET STATEMENT max_statement_time = 0.1 FOR " + sum}};
  EXPECT_EQ(error_of(run(plan)), "query timed out after 60000 ms");
  EXPECT_TRUE(run({{"INSERT INTO copy VALUES (1)", Insert}}));
}

TEST_P(GuardTest, AFailingStatementUndoesTheFirstAndCarriesItsCode) {
  const PlannedStatement insert{"INSERT INTO copy VALUES (1)", Insert};
  EXPECT_THAT(error_of(run({insert, insert})),
              EndsWith(pick("\"copy_n_key\" [SQLSTATE 23505]", "'n' [SQLSTATE 23000]",
                            "copy.n [SQLite code 2067]")));
  EXPECT_FALSE(run({insert, {"SELECT 1", Read, {{1, MaskStyle::Redact}}}}));
  EXPECT_FALSE(run({{"INSERT INTO copy VALUES (1); COMMIT", Insert}}));
  EXPECT_EQ(copied(), "0");
}

TEST_P(GuardTest, AReadOnlyPlanCannotWrite) {
  const std::string refusal = pick("[SQLSTATE 25006]", "[SQLSTATE 25006]", "[SQLite code 8]");
  for (const char* sql : {"INSERT INTO copy VALUES (1)", "DROP TABLE copy"}) {
    EXPECT_THAT(error_of(run({{sql, Read}})), EndsWith(refusal)) << sql;
  }
  policy.access = AgentAccess::ReadOnly;
  EXPECT_THAT(error_of(run({{"INSERT INTO copy VALUES (1)", Insert}})), EndsWith(refusal));
  policy.access = AgentAccess::Off;
  EXPECT_EQ(error_of(run({{"SELECT 1"}})), "config error: agent access is off for this connection");
  EXPECT_EQ(db.insert_row(scratch.table("copy"), {{"n", 1}}), Written{.rows = 1})
      << "the session is restored";
}

TEST_P(GuardTest, AReadStopsAtTheCapAndThePlanGoesOn) {
  policy.max_rows = 2;
  const auto results = must(run({{"SELECT a.n" + huge},
                                 {"SELECT n FROM t"},
                                 {"SELECT n FROM t WHERE n < 3"},
                                 {"SELECT a.n" + huge}}));
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_THAT(results.at(i).rows, SizeIs(2));
    EXPECT_EQ(results[i].truncated, i != 2);
  }
  EXPECT_EQ(still_running(), "0");
}

TEST_P(GuardTest, ALoneReadLeavesNoTransactionBehindHoweverItEnds) {
  policy.max_rows = 2;
  const auto capped = must(run({{"SELECT a.n" + huge}}));
  EXPECT_THAT(capped.at(0).rows, SizeIs(2));
  EXPECT_TRUE(capped[0].truncated);
  EXPECT_TRUE(run({{"INSERT INTO copy VALUES (1)", Insert}}));
  EXPECT_FALSE(run({{"SELECT n FROM no_such_table"}}));
  EXPECT_TRUE(run({{"INSERT INTO copy VALUES (2)", Insert}}));
  EXPECT_THAT(row_texts(must(run({{"SELECT n FROM t WHERE n < 3"}}))[0]), ElementsAre("1", "2"));
  EXPECT_TRUE(run({{"INSERT INTO copy VALUES (3)", Insert}}));
  EXPECT_EQ(copied(), "3");
  EXPECT_EQ(still_running(), "0");
}

TEST_P(GuardTest, AWriteRunsToItsEndPastTheCap) {
  policy.max_rows = 2;
  EXPECT_FALSE(run({{"INSERT INTO copy SELECT n % 900 FROM t ORDER BY t.n RETURNING n", Insert}}));
  const std::string fails_late = pick("SELECT 1 / (900 - n) FROM t", "SELECT exp(n) FROM t",
                                      "SELECT abs(-9223372036854774908 - n) FROM t");
  EXPECT_FALSE(run({{"INSERT INTO copy VALUES (1)", Insert}, {fails_late}}));
  EXPECT_EQ(copied(), "0");
  EXPECT_TRUE(must(run({{"INSERT INTO copy SELECT n FROM t RETURNING n", Insert}}))[0].truncated);
  EXPECT_EQ(copied(), "999");
}

TEST_P(GuardTest, RowsThatComeInTheEnginesOrderAreSortedBeforeTheCapCutsThem) {
  policy.max_rows = 2;
  PlannedStatement returning{
      .sql = "INSERT INTO copy SELECT n FROM t WHERE n IN (3, 5, 9) RETURNING 1000 - n",
      .kind = Insert,
      .sorts_rows = true};
  const auto results = must(run({returning}));
  EXPECT_THAT(row_texts(results.at(0)), ElementsAre("991", "995"));
  EXPECT_TRUE(results[0].truncated);
  returning.sql = "INSERT INTO copy SELECT n FROM t WHERE n IN (4, 6) RETURNING n";
  EXPECT_FALSE(must(run({returning})).at(0).truncated);
}

TEST_P(GuardTest, AFailedCommitIsAnError) {
  if (on(Dialect::MySql)) return;  // It has no deferred constraints.
  scratch.run("CREATE TABLE late (n INTEGER REFERENCES t (n) DEFERRABLE INITIALLY DEFERRED)");
  EXPECT_THAT(error_of(run({{"INSERT INTO late VALUES (-1)", Insert}})),
              ContainsRegex("SQLSTATE 23503|SQLite code 787"));
  EXPECT_THAT(row_texts(must(run({{"SELECT count(*) FROM late"}}))[0]), ElementsAre("0"));
}

TEST_P(GuardTest, MasksReplaceAllButNulls) {
  const auto results = must(run(
      {{"SELECT 1234567, NULL, 'plain'", Read, {{0, MaskStyle::Last4}, {1, MaskStyle::Redact}}}}));
  EXPECT_THAT(row_texts(results[0]), ElementsAre("•••••4567|NULL|plain"));
}

// A stop that comes once every statement has run, before the commit is sent, undoes them: a
// cancelled or revoked call commits nothing that it hadn't committed when the stop came.
TEST_P(GuardTest, AStopAfterTheLastStatementRollsBack) {
  // Its run is stopped as soon as the statement has run, and the cut that a stop makes comes late,
  // as it may from the pool's own thread.
  class StopsOnceRun final : public ForwardingConnection {
   public:
    StopsOnceRun(std::unique_ptr<Connection> real, const std::function<void()>& stop)
        : ForwardingConnection(std::move(real)), stop_(stop) {}
    void sever() override {}

   private:
    DriverResult<value::QueryResult> execute(const std::string& sql,
                                             std::span<const value::Value> params,
                                             RowCap cap) override {
      auto result = real().run(sql, params, cap);
      if (stop_) stop_();
      return result;
    }
    const std::function<void()>& stop_;
  };
  const auto& config = scratch.config();
  const Endpoint endpoint{store::Coordinates::of(config), scratch.password(), config.ssl};
  std::function<void()> stop;
  Pool pool(
      [&]() -> OpenedConnection {
        TRY_ASSIGN(auto real, on(Dialect::Sqlite)  ? connect_sqlite(config.path.value())
                              : on(Dialect::MySql) ? connect_mysql(endpoint)
                                                   : connect_postgres(endpoint));
        return std::make_unique<StopsOnceRun>(std::move(real), stop);
      },
      {.size = 1});
  const auto settings = db.dialect_settings();
  const Plan plan{{{"INSERT INTO copy VALUES (1)", Insert}}};
  const auto results = plan::execute(pool, {}, plan, policy, settings, {},
                                     [&](std::function<void()> sever) { stop = std::move(sever); });
  EXPECT_EQ(error_of(results), "database error: stopped before it ended");
  EXPECT_EQ(copied(), "0");
  // Without a stop the same plan commits.
  EXPECT_TRUE(plan::execute(pool, {}, plan, policy, settings, {}));
  EXPECT_EQ(copied(), "1");
}

// A run whose connection goes back to a run that waited for it doesn't end before that run has
// started on the connection: its end goes to another worker, or waits here for the runs it handed
// the connection on to. The connection stays with the thread that runs the statements, and the
// last run, handing it to nobody, ends there.
TEST_P(GuardTest, ARunThatHandsItsConnectionOnEndsAfterTheNextHasIt) {
  base::Workers workers;
  const Plan read{{{"SELECT n FROM t WHERE n = 7"}}};
  struct Run {
    std::thread::id connected_on;
    std::thread::id done_on;
    /// In the order of everything the runs did.
    int connected_at = 0;
    int done_at = 0;
    std::string answer;
  };
  std::array<Run, 3> runs;
  std::atomic<int> events = 0;
  std::latch all_done(runs.size());
  const auto start = [&](std::size_t index, std::move_only_function<void()> then_connected) {
    Run& run = runs.at(index);
    db.execute_plan_parked(
        read, policy, {}, nullptr, workers,
        [&, then_connected = std::move(then_connected)]() mutable {
          run.connected_on = std::this_thread::get_id();
          run.connected_at = ++events;
          if (then_connected) then_connected();
        },
        [&](Result<std::vector<value::QueryResult>> results) {
          run.done_on = std::this_thread::get_id();
          run.done_at = ++events;
          run.answer = results ? results->at(0).rows.at(0).at(0).display().value_or("null")
                               : error_of(results);
          all_done.count_down();
        });
  };
  // The fixture's pool has one connection: while the first run holds it, the others wait.
  workers.run([&] {
    start(0, [&] {
      start(1, nullptr);
      start(2, nullptr);
    });
  });
  all_done.wait();
  workers.finish();
  const std::thread::id statements_on = runs[0].connected_on;
  for (const Run& run : runs) {
    EXPECT_EQ(run.answer, "7");
    EXPECT_EQ(run.connected_on, statements_on);
  }
  for (std::size_t handing = 0; handing + 1 < runs.size(); ++handing) {
    const Run& run = runs.at(handing);
    EXPECT_TRUE(run.done_on != statements_on || run.done_at > runs.at(handing + 1).connected_at)
        << "run " << handing << " ended before the run it handed its connection to started";
  }
  EXPECT_EQ(runs[2].done_on, statements_on);
}

TEST(Guard, FixesHowPostgresReadsSql) {
  const ScratchDatabase scratch(Dialect::Postgres);
  const std::string alter = "ALTER DATABASE " + scratch.config().database + " SET ";
  scratch.run(alter + "standard_conforming_strings = off;" + alter + "search_path = elsewhere");
  const char* sql = R"(SELECT '\\', current_setting('search_path'))";
  const auto results = scratch.db().execute_plan({{{sql}}}, {.access = AgentAccess::ReadOnly});
  EXPECT_THAT(row_texts(must(results)[0]), ElementsAre(R"(\\|public, pg_temp)"));
  EXPECT_THAT(scratch.run(sql), ElementsAre(R"(\|elsewhere)"));
}

// Where a call names a table whose rules conceal a column, or a view, PostgreSQL groups by sorting,
// in a lone read, in a call of several statements and in a write, since a hash table's order
// follows the server's estimate of a table's rows; any other call, and the window after it, as the
// server would.
TEST(Guard, PostgresGroupsBySortingWhereTheOrderMustBeSettled) {
  const ScratchDatabase scratch(Dialect::Postgres);
  scratch.run("CREATE TABLE u (id int PRIMARY KEY)");
  const Db db = must(Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
  const PlannedStatement hashes{"SELECT current_setting('enable_hashagg')"};
  const PlannedStatement insert{"INSERT INTO u VALUES (1) ON CONFLICT DO NOTHING", Insert};
  const struct {
    std::vector<PlannedStatement> statements;
    Policy policy;
  } calls[] = {
      {{hashes}, {.access = AgentAccess::ReadOnly}},
      {{hashes, hashes}, {.access = AgentAccess::ReadOnly}},
      {{insert, hashes}, {.access = AgentAccess::ReadWrite}},
  };
  for (const auto& [statements, policy] : calls) {
    for (const bool settles_order : {true, false}) {
      const auto results =
          must(db.execute_plan({.statements = statements, .settles_order = settles_order}, policy));
      EXPECT_THAT(row_texts(results.back()), ElementsAre(settles_order ? "off" : "on"))
          << statements.size() << " statements";
      EXPECT_THAT(row_texts(must(db.query(hashes.sql, 1))[0]), ElementsAre("on"));
    }
  }
}

// On PostgreSQL a session is set up once for lone reads, read-only with the checked search path
// and the guard's timeout, and left so: the next read sends only its statement, with a look at the
// settings behind it. A read under another timeout sets that alone; one that changed a setting
// for the session, by a statement or a function, leaves it to be set again; anything else that
// uses the session finds the session's own settings.
TEST(Guard, PostgresSetsASessionUpOnceForLoneReads) {
  const ScratchDatabase scratch(Dialect::Postgres);
  scratch.run(R"(CREATE TABLE u (id int PRIMARY KEY, pin int); INSERT INTO u VALUES (7, 7);
      CREATE TABLE t AS SELECT generate_series(1, 999) AS n;
      CREATE FUNCTION loosen() RETURNS text LANGUAGE sql AS $$
        SELECT set_config('search_path', 'elsewhere', false) ||
               set_config('statement_timeout', '0', false) ||
               set_config('default_transaction_read_only', 'off', false) $$)");
  const std::string alter = "ALTER DATABASE " + scratch.config().database + " SET ";
  scratch.run(alter + "standard_conforming_strings = off;" + alter + "search_path = elsewhere;" +
              alter + "statement_timeout = '1min'");
  const Db db = must(Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
  const Policy reads{.access = AgentAccess::ReadOnly};
  const auto read = [&](const std::string& sql, const Policy& policy) {
    return db.execute_plan({{{sql}}}, policy);
  };
  // Two backslashes where strings read as the standard has them.
  const char* settings =
      R"(SELECT current_setting('default_transaction_read_only'),
          current_setting('search_path'), current_setting('statement_timeout'), '\\')";
  const auto seen = [&](const Policy& policy) {
    return row_texts(must(read(settings, policy)).at(0)).at(0);
  };
  const std::string guarded = R"(on|public, pg_temp|15s|\\)";
  const std::string own = R"(off|elsewhere|1min|\)";
  const auto window = [&] { return row_texts(must(db.query(settings, 1))[0]).at(0); };

  EXPECT_EQ(seen(reads), guarded);
  EXPECT_EQ(window(), own);
  EXPECT_EQ(seen(reads), guarded);
  Policy unlimited = reads;
  unlimited.statement_timeout_ms = 0;
  EXPECT_EQ(seen(unlimited), R"(on|public, pg_temp|1min|\\)");
  Policy brief = reads;
  brief.statement_timeout_ms = 200;
  EXPECT_EQ(error_of(read("SELECT sum(a.n + b.n + c.n) FROM t a, t b, t c", brief)),
            "query timed out after 200 ms");
  EXPECT_EQ(seen(brief), R"(on|public, pg_temp|200ms|\\)");
  EXPECT_EQ(seen(reads), guarded);
  // What a call's check leaves of the timeout is a little less than the connection's.
  Policy left = reads;
  left.statement_timeout_ms = 14'999;
  EXPECT_EQ(seen(left), R"(on|public, pg_temp|14999ms|\\)");

  // A statement kept prepared is read again once another session changes its table.
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(must(read("SELECT * FROM u", reads)).at(0).columns, SizeIs(2));
  }
  scratch.run("ALTER TABLE public.u ADD COLUMN note text DEFAULT 'new'");
  EXPECT_THAT(row_texts(must(read("SELECT * FROM u", reads)).at(0)), ElementsAre("7|7|new"));

  // Whatever a read changes of the settings for the session, or however it fails, the next read
  // has them as the guard sets them, and can't write.
  const std::pair<const char*, bool> changes[] = {
      {"SELECT loosen()", true},
      {"SET search_path = elsewhere", true},
      {"SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE", true},
      {"RESET ALL", true},
      {"DISCARD ALL", true},
      {"BEGIN READ WRITE", true},
      {"SELECT 1 / 0", false},
      {"SELECT a.n FROM t a, t b", true},  // Cut off at the cap.
      {"SELECT loosen() FROM u WHERE 1 / 0 = 1", false},
  };
  Policy capped = reads;
  capped.max_rows = 1;
  for (const auto& [sql, succeeds] : changes) {
    const auto outcome = read(sql, capped);
    EXPECT_EQ(outcome.has_value(), succeeds) << sql << " " << (outcome ? "" : error_of(outcome));
    EXPECT_EQ(seen(reads), guarded) << sql;
    EXPECT_THAT(error_of(read("INSERT INTO u VALUES (1, 1)", reads)), EndsWith("[SQLSTATE 25006]"))
        << sql;
  }

  // The window's session, and a write's guard, are as the session's own settings have them.
  EXPECT_EQ(window(), own);
  EXPECT_EQ(seen(reads), guarded);
  const Policy writes{.access = AgentAccess::ReadWrite};
  const auto written = db.execute_plan({{{"INSERT INTO u VALUES (1, 1)", Insert},
                                         {"SELECT current_setting('transaction_read_only')"}}},
                                       writes);
  EXPECT_THAT(row_texts(must(written).at(1)), ElementsAre("off"));
  EXPECT_EQ(scratch.run("SELECT count(*) FROM public.u")[0], "2");
  EXPECT_EQ(window(), own);
}

TEST(Guard, ALoneReadNamesATypeMetForTheFirstTime) {
  const ScratchDatabase scratch(Dialect::Postgres);
  scratch.run("CREATE TYPE mood AS ENUM ('calm', 'happy')");
  const auto results = scratch.db().execute_plan({{{"SELECT 'happy'::mood AS m"}}},
                                                 {.access = AgentAccess::ReadOnly});
  EXPECT_THAT(row_texts(must(results)[0]), ElementsAre("happy"));
  EXPECT_EQ(results->at(0).columns.at(0).type_name, "mood");
}

// Whichever row a statement meets first raises its error, of whatever class, once the statement
// runs: a value's own grammar is a syntax error too. What the server refuses as it reads the
// statement is told apart, however the statement goes out (as text, prepared, then by name), and
// however many the plan has.
TEST(Guard, OnPostgresAnErrorTellsWhetherItCameWhileTheStatementRan) {
  const ScratchDatabase scratch(Dialect::Postgres);
  scratch.run("CREATE TABLE t (n integer, p text); INSERT INTO t VALUES (1, 'a ++')");
  const PlannedStatement read{"SELECT jsonb_path_query_first('{}', p::jsonpath) FROM t"};
  const PlannedStatement write{"UPDATE t SET n = 1 WHERE to_tsquery(p || ' & &') IS NULL", Update};
  const PlannedStatement refused_as_read{"SELECT jsonb_path_query_first('{}', 'a ++') FROM t"};
  for (const Policy& policy :
       {Policy{.access = AgentAccess::ReadOnly}, Policy{.access = AgentAccess::ReadWrite}}) {
    const bool writes = policy.access == AgentAccess::ReadWrite;
    for (const PlannedStatement& statement :
         writes ? std::vector{read, write} : std::vector{read}) {
      for (int sent = 0; sent < 3; ++sent) {
        for (const std::vector<PlannedStatement>& plan :
             {std::vector{statement}, std::vector<PlannedStatement>{{"SELECT 1"}, statement}}) {
          const auto failed = scratch.db().execute_plan({plan}, policy);
          ASSERT_FALSE(failed) << statement.sql;
          EXPECT_EQ(failed.error().code, EngineCode::sqlstate("42601")) << statement.sql;
          EXPECT_TRUE(failed.error().while_running) << statement.sql << " " << sent;
        }
      }
    }
    const auto refused = scratch.db().execute_plan({{refused_as_read}}, policy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EngineCode::sqlstate("42601"));
    EXPECT_FALSE(refused.error().while_running);
  }
}

// MySQL prepares each statement before it runs it, which reads it whole: an error that comes after
// that came while it ran, as a function that the developer wrote refuses the value of a row in its
// own words and class, in a read, a write, a table made from a read, alone or after another
// statement. A call that the server refuses as it prepares it is told apart.
TEST(Guard, OnMySqlAnErrorTellsWhetherItCameWhileTheStatementRan) {
  const ScratchDatabase scratch(Dialect::MySql);
  scratch.run(
      "CREATE TABLE t (n integer, p varchar(10)); INSERT INTO t VALUES (1, 'a');"
      "CREATE FUNCTION checked(v varchar(10)) RETURNS integer DETERMINISTIC BEGIN "
      "IF v = 'a' THEN SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'refused'; END IF; RETURN 1; "
      "END");
  const std::pair<PlannedStatement, const char*> running[] = {
      {{"SELECT checked(p) FROM t"}, "42000"},
      {{"SELECT n FROM t WHERE n * 9223372036854775807 * 2 > 0"}, "22003"},
      {{"UPDATE t SET n = 2 WHERE checked(p) = 1", Update}, "42000"},
      {{"CREATE TABLE c AS SELECT checked(p) AS v FROM t", SchemaChange}, "42000"},
  };
  const Policy policy{.access = AgentAccess::ReadWrite, .allow_ddl = true};
  // Also where a session keeps as many lone reads prepared as it may, so that a new text takes
  // the place of the least recently run.
  const Db one_session = must(Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
  for (const bool crowded : {false, true}) {
    const Db& db = crowded ? one_session : scratch.db();
    const auto crowd = [&] {
      for (int i = 0; crowded && i < 40; ++i) {
        must(db.execute_plan({{{fmt::format("SELECT n + {}, p FROM t", i)}}}, policy));
      }
    };
    for (const auto& [statement, state] : running) {
      for (const std::vector<PlannedStatement>& plan :
           {std::vector{statement}, std::vector<PlannedStatement>{{"SELECT 1"}, statement}}) {
        crowd();
        const auto failed = db.execute_plan({plan}, policy);
        ASSERT_FALSE(failed) << statement.sql;
        EXPECT_EQ(failed.error().code, EngineCode::sqlstate(state)) << statement.sql;
        EXPECT_TRUE(failed.error().while_running) << statement.sql;
      }
    }
    const std::pair<const char*, const char*> refused[] = {
        {"SELECT n FROM t WHERE", "42000"},
        {"SELECT q FROM t", "42S22"},
        {"SELECT n FROM t WHERE n IN (SELECT n, p FROM t)", "21000"},
    };
    for (const auto& [sql, state] : refused) {
      crowd();
      const auto failed = db.execute_plan({{{sql}}}, policy);
      ASSERT_FALSE(failed) << sql;
      EXPECT_EQ(failed.error().code, EngineCode::sqlstate(state)) << sql;
      EXPECT_FALSE(failed.error().while_running) << sql;
    }
    crowd();
    const auto read = must(db.execute_plan({{{"SELECT n FROM t"}}}, policy));
    EXPECT_THAT(row_texts(read.at(0)), ElementsAre("1"));
  }
}

// On PostgreSQL the guard's statements go out in one flight with the agent's, and the server skips
// all that follows a failure in it: whatever fails, nothing after it runs, and the session is left
// usable or is given up.
TEST(Guard, OnPostgresNothingInTheFlightRunsPastAFailure) {
  const ScratchDatabase scratch(Dialect::Postgres);
  scratch.run("CREATE TABLE copy (n INTEGER UNIQUE)");
  const Endpoint endpoint{store::Coordinates::of(scratch.config()), scratch.password(),
                          store::SslMode::Disable};
  const auto connect = [&] { return std::move(connect_postgres(endpoint)).value(); };
  const auto copied = [&] { return scratch.run("SELECT count(*) FROM copy")[0]; };
  const Guard write{.read_only = false, .timeout_ms = 60'000};
  const Guard lone_read{.read_only = true, .timeout_ms = 60'000, .one_statement = true};

  // The set-up fails: a session whose transaction has failed refuses the guard's BEGIN.
  const auto refused = connect();
  ASSERT_TRUE(refused->run("BEGIN") && !refused->run("SELECT 1 / 0"));
  ASSERT_TRUE(refused->begin_guard(write));
  const auto skipped = refused->run("INSERT INTO copy VALUES (1)");
  ASSERT_FALSE(skipped);
  EXPECT_THAT(skipped.error().message, HasSubstr("current transaction is aborted"));
  EXPECT_FALSE(refused->is_intact()) << "a session left in a flight is never lent again";

  // The statement fails: the commit sent behind it is skipped, and the rollback leaves the
  // session as it was.
  const auto session = connect();
  ASSERT_TRUE(session->begin_guard(write));
  ASSERT_TRUE(session->run("INSERT INTO copy VALUES (1)"));
  EXPECT_FALSE(session->run("INSERT INTO copy VALUES (1)"));
  EXPECT_TRUE(session->end_guard(Ending::Rollback));
  ASSERT_TRUE(session->begin_guard(lone_read));
  EXPECT_THAT(session->run("SELECT 1 / 0").error().message, HasSubstr("division by zero"));
  EXPECT_TRUE(session->end_guard(Ending::Rollback));
  EXPECT_TRUE(session->is_intact() && !session->in_transaction());
  ASSERT_TRUE(session->begin_guard(lone_read));
  EXPECT_THAT(row_texts(session->run("SELECT current_setting('statement_timeout')").value()),
              ElementsAre("1min"));
  EXPECT_TRUE(session->end_guard(Ending::Commit));
  EXPECT_EQ(copied(), "0");

  // A cancel request stops the statement while it runs; the rollback undoes what came before.
  ASSERT_TRUE(session->begin_guard(write));
  ASSERT_TRUE(session->run("INSERT INTO copy VALUES (2)"));
  auto sleeping =
      std::async(std::launch::async, [&] { return session->run("SELECT pg_sleep(60)"); });
  // Only once it sleeps: a request that comes while the server reads the next message is dropped.
  while (scratch.run("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                     "wait_event = 'PgSleep' AND "
                     "query = 'SELECT pg_sleep(60)'")[0] != "1") {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(session->cancel_statement());
  const auto cancelled = sleeping.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().cause, DriverError::Cause::Interrupted);
  EXPECT_TRUE(session->end_guard(Ending::Rollback));
  EXPECT_THAT(row_texts(session->run("SELECT count(*) FROM copy").value()), ElementsAre("0"));
  EXPECT_EQ(copied(), "0");
}

TEST(Guard, KeepsTheServersModeOnMySql) {
  const ScratchDatabase scratch(Dialect::MySql);
  EXPECT_FALSE(scratch.db().dialect_settings().pipes_as_concat);
  // The guard may join by hashes, and leaves the session as it found it.
  const char* sql = "SELECT 0 || 1, @@max_statement_time, @@join_cache_level";
  const auto results = scratch.db().execute_plan({{{sql}}}, {.access = AgentAccess::ReadOnly});
  EXPECT_THAT(row_texts(must(results)[0]), ElementsAre("1|15|4"));
  EXPECT_THAT(scratch.run(sql), ElementsAre("1|0|2"));
}

// Rows that tie under a case-insensitive collation, sorted where MariaDB holds them in a temporary
// table: where the rules conceal a column, each of several sessions open at once must give them
// in the same order, and each session is left as it was. A grouping or DISTINCT that sorts its
// rows keeps the spelling of the first of each group, so no sort key that a statement could add
// settles it.
TEST(Guard, MariaDbSessionsOrderTiedRowsAlike) {
  const ScratchDatabase scratch(Dialect::MySql);
  scratch.run(
      "CREATE TABLE u (id int PRIMARY KEY, name varchar(40) COLLATE utf8mb4_general_ci, pin int);"
      "INSERT INTO u SELECT seq, elt(1 + seq % 3, 'ada', 'Ada', 'ADA'), seq FROM seq_1_to_300");
  Policy policy{.access = AgentAccess::ReadOnly};
  policy.rule_mut(scratch.table("u")).columns = {{"pin", ColumnAccess::hidden()}};
  const std::vector<PlannedStatement> reads = {
      {"SELECT group_concat(n) FROM (SELECT name AS n FROM u UNION ALL SELECT 'ADA' ORDER BY 1 "
       "LIMIT 8) AS s"},
      {"SELECT group_concat(n) FROM (SELECT n FROM (SELECT name AS n FROM u UNION ALL "
       "SELECT 'ada') AS d ORDER BY n LIMIT 8) AS s"},
      {"SELECT group_concat(n, c) FROM (SELECT SQL_BIG_RESULT n, count(*) AS c FROM (SELECT name "
       "AS n FROM u UNION ALL SELECT 'ada') AS d GROUP BY n) AS s"},
      {"SELECT group_concat(n) FROM (SELECT SQL_BIG_RESULT DISTINCT n FROM (SELECT name AS n FROM "
       "u UNION ALL SELECT 'ada') AS d) AS s"},
  };
  std::vector<Db> sessions;
  sessions.reserve(8);
  for (int i = 0; i < 8; ++i)
    sessions.push_back(must(Db::connect_with_pool_size(scratch.config(), scratch.password(), 1)));
  const auto answers = [&](const Db& session) {
    std::vector<std::string> texts;
    for (const auto& result :
         must(session.execute_plan({.statements = reads, .settles_order = true}, policy)))
      texts.push_back(row_texts(result)[0]);
    return texts;
  };
  const auto first = answers(sessions[0]);
  for (const Db& session : sessions) EXPECT_EQ(answers(session), first);
  // A call that reads no such table runs in a session as the developer's would.
  const auto on_disk = [&](bool settles_order) {
    const char* sql = "SELECT @@tmp_memory_table_size = 0";
    return row_texts(must(sessions[0].execute_plan(
        {.statements = {{sql}}, .settles_order = settles_order}, policy))[0]);
  };
  EXPECT_THAT(on_disk(true), ElementsAre("1"));
  EXPECT_THAT(on_disk(false), ElementsAre("0"));
}

// On MariaDB a lone read runs by itself under the session's read-only switch, which stays set up
// for the next: a read of the same text then only runs the statement kept prepared, also once its
// table has changed, a read under other settings sets the session up anew, and anything else that
// uses the session finds it as it was.
TEST(Guard, MariaDbSetsASessionUpOnceForLoneReads) {
  const ScratchDatabase scratch(Dialect::MySql);
  scratch.run("CREATE TABLE u (id int PRIMARY KEY, pin int)");
  const Db db = must(Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
  const Policy reads{.access = AgentAccess::ReadOnly};
  // As the check plans a read that names a table whose rules conceal a column.
  const auto read = [&](const char* sql, const Policy& policy) {
    const Plan plan{.statements = {{sql}}, .settles_order = policy.conceals_columns()};
    return row_texts(must(db.execute_plan(plan, policy))[0]).at(0);
  };
  const char* sent =
      "SELECT group_concat(VARIABLE_VALUE ORDER BY VARIABLE_NAME) FROM "
      "information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN "
      "('COM_BEGIN', 'COM_CHANGE_DB', 'COM_COMMIT', 'COM_ROLLBACK', 'COM_SET_OPTION', "
      "'COM_STMT_PREPARE')";
  const std::string first = read(sent, reads);
  EXPECT_EQ(read(sent, reads), first);
  scratch.run("INSERT INTO u VALUES (7, 7)");
  EXPECT_EQ(read("SELECT id, pin FROM u", reads), "7|7");
  scratch.run("ALTER TABLE u MODIFY pin varchar(10); UPDATE u SET pin = 'seven'");
  EXPECT_EQ(read("SELECT id, pin FROM u", reads), "7|seven");
  scratch.run("DELETE FROM u");

  Policy unlimited = reads;
  unlimited.statement_timeout_ms = 0;
  Policy concealing = reads;
  concealing.rule_mut(scratch.table("u")).columns = {{"pin", ColumnAccess::hidden()}};
  const char* settings = "SELECT @@max_statement_time, @@tx_read_only, @@tmp_memory_table_size";
  const std::pair<const Policy&, std::string_view> guards[] = {
      {reads, "15|1|16777216"},    {unlimited, "0|1|16777216"}, {concealing, "15|1|0"},
      {unlimited, "0|1|16777216"}, {reads, "15|1|16777216"},
  };
  for (const auto& [policy, seen] : guards) EXPECT_EQ(read(settings, policy), seen);
  for (const char* sql : {"INSERT INTO u VALUES (1, 1)", "CREATE TABLE v (n int)"}) {
    EXPECT_THAT(error_of(db.execute_plan({{{sql, Read}}}, reads)), EndsWith("[SQLSTATE 25006]"));
  }

  EXPECT_THAT(row_texts(must(db.query(settings, 10))[0]), ElementsAre("0|0|16777216"));
  EXPECT_THAT(row_texts(must(db.query("SELECT @@join_cache_level", 10))[0]), ElementsAre("2"));
  EXPECT_TRUE(db.execute_plan({{{"INSERT INTO u VALUES (1, 1)", Insert}}},
                              {.access = AgentAccess::ReadWrite}));
  EXPECT_EQ(scratch.run("SELECT count(*) FROM u")[0], "1");
}

// What an answer shows of a cell is all that is read of it: a long text or blob keeps its start,
// and the result says how long the whole was; a masked column, whose mask reads all of it, is
// kept whole; past the room for the rows of the call, rows are only counted.
TEST_P(GuardTest, ReadsNoMoreOfALongCellOrOfTheRowsThanTheAnswerShows) {
  scratch.run(pick("CREATE TABLE long_cells (n INTEGER PRIMARY KEY, t TEXT, b BYTEA)",
                   "CREATE TABLE long_cells (n INTEGER PRIMARY KEY, t LONGTEXT, b LONGBLOB)",
                   "CREATE TABLE long_cells (n INTEGER PRIMARY KEY, t TEXT, b BLOB)"));
  std::string text;
  for (int i = 0; i < 50'000; ++i) text += "é";
  text += "tail";
  const std::string bytes(100'000, '\x07');
  const TableId table = scratch.table("long_cells");
  must(db.insert_row(table, {{"n", 1}, {"t", text}, {"b", value::Bytes{bytes}}}));
  must(db.insert_row(table, {{"n", 2}, {"t", "é"}, {"b", value::Bytes{"ab"}}}));
  const ResultBounds bounds{.cell_chars = 100};
  const auto bounded = [&](std::vector<PlannedStatement> statements, ResultBounds limits) {
    return must(db.execute_plan({std::move(statements)}, policy, std::move(limits)));
  };

  const std::string select = "SELECT n, t, b FROM long_cells ORDER BY n";
  const auto plain = bounded({{select}}, bounds).at(0);
  ASSERT_THAT(plain.rows, SizeIs(2));
  EXPECT_EQ(plain.rows[0][1], Value(text.substr(0, 200)));
  EXPECT_EQ(plain.rows[0][2], Value(value::Bytes{bytes.substr(0, 49)}));
  EXPECT_THAT(plain.rows[1],
              ElementsAre(Value(std::int64_t{2}), Value("é"), Value(value::Bytes{"ab"})));
  EXPECT_THAT(plain.cut, ElementsAre(value::CutCell{0, 1, 100'004}, value::CutCell{0, 2, 200'002}));

  const auto masked = bounded({{select, Read, {{1, MaskStyle::Last4}}}}, bounds).at(0);
  EXPECT_THAT(masked.rows[0][1].display(), Optional(EndsWith("tail")));
  EXPECT_THAT(masked.cut, ElementsAre(value::CutCell{0, 2, 200'002}));

  // Rows that come in no settled order are sorted once read, their cut cells with them.
  PlannedStatement reversed{"SELECT n, t FROM long_cells ORDER BY n DESC"};
  reversed.sorts_rows = true;
  const auto sorted = bounded({reversed}, bounds).at(0);
  EXPECT_EQ(sorted.rows[0][0], Value(std::int64_t{1}));
  EXPECT_THAT(sorted.cut, ElementsAre(value::CutCell{0, 1, 100'004}));
  // Only then does the room for the answer cut them, so the row kept is the first by value, not
  // the first the engine met.
  const auto sorted_then_counted = bounded({reversed}, {.cell_chars = 100, .bytes = 1}).at(0);
  ASSERT_THAT(sorted_then_counted.rows, SizeIs(1));
  EXPECT_EQ(sorted_then_counted.rows[0][0], Value(std::int64_t{1}));
  EXPECT_EQ(sorted_then_counted.rows_not_kept, 1);
  EXPECT_THAT(sorted_then_counted.cut, ElementsAre(value::CutCell{0, 1, 100'004}));

  policy.max_rows = 500;
  const auto counted = bounded({{"SELECT n FROM t"}, {"SELECT n FROM t"}}, {.bytes = 1});
  EXPECT_THAT(counted[0].rows, SizeIs(1));
  EXPECT_EQ(counted[0].rows_not_kept, 499);
  EXPECT_TRUE(counted[0].truncated);
  EXPECT_THAT(counted[1].rows, IsEmpty());
  EXPECT_EQ(counted[1].rows_not_kept, 500);
  EXPECT_EQ(still_running(), "0");

  // The window's own reads are whole.
  EXPECT_EQ(must(db.query(select, 10)).at(0).rows[0][1], Value(text));
}

TEST(Guard, AnAgentsStatementMakesNoHugeValueOnSqlite) {
  const ScratchDatabase scratch(Dialect::Sqlite);
  const Db db = must(Db::connect_with_pool_size(scratch.config(), std::nullopt, 1));
  const char* huge = "SELECT length(hex(zeroblob(100000000)))";
  EXPECT_THAT(error_of(db.execute_plan({{{huge}}}, {.access = AgentAccess::ReadOnly})),
              HasSubstr("string or blob too big"));
  const char* large = "SELECT length(zeroblob(10000000))";
  EXPECT_THAT(row_texts(must(db.execute_plan({{{large}}}, {.access = AgentAccess::ReadOnly}))[0]),
              ElementsAre("10000000"));
  // The same session, for the window's work.
  EXPECT_THAT(row_texts(must(db.query("SELECT length(zeroblob(20000000))", 1))[0]),
              ElementsAre("20000000"));
}

// Lone reads on SQLite run without a transaction of their own, in a session that stays read-only
// between them and keeps their statements prepared; whatever else uses the session finds it as
// it was, and nothing a read leaves behind outlasts its call.
TEST(Guard, SqliteSetsASessionUpOnceForLoneReads) {
  const ScratchDatabase scratch(Dialect::Sqlite);
  scratch.run("CREATE TABLE u (id INTEGER PRIMARY KEY, pin INTEGER); INSERT INTO u VALUES (7, 7)");
  const Db db = must(Db::connect_with_pool_size(scratch.config(), std::nullopt, 1));
  const Policy reads{.access = AgentAccess::ReadOnly};
  const auto read = [&](PlannedStatement statement) {
    return must(db.execute_plan({{std::move(statement)}}, reads)).at(0);
  };
  const auto columns = [](const value::QueryResult& result) { return result.columns.size(); };

  EXPECT_EQ(columns(read({"SELECT * FROM u"})), 2);
  // Another session changes the schema under the statement kept prepared.
  scratch.run("ALTER TABLE u ADD COLUMN note TEXT DEFAULT 'new'");
  const auto changed = read({"SELECT * FROM u"});
  EXPECT_EQ(columns(changed), 3);
  EXPECT_THAT(row_texts(changed), ElementsAre("7|7|new"));

  // A read cut off at the cap lets go of the file: another session may write at once.
  const Policy capped{.access = AgentAccess::ReadOnly, .max_rows = 1};
  scratch.run("INSERT INTO u VALUES (8, 8, 'x')");
  EXPECT_TRUE(must(db.execute_plan({{{"SELECT id FROM u"}}}, capped)).at(0).truncated);
  scratch.run("INSERT INTO u VALUES (9, 9, 'y')");

  EXPECT_THAT(error_of(db.execute_plan({{{"INSERT INTO u VALUES (1, 1, '')", Read}}}, reads)),
              EndsWith("[SQLite code 8]"));
  // A setting that a read's statement needed for itself is gone by the next read.
  read({.sql = "SELECT 1", .before = {"PRAGMA automatic_index = OFF"}});
  EXPECT_THAT(row_texts(read({"SELECT * FROM pragma_automatic_index"})), ElementsAre("1"));
  // A read that opens a transaction costs its session, not the file's lock.
  EXPECT_THAT(error_of(db.execute_plan({{{"BEGIN"}}}, reads)),
              HasSubstr("the read left a transaction open"));
  scratch.run("INSERT INTO u VALUES (10, 10, 'z')");

  // The window's session, and a write's, are as they were.
  EXPECT_THAT(row_texts(must(db.query("SELECT * FROM pragma_query_only", 1))[0]), ElementsAre("0"));
  EXPECT_TRUE(db.execute_plan({{{"INSERT INTO u VALUES (2, 2, '')", Insert}}},
                              {.access = AgentAccess::ReadWrite}));
  EXPECT_EQ(scratch.run("SELECT count(*) FROM u")[0], "5");
}

}  // namespace
}  // namespace quillet_core::db
