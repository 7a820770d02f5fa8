// What a check costs: the limits that end it, and the steps it takes, which grow with the length
// of its text whatever that text is made of.
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "quillet_policy/check.h"
#include "quillet_policy/shop/shop.h"

namespace quillet_policy {
namespace {

using model::Dialect;
using shop::repeated;
using shop::Shop;

// Each poll comes after a step here, so the polls count the steps that a check takes.
struct CountedLimits {
  std::size_t polls = 0;
  std::size_t interrupt_at = 0;
  Interruption interruption = Interruption::None;
  Limits limits{
      .poll = [this] { return ++polls == interrupt_at ? interruption : Interruption::None; },
      .poll_every = 1};
};

TEST(Check, AChecksLimitsEndItWhereTheySay) {
  const Shop shop;
  const std::string sql = "SELECT id FROM users WHERE " + repeated("id = 1 OR ", 2000) + "id = 2";
  CountedLimits whole;
  EXPECT_EQ(shop::describe(check(sql, Dialect::Postgres, shop.policy, shop.schema, whole.limits)),
            "read");
  const struct {
    std::size_t steps;
    Interruption interruption;
    std::string_view reason;
  } cases[] = {
      {whole.polls / 4, Interruption::None, "the SQL is too large or too deeply nested to check"},
      {whole.limits.steps, Interruption::Stopped,
       "the call was stopped before its SQL was checked"},
      {whole.limits.steps, Interruption::OutOfTime,
       "the SQL could not be checked within the connection's statement timeout"},
  };
  for (const auto& [steps, interruption, reason] : cases) {
    CountedLimits counted{.interrupt_at = whole.polls / 3, .interruption = interruption};
    counted.limits.steps = steps;
    const auto verdict = check(sql, Dialect::Postgres, shop.policy, shop.schema, counted.limits);
    EXPECT_EQ(std::get<verdict::Denial>(verdict).reason, reason);
    // Nothing more is done once the limit is reached, and a poll comes at most once a step.
    if (interruption == Interruption::None) {
      EXPECT_LE(counted.polls, steps + 1);
    } else {
      EXPECT_EQ(counted.polls, whole.polls / 3) << reason;
    }
  }
  // A call stopped before its check gets no step of it.
  CountedLimits early{.interrupt_at = 1, .interruption = Interruption::Stopped};
  check(sql, Dialect::Postgres, shop.policy, shop.schema, early.limits);
  EXPECT_EQ(early.polls, 1u);
}

// The least budget of steps, to within a sixty-fourth, that lets a check end otherwise than as too
// complex: the steps that the costlier of its two readings takes.
std::size_t steps_taken(std::string_view sql, Dialect dialect, const model::Policy& policy,
                        const schema::SchemaInfo& schema) {
  const auto ends = [&](std::size_t steps) {
    const auto verdict = check(sql, dialect, policy, schema, Limits{.steps = steps});
    const auto* denial = std::get_if<verdict::Denial>(&verdict);
    return !denial || denial->reason != "the SQL is too large or too deeply nested to check";
  };
  std::size_t enough = 1024;
  while (!ends(enough)) enough *= 2;
  for (std::size_t step = enough / 4; step >= enough / 64; step /= 2) {
    if (ends(enough - step)) enough -= step;
  }
  return enough;
}

// The work of a check, counted in its steps, grows with the length of each long construct that an
// agent may send, and a mebibyte of any of them stays well inside the step budget. A term may name
// its number as {0} and the one before as {1}; the tail names the last, and is followed by a term
// of its own for each number, such as a named window's. Joins, GROUP BY lists, HAVING chains,
// ORDER BY lists, chains of common tables and of named windows, a subquery's repeated columns and
// the terms of a WHERE over many tables, whose names are looked up and keys printed again for each
// order they may settle, or each offered to every table, and the names of a long select list named
// again, are checked at a length that a guard looking through all those before each one would
// spend its budget on.
TEST(Check, ACheckTakesStepsInProportionToItsText) {
  const struct {
    Dialect dialect;
    std::string_view head, term, tail;
    int long_terms = 0;
    std::string_view tail_term = "";
    // No engine takes a mebibyte of it: MySQL joins at most 61 tables and SQLite 64, and a select
    // list has at most 1,664 entries on PostgreSQL, 2,000 on SQLite and 4,096 on MySQL.
    bool beyond_engines = false;
    /// What closes the statement after the tail's terms.
    std::string_view end = "";
  } constructs[] = {
      {Dialect::Sqlite, "SELECT 0", " + 1", ""},
      {Dialect::Postgres, "SELECT id FROM users WHERE id = 0", " AND id = 1", ""},
      {Dialect::MySql, "SELECT id FROM users WHERE id = 0", " OR id IS NULL", ""},
      {Dialect::Postgres, "SELECT id FROM users WHERE id IN (0", ", 1", ")"},
      {Dialect::Postgres, "SELECT CASE id WHEN 0 THEN 0", " WHEN 1 THEN 2", " END FROM users"},
      {Dialect::Postgres, "SELECT name", " || name", " FROM users"},
      {Dialect::Sqlite, "SELECT id FROM users", " UNION SELECT id FROM users", ""},
      {Dialect::MySql, "SELECT id", ", name", " FROM users"},
      {Dialect::Postgres, "INSERT INTO guesses (id) VALUES (0)", ", (1)", ""},
      {Dialect::Postgres, "SELECT u0.name FROM users u0", " JOIN users u{0} ON u{0}.id = u{1}.id",
       "", 2000, "", true},
      // Each table takes the terms of WHERE that filter or look it up, of many terms over many.
      {Dialect::Postgres, "SELECT u0.name FROM users u0", " JOIN users u{0} ON u{0}.id = u{1}.id",
       " WHERE u0.id > 0", 2000, " AND u{0}.name = 'x'"},
      {Dialect::Postgres, "SELECT u0.name FROM users u0", ", users u{0}", " WHERE u0.id > 0", 2000,
       " AND u{0}.id = u{1}.id", true},
      // Each name of a long select list, named in turn by HAVING, ORDER BY or GROUP BY.
      {Dialect::MySql, "SELECT id AS a0", ", id AS a{0}", " FROM users GROUP BY id HAVING a0 = 0",
       0, " OR a{0} = 1"},
      {Dialect::MySql, "SELECT id AS a0", ", id AS a{0}",
       " FROM users GROUP BY id HAVING (SELECT a0) = 0", 0, " OR (SELECT a{0}) = 1"},
      {Dialect::Postgres, "SELECT id AS a0", ", id AS a{0}", " FROM users ORDER BY a0", 0,
       ", a{0}"},
      {Dialect::MySql, "SELECT name AS a0", ", name AS a{0}", " FROM users GROUP BY a0", 0,
       ", a{0}"},
      // ... and the keys of a window that may not be disguised positions of masked outputs.
      {Dialect::MySql, "SELECT id AS a0", ", id AS a{0}", ", row_number() OVER (ORDER BY id", 0,
       ", id", false, ") FROM users"},
      {Dialect::MySql, "SELECT id FROM users GROUP BY id", ", id", " HAVING id > 0", 5000},
      {Dialect::Postgres, "SELECT id FROM users GROUP BY id", ", id", " HAVING id > 0", 5000},
      {Dialect::Sqlite, "SELECT id FROM users GROUP BY id", ", name", "", 5000},
      {Dialect::MySql, "SELECT id FROM users GROUP BY id HAVING id = 0", " OR id = 1", "", 5000},
      {Dialect::Postgres, "SELECT id, name FROM users ORDER BY name", ", name", "", 5000},
      {Dialect::Postgres, "WITH c0 AS (SELECT 1 AS x)", ", c{0} AS (SELECT x FROM c{1})",
       " SELECT x FROM c{0}", 2000},
      {Dialect::Postgres, "SELECT sum(id) OVER w0", ", sum(id) OVER w{0}",
       " FROM users WINDOW w0 AS (ORDER BY id)", 5000, ", w{0} AS (w{1})"},
      {Dialect::MySql, "SELECT 1 FROM (SELECT id", ", id", " FROM users) AS s", 5000, "", true},
      {Dialect::Sqlite, "SELECT 1 FROM (SELECT id", ", id", " FROM users) AS s", 5000, "", true},
  };
  for (const auto& [dialect, head, term, tail, long_terms, tail_term, beyond_engines, end] :
       constructs) {
    const Shop shop{dialect};
    const auto steps = [&](int terms) {
      std::string sql(head);
      for (int i = 1; i <= terms; ++i) sql += fmt::format(fmt::runtime(term), i, i - 1);
      sql += fmt::format(fmt::runtime(tail), terms, terms - 1);
      for (int i = 1; i <= terms; ++i) sql += fmt::format(fmt::runtime(tail_term), i, i - 1);
      sql += end;
      const std::string verdict = shop::describe(check(sql, dialect, shop.policy, shop.schema));
      EXPECT_THAT(verdict, testing::AnyOf("read", "insert")) << head << term << " " << terms;
      return std::pair(steps_taken(sql, dialect, shop.policy, shop.schema), sql.size());
    };
    // Short of SQLite's deepest expression.
    const auto [few, few_bytes] = steps(240);
    const auto [many, many_bytes] = steps(960);
    EXPECT_LE(many, few * 5) << head << term;
    if (!beyond_engines) {
      EXPECT_LE(many * (1 << 20) / many_bytes, Limits().steps / 2) << head << term;
    }
    if (long_terms != 0) {
      const auto [longest, longest_bytes] = steps(long_terms);
      EXPECT_LE(longest * few_bytes, few * longest_bytes * 5) << head << term;
    }
  }
}

// A name is looked up in a table's columns, or in all those of a FROM clause, at a cost that does
// not grow with how many there are.
TEST(Check, ALookupCostsAlikeInANarrowAndAWideTable) {
  const auto steps = [](int width) {
    std::vector<schema::TableInfo> tables;
    schema::TableInfo& wide = tables.emplace_back(model::TableId{"public", "wide"});
    for (int i = 0; i < width; ++i) wide.columns.push_back({fmt::format("c{}", i), "integer"});
    const schema::SchemaInfo schema(std::move(tables), "public");
    const model::Policy policy{.access = model::AgentAccess::ReadWrite};
    std::vector<std::size_t> taken;
    for (std::string_view term : {"c1", "wide.c1"}) {
      std::string sql = "SELECT c0";
      for (int i = 0; i < 500; ++i) sql += fmt::format(", {}", term);
      taken.push_back(steps_taken(sql + " FROM wide", Dialect::Postgres, policy, schema));
    }
    return taken;
  };
  const std::vector<std::size_t> narrow = steps(20), wide = steps(2000);
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    // The wide table's columns are read a few times in all, not once a name.
    EXPECT_LE(wide[i], narrow[i] + 10 * 2000) << i;
  }
}

// Named windows are found by name, and a chain of them that comes back to itself, which the
// engine refuses, ends the check all the same.
TEST(Check, NamedWindowsThatBuildOnEachOtherInACircleEndTheCheck) {
  const Shop shop;
  EXPECT_EQ(shop.verdict("SELECT sum(id) OVER (w) FROM users WINDOW w AS (v), v AS (w)"), "read");
  EXPECT_EQ(shop.verdict("SELECT sum(id) OVER (w) FROM users WINDOW w AS (w)"), "read");
}

}  // namespace
}  // namespace quillet_policy
