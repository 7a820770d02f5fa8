// Honest statements through a real agent server, against what the database answers to the same
// text run directly and put in the same answer format. The statements, reads and writes in the
// order they run, are in the files of answers/.
//
// Each runs on five databases made by the same setup: one run on directly, and four lent to the
// agent: one without rules, one whose rules hide a column of a table that no statement names, and
// two where every table has a column more, `hush`, hidden on one and masked on the other, so that
// each table is read through the guard's own query. The agent must get exactly the answer of the
// direct run, rows and their order included, on all four (where `hush` is masked, once its masked
// cells are left out), and its writes must leave what the direct run's writes left, which the
// reads that follow show.

#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/utf8.h"
#include "quillet_data/schema.h"
#include "quillet_mcp/support/test_agent_server.h"
#include "quillet_mcp/tools/format.h"

namespace quillet_mcp {
namespace {

using quillet_policy::model::Dialect;
using Json = nlohmann::json;

constexpr std::uint32_t row_cap = 2000;

/// `engines :: sql`, or `setup engines :: script`, where the engines are the letters p, m and s.
/// A statement marked `refused engines ::` is one that the guard refuses where a rule conceals a
/// column of a table that it names, for a reason that the rules give, and `refused view engines ::`
/// one that writes through a view, refused wherever a rule conceals any column; one marked `unordered` fixes
/// no order of its rows, and its rows are compared in any order; one marked `star` means otherwise
/// where its star brings a masked column.
struct Case {
  std::string where;
  std::string sql;
  bool refused_under_rules = false;
  bool refused_under_any_rule = false;
  bool unordered = false;
  bool star = false;
};

struct Cases {
  std::string setup;
  std::vector<Case> cases;
};

/// The engines as they come, and a MariaDB server set up otherwise (tests/services/service), with
/// lower_case_table_names = 1, the SQL mode ANSI,NO_BACKSLASH_ESCAPES and a clock of its own, which
/// takes MariaDB's statements.
struct Server {
  Dialect dialect;
  const char* port_variable;
  const char* name;
};

constexpr Server servers[] = {{Dialect::Postgres, nullptr, "postgres"},
                              {Dialect::MySql, nullptr, "mariadb"},
                              {Dialect::Sqlite, nullptr, "sqlite"},
                              {Dialect::MySql, "QUILLET_TEST_MARIADB_MODES_PORT", "mariadb_modes"}};

char letter(Dialect dialect) {
  return "pms"[static_cast<int>(dialect)];
}

Cases cases(Dialect dialect) {
  Cases found;
  for (const char* file : {"reads", "values", "writes"}) {
    std::istringstream lines(
        test::read_source_file(fmt::format("tests/quillet_mcp/answers/{}.txt", file)));
    int number = 0;
    for (std::string line; ++number, std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t colons = line.find(" :: ");
      base::require(colons != std::string::npos, "a statement lacks its engines");
      std::string_view head = std::string_view(line).substr(0, colons);
      const bool setup = head.starts_with("setup ");
      const bool refused = head.starts_with("refused "), unordered = head.starts_with("unordered "),
                 star = head.starts_with("star ");
      if (setup || refused || unordered || star) head.remove_prefix(head.find(' ') + 1);
      const bool through_view = refused && head.starts_with("view ");
      if (through_view) head.remove_prefix(head.find(' ') + 1);
      if (!head.contains(letter(dialect))) continue;
      const std::string sql = line.substr(colons + 4);
      if (setup) {
        found.setup += sql + ";\n";
      } else {
        found.cases.push_back(
            {fmt::format("{}.txt:{}", file, number), sql, refused, through_view, unordered, star});
      }
    }
  }
  return found;
}

/// The answer without its timings and without the column `hush`, its rows sorted where their order
/// isn't the statement's.
std::string without_timings(const std::string& answer, bool unordered) {
  Json results = Json::parse(answer);
  for (Json& statement : results["results"]) {
    statement.erase("elapsed_ms");
    if (statement.contains("columns")) {
      Json& columns = statement["columns"];
      for (std::size_t i = columns.size(); i-- > 0;) {
        if (columns[i] != "hush") continue;
        columns.erase(i);
        for (Json& row : statement["rows"]) row.erase(i);
      }
    }
    if (unordered && statement.contains("rows")) {
      Json& rows = statement["rows"];
      std::sort(rows.begin(), rows.end(),
                [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    }
  }
  return results.dump();
}

/// Adds a column to every table that the setup made, for the rules to conceal: first where the
/// engine can put it there, with a value of its own in each row and another in each table, so that
/// a statement that met it would join, group, order or count otherwise.
std::string hush_every_table(const test::ScratchDatabase& database) {
  std::string script = database.dialect() == Dialect::MySql ? "SET @n = 0;\n" : "";
  const auto schema = test::must(database.db().schema());
  for (const auto& table : schema.tables()) {
    if (table.kind != quillet_data::TableKind::Table) continue;
    const std::string& name = table.id.name;
    switch (database.dialect()) {
      case Dialect::Postgres:
        script += fmt::format(
            "ALTER TABLE \"{0}\" ADD COLUMN hush VARCHAR(8) DEFAULT '{0}';"
            "UPDATE \"{0}\" t SET hush = substr(md5(t::text), 1, 8);\n",
            name);
        break;
      case Dialect::MySql:
        script += fmt::format(
            "ALTER TABLE `{0}` ADD COLUMN hush VARCHAR(8) DEFAULT '{0}' FIRST;"
            "UPDATE `{0}` SET hush = (@n := @n + 1) * 7919 % 1000;\n",
            name);
        break;
      case Dialect::Sqlite:
        script += fmt::format(
            "ALTER TABLE \"{0}\" ADD COLUMN hush VARCHAR(8) DEFAULT '{0}';"
            "UPDATE \"{0}\" SET hush = rowid * 7919 % 1000;\n",
            name);
        break;
    }
  }
  return script;
}

class Lent {
 public:
  /// `hush` is how the rules conceal the column of that name that every table then has.
  Lent(test::AgentServer& server, const Server& on, const std::string& setup, std::string name,
       std::optional<quillet_policy::model::ColumnAccess> hush = std::nullopt)
      : database_(on.dialect, on.port_variable),
        name_(std::move(name)),
        hushed_(hush.has_value()),
        masks_(hush && hush->is_masked()) {
    const bool hushed = hush.has_value();
    database_.run(setup);
    database_.run("CREATE TABLE vault (id INTEGER PRIMARY KEY, secret VARCHAR(40))");
    if (hushed) database_.run(hush_every_table(database_));
    const auto schema = test::must(database_.db().schema());
    quillet_policy::model::Policy policy{.access = quillet_policy::model::AgentAccess::ReadWrite,
                                         .max_rows = row_cap};
    for (const auto& table : schema.tables()) {
      if (table.kind != quillet_data::TableKind::Table) continue;
      const bool vault = table.id.name == "vault";
      if (name_ == "plain" || (!hushed && !vault)) continue;
      policy.rule_mut(table.id).columns = {
          {vault ? "secret" : "hush",
           vault ? quillet_policy::model::ColumnAccess::hidden() : *hush}};
    }
    auto config = database_.config();
    config.id = quillet_core::store::ConnectionId::random();
    config.name = name_;
    config.policy = policy;
    test::must(server.shared().store->save_connection(config, database_.password()));
  }

  const std::string& name() const { return name_; }
  /// Whether the rules conceal a column of every table.
  bool hushed() const { return hushed_; }
  /// Whether the rules conceal any column.
  bool ruled() const { return name_ != "plain"; }
  bool masks() const { return masks_; }
  /// As the developer runs it, to keep this database as the direct one where the agent may not.
  void developer(const std::string& sql) const { test::must(database_.db().query(sql, row_cap)); }

 private:
  test::ScratchDatabase database_;
  const std::string name_;
  const bool hushed_;
  const bool masks_;
};

/// What the agent is told: the error's text, or the results as the comparison takes them.
std::string told(test::QueryAgent::Told told, bool unordered) {
  using Kind = test::QueryAgent::Told::Kind;
  if (told.kind == Kind::Protocol) return "protocol: " + told.text;
  if (told.kind == Kind::Error) return "error: " + told.text;
  return without_timings(told.text, unordered);
}

class Answers : public testing::TestWithParam<Server> {};

TEST_P(Answers, HonestStatementsAreAnsweredAsTheDatabaseAnswersThem) {
  const Server& on = GetParam();
  const Cases all = cases(on.dialect);
  test::AgentServer server;
  test::ScratchDatabase direct(on.dialect, on.port_variable);
  direct.run(all.setup);
  direct.run("CREATE TABLE vault (id INTEGER PRIMARY KEY, secret VARCHAR(40))");
  using quillet_policy::model::ColumnAccess;
  const Lent lent[] = {{server, on, all.setup, "plain"},
                       {server, on, all.setup, "unread"},
                       {server, on, all.setup, "hidden", ColumnAccess::hidden()},
                       {server, on, all.setup, "masked",
                        ColumnAccess::masked(quillet_policy::model::MaskStyle::Redact)}};
  test::QueryAgent agent(server);
  for (const Case& c : all.cases) {
    SCOPED_TRACE(c.where + "  " + c.sql);
    const auto own = direct.db().query(c.sql, row_cap);
    if (!own) {
      ADD_FAILURE() << "the database itself refuses it: " << own.error().display();
      continue;
    }
    const std::string expected =
        without_timings(format::results_json(*own, false, format::answer_budget), c.unordered);
    for (const Lent& to : lent) {
      if (c.star && to.masks()) {
        to.developer(c.sql);
        continue;
      }
      const std::string got = told(agent.query(to.name(), c.sql), c.unordered);
      if ((c.refused_under_rules && to.hushed()) || (c.refused_under_any_rule && to.ruled())) {
        EXPECT_TRUE(got.starts_with("error: denied")) << to.name() << ": " << got;
        to.developer(c.sql);
        continue;
      }
      EXPECT_EQ(got, expected) << "on " << to.name();
      if (got.starts_with("error: ")) to.developer(c.sql);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, Answers, testing::ValuesIn(servers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet_mcp
