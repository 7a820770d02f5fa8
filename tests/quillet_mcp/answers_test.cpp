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
// reads that follow show. On the same databases, the catalog tools must say what the database's own
// catalog says, and cells must be what the database's own text of them names.

#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/utf8.h"
#include "quillet_data/quote.h"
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
/// one that writes through a view, or otherwise reaches what any rule conceals, refused wherever a
/// rule conceals any column, and `refused hidden engines ::` one refused only where the rule hides
/// the column rather than masks it; one marked `unordered` fixes no order of its rows, and its rows
/// are compared in any order; one marked `star` means otherwise where its star brings a masked
/// column; one marked `errs` is one that the database itself refuses, whose error the agent is
/// told. The marks may be combined, in that order.
struct Case {
  std::string where;
  std::string sql;
  bool refused_under_rules = false;
  bool refused_under_any_rule = false;
  bool refused_where_hidden = false;
  bool unordered = false;
  bool star = false;
  bool errs = false;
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
      const auto marked = [&](std::string_view mark) {
        const bool is = head.starts_with(mark) && head.substr(mark.size()).starts_with(' ');
        if (is) head.remove_prefix(mark.size() + 1);
        return is;
      };
      const bool setup = marked("setup"), refused = marked("refused");
      const bool through_view = refused && marked("view");
      const bool where_hidden = refused && !through_view && marked("hidden");
      const bool unordered = marked("unordered"), star = marked("star"), errs = marked("errs");
      if (!head.contains(letter(dialect))) continue;
      const std::string sql = line.substr(colons + 4);
      if (setup) {
        found.setup += sql + ";\n";
      } else {
        found.cases.push_back({fmt::format("{}.txt:{}", file, number), sql,
                               refused && !where_hidden, through_view, where_hidden, unordered,
                               star, errs});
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
      // A table without a rowid numbers its rows by its primary key; a STRICT one takes TEXT,
      // but no VARCHAR.
      case Dialect::Sqlite: {
        const std::string key = quillet_data::quote_ident(
            Dialect::Sqlite, table.primary_key.empty() ? "rowid" : table.primary_key[0]);
        script += fmt::format(
            "ALTER TABLE \"{0}\" ADD COLUMN hush TEXT DEFAULT '{0}';"
            "UPDATE \"{0}\" AS t SET hush = (SELECT count(*) FROM \"{0}\" o WHERE o.{1} <= t.{1}) "
            "* 7919 % 1000;\n",
            name, key);
        break;
      }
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
  const test::ScratchDatabase& database() const { return database_; }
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

/// The four that each test lends: without rules, with a rule on a table that no statement names,
/// and with the column that every table then has hidden and masked.
class LentFour {
 public:
  LentFour(test::AgentServer& server, const Server& on, const std::string& setup)
      : lent_{{server, on, setup, "plain"},
              {server, on, setup, "unread"},
              {server, on, setup, "hidden", quillet_policy::model::ColumnAccess::hidden()},
              {server, on, setup, "masked",
               quillet_policy::model::ColumnAccess::masked(
                   quillet_policy::model::MaskStyle::Redact)}} {}
  const Lent* begin() const { return std::begin(lent_); }
  const Lent* end() const { return std::end(lent_); }

 private:
  const Lent lent_[4];
};

class Answers : public testing::TestWithParam<Server> {};

TEST_P(Answers, HonestStatementsAreAnsweredAsTheDatabaseAnswersThem) {
  const Server& on = GetParam();
  const Cases all = cases(on.dialect);
  test::AgentServer server;
  test::ScratchDatabase direct(on.dialect, on.port_variable);
  direct.run(all.setup);
  direct.run("CREATE TABLE vault (id INTEGER PRIMARY KEY, secret VARCHAR(40))");
  const LentFour lent(server, on, all.setup);
  test::QueryAgent agent(server);
  for (const Case& c : all.cases) {
    SCOPED_TRACE(c.where + "  " + c.sql);
    const auto own = direct.db().query(c.sql, row_cap);
    if (own.has_value() == c.errs) {
      ADD_FAILURE() << (own ? "the database answers it"
                            : "the database itself refuses it: " + own.error().display());
      continue;
    }
    const std::string expected =
        own ? without_timings(format::results_json(*own, false, format::answer_budget), c.unordered)
            : own.error().message;
    for (const Lent& to : lent) {
      if (c.star && to.masks()) {
        to.developer(c.sql);
        continue;
      }
      const std::string got = told(agent.query(to.name(), c.sql), c.unordered);
      if ((c.refused_under_rules && to.hushed()) || (c.refused_under_any_rule && to.ruled()) ||
          (c.refused_where_hidden && to.hushed() && !to.masks())) {
        EXPECT_TRUE(got.starts_with("error: denied")) << to.name() << ": " << got;
        if (!c.errs) to.developer(c.sql);
        continue;
      }
      if (c.errs) {
        // In the engine's own words, after the kind of error and the engine's code.
        EXPECT_TRUE(got.starts_with("error: database error") && got.ends_with(": " + expected))
            << "on " << to.name() << ": " << got;
      } else {
        EXPECT_EQ(got, expected) << "on " << to.name();
      }
      if (got.starts_with("error: ") && !c.errs) to.developer(c.sql);
    }
  }
}

/// The database's own account of a table's columns, one row each in order: name, type, whether it
/// takes nulls, its default, and whether it is in the primary key.
std::string columns_in_catalog(Dialect dialect, const std::string& table) {
  switch (dialect) {
    case Dialect::Postgres:
      return fmt::format(
          "SELECT a.attname, format_type(a.atttypid, a.atttypmod), NOT a.attnotnull, "
          "CASE a.attgenerated WHEN '' THEN pg_get_expr(d.adbin, d.adrelid) END, "
          "coalesce(a.attnum = ANY (i.indkey), false) "
          "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = "
          "a.attnum LEFT JOIN pg_index i ON i.indrelid = a.attrelid AND i.indisprimary "
          "WHERE a.attrelid = '\"{}\"'::regclass AND a.attnum > 0 AND NOT a.attisdropped "
          "ORDER BY a.attnum",
          table);
    case Dialect::MySql:
      // MariaDB spells a default of NULL as that word, and a text as a quoted literal.
      return fmt::format(
          "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE = 'YES', NULLIF(COLUMN_DEFAULT, 'NULL'), "
          "COLUMN_KEY = 'PRI' FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
          "TABLE_NAME = '{}' ORDER BY ORDINAL_POSITION",
          table);
    case Dialect::Sqlite:
      // A rowid's alias never holds a null, whatever the table's own list says; computed columns
      // are in the longer list alone.
      return fmt::format(
          "SELECT name, type, NOT \"notnull\" AND NOT (pk = 1 AND upper(type) = 'INTEGER' AND "
          "(SELECT count(*) FROM pragma_table_info('{0}') WHERE pk > 0) = 1), dflt_value, pk > 0 "
          "FROM pragma_table_xinfo('{0}') WHERE hidden <> 1 ORDER BY cid",
          table);
  }
  return {};
}

/// The database's own list of tables and views, with its estimate of their rows.
std::string tables_in_catalog(Dialect dialect) {
  switch (dialect) {
    case Dialect::Postgres:
      // A materialized view is a view that keeps its rows, and the engine's estimate of them; a
      // partition is read through the table it is part of.
      return "SELECT c.relname, CASE WHEN c.relkind IN ('v', 'm') THEN 'view' ELSE 'table' END, "
             "CASE WHEN c.relkind = 'v' OR c.reltuples < 0 THEN NULL ELSE c.reltuples::bigint END "
             "FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace AND "
             "c.relkind IN ('r', 'v', 'p', 'm', 'f') AND NOT c.relispartition ORDER BY 1";
    case Dialect::MySql:
      return "SELECT TABLE_NAME, IF(TABLE_TYPE = 'VIEW', 'view', 'table'), TABLE_ROWS FROM "
             "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() ORDER BY 1";
    case Dialect::Sqlite:
      return "SELECT name, type, NULL FROM sqlite_schema WHERE type IN ('table', 'view') AND name "
             "NOT LIKE 'sqlite_%' ORDER BY 1";
  }
  return {};
}

/// The rows of a read, as JSON values.
Json rows_of(const Lent& lent, const std::string& sql) {
  const auto read = test::must(lent.database().db().query(sql, row_cap));
  return Json::parse(
      format::results_json(read, false, format::answer_budget))["results"][0]["rows"];
}

bool is_true(const Json& value) {
  return value == true || value == 1;
}

TEST_P(Answers, CatalogToolsTellWhatTheDatabaseHolds) {
  const Server& on = GetParam();
  const Cases all = cases(on.dialect);
  test::AgentServer server;
  const LentFour lent(server, on, all.setup);
  test::QueryAgent agent(server);
  const auto answer = [&](std::string_view tool, const Json& arguments) {
    const test::QueryAgent::Told told = agent.call(tool, arguments.dump());
    EXPECT_EQ(told.kind, test::QueryAgent::Told::Kind::Results) << tool << ": " << told.text;
    return Json::parse(told.text, nullptr, false);
  };
  for (const Lent& to : lent) {
    SCOPED_TRACE("on " + to.name());
    // Estimates that the engine keeps once it has counted the rows.
    if (on.dialect == Dialect::Postgres) to.developer("ANALYZE");
    const Json tables = answer("list_tables", {{"connection", to.name()}})["tables"];
    const Json listed = rows_of(to, tables_in_catalog(on.dialect));
    ASSERT_EQ(tables.size(), listed.size()) << tables;
    for (std::size_t t = 0; t < listed.size(); ++t) {
      const std::string name = listed[t][0];
      const bool is_view = listed[t][1] == "view";
      const bool conceals = to.hushed() ? !is_view : to.ruled() && name == "vault";
      SCOPED_TRACE(name);
      const Json& entry = tables[t];
      EXPECT_EQ(entry["name"], name);
      EXPECT_EQ(entry["kind"], listed[t][1]);
      EXPECT_EQ(entry["row_estimate"], conceals ? Json() : listed[t][2]);

      const Json described = answer("describe_table", {{"connection", to.name()}, {"table", name}});
      EXPECT_EQ(described["kind"], entry["kind"]);
      EXPECT_EQ(described["row_estimate"], entry["row_estimate"]);
      Json expected = Json::array();
      for (const Json& column : rows_of(to, columns_in_catalog(on.dialect, name))) {
        // Where every table has `hush`, the vault's rule hides its secret alone.
        const bool is_hush = column[0] == "hush" && to.hushed() && !is_view && name != "vault";
        if ((is_hush && !to.masks()) || (name == "vault" && column[0] == "secret" && to.ruled()))
          continue;
        Json& facts = expected.emplace_back();
        facts = {{"access", is_hush ? "masked" : "visible"},
                 {"default", column[3]},
                 {"name", column[0]},
                 {"nullable", is_true(column[2])},
                 {"primary_key", is_true(column[4])},
                 {"type", column[1]}};
        // The default of a masked column is the value of every row that took it.
        if (is_hush) {
          facts["default"] = described["columns"][expected.size() - 1]["default"];
          facts["mask"] = "redact";
        }
      }
      EXPECT_EQ(described["columns"], expected);

      std::vector<std::string> visible;
      for (const Json& column : expected) {
        visible.push_back(quillet_data::quote_ident(on.dialect, column["name"].get<std::string>()));
      }
      const auto own =
          to.database().db().query(fmt::format("SELECT {} FROM {}", fmt::join(visible, ", "),
                                               quillet_data::quote_ident(on.dialect, name)),
                                   row_cap);
      ASSERT_TRUE(own) << own.error().display();
      EXPECT_EQ(
          told(agent.call("sample_rows",
                          Json{{"connection", to.name()}, {"table", name}, {"limit", 50}}.dump()),
               true),
          without_timings(format::results_json(*own, false, format::answer_budget), true));
    }
  }
}

/// Reads of one value each, named `v`, whose cell must be the number that the database's own text
/// of it names, or that text itself. Times, which a cell gives in ISO 8601 with their zone as an
/// offset from UTC, and money, which it gives as the number, are left to the honest statements.
struct Written {
  const char* engines;
  const char* sql;
};

constexpr Written written[] = {
    {"p", "SELECT 0.1::float4 AS v"},
    {"p", "SELECT 3.4028235e38::real AS v"},
    {"p", "SELECT 1e-45::real AS v"},
    {"p", "SELECT 16777217::real AS v"},
    {"p", "SELECT 1 / 3::float4 AS v"},
    {"p", "SELECT r AS v FROM typed WHERE id = 1"},
    {"p", "SELECT 0.1::float8 + 0.2 AS v"},
    {"p", "SELECT 9223372036854775807::int8 AS v"},
    {"p", "SELECT 12.50::numeric(6, 2) AS v"},
    {"p", "SELECT max(r) AS v FROM typed"},
    {"p", "SELECT coalesce(r, 0) AS v FROM typed WHERE id = 1"},
    {"p", "SELECT (ARRAY[r])[1] AS v FROM typed WHERE id = 1"},
    {"p", "SELECT '-0'::float8 AS v"},
    {"p", "SELECT '-Infinity'::float8 AS v"},
    {"p", "SELECT 'NaN'::float4 AS v"},
    {"p", "SELECT ''::\"char\" AS v"},
    {"p", "SELECT 'a'::\"char\" AS v"},
    {"p", "SELECT ch AS v FROM odd WHERE id = 1"},
    {"p", "SELECT 'ÿ'::\"char\" AS v"},
    {"p", "SELECT ttz AS v FROM typed WHERE id = 1"},
    {"p", "SELECT tm AS v FROM typed WHERE id = 1"},
    {"p", "SELECT dt AS v FROM typed WHERE id = 2"},
    {"p", "SELECT ts AS v FROM typed WHERE id = 2"},
    {"p", "SELECT iv AS v FROM typed WHERE id = 1"},
    {"p", "SELECT iv AS v FROM typed WHERE id = 2"},
    {"p", "SELECT n AS v FROM typed WHERE id = 1"},
    {"p", "SELECT nf AS v FROM typed WHERE id = 2"},
    {"p", "SELECT u AS v FROM typed WHERE id = 1"},
    {"p", "SELECT ip AS v FROM typed WHERE id = 2"},
    {"p", "SELECT e AS v FROM typed WHERE id = 1"},
    {"p", "SELECT by AS v FROM typed WHERE id = 1"},
    {"p", "SELECT x AS v FROM typed WHERE id = 1"},
    {"p", "SELECT bx AS v FROM odd WHERE id = 1"},
    {"p", "SELECT vb AS v FROM odd WHERE id = 1"},
    {"p", "SELECT tq AS v FROM odd WHERE id = 1"},
    {"p", "SELECT ir AS v FROM odd WHERE id = 1"},
    {"p", "SELECT tr AS v FROM odd WHERE id = 1"},
    {"p", "SELECT ci AS v FROM odd WHERE id = 1"},
    {"p", "SELECT lb AS v FROM odd WHERE id = 1"},
    {"p", "SELECT pos AS v FROM odd WHERE id = 1"},
    {"p", "SELECT timetz '12:00:00-05:30:15' AS v"},
    {"p", "SELECT interval '-3 years -2 mons +4 days -05:06:07' AS v"},
    {"p", "SELECT '(1.5,-0)'::point AS v"},
    {"p", "SELECT '{1,2,3}'::line AS v"},
    {"p", "SELECT 'NaN'::numeric AS v"},
    {"p", "SELECT '-Infinity'::numeric AS v"},
    {"p", "SELECT 1e-30::numeric AS v"},
    {"p", "SELECT '08:00:2b:01:02:03'::macaddr AS v"},
    {"p", "SELECT 42::oid AS v"},
    {"p", "SELECT 'a b'::tsvector AS v"},
    {"p", "SELECT ARRAY['é'::\"char\", 'a', ''] AS v"},
    {"p", "SELECT ARRAY['[1,2)'::int4range, 'empty'] AS v"},
    {"p", "SELECT ARRAY[B'101', B''] AS v"},
    {"p", "SELECT ARRAY['(1,2)'::point] AS v"},
    {"p", "SELECT ARRAY[1.5::money] AS v"},
    {"p", "SELECT ARRAY['a b'::tsvector] AS v"},
    {"m", "SELECT CAST(0.1 AS FLOAT) AS v"},
    {"m", "SELECT tm AS v FROM typed WHERE id = 1"},
    {"m", "SELECT dt AS v FROM typed WHERE id = 1"},
    {"m", "SELECT dc AS v FROM typed WHERE id = 2"},
    {"m", "SELECT e AS v FROM typed WHERE id = 1"},
    {"m", "SELECT st AS v FROM typed WHERE id = 1"},
    {"m", "SELECT j AS v FROM typed WHERE id = 1"},
    {"m", "SELECT c AS v FROM typed WHERE id = 1"},
    {"m", "SELECT d AS v FROM typed WHERE id = 2"},
    {"m", "SELECT mu AS v FROM typed WHERE id = 1"},
    {"m", "SELECT TIME '-00:00:01.5' AS v"},
    {"m", "SELECT CAST('0000-00-00' AS DATE) AS v"},
    {"m", "SELECT SEC_TO_TIME(-90061) AS v"},
    {"m", "SELECT 1.0 / 3 AS v"},
    {"m", "SELECT 99999999999999999999999999999999999.999999999999999999999999999999 AS v"},
    {"m", "SELECT JSON_EXTRACT('{\"a\": 1.000}', '$.a') AS v"},
    {"s", "SELECT d AS v FROM typed WHERE id = 1"},
    {"s", "SELECT n AS v FROM typed WHERE id = 1"},
    {"s", "SELECT n AS v FROM typed WHERE id = 2"},
    {"s", "SELECT anything AS v FROM typed WHERE id = 2"},
    {"s", "SELECT r AS v FROM typed WHERE id = 3"},
    {"s", "SELECT 1e-7 AS v"},
    {"s", "SELECT 123456789012345678 * 10.0 AS v"},
    {"s", "SELECT 2.5e-310 AS v"},
    {"m", "SELECT f AS v FROM typed WHERE id = 1"},
    {"m", "SELECT f AS v FROM typed WHERE id = 2"},
    {"m", "SELECT 0.1e0 + 0.2e0 AS v"},
    {"m", "SELECT bu AS v FROM typed WHERE id = 1"},
    {"m", "SELECT dc AS v FROM typed WHERE id = 1"},
    {"m", "SELECT COALESCE(f, 0) AS v FROM typed WHERE id = 1"},
    {"m", "SELECT MAX(f) AS v FROM typed"},
    {"m", "SELECT CASE WHEN id > 0 THEN f END AS v FROM typed WHERE id = 1"},
    {"m", "SELECT v FROM (SELECT f AS v FROM typed WHERE id = 1 UNION ALL SELECT 0.5) u LIMIT 1"},
    {"m", "SELECT y AS v FROM typed WHERE id = 2"},
    {"m", "SELECT tu AS v FROM typed WHERE id = 1"},
    {"m", "SELECT z AS v FROM padded WHERE id = 1"},
    {"m", "SELECT z AS v FROM padded WHERE id = 2"},
    {"m", "SELECT t AS v FROM padded WHERE id = 2"},
    {"m", "SELECT b AS v FROM padded WHERE id = 1"},
    {"s", "SELECT 0.1 + 0.2 AS v"},
    {"s", "SELECT r AS v FROM typed WHERE id = 1"},
    {"s", "SELECT 1e16 AS v"},
    {"s", "SELECT i AS v FROM typed WHERE id = 2"},
    {"s", "SELECT b AS v FROM typed WHERE id = 2"},
    {"s", "SELECT 1e999 AS v"},
    {"s", "SELECT -r * 1e999 AS v FROM typed WHERE id = 2"},
};

std::string as_text(Dialect dialect, std::string_view sql) {
  switch (dialect) {
    case Dialect::Postgres: return fmt::format("SELECT v::text FROM ({}) q", sql);
    case Dialect::MySql: return fmt::format("SELECT CAST(v AS CHAR) FROM ({}) q", sql);
    // Its own text of a float keeps 15 digits.
    case Dialect::Sqlite:
      return fmt::format(
          "SELECT CASE typeof(v) WHEN 'real' THEN printf('%!.17g', v) ELSE CAST(v AS TEXT) END "
          "FROM ({}) q",
          sql);
  }
  return {};
}

TEST_P(Answers, ValuesAreTheOnesTheDatabaseWrites) {
  const Server& on = GetParam();
  test::AgentServer server;
  const Lent plain{server, on, cases(on.dialect).setup, "plain"};
  test::QueryAgent agent(server);
  for (const Written& value : written) {
    if (!std::string_view(value.engines).contains(letter(on.dialect))) continue;
    SCOPED_TRACE(value.sql);
    const Json text = rows_of(plain, as_text(on.dialect, value.sql))[0][0];
    const test::QueryAgent::Told told = agent.query("plain", value.sql);
    ASSERT_EQ(told.kind, test::QueryAgent::Told::Kind::Results) << told.text;
    const Json cell = Json::parse(told.text)["results"][0]["rows"][0][0];
    EXPECT_EQ(cell, cell.is_string() ? text : Json::parse(text.get<std::string>(), nullptr, false))
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(, Answers, testing::ValuesIn(servers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet_mcp
