// The policy check's cost: a join over a large schema, and how the check of each long construct
// grows with the statement's length, which must be close to linear.
#include <cstdio>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <sys/resource.h>
#include <unistd.h>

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

// A UNION ALL of `terms` arms, each selecting a masked column beside visible ones, where every arm
// must keep the masked column's type.
void check_union_of_masked_columns(benchmark::State& state) {
  schema::TableInfo table(model::TableId{"public", "accounts"});
  table.columns = {{"id", "integer"}, {"name", "varchar(40)"}, {"email", "varchar(80)"}};
  model::Policy policy{.access = model::AgentAccess::ReadOnly};
  policy.rule_mut(table.id).columns["email"] = model::ColumnAccess::masked(model::MaskStyle::Last4);
  const schema::SchemaInfo schema({table}, "public");
  std::string sql;
  for (int i = 0; i < state.range(0); ++i) {
    sql += fmt::format("{}SELECT id, name, email FROM accounts WHERE id = {}",
                       i > 0 ? " UNION ALL " : "", i);
  }
  for (auto _ : state) {
    const verdict::Verdict verdict = check(sql, model::Dialect::Postgres, policy, schema);
    base::require(std::holds_alternative<verdict::Allow>(verdict), "the union was refused");
  }
}
BENCHMARK(check_union_of_masked_columns)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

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

std::string group_keys(int terms) {
  return repeated("SELECT id FROM items GROUP BY ", "id", ", ", terms, " HAVING id > 0");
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
    {"group_keys", model::Dialect::MySql, group_keys},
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
    {"group_keys_pg", model::Dialect::Postgres, group_keys},
    {"group_keys_sqlite", model::Dialect::Sqlite,
     [](int n) { return repeated("SELECT id FROM items GROUP BY ", "id", ", ", n); }},
    {"windows", model::Dialect::Postgres,
     [](int n) {
       std::string text = "SELECT id";
       for (int i = 0; i < n / 4; ++i) text += fmt::format(", sum(id) OVER w{}", i);
       text += " FROM items WINDOW w0 AS (ORDER BY id)";
       for (int i = 1; i < n / 4; ++i) text += fmt::format(", w{} AS (PARTITION BY name)", i);
       return text;
     }},
    {"insert_columns", model::Dialect::Postgres,
     [](int n) { return repeated("INSERT INTO items (", "name", ", ", n, ") VALUES (1)"); }},
    {"wide_columns", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT ", "c1", ", ", n, " FROM wide"); }},
    {"wide_star", model::Dialect::Postgres,
     [](int n) { return repeated("SELECT ", "wide.*", ", ", n / 4, " FROM wide"); }},
    {"subqueries", model::Dialect::Postgres,
     [](int n) {
       return nested("SELECT x FROM ", "(SELECT x FROM ", "(SELECT 1 AS x) t", ") t", n / 40);
     }},
    {"values_rows_mysql", model::Dialect::MySql,
     [](int n) { return repeated("INSERT INTO items (id, name) VALUES ", "(1, 'a')", ", ", n); }},
    {"case_arms_sqlite", model::Dialect::Sqlite,
     [](int n) { return repeated("SELECT CASE id ", "WHEN 1 THEN 2", " ", n, " END FROM items"); }},
    {"in_list_mysql", model::Dialect::MySql,
     [](int n) { return repeated("SELECT id FROM items WHERE id IN (", "1", ", ", n, ")"); }},
    // A WHERE of a term for each of many tables, which the guard's query of each table takes its
    // own terms of, and a FROM of many tables that each look their rows up by the one before.
    {"where_over_joins", model::Dialect::Postgres,
     [](int n) {
       std::string text = "SELECT t0.id FROM items t0";
       for (int i = 1; i < n / 20; ++i)
         text += fmt::format(" JOIN items t{0} ON t{0}.id = t0.id", i);
       text += " WHERE t0.id = 1";
       for (int i = 1; i < n / 20; ++i) text += fmt::format(" AND t{}.id = 1", i);
       return text;
     }},
    {"lookups_by_where", model::Dialect::Postgres,
     [](int n) {
       std::string text = "SELECT 1 FROM keyed k0";
       for (int i = 1; i < n / 20; ++i) text += fmt::format(", keyed k{}", i);
       text += " WHERE k0.id > 0";
       for (int i = 1; i < n / 20; ++i) text += fmt::format(" AND k{}.id = k{}.id", i, i - 1);
       return text;
     }},
    // A select list of 1,000 aliases, each named again and again by ORDER BY, and by MySQL's
    // HAVING.
    {"order_by_aliases", model::Dialect::Postgres,
     [](int n) {
       std::string text = "SELECT id";
       for (int i = 0; i < 1000; ++i) text += fmt::format(", id AS a{}", i);
       text += " FROM items ORDER BY a0";
       for (int i = 1; i < n; ++i) text += fmt::format(", a{}", i % 1000);
       return text;
     }},
    {"having_aliases", model::Dialect::MySql,
     [](int n) {
       std::string text = "SELECT id";
       for (int i = 0; i < 1000; ++i) text += fmt::format(", id AS a{}", i);
       text += " FROM items GROUP BY id HAVING a0 = 1";
       for (int i = 1; i < n; ++i) text += fmt::format(" OR a{} = 1", i % 1000);
       return text;
     }},
};

// The schema each construct is checked against: two tables of three columns, one hidden, the
// second with a primary key, and one of 1,000.
schema::SchemaInfo bench_schema(model::Dialect dialect, model::Policy& policy) {
  const std::optional<std::string> schema_name =
      dialect == model::Dialect::Sqlite ? std::nullopt : std::optional<std::string>("public");
  std::vector<schema::TableInfo> tables;
  schema::TableInfo& items = tables.emplace_back(model::TableId{schema_name, "items"});
  items.columns = {{"id", "integer"}, {"name", "text"}, {"secret", "text"}};
  policy.rule_mut(items.id).columns["secret"] = model::ColumnAccess::hidden();
  schema::TableInfo& keyed = tables.emplace_back(model::TableId{schema_name, "keyed"});
  keyed.columns = {{"id", "integer"}, {"name", "text"}, {"secret", "text"}};
  keyed.primary_key = {"id"};
  policy.rule_mut(keyed.id).columns["secret"] = model::ColumnAccess::hidden();
  schema::TableInfo& wide = tables.emplace_back(model::TableId{schema_name, "wide"});
  for (int i = 0; i < 1000; ++i) wide.columns.push_back({fmt::format("c{}", i), "integer"});
  return schema::SchemaInfo(std::move(tables), schema_name);
}

// The time of each construct at 5,000 to 40,000 terms: four times the length may cost at most
// six times the time. Whether the check allows or refuses the statement, it must have read it
// all, so both count.
void check_long_construct(benchmark::State& state) {
  const Construct& construct = constructs[state.range(0)];
  const int terms = static_cast<int>(state.range(1));
  const std::string sql = construct.make(terms);
  model::Policy policy{.access = model::AgentAccess::ReadWrite};
  const schema::SchemaInfo schema = bench_schema(construct.dialect, policy);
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

// The page faults this process has taken so far: memory that a check touches for the first time, or
// again after giving it back, which costs more than its instructions on a busy machine.
long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// The bytes of this process's memory that are resident now.
double resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Each construct at a quarter of a mebibyte and at a whole one, the most a call may send: the
// larger may cost at most six times the smaller, and none may be refused for the check's own
// work, only for what the engine itself refuses.
void check_mebibyte_construct(benchmark::State& state) {
  const Construct& construct = constructs[state.range(0)];
  const std::size_t bytes = std::size_t(state.range(1)) << 10;
  int terms = 1;
  while (construct.make(terms * 2).size() <= bytes) terms *= 2;
  for (int step = terms / 2; step > 0; step /= 2) {
    if (construct.make(terms + step).size() <= bytes) terms += step;
  }
  const std::string sql = construct.make(terms);
  model::Policy policy{.access = model::AgentAccess::ReadWrite};
  const schema::SchemaInfo schema = bench_schema(construct.dialect, policy);
  const double resident_before = resident_bytes();
  const long faults_before_first = page_faults();
  const verdict::Verdict first = check(sql, construct.dialect, policy, schema);
  state.counters["first_faults"] = double(page_faults() - faults_before_first);
  const auto* denial = std::get_if<verdict::Denial>(&first);
  std::size_t printed = 0;
  if (const auto* allowed = std::get_if<verdict::Allow>(&first)) {
    for (const auto& statement : allowed->plan.statements) printed += statement.sql.size();
  }
  state.SetLabel(fmt::format("{}, {} terms, {} B: {}", construct.name, terms, sql.size(),
                             denial ? denial->reason : fmt::format("allowed, {} B run", printed)));
  // The least budget of steps that the check needs: the most that either reading spends.
  const auto passes = [&](std::size_t steps) {
    const verdict::Verdict verdict =
        check(sql, construct.dialect, policy, schema, Limits{.steps = steps});
    const auto* refused = std::get_if<verdict::Denial>(&verdict);
    return !refused || refused->reason != "the SQL is too large or too deeply nested to check";
  };
  // Up to eight times the budget, past which the figure says only that it needs more.
  std::size_t enough = 1 << 16;
  while (!passes(enough) && enough < Limits().steps * 8) enough *= 2;
  for (std::size_t step = enough / 4; step >= enough / 64; step /= 2) {
    if (passes(enough - step)) enough -= step;
  }
  state.counters["steps_per_byte"] = double(enough) / double(sql.size());
  const long faults_before = page_faults();
  for (auto _ : state) {
    benchmark::DoNotOptimize(check(sql, construct.dialect, policy, schema));
  }
  state.counters["faults"] =
      benchmark::Counter(double(page_faults() - faults_before), benchmark::Counter::kAvgIterations);
  // What the checks left resident after them, which must not grow with their length.
  state.counters["kept_MB"] = (resident_bytes() - resident_before) / 1e6;
}
void mebibyte_construct_arguments(benchmark::internal::Benchmark* bench) {
  for (std::int64_t i = 0; i < std::int64_t(std::size(constructs)); ++i) {
    for (std::int64_t kib : {256, 1024}) bench->Args({i, kib});
  }
}
BENCHMARK(check_mebibyte_construct)
    ->Apply(mebibyte_construct_arguments)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillet_policy
