// The statements that a PostgreSQL session keeps prepared for the guard: what it repeats runs by
// name, and nothing that changed the session or its tables since makes a call read stale or fail.
// Each test asks the session itself what it holds, in pg_prepared_statements.
#include <future>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>

#include "quillet_core/db/connection.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core::db {
namespace {

using namespace testing;
using namespace test;

class PreparedTest : public Test {
 protected:
  PreparedTest() { scratch.run("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2)"); }

  /// A lone read under the guard, as an agent's call of one statement runs.
  DriverResult<value::QueryResult> read(const std::string& sql) {
    if (auto begun = session->begin_guard(lone_read); !begun) return std::unexpected(begun.error());
    auto result = session->run(sql);
    auto ended = session->end_guard(result ? Ending::Commit : Ending::Rollback);
    if (result && !ended) return std::unexpected(ended.error());
    return result;
  }

  std::vector<std::string> rows(const std::string& sql) {
    auto result = read(sql);
    EXPECT_TRUE(result) << sql << ": " << result.error().message;
    return result ? row_texts(*result) : std::vector<std::string>{};
  }

  /// Drops what the session holds, by a statement of a plan, which the session doesn't know of.
  void drop_behind_its_back() {
    ASSERT_TRUE(session->begin_guard({.read_only = false, .timeout_ms = 60'000}));
    ASSERT_TRUE(session->run("SELECT 1"));
    ASSERT_TRUE(session->run("DEALLOCATE ALL"));
    ASSERT_TRUE(session->end_guard(Ending::Commit));
  }

  /// What the session holds prepared, each with the times it ran by its plan, asked under the
  /// guard: a statement outside it would have the session forget them.
  std::vector<std::string> held() {
    return rows(
        "SELECT statement, generic_plans FROM pg_prepared_statements "
        "WHERE statement NOT LIKE '%pg_prepared_statements%' ORDER BY statement");
  }

  /// The same, only the agents' statements.
  std::vector<std::string> agents_held() {
    std::vector<std::string> all = held();
    std::erase_if(all, [](const std::string& row) {
      return row.starts_with("BEGIN") || row.starts_with(kGuardSettings);
    });
    return all;
  }

  const ScratchDatabase scratch{Dialect::Postgres};
  const std::unique_ptr<Connection> session =
      connect_postgres(
          {store::Coordinates::of(scratch.config()), scratch.password(), store::SslMode::Disable})
          .value();
  const Guard lone_read{.read_only = true, .timeout_ms = 60'000, .one_statement = true};
  /// How the guard's own statement begins: its look at the session's settings behind every lone
  /// read.
  static constexpr std::string_view kGuardSettings =
      "SELECT current_setting('search_path'), current_setting('statement_timeout')";
};

TEST_F(PreparedTest, WhatASessionRepeatsRunsByNameAndTheLeastUsedMakeRoom) {
  const std::string select = "SELECT n FROM t ORDER BY n";
  for (int run = 0; run < 4; ++run) EXPECT_THAT(rows(select), ElementsAre("1", "2"));
  // Prepared the second time, with the guard's look at the session's settings behind it. A lone
  // read has no BEGIN or COMMIT, nor settings of its own: its flight is its transaction, in a
  // session left set up for it.
  EXPECT_THAT(held(), UnorderedElementsAre(StartsWith(std::string(kGuardSettings)), select + "|3"));
  // The pool's ping leaves what the session holds as it is.
  ASSERT_TRUE(session->ping());
  EXPECT_THAT(rows(select), ElementsAre("1", "2"));
  EXPECT_THAT(agents_held(), ElementsAre(select + "|4"));

  // Those least recently used give way, and are dropped on the server: the guard's own, used by
  // every call, stay.
  for (int text = 0; text < 40; ++text) {
    const std::string sql = "SELECT " + std::to_string(text);
    for (int run = 0; run < 2; ++run) EXPECT_THAT(rows(sql), ElementsAre(std::to_string(text)));
  }
  const std::vector<std::string> kept = held();
  EXPECT_THAT(kept.size(), AllOf(Ge(30U), Le(32U)));
  EXPECT_THAT(kept,
              AllOf(Contains(StartsWith(std::string(kGuardSettings))), Contains("SELECT 39|1"),
                    Not(Contains(StartsWith("SELECT 0|"))), Not(Contains(StartsWith(select)))));

  // A read that the row cap cuts off, by cancelling it, ends as cleanly by name as it does as text.
  const std::string many = "SELECT a.n FROM t a, t b, generate_series(1, 100000)";
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(session->begin_guard(lone_read));
    const auto capped = session->run(many, {}, {.max_rows = 2, .excess = RowCap::Excess::Abandon});
    ASSERT_TRUE(capped) << capped.error().message;
    EXPECT_TRUE(capped->truncated);
    EXPECT_THAT(capped->rows, SizeIs(2));
    EXPECT_TRUE(session->end_guard(Ending::Commit));
    EXPECT_TRUE(session->is_intact() && !session->in_transaction());
  }
  EXPECT_THAT(held(), Contains(many + "|2"));
}

// A lone read has no transaction block of its own: its flight is the server's transaction, in a
// session that the guard left read-only. Sent as text, prepared and by name, the settings hold for
// the statement, and the window finds the session's own again.
TEST_F(PreparedTest, ALoneReadIsReadOnlyUnderItsSettingsAndLeavesNoneBehind) {
  scratch.run("CREATE SEQUENCE s");
  const std::string settings =
      "SELECT current_setting('transaction_read_only'), current_setting('statement_timeout'), "
      "current_setting('search_path')";
  const std::vector<std::string> writes = {"INSERT INTO t VALUES (3)", "SELECT nextval('s')",
                                           "CREATE TABLE u (n INTEGER)"};
  // Outside the guard, as the window runs it.
  const auto unguarded = [&] {
    const auto result = session->run(settings);
    return result ? row_texts(*result) : std::vector<std::string>{result.error().message};
  };
  const std::vector<std::string> outside = unguarded();
  ASSERT_THAT(outside, ElementsAre("off|0|\"$user\", public"));
  for (int run = 0; run < 4; ++run) {
    EXPECT_THAT(rows(settings), ElementsAre("on|1min|public, pg_temp")) << run;
    for (const std::string& write : writes) {
      EXPECT_THAT(read(write).error().message, EndsWith("in a read-only transaction")) << write;
      EXPECT_TRUE(session->is_intact() && !session->in_transaction()) << write;
    }
  }
  EXPECT_THAT(held(), Contains(StartsWith(std::string(kGuardSettings))));
  EXPECT_EQ(unguarded(), outside);
  EXPECT_THAT(scratch.run("SELECT count(*) FROM t"), ElementsAre("2"));
}

TEST_F(PreparedTest, AStatementThatNoLongerFitsOrIsGoneRunsAfreshOnce) {
  const std::string everything = "SELECT * FROM t ORDER BY n";
  for (int run = 0; run < 3; ++run) EXPECT_THAT(rows(everything), ElementsAre("1", "2"));

  // Its result would change shape, which a prepared statement must not: the call runs it as text.
  scratch.run("ALTER TABLE t ADD COLUMN m TEXT DEFAULT 'x'");
  const auto widened = read(everything);
  ASSERT_TRUE(widened) << widened.error().message;
  EXPECT_THAT(row_texts(*widened), ElementsAre("1|x", "2|x"));
  EXPECT_THAT(widened->columns, SizeIs(2));
  EXPECT_TRUE(session->is_intact() && !session->in_transaction());
  for (int run = 0; run < 2; ++run) EXPECT_THAT(rows(everything), ElementsAre("1|x", "2|x"));
  EXPECT_THAT(agents_held(), ElementsAre(everything + "|2"));

  // A table made anew under the same name: the server plans the statement again by itself.
  scratch.run("DROP TABLE t; CREATE TABLE t (n INTEGER, m TEXT); INSERT INTO t VALUES (7, 'y')");
  EXPECT_THAT(rows(everything), ElementsAre("7|y"));

  // Dropped behind the cache's back: every call still gets its answer, and what was dropped is
  // not held twice once it is prepared again.
  drop_behind_its_back();
  for (int run = 0; run < 3; ++run) EXPECT_THAT(rows(everything), ElementsAre("7|y"));
  EXPECT_THAT(agents_held(), ElementsAre(everything + "|2"));

  // A statement run by name that fails, or is cancelled, is the call's error, and the session
  // stays usable.
  const std::string divides = "SELECT 1 / (n - 7) FROM t";
  scratch.run("UPDATE t SET n = 8");
  for (int run = 0; run < 2; ++run) EXPECT_THAT(rows(divides), ElementsAre("1"));
  scratch.run("UPDATE t SET n = 7");
  EXPECT_THAT(read(divides).error().message, HasSubstr("division by zero"));

  const std::string sleeps = "SELECT pg_sleep(CASE WHEN n = 7 THEN 0 ELSE 60 END) FROM t";
  for (int run = 0; run < 2; ++run) EXPECT_THAT(rows(sleeps), ElementsAre(""));
  scratch.run("UPDATE t SET n = 9");
  auto sleeping = std::async(std::launch::async, [&] { return read(sleeps); });
  const std::string asleep =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
      "wait_event = 'PgSleep' AND query = '" +
      sleeps + "'";
  while (sleeping.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         scratch.run(asleep)[0] != "1") {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(session->cancel_statement());
  const auto cancelled = sleeping.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().cause, DriverError::Cause::Interrupted);
  EXPECT_THAT(rows(everything), ElementsAre("9|y"));
  EXPECT_THAT(agents_held(), Contains(sleeps + "|2"));

  // A session that loses them again, as one behind a pooler that lends each transaction a server
  // session of its own would every time, prepares no more.
  drop_behind_its_back();
  for (int run = 0; run < 3; ++run) EXPECT_THAT(rows(everything), ElementsAre("9|y"));
  EXPECT_THAT(held(), IsEmpty());
}

TEST_F(PreparedTest, NothingHeldOutlivesAChangeOfTheSessionOrOfHowItReadsText) {
  const std::string equals_null = "SELECT count(*) FROM t WHERE n = NULL";
  for (int run = 0; run < 3; ++run) EXPECT_THAT(rows(equals_null), ElementsAre("0"));

  // A statement outside the guard, such as the window's, may change how the session reads a text,
  // which the server doesn't report: what the session holds is dropped, and the text read anew.
  ASSERT_TRUE(session->run("SET transform_null_equals = on"));
  scratch.run("INSERT INTO t VALUES (NULL)");
  EXPECT_THAT(rows(equals_null), ElementsAre("1"));
  EXPECT_THAT(agents_held(), IsEmpty());
  for (int run = 0; run < 2; ++run) EXPECT_THAT(rows(equals_null), ElementsAre("1"));
  EXPECT_THAT(agents_held(), ElementsAre(equals_null + "|2"));

  // Or drop everything it holds: the calls after it prepare what they repeat again.
  ASSERT_TRUE(session->run("DISCARD ALL"));
  for (int run = 0; run < 3; ++run) EXPECT_THAT(rows(equals_null), ElementsAre("0"));
  EXPECT_THAT(agents_held(), ElementsAre(equals_null + "|2"));

  // A setting that the server reports, changed where the session can't see it done: a literal
  // read under the old time zone would name another instant.
  const std::string instant = "SELECT '2020-01-01 00:00'::timestamptz::text";
  ASSERT_TRUE(session->run("SET TimeZone = 'UTC'"));
  for (int run = 0; run < 2; ++run)
    EXPECT_THAT(rows(instant), ElementsAre("2020-01-01 00:00:00+00"));
  ASSERT_TRUE(session->begin_guard({.read_only = false, .timeout_ms = 60'000}));
  ASSERT_TRUE(session->run("SELECT 1"));
  ASSERT_TRUE(session->run("SET TimeZone = 'Asia/Tokyo'"));
  ASSERT_TRUE(session->end_guard(Ending::Commit));
  EXPECT_THAT(rows(instant), ElementsAre("2020-01-01 00:00:00+09"));
}

}  // namespace
}  // namespace quillet_core::db
