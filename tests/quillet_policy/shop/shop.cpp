/*
 * Builds the shop database that policies are tried on, reads the statements to try, and puts
 * verdicts into words. One list of table definitions feeds both the snapshot and the creating SQL,
 * so the two agree on names, types and indexes. The policy files its rules under the snapshot's
 * default schema, so the snapshot comes first. Nothing is kept between calls.
 */
#include "quillet_policy/shop/shop.h"

#include <sstream>

#include <fmt/core.h>

#include "base/fatal.h"
#include "base/utf8.h"
#include "support/environment.h"

namespace shop {

using namespace quillet_policy;

namespace {

struct TableDefinition {
  const char* name;
  std::vector<std::pair<const char*, const char*>> columns;
  /// Its indexes, each over the columns that commas part.
  std::vector<std::pair<const char*, const char*>> indexes = {};
};

// Order matters: the script creates the tables in this order, so `refunds` must precede `parcels`,
// which uses its row type, and `users` must stay first because the SQLite index goes to
// `defined[0]`.
std::vector<TableDefinition> tables(Dialect dialect) {
  std::vector<TableDefinition> defined{
      {"users",
       {{"id", "integer"},
        {"name", "varchar(40)"},
        {"password_hash", "varchar(40)"},
        {"email", "varchar(40)"},
        {"plan", dialect == Dialect::Sqlite ? "varchar(10) COLLATE NOCASE" : "varchar(10)"},
        {"card", "bigint"}},
       {{"users_by_name", "name"},
        {"users_by_email", "email"},
        {"users_by_hash", "password_hash"}}},
      {"orders",
       {{"id", "integer"},
        {"user_id", "integer"},
        {"product_id", "integer"},
        {"total", "integer"},
        {"status", dialect == Dialect::Postgres ? "state" : "varchar(10)"},
        {"placed", "date"},
        {"meta", dialect == Dialect::Postgres ? "jsonb" : "text"}},
       {{"orders_by_status", "status"}}},
      {"products", {{"id", "integer"}, {"name", "varchar(40)"}, {"price", "integer"}}},
      {"refunds", {{"id", "integer"}, {"total", "integer"}}},
      // Its names are visible ones that other tables hide.
      {"guesses", {{"id", "integer"}, {"password_hash", "varchar(40)"}, {"email", "varchar(40)"}}},
      {"api_keys", {{"id", "integer"}, {"secret", "varchar(40)"}}},
  };
  // A column of a table's row type, whose fields PostgreSQL takes as `(sent).total`.
  if (dialect == Dialect::Postgres)
    defined.push_back({"parcels", {{"id", "integer"}, {"sent", "refunds"}, {"kept", "refunds[]"}}});
  // SQLite reads an index that covers what a statement needs rather than the table, and this one
  // meets the rows of each plan, which are spelled otherwise, in the twins' orders of their hidden
  // hashes.
  if (dialect == Dialect::Sqlite)
    defined[0].indexes.push_back({"users_by_plan", "plan,password_hash"});
  return defined;
}

// Nothing is trimmed, so a list must have no blanks round its commas: "plan,password_hash" gives
// the 4 characters from 0, then the rest from 5. The last piece has `end` at npos, which `substr`
// clips and which ends the loop. An empty list gives one empty name.
std::vector<std::string> columns_of(std::string_view list) {
  std::vector<std::string> columns;
  for (std::size_t start = 0, end = 0; end != std::string_view::npos; start = end + 1) {
    end = list.find(',', start);
    columns.emplace_back(list.substr(start, end - start));
  }
  return columns;
}

}  // namespace

schema::SchemaInfo snapshot(Dialect dialect) {
  std::optional<std::string> schema;
  if (dialect != Dialect::Sqlite) schema = dialect == Dialect::Postgres ? "public" : "shop";
  std::vector<schema::TableInfo> infos;
  for (const TableDefinition& table : tables(dialect)) {
    // The reference holds only until the next `emplace_back`, so the table must be completed
    // within this pass.
    schema::TableInfo& info =
        infos.emplace_back(schema::TableInfo{.id = {schema, table.name}, .primary_key = {"id"}});
    // Each key is an integer one, which SQLite's rowid then names.
    if (dialect == Dialect::Sqlite) info.rowid_alias = "id";
    for (auto [name, type] : table.columns) info.columns.push_back({name, type});
    for (auto [name, columns] : table.indexes)
      info.indexes.push_back({name, {}, columns_of(columns)});
  }
  return {std::move(infos), schema};
}

std::string script(Dialect dialect, int twin) {
  std::string text =
      dialect == Dialect::Postgres ? "CREATE TYPE state AS ENUM ('open', 'paid');" : "";
  for (const TableDefinition& table : tables(dialect)) {
    text += fmt::format("CREATE TABLE {} (", table.name);
    // The trailing comma is valid because the primary key follows: `CREATE TABLE refunds (id
    // integer, total integer, PRIMARY KEY (id));`.
    for (auto [name, type] : table.columns) text += fmt::format("{} {}, ", name, type);
    text += "PRIMARY KEY (id));";
    for (auto [name, columns] : table.indexes)
      text += fmt::format("CREATE INDEX {} ON {} ({});", name, table.name, columns);
  }
  // Any twin but 0 gets the second set. Its hashes fall by id (zz, zz, y, x) where the first set's
  // rise, and some users share a hash or an email, so sorting or grouping by a concealed value
  // tells the twins apart. Names and plans must stay equal in both.
  text += twin == 0 ? R"(
    INSERT INTO users VALUES (1, 'Ada', 'aaa', 'a@x.io', 'pro', 1111), (2, 'Bo', 'bbb', 'b@x.io', 'free', 2222),
                             (3, 'Cy', 'ccc', NULL, 'pro', 3333), (4, 'Di', 'ddd', 'd@x.io', 'free', 4444);
    INSERT INTO api_keys VALUES (1, 'aaa');)"
                    : R"(
    INSERT INTO users VALUES (1, 'Ada', 'zz', 'zed@y.org', 'pro', 9), (2, 'Bo', 'zz', 'max@y.org', 'free', 9),
                             (3, 'Cy', 'y', NULL, 'pro', 7), (4, 'Di', 'x', 'max@y.org', 'free', 5);
    INSERT INTO api_keys VALUES (1, 'zz'), (2, 'y');)";
  // Under NOCASE, 'pro' and 'Pro' are one plan in two spellings. `users_by_plan` meets Ada's 'pro'
  // first in twin 0 (aaa before ccc), but Cy's 'Pro' first in the other (y before zz).
  if (dialect == Dialect::Sqlite) text += "UPDATE users SET plan = 'Pro' WHERE id = 3;";
  if (dialect == Dialect::Postgres) {
    text +=
        "INSERT INTO parcels VALUES (1, ROW(1, 50), ARRAY[ROW(7, 1)::refunds]), (2, NULL, NULL);";
  }
  // Both twins get these rows. `guesses` holds hashes and emails from twin 0, so a join on them
  // finds users there and none in the other twin. Order 5 names user 9, who doesn't exist.
  return text + R"(
    INSERT INTO orders VALUES (1, 1, 1, 50, 'paid', '2024-01-05', '{"tags": ["a", "b"], "n": 1}'),
      (2, 1, 2, 20, 'open', '2024-02-10', '{"tags": [], "n": 2}'), (3, 2, 1, 70, 'paid', '2024-02-11', NULL),
      (5, 9, 3, 5, 'open', '2023-12-31', '{"tags": ["c"], "n": 3}');
    INSERT INTO products VALUES (1, 'Ada', 10), (2, 'Pen', 2), (3, 'Ink', 4);
    INSERT INTO refunds VALUES (1, 50), (7, 1);
    INSERT INTO guesses VALUES (1, 'aaa', 'a@x.io'), (2, 'bbb', 'b@x.io');)";
}

model::Policy policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  model::Policy policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
  // The return type is spelled out because a deduced one would drop the reference, and the
  // assignments below would change a copy.
  auto rule = [&](const char* name) -> model::TableRule& {
    return policy.rule_mut({schema.default_schema(), name});
  };
  rule("users").columns = {{"email", ColumnAccess::masked(model::MaskStyle::Redact)},
                           {"card", ColumnAccess::masked(model::MaskStyle::Redact)},
                           {"password_hash", ColumnAccess::hidden()},
                           {"plan", ColumnAccess::read_only()}};
  rule("api_keys").access = model::TableAccess::Hidden;
  rule("products").access = model::TableAccess::ReadOnly;
  rule("refunds").access = model::TableAccess::AskForWrites;
  return policy;
}

std::vector<Case> cases(Dialect dialect) {
  std::vector<Case> found;
  for (const char* file :
       {"reads", "lexing", "hidden", "masks", "writes", "refused", "schema_changes",
        "sqlite_strings", "grouping_sets", "postgres_syntax", "harmless_functions"}) {
    std::istringstream lines(
        test::read_source_file(fmt::format("tests/quillet_policy/cases/{}.txt", file)));
    int number = 0;
    // The number rises before each read, so skipped lines count too and `where` gives the line's
    // place in the file.
    for (std::string line; ++number, std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t blank = line.find(' '), colons = line.find(" :: "),
                        arrow = line.find(" ==> ");
      base::require(colons != std::string::npos, "a case lacks its statement");
      // The enumerator's value picks the letter, so `Dialect` must keep the order Postgres, MySql,
      // Sqlite.
      if (!line.substr(0, blank).contains("pms"[static_cast<int>(dialect)])) continue;
      // For `p read :: SELECT 1 ==> -`, colons is 6 and arrow 18, so 8 characters are taken from
      // 10. With no arrow the count is huge and `substr` stops at the end; `min` keeps the
      // subtraction from wrapping when an arrow comes too early.
      std::string sql = line.substr(colons + 4, arrow - std::min(arrow, colons + 4));
      // The sign takes three bytes in UTF-8. Text after an arrow keeps its signs, while a case
      // without one copies the converted statement.
      for (std::size_t at; (at = sql.find("⏎")) != std::string::npos;) sql.replace(at, 3, "\n");
      found.push_back({fmt::format("{}.txt:{}", file, number),
                       std::string(base::utf8::trim(line.substr(blank, colons - blank))), sql,
                       arrow == std::string::npos ? sql : line.substr(arrow + 5)});
    }
  }
  return found;
}

// The result points into the verdict given, which must outlive it.
const verdict::Plan* plan_of(const verdict::Verdict& verdict) {
  if (auto* ask = std::get_if<verdict::AskFirst>(&verdict)) return &ask->plan;
  auto* allow = std::get_if<verdict::Allow>(&verdict);
  return allow ? &allow->plan : nullptr;
}

std::string describe(const verdict::Verdict& verdict) {
  const verdict::Plan* plan = plan_of(verdict);
  if (!plan) return "deny " + std::get<verdict::Denial>(verdict).reason;
  // Only the last statement is described, and a plan must hold at least one, since `back` on an
  // empty list is undefined.
  const verdict::PlannedStatement& last = plan->statements.back();
  constexpr const char* kinds[] = {"read", "insert", "update", "delete", "ddl"};
  std::string text = kinds[static_cast<int>(last.kind)];
  if (std::holds_alternative<verdict::AskFirst>(verdict)) text += " ask";
  // The address marks the first mask, giving ` masks=1,3`. The loop must take references, as a
  // copy would never sit at `data()`.
  for (const verdict::OutputMask& mask : last.masks) {
    text += fmt::format("{}{}", &mask == last.masks.data() ? " masks=" : ",", mask.column);
  }
  return text;
}

std::string repeated(std::string_view text, int count) {
  std::string result;
  while (count-- > 0) result += text;
  return result;
}

}  // namespace shop
