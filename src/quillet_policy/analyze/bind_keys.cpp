// Binding the keys of GROUP BY and ORDER BY: a key that names or numbers an output is printed as
// something that can't bind to a hidden column, and a key disguised as a position is refused.
#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/number.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

using sql::Expr;
using Form = sql::Phrase::Form;

std::optional<std::size_t> output_named(Context& context, const Scope& scope, Name name) {
  const Outputs& outputs = scope.outputs;
  const auto filed = outputs_filed(context, scope, &OutputIndex::named, name);
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < (filed ? filed->size() : outputs.size()); ++k) {
    const std::size_t i = filed ? (*filed)[k] : k;
    // To SQLite, only an alias names a column of a plain SELECT.
    if (context.is_sqlite() && outputs[i].expr && !outputs[i].is_aliased) continue;
    if (!same_column(context.dialect, outputs[i].name, name)) continue;
    if (!found) {
      found = i;
    } else if (!context.is_sqlite() && !is_same_column(outputs[*found].expr, outputs[i].expr)) {
      sql::refuse(fmt::format("column {} is ambiguous", base::debug_quoted(name)),
                  "Refer to the column by its position.");
    }
  }
  return found;
}

// MySQL groups by a selected column even when another table has one of that name.
bool selects_column(Context& context, const Scope& scope, Name name) {
  if (!context.is_mysql()) return false;
  const auto filed = outputs_filed(context, scope, &OutputIndex::named, name);
  for (std::size_t k = 0; k < (filed ? filed->size() : scope.outputs.size()); ++k) {
    const Output& output = scope.outputs[filed ? (*filed)[k] : k];
    if (!output.is_aliased && output.expr->as<sql::ColumnRef>() &&
        same_column(context.dialect, output.name, name))
      return true;
  }
  return false;
}

std::optional<std::size_t> output_numbered(const Outputs& outputs, const Expr& key) {
  const auto* literal = key.as<sql::Literal>();
  if (!literal || literal->kind != sql::Literal::Kind::Number) return std::nullopt;
  const auto position = base::parse_number<std::size_t>(literal->text);
  if (position && (*position == 0 || *position > outputs.size())) {
    sql::refuse(fmt::format("position {} is not in the select list", *position),
                "Name the column instead.");
  }
  return position ? std::optional(*position - 1) : std::nullopt;
}

// A name could bind to a hidden column, so a key that means an output is printed as its position,
// unless it can say more plainly which column it is. Under grouping sets it can't always: there
// the engine takes a column for the first output that selects it, and rolls up that one alone.
void refer_to_output(Context& context, Expr& key, const Scope& scope, std::size_t index, Use use) {
  const Output& output = scope.outputs[index];
  if (output.mask) refuse_masked(*output.mask, use);
  if (output.expr && output.expr->as<sql::ColumnRef>() &&
      (!scope.has_grouping_sets || is_first_of_its_column(context, scope.outputs, output))) {
    key = *output.expr;
  } else {
    key = sql::Literal{sql::Literal::Kind::Number, context.arena.text(std::to_string(index + 1))};
  }
}

// SQLite's likely(x), unlikely(x) and likelihood(x, p) are x to the planner, and to ORDER BY and
// GROUP BY, which look through them for a position or an alias: the x, or none.
Expr* planner_hint_operand(Context& context, Expr* expr) {
  auto* const* call = context.is_sqlite() ? expr->as<sql::Call*>() : nullptr;
  if (!call || !(*call)->function.schema.empty()) return nullptr;
  const Name name = (*call)->function.name;
  if (!base::ascii::equal_ignoring_case(name, "likely") &&
      !base::ascii::equal_ignoring_case(name, "unlikely") &&
      !base::ascii::equal_ignoring_case(name, "likelihood"))
    return nullptr;
  for (const sql::Phrase::Piece& piece : (*call)->arguments.pieces) {
    if (auto* const* operand = std::get_if<Expr*>(&piece)) return *operand;
  }
  return nullptr;
}

// The key as SQLite reads it for a position or an alias.
Expr* without_hints(Context& context, Expr* key) {
  key = sql::without_parentheses(key);
  for (Expr* operand; (operand = planner_hint_operand(context, key));) {
    context.spend(1);
    key = sql::without_parentheses(operand);
  }
  return key;
}

// Whether an expression is made of literals and operators alone.
bool is_constant(Context& context, const Expr* expr) {
  if (Expr* operand = planner_hint_operand(context, const_cast<Expr*>(expr)))
    return is_constant(context, operand);
  const auto* phrase = expr->as<sql::Phrase>();
  if (!phrase) return expr->as<sql::Literal>() != nullptr;
  context.spend(phrase->pieces.size());
  return std::ranges::all_of(phrase->pieces, [&](const sql::Phrase::Piece& piece) {
    auto* operand = std::get_if<Expr*>(&piece);
    return !operand || is_constant(context, *operand);
  });
}

// Engines read a position out of `+2`, `- -2`, `0x2`, `TRUE` or `2 COLLATE x`, each in its own way.
void forbid_disguised_position(Context& context, const Expr* key, const Scope& scope, Use use) {
  const auto* literal = key->as<sql::Literal>();
  if (literal && literal->kind == sql::Literal::Kind::Null) return;
  context.spend(scope.output_index ? 1 : scope.outputs.size());
  if (has_masks(scope) && is_constant(context, key)) forbid_masks(scope.outputs, use);
}

// SQLite tries a name of a compound's ORDER BY on each of its SELECTs in turn: as an alias of its
// list, then as a column of its own FROM that the list selects as it is.
std::optional<std::size_t> output_of_term(Context& context, const Scope& term,
                                          const sql::ColumnRef& key) {
  context.spend(term.outputs.size() + term.relations.size());
  if (key.table.name.empty()) {
    for (std::size_t i = 0; i < term.outputs.size(); ++i) {
      if (term.outputs[i].is_aliased &&
          same_column(context.dialect, term.outputs[i].name, key.name))
        return i;
    }
  }
  const Column* column = nullptr;
  if (key.table.name.empty()) {
    column = find_column(context, term, key.name);
  } else if (const Relation* relation = find_relation(context, &term, key.table);
             relation && std::ranges::count(term.relations, relation) > 0) {
    column = find_column(context, *relation, key.name);
  }
  if (!column) return std::nullopt;
  const sql::Expr selected = reference_to(*column).value;
  for (std::size_t i = 0; i < term.outputs.size(); ++i) {
    if (is_same_column(term.outputs[i].expr, &selected)) return i;
  }
  return std::nullopt;
}

}  // namespace

Effects bind_key(Context& context, Expr* key, Scope& scope, Use use) {
  Expr* inner = without_hints(context, key);
  auto* phrase = inner->as<sql::Phrase>();
  if (phrase && use == Use::Grouped && context.is_postgres() &&
      (phrase->form == Form::Grouping || phrase->form == Form::Row)) {
    Effects effects;
    for (sql::Phrase::Piece& piece : phrase->pieces) {
      if (auto* element = std::get_if<Expr*>(&piece))
        effects.merge(context, bind_key(context, *element, scope, use));
    }
    return effects;
  }

  auto index = output_numbered(scope.outputs, *inner);
  if (auto* column = inner->as<sql::ColumnRef>(); column && column->table.name.empty()) {
    const bool prefers_input = use == Use::Grouped &&
                               !selects_column(context, scope, column->name) &&
                               find_column(context, scope, column->name);
    if (!prefers_input) index = output_named(context, scope, column->name);
  }
  if (index) {
    refer_to_output(context, *key, scope, *index, use);
    return {};
  }

  Effects effects = bind_expression(
      context, key, {scope, use, context.is_postgres() ? OutputNames::No : OutputNames::Fallback});
  forbid_disguised_position(context, key, scope, use);
  return effects;
}

Effects bind_result_key(Context& context, Expr* key, Scope& scope, bool allows_expressions,
                        std::span<const Scope* const> later_terms) {
  Expr* inner = without_hints(context, key);
  auto* phrase = inner->as<sql::Phrase>();
  if (phrase && context.is_sqlite() && phrase->is_collation()) {
    return bind_result_key(context, std::get<Expr*>(phrase->pieces[0]), scope, false, later_terms);
  }

  auto index = output_numbered(scope.outputs, *inner);
  if (auto* column = inner->as<sql::ColumnRef>()) {
    index = output_named(context, scope, column->name);
    for (const Scope* term : later_terms) {
      if (index || !context.is_sqlite()) break;
      if (term) index = output_of_term(context, *term, *column);
    }
    if (!index) refuse_unknown_column(column->name, {});
  }
  if (index) {
    refer_to_output(context, *key, scope, *index, Use::Sorted);
    return {};
  }
  if (!allows_expressions) {
    sql::refuse("this ORDER BY can only name result columns or their positions",
                "Select the expression with an alias, and sort by that.");
  }
  Effects effects = bind_expression(context, key, {scope, Use::Sorted, OutputNames::First});
  forbid_disguised_position(context, key, scope, Use::Sorted);
  return effects;
}

Effects bind_index_key(Context& context, Expr* key, Scope& scope) {
  // SQLite would read a string here as the name of a column.
  if (is_constant(context, key))
    sql::refuse("an index key must use a column", "Name the column without single quotes.");
  return bind_expression(context, key, {scope, Use::Deduplicated});
}

void Scope::close(Context& context) {
  is_open_ = false;
  for (const Relation* relation : relations) {
    refuse_unmade_lookup(*relation);
    refuse_unmade_filter(*relation);
  }
  if (context.is_postgres()) return;  // There a number in these places is just a number.
  const IndexedOutputs indexed(context, *this);
  for (const Expr* key : inner_keys) forbid_disguised_position(context, key, *this, Use::Sorted);
}

}  // namespace quillet_policy::analyze
