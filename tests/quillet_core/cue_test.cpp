// What the guard and the pool make of a server that fails at the worst moment, with the failure
// given on cue rather than by killing the server (which restart_test.cpp does for real).
#include "quillet_core/db/cue.h"

#include "engine_test.h"

namespace quillet_core::db {
namespace {

using namespace testing;
using namespace test;
using namespace quillet_policy::model;
using namespace quillet_policy::verdict;
using enum StatementKind;
using cue::Step;

class CueTest : public EngineTest {
 protected:
  Result<std::vector<value::QueryResult>> run(std::vector<PlannedStatement> statements) {
    return cued.execute_plan({std::move(statements)}, policy);
  }

  /// Read on the connection opened before the cue.
  std::string rows() const {
    return must(db.query("SELECT count(*) FROM t", 1)).at(0).rows.at(0).at(0).display().value();
  }

  /// How each engine turns away a transaction that ran into another.
  DriverError conflict() const {
    if (on(Dialect::Postgres)) {
      return {"could not serialize access due to concurrent update", EngineCode::sqlstate("40001")};
    }
    if (on(Dialect::MySql)) {
      return {"Lock wait timeout exceeded; try restarting transaction",
              EngineCode::sqlstate("HY000")};
    }
    return {"database is locked", EngineCode::sqlite(5)};
  }

  /// What the drivers say when the server hangs up mid-call: no code, since no server said it.
  static DriverError hung_up() { return {"server closed the connection unexpectedly"}; }

  std::string conflict_text() const {
    return conflict().message + " [" + conflict().code->text() + "]";
  }

  const bool made = (scratch.run("CREATE TABLE t (n INTEGER PRIMARY KEY)"), true);
  cue::Cue cue;
  /// Opened under the cue, with one connection, so that each plan meets what the last left.
  Db cued = must(Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
  Policy policy{.access = AgentAccess::ReadWrite};
  const PlannedStatement first{"INSERT INTO t VALUES (1)", Insert};
  const PlannedStatement second{"INSERT INTO t VALUES (2)", Insert};
};
INSTANTIATE_TEST_SUITE_P(Engines, CueTest, ValuesIn(all_dialects), PrintToStringParamName());

// The engine's refusal reaches the caller with its code, the statement before it is undone, and
// the session, which the refusal left intact, serves the next plan.
TEST_P(CueTest, AStatementRefusedMidPlanUndoesTheRestAndTheSessionServesOn) {
  cue.fail_next({.step = Step::Statement, .error = conflict(), .in_sql = "VALUES (2)"});
  EXPECT_EQ(error_of(run({first, second})), "database error: " + conflict_text());
  EXPECT_EQ(rows(), "0");
  EXPECT_TRUE(run({first, second}));
  EXPECT_EQ(rows(), "2");
  EXPECT_EQ(cue.opened(), 1) << "the session was kept";
}

// A session lost mid-plan is replaced; a reopen that fails is a connection error, and the next
// call connects again and works.
TEST_P(CueTest, ALostSessionIsReplacedAndAFailedReopenIsForgottenByTheNextCall) {
  cue.fail_next(
      {.step = Step::Statement, .error = hung_up(), .loses_session = true, .in_sql = "VALUES (2)"});
  EXPECT_EQ(error_of(run({first, second})), "database error: " + hung_up().message);
  EXPECT_EQ(rows(), "0");

  cue.fail_next({.step = Step::Open,
                 .error = {"the database system is starting up", EngineCode::sqlstate("57P03")}});
  EXPECT_EQ(error_of(run({first})),
            "connection error: the database system is starting up [SQLSTATE 57P03]");
  EXPECT_EQ(cue.pending(), 0);
  EXPECT_TRUE(run({first}));
  EXPECT_EQ(rows(), "1");
  EXPECT_EQ(cue.opened(), 2) << "the lost one and its replacement";
}

// A commit refused with the engine's code is known not to have happened. One that lost the
// session has an unknown outcome, which a write's caller is told; a read has nothing to lose.
TEST_P(CueTest, AFailedCommitSaysWhetherTheChangesMayHaveBeenMade) {
  cue.fail_next({.step = Step::Commit, .error = conflict()});
  EXPECT_EQ(error_of(run({first, second})), "database error: " + conflict_text());
  EXPECT_EQ(rows(), "0");

  cue.fail_next({.step = Step::Commit, .error = hung_up(), .loses_session = true});
  EXPECT_EQ(error_of(run({first, second})), "database error: " + hung_up().message +
                                                "; the changes may or may not have been committed");
  EXPECT_EQ(rows(), "0") << "the commit was never sent";

  cue.fail_next({.step = Step::Commit, .error = hung_up(), .loses_session = true});
  EXPECT_EQ(error_of(run({{"SELECT n FROM t"}, {"SELECT 1"}})),
            "database error: " + hung_up().message);
  EXPECT_EQ(cue.pending(), 0);
  EXPECT_TRUE(run({first}));
  EXPECT_EQ(rows(), "1");
}

// A connection opened before the cue is the engine's own.
TEST_P(CueTest, OnlyConnectionsOpenedUnderTheCueFail) {
  cue.fail_next({.step = Step::Statement, .error = conflict()});
  EXPECT_TRUE(db.execute_plan({{first}}, policy));
  EXPECT_EQ(cue.pending(), 1);
  EXPECT_EQ(error_of(run({first})), "database error: " + conflict_text());
}

}  // namespace
}  // namespace quillet_core::db
