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

}  // namespace
}  // namespace quillet_policy
