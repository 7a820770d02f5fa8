// The channels beside a statement's result, tried on twins that differ only in protected values:
// each case of a file in cases/ runs its calls in turn, and the twins must answer alike. In
// channels.txt the twins' protected values differ, and PostgreSQL is told to use its indexes; in
// storage.txt only their lengths do, and PostgreSQL reads its tables as it would, in the order
// their rows are stored, which the lengths decide. There a failure is told as the agent would be
// told.

#include <algorithm>
#include <sstream>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "base/fatal.h"
#include "quillet_mcp/tools/sanitize.h"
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

std::vector<Case> cases(std::string_view file) {
  std::vector<Case> found;
  std::istringstream lines(
      test::read_source_file(fmt::format("tests/quillet_policy/cases/{}", file)));
  int number = 0;
  for (std::string line; ++number, std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream head(line.substr(0, line.find(" :: ")));
    std::string kind, dialects, expect;
    head >> kind >> dialects >> expect;
    base::require(!kind.empty() && line.contains(" :: ") && (expect == "ok" || expect == "any"),
                  "a case lacks its class, dialects, expectation or statement");
    Case c{fmt::format("{}:{} (class {})", file, number, kind), dialects, expect == "ok"};
    std::string rest = line.substr(line.find(" :: ") + 4);
    for (std::size_t end; (end = rest.find(" ;; ")) != std::string::npos; rest.erase(0, end + 4))
      c.calls.push_back(rest.substr(0, end));
    c.calls.push_back(rest);
    found.push_back(std::move(c));
  }
  return found;
}

std::string channels_script(Dialect dialect, int twin) {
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

model::Policy channels_policy(const schema::SchemaInfo& schema) {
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

/// Text that no compression shortens: hexadecimal digits from a fixed sequence.
std::string incompressible(std::size_t length) {
  std::string text;
  for (std::uint32_t state = 12345; text.size() < length;) {
    state = state * 1103515245 + 12345;
    text += "0123456789abcdef"[(state >> 16) & 15];
  }
  return text;
}

std::string storage_script(Dialect dialect, int twin) {
  // Five long rows and a short first one. The first twin's first row is shorter still, so that a
  // new version of it fits in its page there, and in the second twin moves to the next page.
  std::string text = R"(
      CREATE TABLE crates (id integer PRIMARY KEY, k integer, team varchar(10), label varchar(10),
                           f double precision, note text, secret text, code varchar(10));
      CREATE TABLE teams (id integer PRIMARY KEY, name varchar(10));
      INSERT INTO teams VALUES (1, 'x');
      INSERT INTO crates VALUES )";
  const double f[] = {1, 0, 0, 0, 1e16, -1e16};
  for (int id = 1; id <= 6; ++id) {
    const std::size_t length = id > 1 ? 1900 : twin == 0 ? 10 : 200;
    text += fmt::format("{}({}, {}, 'a', 'l{}', {}, 'n', '{}', 'c')", id > 1 ? ", " : "", id, id,
                        id, f[id - 1], std::string(length, 's'));
  }
  text += ";";
  if (dialect == Dialect::Postgres) {
    // Nearly a page wide, with a short hidden value in one twin and one that the engine moves out
    // of the row in the other.
    std::string names;
    for (int i = 1; i <= 120; ++i) names += fmt::format(", n{} name DEFAULT ''", i);
    const std::string secret = twin == 0 ? std::string(10, 's') : incompressible(224);
    text += fmt::format(
        "CREATE TABLE wide (id integer PRIMARY KEY, k integer, secret text{});"
        "INSERT INTO wide (id, k, secret) VALUES (1, 1, '{}');",
        names, secret);
    // As wide as `wide` could grow, where the hidden value decides whether a row fits. Columns
    // added with a default leave the rows as they were until they are written.
    std::string added;
    for (int i = 1; i <= 6; ++i) added += fmt::format(", ADD m{} name DEFAULT ''", i);
    for (int i = 1; i <= 24; ++i) added += fmt::format(", ADD f{} char(1) DEFAULT 'x'", i);
    text += fmt::format(
        "CREATE TABLE wider (id integer PRIMARY KEY, k integer, secret text{});"
        "INSERT INTO wider (id, k, secret) VALUES (1, 1, '{}');"
        "ALTER TABLE wider {};",
        names, secret, added.substr(2));
  }
  return text;
}

model::Policy storage_policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  model::Policy policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
  policy.rule_mut({schema.default_schema(), "crates"}).columns = {
      {"secret", ColumnAccess::hidden()}, {"code", ColumnAccess::masked(model::MaskStyle::Redact)}};
  for (const char* wide : {"wide", "wider"})
    policy.rule_mut({schema.default_schema(), wide}).columns = {{"secret", ColumnAccess::hidden()}};
  return policy;
}

/// Twins, their rules and the cases tried on them.
struct Fixture {
  std::string_view cases;
  std::string (*script)(Dialect dialect, int twin);
  model::Policy (*policy)(const schema::SchemaInfo& schema);
  std::vector<std::string_view> protected_reads;
  /// PostgreSQL is told to prefer its indexes, as it would for large tables.
  bool prefers_indexes;
  /// A failure shows what the agent is told of it, rather than only that it came.
  bool tells_failures;
  int least_cases;
};

const Fixture channels{
    "channels.txt",
    channels_script,
    channels_policy,
    {"SELECT id, token, code FROM members WHERE id <= 5 ORDER BY id",
     "SELECT id, secret FROM badges ORDER BY id, secret",
     "SELECT id, value, club_id FROM secrets ORDER BY id"},
    true,
    false,
    30,
};

const Fixture storage{
    "storage.txt",
    storage_script,
    storage_policy,
    {"SELECT secret, code FROM crates ORDER BY length(secret), secret"},
    false,
    true,
    8,
};

class Twin {
 public:
  Twin(const Fixture& fixture, Dialect dialect, int number)
      : fixture_(fixture), dialect_(dialect), number_(number) {}

  /// The twin as the script makes it, whatever the last case did.
  void reset() {
    if (database_ && dialect_ == Dialect::Postgres) {
      database_->run("DROP SCHEMA public CASCADE; CREATE SCHEMA public");  // Far quicker there.
    } else {
      database_.emplace(dialect_);
    }
    database_->run(fixture_.script(dialect_, number_));
  }

  /// What the agent learns from one call: its rows in order, or that it was refused or failed.
  std::string call(const std::string& sql) {
    const auto schema = test::must(database_->db().schema());
    const model::Policy rules = fixture_.policy(schema);
    const verdict::Verdict verdict = check(sql, dialect_, rules, schema);
    const verdict::Plan* found = shop::plan_of(verdict);
    if (!found) return "refused: " + std::get<verdict::Denial>(verdict).reason;
    // Tables this small are read whole, unless PostgreSQL is told to use its indexes, as it would
    // for large ones. The others use them anyway.
    verdict::Plan plan = *found;
    if (dialect_ == Dialect::Postgres && fixture_.prefers_indexes)
      plan.statements.insert(plan.statements.begin(), {"SET LOCAL enable_seqscan = off"});
    const auto results = database_->db().execute_plan(plan, rules);
    if (!results && fixture_.tells_failures) {
      namespace sanitize = quillet_mcp::sanitize;
      const auto hidden = sanitize::hidden_identifiers(schema, rules);
      return "failed: " + sanitize::agent_message(results.error(), hidden,
                                                  sanitize::words_for(*found, rules, hidden),
                                                  sanitize::row_errors_for(*found, rules));
    }
    if (!results) return "failed";
    std::string text = "rows:";
    for (const std::string& row : test::row_texts(results->back())) text += " [" + row + "]";
    return text;
  }

  /// The hidden and masked values of the rows that the script made, read around the guard.
  Lines protected_values() {
    Lines lines;
    for (const std::string_view sql : fixture_.protected_reads)
      std::ranges::copy(database_->run(sql), std::back_inserter(lines));
    return lines;
  }

  /// Every visible table, as a set of rows.
  Lines tables() {
    const auto schema = test::must(database_->db().schema());
    const model::Policy rules = fixture_.policy(schema);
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
  const Fixture& fixture_;
  const Dialect dialect_;
  const int number_;
  std::optional<test::ScratchDatabase> database_;
};

class Channels : public testing::TestWithParam<std::tuple<Dialect, const Fixture*>> {};

TEST_P(Channels, TwinsThatDifferInProtectedValuesAnswerEveryCallAlike) {
  const auto [dialect, fixture] = GetParam();
  const char letter = "pms"[static_cast<int>(dialect)];
  int tried = 0;
  Twin first(*fixture, dialect, 0), second(*fixture, dialect, 1);
  for (const Case& c : cases(fixture->cases)) {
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
  EXPECT_GT(tried, fixture->least_cases);
}

std::string name_of(const testing::TestParamInfo<Channels::ParamType>& info) {
  return testing::PrintToString(std::get<0>(info.param)) +
         (std::get<1>(info.param) == &channels ? "Values" : "Storage");
}

INSTANTIATE_TEST_SUITE_P(, Channels,
                         testing::Combine(testing::ValuesIn(test::all_dialects),
                                          testing::Values(&channels, &storage)),
                         name_of);

}  // namespace
}  // namespace quillet_policy
