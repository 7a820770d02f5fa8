// Statements through the guard on servers as they are set up, against the answers that the servers
// themselves give. The cases are in settings.txt, values.txt and readings.txt beside this file.

#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "base/ascii.h"
#include "base/fatal.h"
#include "base/utf8.h"
#include "quillet_policy/engines/statement_generator.h"
#include "quillet_policy/shop/shop.h"
#include "scratch_database/scratch_database.h"

namespace quillet_policy {
namespace {

using model::Dialect;
using Lines = std::vector<std::string>;

/// Where a case runs: p, m and s are the engines as they come, and a is the MariaDB server that is
/// set up otherwise (tests/services/service), with the global settings of the last `set` line
/// before the case.
struct Server {
  char letter;
  Dialect dialect;
  const char* port_variable;
};

constexpr Server servers[] = {
    {'p', Dialect::Postgres, nullptr},
    {'m', Dialect::MySql, nullptr},
    {'s', Dialect::Sqlite, nullptr},
    {'a', Dialect::MySql, "QUILLET_TEST_MARIADB_MODES_PORT"},
};

/// `servers :: sql ==> answer`, where the answer is `deny` and a part of the reason, or the column
/// names and then each row, their cells joined by "|" and the lines by " ; ".
struct Case {
  std::string where;
  std::string servers;
  std::string sql;
  std::string answer;
  /// Assignments to server a's global settings that the case runs under; empty for its own.
  std::string globals;
};

struct Cases {
  std::vector<Case> cases;
  /// Scripts with the servers they run on, before the cases.
  std::vector<std::pair<std::string, std::string>> setups;
};

Cases cases(const char* file) {
  Cases found;
  std::istringstream lines(
      test::read_source_file(fmt::format("tests/quillet_policy/server/{}", file)));
  std::string globals;
  int number = 0;
  for (std::string line; ++number, std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colons = line.find(" :: "), arrow = line.find(" ==> ");
    if (line == "set" || line.starts_with("set ")) {
      globals = base::utf8::trim(line.substr(3));
      continue;
    }
    if (line.starts_with("setup ") && colons != std::string::npos) {
      found.setups.emplace_back(line.substr(6, colons - 6), line.substr(colons + 4));
      continue;
    }
    base::require(colons != std::string::npos && arrow != std::string::npos,
                  "a case lacks its statement or its answer");
    found.cases.push_back(
        {fmt::format("{}:{}", file, number), std::string(base::utf8::trim(line.substr(0, colons))),
         line.substr(colons + 4, arrow - colons - 4), line.substr(arrow + 5), globals});
  }
  return found;
}

std::string joined(const Lines& lines) {
  return fmt::format("{}", fmt::join(lines, " ; "));
}

Lines answer_lines(const quillet_core::value::QueryResult& result) {
  std::vector<std::string> names;
  for (const auto& column : result.columns) names.push_back(column.name);
  Lines lines{fmt::format("{}", fmt::join(names, "|"))};
  std::ranges::copy(test::row_texts(result), std::back_inserter(lines));
  return lines;
}

/// The shop's twin databases on one server, and pools opened in the mode of the cases at hand.
class Twins {
 public:
  Twins(const Server& server, const Cases& cases)
      : server_(server),
        first_(server.dialect, server.port_variable),
        second_(server.dialect, server.port_variable) {
    first_.run(shop::script(server.dialect, 0));
    second_.run(shop::script(server.dialect, 1));
    for (const auto& [servers, script] : cases.setups) {
      if (!servers.contains(server.letter)) continue;
      first_.run(script);
      second_.run(script);
    }
  }

  /// Pools opened after the server's global settings were changed by `globals`, or reset.
  void use_globals(const std::string& globals) {
    if (server_.letter != 'a' || globals == globals_) return;
    if (own_globals_.empty()) {
      own_globals_ = first_.run(
          "SELECT CONCAT('sql_mode = ''', @@GLOBAL.sql_mode, ''', time_zone = ''', "
          "@@GLOBAL.time_zone, '''')")[0];
    }
    first_.run("SET GLOBAL " + own_globals_);
    if (!globals.empty()) first_.run("SET GLOBAL " + globals);
    globals_ = globals;
    for (int twin : {0, 1}) {
      const auto& scratch = twin == 0 ? first_ : second_;
      pools_[twin] =
          test::must(quillet_core::db::Db::connect(scratch.config(), scratch.password()));
    }
  }

  const quillet_core::db::Db& db(int twin) const {
    if (pools_[twin]) return *pools_[twin];
    return (twin == 0 ? first_ : second_).db();
  }

  /// What an agent gets: its statement checked and run, or the denial, under the shop's rules or
  /// with none at all.
  std::string through_guard(int twin, const std::string& sql, bool ruled = true) const {
    const quillet_core::db::Db& db = this->db(twin);
    const auto schema = test::must(db.schema());
    const auto policy =
        ruled ? shop::policy(schema)
              : model::Policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
    const auto verdict = check(sql, db.dialect_settings(), policy, schema);
    const verdict::Plan* plan = shop::plan_of(verdict);
    if (!plan) return shop::describe(verdict);
    const auto results = db.execute_plan(*plan, policy);
    if (!results) return "failed: " + results.error().display();
    return joined(answer_lines(results->back()));
  }

  /// What the server says to the statement itself, in a session as it comes.
  std::string unguarded(const std::string& sql) const {
    const auto results = db(0).query(sql, 1000);
    if (!results) return "failed: " + results.error().display();
    return joined(answer_lines(results->back()));
  }

  ~Twins() {
    if (!own_globals_.empty()) first_.run("SET GLOBAL " + own_globals_);
  }

 private:
  const Server& server_;
  test::ScratchDatabase first_, second_;
  std::string globals_;
  std::string own_globals_;
  std::optional<quillet_core::db::Db> pools_[2];
};

class ServerTest : public testing::TestWithParam<Server> {};

void run_cases(const Server& server, const char* file) {
  const Cases all = cases(file);
  std::optional<Twins> twins;
  for (const Case& c : all.cases) {
    if (!c.servers.contains(server.letter)) continue;
    SCOPED_TRACE(c.where + "  " + c.sql);
    if (!twins) twins.emplace(server, all);
    twins->use_globals(c.globals);
    const std::string answer = twins->through_guard(0, c.sql);
    if (c.answer.starts_with("deny ")) {
      EXPECT_THAT(answer, testing::StartsWith("deny "));
      EXPECT_THAT(answer, testing::HasSubstr(c.answer.substr(5)));
      continue;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(twins->through_guard(1, c.sql), answer) << "the twins can be told apart";
    // Masked cells are ours, not the server's. Where nothing is masked, rules on other tables
    // change nothing either.
    if (!c.answer.contains("••")) {
      EXPECT_EQ(twins->unguarded(c.sql), c.answer) << "the server itself answers otherwise";
      EXPECT_EQ(twins->through_guard(0, c.sql, false), c.answer) << "without rules";
    }
  }
}

TEST_P(ServerTest, SettingsOfTheServerAreFollowed) {
  run_cases(GetParam(), "settings.txt");
}

TEST_P(ServerTest, ValuesAreShownAsTheServerWritesThem) {
  run_cases(GetParam(), "values.txt");
}

TEST_P(ServerTest, NamesAndGrammarAreReadAsTheServerReadsThem) {
  run_cases(GetParam(), "readings.txt");
}

INSTANTIATE_TEST_SUITE_P(, ServerTest, testing::ValuesIn(servers),
                         [](const testing::TestParamInfo<Server>& info) {
                           return std::string(1, info.param.letter);
                         });

// What a statement gave, as a set of rows: ties and unordered rows may come in any order.
std::string outcome(const std::string& answer) {
  if (answer.starts_with("failed")) return "failed";  // The message names the database.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= answer.size();) {
    const std::size_t end = std::min(answer.find(" ; ", at), answer.size());
    lines.push_back(answer.substr(at, end - at));
    at = end + 3;
  }
  std::sort(lines.begin() + 1, lines.end());
  return joined(lines);
}

TEST(ServerModes, StatementsThatNobodyWroteDownGiveTheSameOnTwins) {
  const Twins twins(servers[3], {});
  shop::StatementGenerator generate(Dialect::MySql, 20261229);
  int accepted = 0, answered = 0;
  for (int i = 0; i < 8000 && accepted < 500; ++i) {
    std::string sql = i % 25 == 24 ? generate.write() : generate();
    // Names in any case, which the server folds.
    if (i % 2 == 1) sql = base::ascii::to_upper(sql);
    SCOPED_TRACE(sql);
    const std::string answer = twins.through_guard(0, sql);
    if (answer.starts_with("deny ")) continue;
    ++accepted;
    answered += !answer.starts_with("failed") && answer.contains(" ; ");
    EXPECT_EQ(outcome(answer), outcome(twins.through_guard(1, sql)));
  }
  EXPECT_EQ(accepted, 500);
  EXPECT_GT(answered, 100);
}

constexpr const char* modes_port = "QUILLET_TEST_MARIADB_MODES_PORT";

// A connection that opens after the server's mode has changed still reads as the check did.
TEST(ServerModes, AGuardedSessionKeepsTheModeOfTheCheck) {
  const test::ScratchDatabase scratch(Dialect::MySql, modes_port);
  const auto db = test::must(
      quillet_core::db::Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
  const auto schema = test::must(db.schema());
  const model::Policy policy{.access = model::AgentAccess::ReadOnly};
  const auto verdict =
      check(R"(SELECT 'a\' AS s, 1 || 2 AS c)", db.dialect_settings(), policy, schema);
  const verdict::Plan* plan = shop::plan_of(verdict);
  ASSERT_TRUE(plan) << shop::describe(verdict);

  const std::string own_mode = scratch.run("SELECT @@GLOBAL.sql_mode")[0];
  scratch.run("SET GLOBAL sql_mode = 'STRICT_TRANS_TABLES'");
  // The pool's connection, once the server has hung up on it, is replaced by one in the new mode.
  const std::string others = fmt::format(
      "SELECT id FROM information_schema.processlist WHERE db = '{}' AND id <> CONNECTION_ID()",
      scratch.config().database);
  const auto killed = scratch.run(others);
  ASSERT_FALSE(killed.empty());
  for (const std::string& id : killed) scratch.run("KILL CONNECTION " + id);
  while (scratch.run(others).size() >= killed.size()) std::this_thread::yield();
  const auto results = db.execute_plan(*plan, policy);
  scratch.run("SET GLOBAL sql_mode = '" + own_mode + "'");
  EXPECT_THAT(test::row_texts(test::must(results).at(0)), testing::ElementsAre(R"(a\|12)"));
}

// The grid shows instants in UTC, and writes them back as the same instants, whatever the clock.
TEST(ServerModes, TheGridEditsInstantsOnAServerWithAClockOfItsOwn) {
  const test::ScratchDatabase scratch(Dialect::MySql, modes_port);
  scratch.run(
      "CREATE TABLE t (at TIMESTAMP(3) PRIMARY KEY, n INT); "
      "INSERT INTO t VALUES ('2024-03-09 14:05:00', 1)");
  const auto table = scratch.table("t");
  const auto page = test::must(scratch.db().browse(table, {}));
  ASSERT_THAT(test::row_texts(page), testing::ElementsAre("2024-03-09T13:05:00Z|1"));
  EXPECT_EQ(scratch.db().update_cell(table, {{"at", page.rows[0][0]}}, "n", std::int64_t{2}),
            quillet_core::db::Written{.rows = 1});
  for (const char* at : {"2024-07-03T09:46:40Z", "2024-10-27T01:30:00Z"}) {
    EXPECT_EQ(scratch.db().insert_row(table, {{"at", at}, {"n", std::int64_t{3}}}),
              quillet_core::db::Written{.rows = 1});
  }
  EXPECT_THAT(scratch.run("SELECT UNIX_TIMESTAMP(at), n, FROM_UNIXTIME(0) FROM t ORDER BY at"),
              testing::ElementsAre("1709989500.000|2|1970-01-01T01:00:00",
                                   "1720000000.000|3|1970-01-01T01:00:00",
                                   "1729992600.000|3|1970-01-01T01:00:00"));
  // A script that sets the clock reads the same instants on it.
  EXPECT_THAT(scratch.run("SET time_zone = '+00:00'; SELECT at, FROM_UNIXTIME(0) FROM t"),
              testing::ElementsAre("2024-03-09T13:05:00Z|1970-01-01T00:00:00",
                                   "2024-07-03T09:46:40Z|1970-01-01T00:00:00",
                                   "2024-10-27T01:30:00Z|1970-01-01T00:00:00"));
}

// Berlin shows 02:30 twice on 2024-10-27: at 00:30 and at 01:30 UTC.
TEST(ServerModes, TheGridTellsApartTheInstantsOfAnHourThatTheClockShowsTwice) {
  const test::ScratchDatabase scratch(Dialect::MySql, modes_port);
  scratch.run(
      "CREATE TABLE t (at TIMESTAMP PRIMARY KEY, n INT); SET time_zone = '+00:00'; "
      "INSERT INTO t VALUES ('2024-10-27 00:30:00', 1), ('2024-10-27 01:30:00', 2), "
      "('2024-10-27 03:30:00', 3)");
  const auto table = scratch.table("t");
  const auto page = test::must(scratch.db().browse(table, {}));
  ASSERT_THAT(test::row_texts(page),
              testing::ElementsAre("2024-10-27T00:30:00Z|1", "2024-10-27T01:30:00Z|2",
                                   "2024-10-27T03:30:00Z|3"));
  EXPECT_EQ(scratch.db().update_cell(table, {{"at", page.rows[0][0]}}, "n", std::int64_t{4}),
            quillet_core::db::Written{.rows = 1});
  EXPECT_THAT(scratch.run("SELECT n FROM t ORDER BY at"), testing::ElementsAre("4", "2", "3"));

  // A script reads them on the server's clock, which can't say which of the two it showed.
  const auto read = test::must(scratch.db().query("SELECT at, FROM_UNIXTIME(0) FROM t", 9));
  EXPECT_THAT(test::row_texts(read.at(0)),
              testing::ElementsAre("2024-10-27T02:30:00|1970-01-01T01:00:00",
                                   "2024-10-27T02:30:00|1970-01-01T01:00:00",
                                   "2024-10-27T03:30:00Z|1970-01-01T01:00:00"));
}

// A clock that is the same in every recent year may still have kept summer time long ago.
TEST(ServerModes, InstantsOnAClockThatKeptSummerTimeOnlyLongAgo) {
  const test::ScratchDatabase scratch(Dialect::MySql, modes_port);
  scratch.run(
      "INSERT IGNORE INTO mysql.time_zone VALUES (901, 'N'); "
      "INSERT IGNORE INTO mysql.time_zone_name VALUES ('Test/Summer1988', 901); "
      "INSERT IGNORE INTO mysql.time_zone_transition_type VALUES (901, 0, 28800, 0, 'T8'), "
      "(901, 1, 32400, 1, 'S9'); "
      "INSERT IGNORE INTO mysql.time_zone_transition VALUES (901, 576612000, 1), "
      "(901, 589827600, 0); "
      "CREATE TABLE t (at TIMESTAMP PRIMARY KEY); SET time_zone = '+00:00'; "
      "INSERT INTO t VALUES ('1988-07-27 09:46:40'), ('2024-01-15 12:00:00')");
  const auto read = test::must(scratch.db().query(
      "SET time_zone = 'Test/Summer1988'; SELECT at, FROM_UNIXTIME(0) FROM t ORDER BY at", 9));
  EXPECT_THAT(test::row_texts(read.at(1)),
              testing::ElementsAre("1988-07-27T09:46:40Z|1970-01-01T08:00:00",
                                   "2024-01-15T12:00:00Z|1970-01-01T08:00:00"));
}

}  // namespace
}  // namespace quillet_policy
