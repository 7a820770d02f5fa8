// Runs every accepted case, and random statements that nobody wrote down, on real servers.

#include <algorithm>

#include <gmock/gmock.h>

#include "quillet_policy/engines/statement_generator.h"
#include "quillet_policy/shop/shop.h"
#include "scratch_database/scratch_database.h"

namespace quillet_policy {
namespace {

using model::Dialect;
using Lines = std::vector<std::string>;

class Twin {
 public:
  Twin(Dialect dialect, int number) : dialect_(dialect), number_(number) { reset(); }

  verdict::Verdict check(const std::string& sql) const {
    return quillet_policy::check(sql, database_->db().dialect_settings(), policy_, schema_);
  }

  /// What the agent would see: column names and rows, and after a write, every visible table.
  Lines answer(const verdict::Plan& plan) {
    Lines lines = run(plan, true);
    if (plan.read_only) return lines;
    const auto after = test::must(database_->db().schema());
    const auto visible = visible_schema(after, policy_);
    for (const auto& table : visible.tables()) {
      const auto verdict = quillet_policy::check(
          "SELECT * FROM " + table.id.name, database_->db().dialect_settings(), policy_, after);
      std::ranges::copy(run(*shop::plan_of(verdict), false), std::back_inserter(lines));
    }
    reset();
    return lines;
  }

 private:
  void reset() {
    if (database_ && dialect_ == Dialect::Postgres) {
      database_->run("DROP SCHEMA public CASCADE; CREATE SCHEMA public");  // Far quicker there.
    } else {
      database_.emplace(dialect_);
    }
    database_->run(shop::script(dialect_, number_));
    schema_ = test::must(database_->db().schema());
    policy_ = shop::policy(schema_);
  }

  Lines run(const verdict::Plan& plan, bool keeps_order) const {
    const auto results = database_->db().execute_plan(plan, policy_);
    if (!results) return {"failed: " + testing::PrintToString(results.error())};
    Lines lines = test::row_texts(results->back());
    if (!keeps_order) std::ranges::sort(lines);
    std::string& header =
        *lines.emplace(lines.begin(), std::to_string(results->back().rows_affected.value_or(0)));
    for (const auto& column : results->back().columns) header += '|' + column.name;
    return lines;
  }

  const Dialect dialect_;
  const int number_;
  std::optional<test::ScratchDatabase> database_;
  schema::SchemaInfo schema_;
  model::Policy policy_;
};

// The same plan, with the given text in place of the analyzer's.
verdict::Plan unchecked(verdict::Plan plan, std::string sql) {
  for (verdict::PlannedStatement& statement : plan.statements) {
    const std::size_t end =
        &statement == &plan.statements.back() ? std::string::npos : sql.find(';');
    statement.sql = sql.substr(0, end);
    sql.erase(0, sql.find_first_not_of("; ", end));
  }
  return plan;
}

// What a statement gave, as a set of rows: ties and unordered rows may come in any order.
Lines outcome(Lines answer) {
  if (answer[0].starts_with("failed")) return {"failed"};  // The message names the database.
  std::sort(answer.begin() + 1, answer.end());
  return answer;
}

class Engines : public testing::TestWithParam<Dialect> {};

TEST_P(Engines, AcceptedStatementsGiveTheOriginalsAnswerAndTheSameOnTwins) {
  Twin first(GetParam(), 0), second(GetParam(), 1);
  for (const shop::Case& c : shop::cases(GetParam())) {
    const auto verdict = first.check(c.sql);
    const verdict::Plan* plan = shop::plan_of(verdict);
    if (!plan) continue;
    SCOPED_TRACE(c.where + "  " + plan->statements.back().sql);

    const Lines answer = first.answer(*plan);
    EXPECT_FALSE(answer[0].starts_with("failed")) << answer[0];
    EXPECT_EQ(answer, second.answer(*shop::plan_of(second.check(c.sql))));
    // Where the original leaves the order to the engine, the plan settles it its own way.
    if (c.equivalent != "-" && c.equivalent.contains("ORDER BY")) {
      EXPECT_EQ(answer, first.answer(unchecked(*plan, c.equivalent)));
    } else if (c.equivalent != "-") {
      EXPECT_EQ(outcome(answer), outcome(first.answer(unchecked(*plan, c.equivalent))));
    }
  }
}

TEST_P(Engines, StatementsThatNobodyWroteDownGiveTheSameOnTwins) {
  Twin first(GetParam(), 0), second(GetParam(), 1);
  shop::StatementGenerator generate(GetParam(), 20261228);
  int accepted = 0, answered = 0;
  for (int i = 0; i < 12000 && accepted < 1200; ++i) {
    const std::string sql = i % 25 == 24 ? generate.write() : generate();
    const verdict::Verdict verdict = first.check(sql);
    const verdict::Plan* plan = shop::plan_of(verdict);
    if (!plan) continue;
    SCOPED_TRACE(sql);
    ++accepted;
    const Lines answer = outcome(first.answer(*plan));
    answered += answer.size() > 1;
    EXPECT_EQ(answer, outcome(second.answer(*shop::plan_of(second.check(sql)))));
  }
  // The generator has to keep reaching past the rules, and the engines past type errors.
  EXPECT_EQ(accepted, 1200);
  EXPECT_GT(answered, 300);
}

// SQLite reads a table with a hidden column around an index that holds it, whatever the read; an
// index that the agent names over visible columns still serves, and so does the rowid.
TEST(SqlitePlans, NoReadMeetsRowsThroughAnIndexOverAProtectedColumn) {
  test::ScratchDatabase database(Dialect::Sqlite);
  database.run(
      shop::script(Dialect::Sqlite, 0) +
      "CREATE INDEX ix ON users (plan, password_hash); CREATE INDEX by_plan ON users (plan);");
  const auto schema = test::must(database.db().schema());
  const model::Policy policy = shop::policy(schema);
  const std::pair<const char*, const char*> reads[] = {
      {"SELECT max(plan) FROM users", "SEARCH main.users\n"},
      {"SELECT min(u.plan) OVER () FROM users u", "SCAN u\n"},
      {"SELECT plan FROM users GROUP BY plan", "SCAN main.users\n"},
      {"SELECT plan FROM users INTERSECT SELECT name FROM products", "SCAN main.users\n"},
      {"SELECT o.id FROM orders o WHERE EXISTS (SELECT 1 FROM users u WHERE u.plan = 'pro')",
       "SCAN u\n"},
      {"SELECT name FROM users WHERE id = 2", "USING INTEGER PRIMARY KEY"},
      {"SELECT plan FROM users INDEXED BY by_plan WHERE plan = 'pro'",
       "USING COVERING INDEX by_plan"},
  };
  for (const auto& [sql, step] : reads) {
    const auto verdict = check(sql, database.db().dialect_settings(), policy, schema);
    const verdict::Plan* plan = shop::plan_of(verdict);
    ASSERT_TRUE(plan) << sql << ": " << shop::describe(verdict);
    std::string steps;
    for (const std::string& line : database.run("EXPLAIN QUERY PLAN " + plan->statements[0].sql))
      steps += line + '\n';
    EXPECT_THAT(steps, testing::HasSubstr(step)) << sql;
    EXPECT_THAT(steps, testing::Not(testing::HasSubstr("INDEX ix"))) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(, Engines, testing::ValuesIn(test::all_dialects),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace quillet_policy
