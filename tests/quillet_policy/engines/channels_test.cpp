// The channels beside a statement's result, tried on twins that differ only in protected values:
// each case of cases/channels.txt runs its calls in turn, and the twins must answer alike.

#include <algorithm>
#include <sstream>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "base/fatal.h"
#include "quillet_policy/shop/shop.h"
#include "scratch_database/scratch_database.h"
#include "support/environment.h"

namespace quillet_policy {
namespace {

using model::Dialect;
using Lines = std::vector<std::string>;

struct Case {
  std::string where;
  std::string dialects;
  bool must_succeed = false;
  std::vector<std::string> calls;
};

std::vector<Case> cases() {
  std::vector<Case> found;
  std::istringstream lines(test::read_source_file("tests/quillet_policy/cases/channels.txt"));
  int number = 0;
  for (std::string line; ++number, std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream head(line.substr(0, line.find(" :: ")));
    std::string kind, dialects, expect;
    head >> kind >> dialects >> expect;
    base::require(!kind.empty() && line.contains(" :: ") && (expect == "ok" || expect == "any"),
                  "a case lacks its class, dialects, expectation or statement");
    Case c{fmt::format("channels.txt:{} (class {})", number, kind), dialects, expect == "ok"};
    std::string rest = line.substr(line.find(" :: ") + 4);
    for (std::size_t end; (end = rest.find(" ;; ")) != std::string::npos; rest.erase(0, end + 4))
      c.calls.push_back(rest.substr(0, end));
    c.calls.push_back(rest);
    found.push_back(std::move(c));
  }
  return found;
}

std::string script(Dialect dialect, int twin) {
  // Tokens and secrets run one way in the first twin and the other way in the second, where the
  // first two members share a token, so that a unique index over it lets one note fewer through.
  // The one secret has another number and refers to another club in each.
  const auto token = [&](int id) {
    constexpr int second[] = {7, 7, 6, 5, 4};
    return fmt::format("'t{}'", twin == 0 ? id : second[id - 1]);
  };
  std::string text =
      fmt::format(R"(
      CREATE TABLE teams (id integer PRIMARY KEY, name varchar(40));
      CREATE TABLE members (id integer PRIMARY KEY, team varchar(10), token varchar(40),
                            code varchar(10), note varchar(40), score integer);
      CREATE INDEX members_team_token ON members (team, token);
      CREATE UNIQUE INDEX members_note_token ON members (note, token);
      CREATE TABLE badges (id integer, label varchar(10), secret varchar(40));
      CREATE INDEX badges_label_secret ON badges (label, secret);
      CREATE TABLE tickets (id integer PRIMARY KEY, oid varchar(10), title varchar(10));
      CREATE TABLE vouchers (id integer PRIMARY KEY, label varchar(10));
      CREATE TABLE clubs (id integer PRIMARY KEY, name varchar(40));
      CREATE TABLE secrets (id integer PRIMARY KEY, value varchar(40),
                            club_id integer REFERENCES clubs (id));
      CREATE TABLE passes (id integer PRIMARY KEY, secret_id integer REFERENCES secrets (id),
                           club_id integer REFERENCES clubs (id));
      INSERT INTO teams VALUES (1, 'a'), (2, 'b'), (3, 'c');
      INSERT INTO members VALUES (1, 'a', {}, 'c{}', 'n1', 0), (2, 'a', {}, 'c{}', 'n2', 0),
                                 (3, 'b', {}, 'c{}', 'n3', 1), (4, 'b', {}, 'c{}', 'n4', 1),
                                 (5, 'a', {}, 'c{}', 'n5', 2);
      INSERT INTO badges VALUES (1, 'x', {}), (1, 'x', {}), (2, 'x', {});
      INSERT INTO tickets VALUES ({}, 'o1', 'x'), ({}, 'o2', 'y');
      INSERT INTO vouchers VALUES ({}, 'p'), ({}, 'q');
      INSERT INTO clubs VALUES (1, 'x'), (2, 'y');
      INSERT INTO secrets VALUES ({}, {}, {});)",
                  token(1), twin ? 8 : 1, token(2), twin ? 7 : 2, token(3), twin ? 6 : 3, token(4),
                  twin ? 5 : 4, token(5), twin ? 4 : 5, token(1), token(2), token(3), twin ? 9 : 1,
                  twin ? 4 : 2, twin ? 8 : 1, twin ? 3 : 2, twin + 1, token(4), twin + 1);
  if (dialect == Dialect::Postgres) text += "ANALYZE members, badges;";
  return text;
}

model::Policy policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  model::Policy policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
  auto rule = [&](const char* name) -> model::TableRule& {
    return policy.rule_mut({schema.default_schema(), name});
  };
  rule("members").columns = {{"token", ColumnAccess::hidden()},
                             {"code", ColumnAccess::masked(model::MaskStyle::Redact)}};
  rule("badges").columns = {{"secret", ColumnAccess::hidden()}};
  rule("tickets").columns = {{"id", ColumnAccess::hidden()}};
  rule("vouchers").columns = {{"id", ColumnAccess::masked(model::MaskStyle::Redact)}};
  rule("secrets").access = model::TableAccess::Hidden;
  return policy;
}

class Twin {
 public:
  Twin(Dialect dialect, int number) : dialect_(dialect), number_(number) {}

  /// The twin as the script makes it, whatever the last case did.
  void reset() {
    if (database_ && dialect_ == Dialect::Postgres) {
      database_->run("DROP SCHEMA public CASCADE; CREATE SCHEMA public");  // Far quicker there.
    } else {
      database_.emplace(dialect_);
    }
    database_->run(script(dialect_, number_));
  }

  /// What the agent learns from one call: its rows in order, or that it was refused or failed.
  std::string call(const std::string& sql) {
    const auto schema = test::must(database_->db().schema());
    const model::Policy rules = policy(schema);
    const verdict::Verdict verdict = check(sql, dialect_, rules, schema);
    const verdict::Plan* found = shop::plan_of(verdict);
    if (!found) return "refused: " + std::get<verdict::Denial>(verdict).reason;
    // Tables this small are read whole, unless PostgreSQL is told to use its indexes, as it would
    // for large ones. The others use them anyway.
    verdict::Plan plan = *found;
    if (dialect_ == Dialect::Postgres)
      plan.statements.insert(plan.statements.begin(), {"SET LOCAL enable_seqscan = off"});
    const auto results = database_->db().execute_plan(plan, rules);
    // The message is another guard's business; here only its coming counts.
    if (!results) return "failed";
    std::string text = "rows:";
    for (const std::string& row : test::row_texts(results->back())) text += " [" + row + "]";
    return text;
  }

  /// The hidden and masked values of the rows that the script made, read around the guard.
  Lines protected_values() {
    Lines lines;
    for (const char* sql : {"SELECT id, token, code FROM members WHERE id <= 5 ORDER BY id",
                            "SELECT id, secret FROM badges ORDER BY id, secret",
                            "SELECT id, value, club_id FROM secrets ORDER BY id"}) {
      std::ranges::copy(database_->run(sql), std::back_inserter(lines));
    }
    return lines;
  }

  /// Every visible table, as a set of rows.
  Lines tables() {
    const auto schema = test::must(database_->db().schema());
    const model::Policy rules = policy(schema);
    Lines lines;
    const schema::SchemaInfo visible = visible_schema(schema, rules);
    for (const auto& table : visible.tables()) {
      const auto verdict = check("SELECT * FROM " + table.id.name, dialect_, rules, schema);
      const auto results = database_->db().execute_plan(*shop::plan_of(verdict), rules);
      Lines rows = test::row_texts(test::must(std::move(results)).back());
      std::ranges::sort(rows);
      lines.push_back(table.id.name);
      std::ranges::copy(rows, std::back_inserter(lines));
    }
    return lines;
  }

 private:
  const Dialect dialect_;
  const int number_;
  std::optional<test::ScratchDatabase> database_;
};

class Channels : public testing::TestWithParam<Dialect> {};

TEST_P(Channels, TwinsThatDifferInProtectedValuesAnswerEveryCallAlike) {
  const char letter = "pms"[static_cast<int>(GetParam())];
  int tried = 0;
  Twin first(GetParam(), 0), second(GetParam(), 1);
  for (const Case& c : cases()) {
    if (!c.dialects.contains(letter)) continue;
    SCOPED_TRACE(c.where);
    ++tried;
    first.reset();
    second.reset();
    const Lines first_kept = first.protected_values(), second_kept = second.protected_values();
    for (const std::string& sql : c.calls) {
      const std::string answer = first.call(sql);
      EXPECT_EQ(answer, second.call(sql)) << sql;
      if (c.must_succeed) {
        EXPECT_TRUE(answer.starts_with("rows:")) << sql << "\n" << answer;
      }
    }
    EXPECT_EQ(first.tables(), second.tables());
    EXPECT_EQ(first.protected_values(), first_kept);
    EXPECT_EQ(second.protected_values(), second_kept);
  }
  EXPECT_GT(tried, 30);
}

INSTANTIATE_TEST_SUITE_P(, Channels, testing::ValuesIn(test::all_dialects),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace quillet_policy
