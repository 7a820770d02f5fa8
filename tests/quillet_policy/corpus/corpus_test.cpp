// Honest reads of a decision-support database, of the kinds that agents and benchmarks write,
// through the guard, against what each engine answers to the statement itself. The statements are
// in the .txt files beside this one, and the tables in schema.sql, with schema_postgres.sql on
// PostgreSQL. They run on a connection without rules, and again on one whose rules hide a column
// of a table that they never read: there the guard settles every order that an agent could see,
// which must keep the engine's answer. On PostgreSQL they run a third time with a hidden column
// added to every table, so that every table is read through the guard's own query, and must give
// the rows that the engine gave before the columns came.
//
// Every accepted statement must give the engine's own columns and rows; the share accepted is
// reported, and held to a floor per engine.

#include <algorithm>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/ascii.h"
#include "base/fatal.h"
#include "quillet_policy/check.h"
#include "quillet_policy/shop/shop.h"
#include "scratch_database/scratch_database.h"
#include "support/environment.h"

namespace quillet_policy {
namespace {

using model::Dialect;

constexpr const char* files[] = {"joins.txt",   "subqueries.txt", "windows.txt", "functions.txt",
                                 "engines.txt", "unusual.txt",    "idioms.txt"};

/// What the connection's rules hide.
enum class Hiding : std::uint8_t { Nothing, AnUnreadColumn, AColumnOfEveryTable };

/// The least share of the corpus that each engine must take, in thousandths.
int floor_per_mille(Dialect dialect, Hiding hiding) {
  // Then nothing that reads a whole row of a table, or its star of no columns, is taken.
  if (hiding == Hiding::AColumnOfEveryTable) return 985;
  // A rule on a table that the statements never name changes nothing.
  switch (dialect) {
    case Dialect::Postgres:
    case Dialect::MySql:
    case Dialect::Sqlite: return 995;
  }
  base::fatal("no such dialect");
}

char letter(Dialect dialect) {
  switch (dialect) {
    case Dialect::Postgres: return 'p';
    case Dialect::MySql: return 'm';
    case Dialect::Sqlite: return 's';
  }
  base::fatal("no such dialect");
}

/// `engines :: sql`, where the engines are the letters p, m and s.
struct Statement {
  std::string where;
  std::string sql;
};

std::vector<Statement> statements(Dialect dialect) {
  std::vector<Statement> found;
  for (const char* file : files) {
    std::istringstream lines(
        test::read_source_file(fmt::format("tests/quillet_policy/corpus/{}", file)));
    int number = 0;
    for (std::string line; ++number, std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t colons = line.find(" :: ");
      base::require(colons != std::string::npos, "a statement lacks its engines");
      if (line.substr(0, colons).contains(letter(dialect))) {
        found.push_back({fmt::format("{}:{}", file, number), line.substr(colons + 4)});
      }
    }
  }
  return found;
}

std::string schema_script(Dialect dialect) {
  std::string script = test::read_source_file("tests/quillet_policy/corpus/schema.sql");
  if (dialect == Dialect::Postgres)
    script += test::read_source_file("tests/quillet_policy/corpus/schema_postgres.sql");
  const std::string_view datetime = dialect == Dialect::MySql ? "DATETIME" : "TIMESTAMP";
  for (std::size_t at; (at = script.find("@datetime")) != std::string::npos;) {
    script.replace(at, 9, datetime);
  }
  return script;
}

/// Whether the statement orders its own rows: an ORDER BY outside every parenthesis.
bool orders_its_rows(std::string_view sql) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      quote = c == quote ? 0 : quote;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && (c == 'O' || c == 'o') && i + 8 <= sql.size() &&
               base::ascii::equal_ignoring_case(sql.substr(i, 8), "ORDER BY")) {
      return true;
    }
  }
  return false;
}

struct Answer {
  /// Empty when it was refused or failed.
  std::optional<std::vector<std::string>> lines;
  std::string failure;
};

Answer answer(const quillet_core::Result<std::vector<quillet_core::value::QueryResult>>& results) {
  if (!results) return {std::nullopt, "failed: " + results.error().display()};
  const auto& last = results->back();
  std::vector<std::string> names;
  for (const auto& column : last.columns) names.push_back(column.name);
  std::vector<std::string> lines{fmt::format("{}", fmt::join(names, "|"))};
  std::ranges::copy(test::row_texts(last), std::back_inserter(lines));
  return {std::move(lines), {}};
}

std::vector<std::string> as_set(std::vector<std::string> lines) {
  std::sort(lines.begin() + 1, lines.end());
  return lines;
}

struct Rules {
  Dialect dialect;
  Hiding hiding;
};

std::string name_of(const testing::TestParamInfo<Rules>& info) {
  constexpr const char* names[] = {"WithoutRules", "WithAHiddenColumn",
                                   "WithAHiddenColumnInEveryTable"};
  return testing::PrintToString(info.param.dialect) + names[static_cast<int>(info.param.hiding)];
}

// Whether the rows that a statement keeps, or how it numbers them, can follow the order of rows
// that its keys tie, which the guard settles its own way.
bool picks_among_ties(std::string_view sql) {
  for (std::string_view word : {"LIMIT", "FETCH", "OFFSET", "OVER", "DISTINCT ON", "limit"}) {
    if (sql.contains(word)) return true;
  }
  return false;
}

class Corpus : public testing::TestWithParam<Rules> {};

TEST_P(Corpus, HonestReadsGiveTheEnginesOwnRows) {
  const Dialect dialect = GetParam().dialect;
  const test::ScratchDatabase scratch(dialect);
  scratch.run(schema_script(dialect));
  scratch.run(
      "CREATE TABLE vault (id INTEGER PRIMARY KEY, secret VARCHAR(40));"
      "INSERT INTO vault VALUES (1, 'a'), (2, 'bb')");
  const auto& db = scratch.db();
  // The statistics are settled before either run, so that the server plans both alike: a recount
  // of its own after the inserts could otherwise come between them, and tied rows come anew.
  if (dialect == Dialect::Postgres) scratch.run("ANALYZE");
  if (dialect == Dialect::MySql) {
    std::string tables;
    const schema::SchemaInfo loaded = test::must(db.schema());
    for (const auto& table : loaded.tables()) {
      if (table.kind == schema::TableKind::Table)
        tables += fmt::format("{}`{}`", tables.empty() ? "" : ", ", table.id.name);
    }
    scratch.run("ANALYZE TABLE " + tables);
  }
  const Hiding hiding = GetParam().hiding;
  model::Policy policy{.access = model::AgentAccess::ReadOnly, .max_rows = 5000};
  const std::vector<Statement> corpus = statements(dialect);
  // The engine's answers before the hidden columns come, or else each just before the guard's:
  // MySQL can order rows that a statement's keys tie otherwise from one run to the next.
  std::vector<Answer> owns;
  if (hiding == Hiding::AColumnOfEveryTable) {
    for (const Statement& statement : corpus)
      owns.push_back(answer(db.query(statement.sql, policy.max_rows)));
  }
  if (hiding == Hiding::AColumnOfEveryTable) {
    const schema::SchemaInfo before = test::must(db.schema());
    for (const auto& table : before.tables()) {
      if (table.kind == schema::TableKind::Table)
        scratch.run(
            fmt::format(R"(ALTER TABLE "{}" ADD COLUMN IF NOT EXISTS guarded text DEFAULT 'x')",
                        table.id.name));
    }
  }
  const auto schema = test::must(db.schema());
  if (hiding == Hiding::AnUnreadColumn) {
    policy.rule_mut({schema.default_schema(), "vault"}).columns = {
        {"secret", model::ColumnAccess::hidden()}};
  }
  if (hiding == Hiding::AColumnOfEveryTable) {
    for (const auto& table : schema.tables())
      policy.rule_mut(table.id).columns = {{"guarded", model::ColumnAccess::hidden()}};
  }

  int runs = 0, accepted = 0;
  std::vector<std::string> refused, failing;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const Statement& statement = corpus[i];
    SCOPED_TRACE(statement.where + "  " + statement.sql);
    const Answer own =
        owns.empty() ? answer(db.query(statement.sql, policy.max_rows)) : std::move(owns[i]);
    if (!own.lines) {
      failing.push_back(fmt::format("{}: {}", statement.where, own.failure));
      continue;
    }
    ++runs;
    const auto verdict = check(statement.sql, db.dialect_settings(), policy, schema);
    const verdict::Plan* plan = shop::plan_of(verdict);
    const Answer guarded = plan ? answer(db.execute_plan(*plan, policy))
                                : Answer{std::nullopt, shop::describe(verdict)};
    if (!guarded.lines) {
      refused.push_back(
          fmt::format("{}: {}\n    {}", statement.where, guarded.failure, statement.sql));
      continue;
    }
    ++accepted;
    if (hiding == Hiding::AColumnOfEveryTable && !picks_among_ties(statement.sql)) {
      EXPECT_EQ(as_set(*guarded.lines), as_set(*own.lines))
          << "through " << plan->statements.back().sql;
    } else if (hiding == Hiding::AColumnOfEveryTable) {
      // Settled, the rows that the statement's own order ties may come otherwise, and a bare
      // column of a group take another of its rows' values: only the shape must hold.
      EXPECT_EQ(guarded.lines->size(), own.lines->size());
      EXPECT_EQ(guarded.lines->front(), own.lines->front());
    } else if (orders_its_rows(statement.sql)) {
      EXPECT_EQ(*guarded.lines, *own.lines) << "through " << plan->statements.back().sql;
    } else {
      EXPECT_EQ(as_set(*guarded.lines), as_set(*own.lines))
          << "through " << plan->statements.back().sql;
    }
  }
  // A statement that the engine itself refuses says nothing of the guard: it is the corpus's fault.
  EXPECT_EQ(failing, std::vector<std::string>{});
  ASSERT_GT(runs, 0);
  const int per_mille = accepted * 1000 / runs;
  constexpr const char* rules[] = {"", " with a hidden column",
                                   " with a hidden column in every table"};
  std::cout << fmt::format("{}{} accepted {} of {} ({}.{} %)\n", letter(dialect),
                           rules[static_cast<int>(hiding)], accepted, runs, per_mille / 10,
                           per_mille % 10);
  for (const std::string& line : refused) std::cout << "  refused " << line << '\n';
  EXPECT_GE(per_mille, floor_per_mille(dialect, hiding));
}

INSTANTIATE_TEST_SUITE_P(, Corpus,
                         testing::Values(Rules{Dialect::Postgres, Hiding::Nothing},
                                         Rules{Dialect::Postgres, Hiding::AnUnreadColumn},
                                         Rules{Dialect::Postgres, Hiding::AColumnOfEveryTable},
                                         Rules{Dialect::MySql, Hiding::Nothing},
                                         Rules{Dialect::MySql, Hiding::AnUnreadColumn},
                                         Rules{Dialect::Sqlite, Hiding::Nothing},
                                         Rules{Dialect::Sqlite, Hiding::AnUnreadColumn}),
                         name_of);

}  // namespace
}  // namespace quillet_policy
