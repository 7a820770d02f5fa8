// Finding names in scopes as each engine does: columns by relation, in the scopes around a
// subquery, common tables, and the refusal that names where a missing column was looked for.
#include "quillet_policy/analyze/scope.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

constexpr std::size_t longest_plain_name = 60;

bool is_plain_character(char c) {
  return base::ascii::is_alnum(c) || c == '_';
}

void take_unless_ambiguous(const Column*& found, const Column& candidate) {
  if (found) {
    sql::refuse(fmt::format("column {} is ambiguous", base::debug_quoted(candidate.name)),
                "Qualify it with its table, or give the columns different aliases.");
  }
  found = &candidate;
}

bool answers_to(const Context& context, const Relation& relation, sql::ObjectName name) {
  if (!same_table(context.settings, relation.name, name.name)) return false;
  if (name.schema.empty()) return true;
  return relation.table && !relation.is_aliased &&
         same_table(context.settings, context.catalog.qualified(relation.table->info->id).schema,
                    name.schema);
}

}  // namespace

bool has_masks(const Outputs& outputs) {
  return std::ranges::any_of(outputs, [](const Output& output) { return output.mask.has_value(); });
}

bool is_same_column(const sql::Expr* a, const sql::Expr* b) {
  const auto* first = a ? a->as<sql::ColumnRef>() : nullptr;
  const auto* second = b ? b->as<sql::ColumnRef>() : nullptr;
  return first && second && first->table.name == second->table.name && first->name == second->name;
}

bool is_first_of_its_column(Context& context, const Outputs& outputs, const Output& output) {
  const auto earlier = std::span(outputs.data(), &output - outputs.data());
  context.spend(earlier.size());
  return std::ranges::none_of(
      earlier, [&](const Output& other) { return is_same_column(other.expr, output.expr); });
}

const Column* find_column(Context& context, std::span<const Column* const> columns, Name name) {
  context.spend(columns.size());
  const Column* found = nullptr;
  for (const Column* column : columns) {
    if (same_column(context.dialect, column->name, name)) take_unless_ambiguous(found, *column);
  }
  return found;
}

const Column* find_column(Context& context, const Relation& relation, Name name) {
  context.spend(relation.columns.size());
  const Column* found = nullptr;
  for (const Column& column : relation.columns) {
    if (same_column(context.dialect, column.name, name)) take_unless_ambiguous(found, column);
  }
  return found;
}

const Column* find_column(Context& context, const Scope& scope, Name name) {
  return find_column(context, std::span(scope.columns).subspan(scope.first_column), name);
}

const Column* find_rowid_alias(Context& context, const Relation& relation, Name name) {
  if (!context.is_sqlite() || !relation.table || relation.is_scalar) return nullptr;
  const bool is_rowid = base::ascii::equal_ignoring_case(name, "rowid") ||
                        base::ascii::equal_ignoring_case(name, "oid") ||
                        base::ascii::equal_ignoring_case(name, "_rowid_");
  const schema::TableInfo& info = *relation.table->info;
  if (!is_rowid || !info.rowid_alias) return nullptr;
  context.spend(info.columns.size());
  // A column of that name wins, even a hidden one.
  if (std::ranges::any_of(info.columns, [&](const schema::ColumnInfo& column) {
        return same_column(context.dialect, column.name, name);
      }))
    return nullptr;
  return find_column(context, relation, *info.rowid_alias);
}

const Relation* find_relation(Context& context, const Scope* scope, sql::ObjectName name) {
  for (; scope; scope = scope->parent) {
    context.spend(scope->relations.size() + 1);
    const Relation* found = nullptr;
    for (const Relation* relation : scope->relations) {
      if (!answers_to(context, *relation, name)) continue;
      if (found) {
        sql::refuse(fmt::format("table name {} is ambiguous", base::debug_quoted(name.name)),
                    "Give each table its own alias.");
      }
      found = relation;
    }
    if (found) return found;
  }
  return nullptr;
}

const Relation& get_relation(Context& context, const Scope& scope, sql::ObjectName name) {
  if (const Relation* relation = find_relation(context, &scope, name)) return *relation;
  sql::refuse("unknown table " + base::debug_quoted(name.name),
              "Qualify a column with a table or alias from the FROM clause.");
}

CommonTable* find_common_table(Context& context, const Scope* scope, Name name) {
  for (; scope; scope = scope->parent) {
    context.spend(scope->common_tables.size() + 1);
    for (CommonTable* table : scope->common_tables) {
      if (same_column(context.dialect, table->name, name)) return table;
    }
  }
  return nullptr;
}

void refuse_unknown_column(Name name, std::span<const Relation* const> searched) {
  std::string reason = "unknown column " + base::debug_quoted(name);
  for (const Relation* const& relation : searched) {
    reason += &relation == searched.data() ? " in " : ", ";
    reason += relation->table ? relation->table->info->id.name : relation->name;
  }
  sql::refuse_unknown(std::move(reason),
                      "Use the describe_table tool to see the columns you can query.");
}

bool is_plain(Name name) {
  return !name.empty() && name.size() <= longest_plain_name &&
         std::ranges::all_of(name, is_plain_character);
}

Name fresh_name(Context& context, std::string_view wanted,
                const std::function<bool(Name)>& is_taken) {
  if (is_plain(wanted) && !is_taken(wanted)) return wanted;
  std::string stem(wanted.substr(0, longest_plain_name - 10));
  std::ranges::replace_if(stem, std::not_fn(is_plain_character), '_');
  for (int number = 2;; ++number) {
    std::string name = fmt::format("{}_{}", stem, number);
    if (!is_taken(name)) return context.arena.text(std::move(name));
  }
}

Name fresh_relation_name(Context& context, const Scope& innermost, Name wanted) {
  return fresh_name(context, wanted, [&](Name name) {
    auto matches = [&](Name other) { return base::ascii::equal_ignoring_case(name, other); };
    for (const Scope* scope = &innermost; scope; scope = scope->parent) {
      context.spend(scope->relations.size() + 4);
      if (std::ranges::any_of(scope->relations, matches, &Relation::printed) ||
          std::ranges::any_of(scope->reserved, matches))
        return true;
    }
    return matches("excluded");
  });
}

Bound<sql::Expr> reference_to(const Column& column) {
  Effects effects{.reads_read_only_column = column.is_read_only};
  if (column.stand_in) return {*column.stand_in, std::move(effects)};
  return {sql::ColumnRef{{.name = column.relation->printed}, column.printed}, std::move(effects)};
}

}  // namespace quillet_policy::analyze
