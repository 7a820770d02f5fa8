// The check: the rules that hold before any parsing, each statement parsed, bound and printed
// into its plan, and the printed plan checked again from its text, so that what runs passes the
// rules by itself and means what was checked.
#include "quillet_policy/check.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "base/debug_quoted.h"
#include "base/overloaded.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/sql/lexer.h"
#include "quillet_policy/sql/parser.h"
#include "quillet_policy/sql/printer.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy {
namespace {

using verdict::PlannedStatement;
using verdict::StatementKind;

constexpr std::size_t max_input_bytes = 1 << 20;
// What runs names every column in full, `"numbers"."n"` for `n`, so it may be many times what was
// sent; MariaDB takes no statement over 16 MiB unless its server is told otherwise.
constexpr std::size_t max_output_bytes = 16 << 20;

// A sorted UPDATE joins the table to the sorted query of it, and the server writes the rows in the
// order the join meets them. Walked first, by a scan or a hash or merge join, the table would give
// them in the order they lie, which a unique key, a constraint or a trigger checked row by row
// would tell. Costed out of those plans for this statement alone, the server drives the join by
// the sorted rows and finds each row of the table from there, by its key or its place.
constexpr std::string_view kDrivesBySortedRows =
    "SELECT set_config('enable_hashjoin', 'off', true), set_config('enable_mergejoin', 'off', "
    "true), set_config('enable_seqscan', 'off', true)";
constexpr std::string_view kRestoresPlanner =
    "SELECT set_config(name, reset_val, true) FROM pg_settings WHERE name IN ('enable_hashjoin', "
    "'enable_mergejoin', 'enable_seqscan')";

// On SQLite, for one statement; the connection turns them on again once the call ends, also one
// that failed before the statement after could.
constexpr std::string_view kWithoutAutomaticIndexes = "PRAGMA automatic_index = OFF";
constexpr std::string_view kWithAutomaticIndexes = "PRAGMA automatic_index = ON";

// UPDATE and DELETE change rows in the order they find them, and RETURNING gives them so.
bool returns_changed_rows(const sql::Statement& statement) {
  const sql::Write* write = std::visit(
      base::Overloaded{[](const sql::Update* update) -> const sql::Write* { return update; },
                       [](const sql::Delete* deletion) -> const sql::Write* { return deletion; },
                       [](const auto*) -> const sql::Write* { return nullptr; }},
      statement);
  return write && !write->returning.empty();
}

/// Binds and prints the statements of one call, in order.
class Planner {
 public:
  /// Makes its nodes in `arena`, which must outlive what it parses.
  Planner(sql::Arena& arena, const model::DialectSettings& settings, const model::Policy& policy,
          const schema::SchemaInfo& schema, const Limits& limits, bool settles_order)
      : schema_(schema),
        arena_(arena),
        budget_(limits),
        context_(settings, policy, schema, arena_, budget_, settles_order) {}

  std::vector<sql::Statement> parse(std::string_view text) {
    return sql::parse(text, context_.settings, arena_, &budget_);
  }

  PlannedStatement plan(const sql::Statement& statement) {
    auto [outputs, effects] = analyze::bind(context_, statement);
    analyze::Touched touched = effects.touched ? std::move(*effects.touched) : analyze::Touched();

    PlannedStatement planned{
        .sql = sql::print(statement, context_.settings, bytes_left_),
        .kind = effects.kind,
        .tables_read = std::move(touched.read),
        .tables_written = std::move(touched.written),
        .sorts_rows = context_.settles_order && returns_changed_rows(statement)};
    planned.reads_view =
        context_.settles_order && std::ranges::any_of(planned.tables_read, [&](const auto& id) {
          const schema::TableInfo* table = schema_.table(id);
          return table && table->kind == schema::TableKind::View;
        });
    for (const model::TableId& table : std::exchange(context_.locked, {})) {
      const auto quoted = [](std::string_view name) {
        std::string text = "\"";
        for (char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        return text + "\"";
      };
      std::string lock = fmt::format("LOCK TABLE {}.{} IN SHARE ROW EXCLUSIVE MODE",
                                     quoted(table.schema.value_or("")), quoted(table.name));
      if (std::ranges::find(planned.locks, lock) == planned.locks.end())
        planned.locks.push_back(std::move(lock));
    }
    if (!planned.locks.empty()) {
      planned.before.emplace_back(kDrivesBySortedRows);
      planned.after.emplace_back(kRestoresPlanner);
    }
    if (std::exchange(context_.shuns_automatic_indexes, false)) {
      planned.before.emplace_back(kWithoutAutomaticIndexes);
      planned.after.emplace_back(kWithAutomaticIndexes);
    }
    bytes_left_ -= planned.sql.size();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].mask) planned.masks.push_back({i, outputs[i].mask->style});
    }
    for (std::string& name : touched.asking) {
      context_.spend(asking_.size());
      if (std::ranges::find(asking_, name) == asking_.end()) asking_.push_back(std::move(name));
    }
    return planned;
  }

  std::vector<std::string> take_asking() { return std::move(asking_); }

 private:
  const schema::SchemaInfo& schema_;
  sql::Arena& arena_;
  sql::Budget budget_;
  analyze::Context context_;
  std::size_t bytes_left_ = max_output_bytes;
  std::vector<std::string> asking_;
};

// A table is read only where the call names it, and a view may read any, so a call that names
// neither a table whose rules hide or mask a column nor a view reads nothing whose order a
// protected value could decide. Every spelling counts, strings too, since SQLite takes a string
// for a table's name in places; a name that stands for something else only settles more.
// Each token is looked at once and kept nowhere.
bool names_concealing_table(std::string_view text, const model::DialectSettings& settings,
                            const model::Policy& policy, const schema::SchemaInfo& schema,
                            sql::Arena& arena) {
  if (std::ranges::none_of(policy.tables, &model::TableRule::conceals_columns)) return false;
  bool names = false;
  sql::each_token(text, settings, arena, [&](const sql::Token& token) {
    using enum sql::Token::Kind;
    if (token.kind != Word && token.kind != QuotedName && token.kind != String) return true;
    for (const schema::TableInfo* table : schema.tables_named(token.value)) {
      const model::TableRule* rule = policy.rule(table->id);
      names |= table->kind == schema::TableKind::View || (rule && rule->conceals_columns());
    }
    return !names;
  });
  return names;
}

// The printed text is what will run, so it must pass the rules by itself and mean the same.
void check_again(const verdict::Plan& plan, Planner planner) {
  for (const PlannedStatement& planned : plan.statements) {
    const auto statements = planner.parse(planned.sql);
    const PlannedStatement again = planner.plan(statements[0]);
    if (statements.size() != 1 || again.sql != planned.sql || again.kind != planned.kind ||
        again.masks != planned.masks || again.tables_written != planned.tables_written ||
        again.sorts_rows != planned.sorts_rows || again.locks != planned.locks) {
      sql::refuse("the statement could not be rewritten safely", "Say it with plainer SQL.");
    }
  }
}

verdict::Verdict judge(std::string_view text, const model::DialectSettings& settings,
                       const model::Policy& policy, const schema::SchemaInfo& schema,
                       const Limits& limits) {
  if (policy.access == model::AgentAccess::Off)
    sql::refuse("agent access is off for this connection", std::nullopt);
  if (!settings.unfollowed_mode.empty()) {
    sql::refuse(fmt::format("the server's SQL mode {} is not supported",
                            base::debug_quoted(settings.unfollowed_mode)),
                "Ask the developer to connect to a server without it.");
  }
  if (text.size() > max_input_bytes) sql::refuse_as_too_complex();

  const model::Dialect dialect = settings.dialect;
  // Each reading of the statement, and the scan before them, is done with the arena's nodes
  // before the next one starts, and leaves it its memory.
  sql::Arena arena;
  const bool settles_order = names_concealing_table(text, settings, policy, schema, arena);
  arena.reset();
  verdict::Plan plan{.read_only = true, .settles_order = settles_order};
  std::vector<std::string> asking;
  {
    Planner planner(arena, settings, policy, schema, limits, settles_order);
    const auto statements = planner.parse(text);
    for (const sql::Statement& statement : statements) {
      const StatementKind kind = plan.statements.emplace_back(planner.plan(statement)).kind;
      plan.read_only &= kind == StatementKind::Read;
      if (kind == StatementKind::SchemaChange && dialect == model::Dialect::MySql &&
          statements.size() > 1) {
        sql::refuse("a schema change must be the only statement of its call",
                    "MySQL commits it at once, so send it by itself.");
      }
    }
    asking = planner.take_asking();
  }
  arena.reset();
  check_again(plan, Planner(arena, settings, policy, schema, limits, settles_order));

  if (asking.empty()) return verdict::Allow{std::move(plan)};
  return verdict::AskFirst{std::move(plan), std::move(asking)};
}

}  // namespace

verdict::Verdict check(std::string_view sql, const model::DialectSettings& settings,
                       const model::Policy& policy, const schema::SchemaInfo& schema,
                       const Limits& limits) {
  try {
    return judge(sql, settings, policy, schema, limits);
  } catch (verdict::Denial& denial) {
    return std::move(denial);
  }
}

}  // namespace quillet_policy
