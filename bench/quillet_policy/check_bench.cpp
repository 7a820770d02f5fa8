// The policy check's cost: a join over a large schema, and how the check of each long construct
// grows with the statement's length, which must be close to linear.
#include <functional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "base/fatal.h"
#include "quillet_policy/check.h"

namespace quillet_policy {
namespace {

// Every tenth table has a rule.
void check_five_table_join(benchmark::State& state) {
  std::vector<schema::TableInfo> tables;
  model::Policy policy{.access = model::AgentAccess::ReadWrite};
  for (int i = 0; i < state.range(0); ++i) {
    schema::TableInfo& table =
        tables.emplace_back(model::TableId{"public", fmt::format("table_{}", i)});
    for (const char* name :
         {"id", "parent_id", "name", "email", "total", "status", "created_at", "updated_at"}) {
      table.columns.push_back({name, "text"});
    }
    if (i % 10 == 0)
      policy.rule_mut(table.id).columns["email"] =
          model::ColumnAccess::masked(model::MaskStyle::Last4);
  }
  const schema::SchemaInfo schema(std::move(tables), "public");
  constexpr std::string_view sql = R"(
    SELECT a.name, a.email, b.status, count(*) AS n, sum(e.total) AS spent
    FROM table_10 a JOIN table_11 b ON b.parent_id = a.id JOIN table_12 c ON c.parent_id = b.id
      LEFT JOIN table_13 d ON d.parent_id = c.id LEFT JOIN table_14 e ON e.parent_id = d.id
    WHERE a.created_at > '2024-01-01' AND b.status IN ('open', 'paid')
    GROUP BY a.id, b.status ORDER BY spent DESC LIMIT 20)";

  for (auto _ : state) {
    const verdict::Verdict verdict = check(sql, model::Dialect::Postgres, policy, schema);
    base::require(std::holds_alternative<verdict::Allow>(verdict), "the join was refused");
  }
}
BENCHMARK(check_five_table_join)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Each long construct that an agent may send, as the statement of `terms` terms.
struct Construct {
  const char* name;
  model::Dialect dialect;
  std::function<std::string(int terms)> make;
};

std::string repeated(std::string_view head, std::string_view term, std::string_view separator,
                     int terms, std::string_view tail = "") {
  std::string text(head);
  text.reserve(head.size() + terms * (term.size() + separator.size()) + tail.size());
  for (int i = 0; i < terms; ++i) {
    if (i > 0) text += separator;
    text += term;
  }
  text += tail;
  return text;
}

std::string nested(std::string_view head, std::string_view open, std::string_view middle,
                   std::string_view close, int depth) {
  std::string text(head);
  for (int i = 0; i < depth; ++i) text += open;
  text += middle;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

const Construct constructs[] = {
    {"sum", model::Dialect::Postgres, [](int n) { return repeated("SELECT ", "1", "+", n); }},
    // Refused before the rest of the check, as deeper than the engine takes.
    {"sqlite_sum", model::Dialect::Sqlite, [](int n) { return repeated("SELECT ", "1", "+", n); }},
    {"and_chain", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT id FROM items WHERE ", "1 = 1", " AND ", n); }},
    {"or_chain", model::Dialect::MySql,
     [](int n) { return repeated("SELECT id FROM items WHERE ", "id = 1", " OR ", n); }},
    {"in_list", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT id FROM items WHERE id IN (", "1", ", ", n, ")"); }},
    {"case_arms", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT CASE id ", "WHEN 1 THEN 2", " ", n, " END FROM items"); }},
    {"concat", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT ", "name", " || ", n, " FROM items"); }},
    {"parentheses", model::Dialect::Postgres,
     [](int n) { return nested("SELECT ", "(", "1", ")", n); }},
    {"union_arms", model::Dialect::Sqlite,
     [](int n) { return repeated("", "SELECT 1", " UNION ", n); }},
    // A twentieth as many tables as terms, which is still more than MySQL and SQLite take in one
    // query.
    {"joins", model::Dialect::Postgres,
     [](int n) {
       std::string text = "SELECT t0.id FROM items t0";
       for (int i = 1; i < n / 20; ++i)
         text += fmt::format(" JOIN items t{} ON t{}.id = t0.id", i, i);
       return text;
     }},
    {"columns", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT ", "id", ", ", n, " FROM items"); }},
    {"group_keys", model::Dialect::MySql,
     [](int n) {
       return repeated("SELECT id FROM items GROUP BY ", "id", ", ", n, " HAVING id > 0");
     }},
    {"order_keys", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT id, name FROM items ORDER BY ", "name", ", ", n); }},
    {"having_names", model::Dialect::MySql,
     [](int n) {
       return repeated("SELECT id FROM items GROUP BY id HAVING ", "id = 1", " OR ", n);
     }},
    {"values_rows", model::Dialect::Postgres,
     [](int n) { return repeated("INSERT INTO items (id, name) VALUES ", "(1, 'a')", ", ", n); }},
    {"update_sets", model::Dialect::MySql,
     [](int n) { return repeated("UPDATE items SET ", "name = 'a'", ", ", n, " WHERE id = 1"); }},
    {"common_tables", model::Dialect::Postgres,
     [](int n) {
       std::string text = "WITH c0 AS (SELECT 1 AS x)";
       for (int i = 1; i < n / 10; ++i)
         text += fmt::format(", c{} AS (SELECT x FROM c{})", i, i - 1);
       return text + fmt::format(" SELECT x FROM c{}", n / 10 - 1);
     }},
};

// The time of each construct at 5,000 to 40,000 terms: four times the length may cost at most
// six times the time. Whether the check allows or refuses the statement, it must have read it
// all, so both count.
void check_long_construct(benchmark::State& state) {
  const Construct& construct = constructs[state.range(0)];
  const int terms = static_cast<int>(state.range(1));
  const std::string sql = construct.make(terms);
  const std::optional<std::string> schema_name = construct.dialect == model::Dialect::Sqlite
                                                     ? std::nullopt
                                                     : std::optional<std::string>("public");
  std::vector<schema::TableInfo> tables;
  schema::TableInfo& items = tables.emplace_back(model::TableId{schema_name, "items"});
  items.columns = {{"id", "integer"}, {"name", "text"}, {"secret", "text"}};
  model::Policy policy{.access = model::AgentAccess::ReadWrite};
  policy.rule_mut(items.id).columns["secret"] = model::ColumnAccess::hidden();
  const schema::SchemaInfo schema(std::move(tables), schema_name);
  const verdict::Verdict first = check(sql, construct.dialect, policy, schema);
  const auto* denial = std::get_if<verdict::Denial>(&first);
  state.SetLabel(
      fmt::format("{}, {} B: {}", construct.name, sql.size(), denial ? denial->reason : "allowed"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(check(sql, construct.dialect, policy, schema));
  }
}
void long_construct_arguments(benchmark::internal::Benchmark* bench) {
  for (std::int64_t i = 0; i < std::int64_t(std::size(constructs)); ++i) {
    for (std::int64_t terms : {5'000, 10'000, 20'000, 40'000}) bench->Args({i, terms});
  }
}
BENCHMARK(check_long_construct)->Apply(long_construct_arguments)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillet_policy
