// Binding expressions: each name resolved to a column or an output in the scopes around it,
// masks carried with the values that come from masked columns unchanged, and calls, subqueries
// and operators checked against what a masked or hidden value may take part in.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/fatal.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/functions.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::analyze {
namespace {

using sql::Expr;

Expr call_to(Context& context, sql::Word function, Expr argument) {
  sql::Call call{.function = {.name = context.arena.text(base::ascii::to_lower(function.text()))},
                 .built_in = function};
  call.arguments.add(context.expr(std::move(argument)));
  return context.arena.keep(std::move(call));
}

Bound<sql::Star> whole_row(Context& context, const Relation& relation) {
  const bool has_mask = std::ranges::any_of(
      relation.columns, [](const Column& column) { return column.mask.has_value(); });
  if (!context.is_postgres() || relation.printed.empty() || has_mask ||
      (relation.table && conceals_columns(relation.table->rule))) {
    sql::refuse(
        fmt::format("whole rows of {} can't be used as values", base::debug_quoted(relation.name)),
        "Name the columns you need.");
  }
  context.spend(relation.columns.size());
  return {{{.name = relation.printed}},
          {.reads_read_only_column = std::ranges::any_of(relation.columns, &Column::is_read_only)}};
}

const Output* find_output(Context& context, const Scope& scope, Name name, bool must_be_aliased) {
  const auto filed = outputs_filed(context, scope, &OutputIndex::named, name);
  for (std::size_t k = 0; k < (filed ? filed->size() : scope.outputs.size()); ++k) {
    const Output& output = scope.outputs[filed ? (*filed)[k] : k];
    if ((output.is_aliased || !must_be_aliased) && same_column(context.dialect, output.name, name))
      return &output;
  }
  return nullptr;
}

// Whether a copy of a bound expression could compute another value than the original does.
bool is_volatile(Context& context, const Expr* expr) {
  static const sql::WordSet functions{"RAND UUID SYSDATE RANDOM_BYTES SYS_GUID"};
  context.spend(1);  // The expression may share its parts, many times over.
  const sql::Phrase* pieces = expr->as<sql::Phrase>();
  if (auto* call = expr->as<sql::Call*>()) {
    if (functions.contains((*call)->built_in)) return true;
    pieces = &(*call)->arguments;
  }
  return pieces && std::ranges::any_of(pieces->pieces, [&](const sql::Phrase::Piece& piece) {
           auto* operand = std::get_if<Expr*>(&piece);
           return operand && is_volatile(context, *operand);
         });
}

// Whether the engine can match the output's printed name to no masked output but itself.
bool names_no_masked_output(Context& context, const Scope& scope, const Output& output) {
  if (output.mask) return false;
  const auto filed = outputs_filed(context, scope, &OutputIndex::masked_printed, output.printed);
  for (std::size_t k = 0; k < (filed ? filed->size() : scope.outputs.size()); ++k) {
    const Output& other = scope.outputs[filed ? (*filed)[k] : k];
    if (other.mask && same_column(context.dialect, other.printed, output.printed)) return false;
  }
  return true;
}

// A bare name is printed only where the engine has no masked output to match it with. Anywhere
// else it could bind to a hidden column, so the output's expression takes its place. An alias
// stays even for a column, which MySQL's HAVING would otherwise want grouped, and for an
// expression, which MySQL's HAVING can't read anew from columns that it doesn't group.
std::optional<Mask> refer_to_output(Context& context, Expr& expr, const Output& output,
                                    const Site& site) {
  const bool is_column = output.expr && output.expr->as<sql::ColumnRef>();
  if (site.output_names == OutputNames::First && (output.is_aliased || !is_column) &&
      names_no_masked_output(context, site.scope, output)) {
    expr = sql::ColumnRef{.name = output.printed};
  } else if (is_column) {
    if (site.scope.has_grouping_sets &&
        !is_first_of_its_column(context, site.scope.outputs, output)) {
      sql::refuse(fmt::format("{} can't be told from an earlier column here",
                              base::debug_quoted(output.name)),
                  "Refer to the first column of the select list that has its value.");
    }
    expr = *output.expr;
  } else if (output.expr) {
    // MySQL reads the alias as the output's value, where a copy would be computed anew (SQLite
    // makes the copy itself).
    if (site.scope.has_grouping_sets || (context.is_mysql() && is_volatile(context, output.expr))) {
      sql::refuse(fmt::format("{} can't be computed again here", base::debug_quoted(output.name)),
                  "Repeat the expression itself, or filter in an outer query.");
    }
    sql::Phrase parentheses{sql::Phrase::Form::Parentheses};
    parentheses.add(sql::Word("("), output.expr, sql::Word(")"));
    expr = std::move(parentheses);
  } else {
    forbid_masks(site.scope.outputs, site.use);
    refuse_unknown_column(output.name, {});
  }
  return output.mask;
}

// MySQL's reading of a name as an entry of a select list: an expression's alias wins at once; a
// column answers to its alias, or to its own name where it has none, and to the name behind its
// alias only where nothing else does. Two different columns that answer are ambiguous.
const Output* find_selected(Context& context, const Scope& scope, Name name) {
  // Where the outputs are indexed, those named so and those behind whose alias a column of that
  // name stands, in order.
  std::vector<std::size_t> filed;
  const auto named = outputs_filed(context, scope, &OutputIndex::named, name);
  if (named) {
    const auto behind_alias = *outputs_filed(context, scope, &OutputIndex::behind_alias, name);
    std::ranges::set_union(*named, behind_alias, std::back_inserter(filed));
  }
  const Output* found = nullptr;
  const Output* behind = nullptr;
  bool is_ambiguous = false;
  for (std::size_t k = 0; k < (named ? filed.size() : scope.outputs.size()); ++k) {
    const Output& output = scope.outputs[named ? filed[k] : k];
    const auto* column = output.expr ? output.expr->as<sql::ColumnRef>() : nullptr;
    if (!column) {
      if (same_column(context.dialect, output.name, name)) return &output;
    } else if (same_column(context.dialect, output.name, name)) {
      if (found && !is_same_column(found->expr, output.expr)) {
        sql::refuse(fmt::format("column {} is ambiguous", base::debug_quoted(name)),
                    "Give the columns different aliases.");
      }
      if (!found) found = &output;
    } else if (output.is_aliased && same_column(context.dialect, column->name, name)) {
      is_ambiguous |= behind && !is_same_column(behind->expr, output.expr);
      behind = &output;
    }
  }
  if (found) return found;
  if (is_ambiguous) {
    sql::refuse(fmt::format("column {} is ambiguous", base::debug_quoted(name)),
                "Give the columns different aliases.");
  }
  return behind;
}

// Whether a bound reference is to a column that GROUP BY names.
bool is_grouped(const Scope& scope, const Expr& reference) {
  const auto* column = reference.as<sql::ColumnRef>();
  return column && scope.grouped_columns.contains(column_identity(*column));
}

// Whether the engine could read `name` as a column of a relation in the scopes from `inner` out to
// `outer`: with their own two where `with_ends`, as for any name but HAVING's. A table whose rules
// hide columns could have one of any name, as the same statement must read whatever is hidden.
bool may_be_taken(Context& context, const Scope& inner, const Scope& outer, Name name,
                  bool with_ends) {
  for (const Scope* scope = &inner;; scope = scope->parent) {
    if (!with_ends && (scope == &inner || scope == &outer)) {
      if (scope == &outer) return false;
      continue;
    }
    for (const Relation* relation : scope->relations) {
      context.spend(relation->columns.size() + 1);
      if (relation->conceals_columns ||
          (relation->table && conceals_columns(relation->table->rule)) ||
          std::ranges::any_of(relation->columns, [&](const Column& column) {
            return same_column(context.dialect, column.name, name);
          }))
        return true;
    }
    if (scope == &outer) return false;
  }
}

// A subquery's name for an output of an outer query (MySQL), printed as the agent wrote it where
// the engine can find nothing else by that name on its way out. Otherwise a column that keeps one
// value for its group can be printed as itself; anything else is refused.
std::optional<Mask> refer_to_outer_output(Context& context, Expr& expr, const Output& output,
                                          const Scope& outer, const Site& site) {
  const bool is_column = output.expr && output.expr->as<sql::ColumnRef>();
  const auto is_first_named_so = [&] {
    const auto position = static_cast<std::size_t>(&output - outer.outputs.data());
    const auto filed = outputs_filed(context, outer, &OutputIndex::named, output.name);
    for (std::size_t k = 0; k < (filed ? filed->size() : position); ++k) {
      const std::size_t i = filed ? (*filed)[k] : k;
      if (i >= position) break;
      if (same_column(context.dialect, outer.outputs[i].name, output.name)) return false;
    }
    return true;
  };
  const bool keeps_its_name =
      (output.is_aliased || is_column) && is_plain(output.name) && is_first_named_so();
  // The engine could read a hidden column of that name, which is as good as none.
  const bool may_be_hidden = may_be_taken(context, site.scope, outer, output.name,
                                          site.output_names != OutputNames::First);
  if (keeps_its_name && !may_be_hidden && names_no_masked_output(context, outer, output)) {
    expr = sql::ColumnRef{.name = output.name};
    return output.mask;
  }
  // Where rules conceal anything, a column that isn't grouped gets the least of its group's values
  // in the select list, and any row's elsewhere.
  if (is_column && (!context.settles_order || is_grouped(outer, *output.expr))) {
    if (outer.has_grouping_sets && !is_first_of_its_column(context, outer.outputs, output)) {
      sql::refuse(fmt::format("{} can't be told from an earlier column here",
                              base::debug_quoted(output.name)),
                  "Refer to the first column of the select list that has its value.");
    }
    expr = *output.expr;
    return output.mask;
  }
  if (may_be_hidden) {
    sql::refuse_unknown("unknown column " + base::debug_quoted(output.name),
                        "Repeat the alias's expression in the subquery, or select it in a derived "
                        "table and filter outside.");
  }
  sql::refuse(fmt::format("{} can't be named from this subquery", base::debug_quoted(output.name)),
              "Repeat the expression itself in the subquery.");
}

// Notes the level of a reference, and a subquery's reference to a column of an outer level that
// reads its grouped rows.
void note_outer_read(Context& context, const Scope& site, const Scope& owner,
                     const Expr& reference) {
  context.column_levels.push_back(&owner);
  if (&owner != &site && owner.reads_groups) owner.read_from_subqueries.push_back(reference);
}

// The level that an aggregate belongs to, given the levels of the columns its arguments read: its
// own where they read one of its own or none, else the innermost outer level that they read, whose
// groups it then aggregates.
const Scope& aggregate_level(Context& context, const Scope& own, std::size_t first_reference) {
  const auto levels = std::span(context.column_levels).subspan(first_reference);
  context.spend(levels.size());
  if (levels.empty() || std::ranges::count(levels, &own) > 0) return own;
  for (const Scope* outer = own.parent; outer; outer = outer->parent) {
    context.spend(levels.size());
    if (std::ranges::count(levels, outer) > 0) return *outer;
  }
  return own;
}

Bound<std::optional<Mask>> bind_bare_name(Context& context, Expr& expr,
                                          const sql::ColumnRef& written, const Site& site) {
  const Name name = written.name;
  // In MySQL's HAVING a name is first an output, then a grouped column, then an outer query's.
  const bool is_having_name = site.output_names == OutputNames::First;
  if (is_having_name) {
    if (const Output* output = find_selected(context, site.scope, name))
      return {refer_to_output(context, expr, *output, site), {}};
  }
  bool may_be_rowid = true;
  for (const Scope* scope = &site.scope; scope; scope = scope->parent) {
    // MySQL looks at the outputs of an outer query whose clause holds the subquery, where that
    // clause may name them: for a name of HAVING before the outer query's tables, else after.
    const bool shows_outputs = scope != &site.scope && scope->shows_outputs;
    if (shows_outputs && is_having_name) {
      if (const Output* output = find_selected(context, *scope, name))
        return {refer_to_outer_output(context, expr, *output, *scope, site), {}};
    }
    const Column* column = find_column(context, *scope, name);
    if (column && is_having_name && scope == &site.scope &&
        !is_grouped(*scope, reference_to(*column).value))
      column = nullptr;
    // SQLite looks for an unqualified rowid in the innermost FROM clause alone, and finds it only
    // where that clause has one table.
    if (!column && may_be_rowid && !scope->relations.empty()) {
      may_be_rowid = false;
      if (scope->relations.size() == 1)
        column = find_rowid_alias(context, *scope->relations[0], name);
    }
    if (column) {
      auto [reference, effects] = reference_to(*column);
      note_outer_read(context, site.scope, *scope, reference);
      expr = std::move(reference);
      return {column->mask, std::move(effects)};
    }
    if (shows_outputs && !is_having_name) {
      if (const Output* output = find_selected(context, *scope, name))
        return {refer_to_outer_output(context, expr, *output, *scope, site), {}};
    }
    if (scope != &site.scope || site.output_names != OutputNames::Fallback) continue;
    if (const Output* output = find_output(context, *scope, name, true))
      return {refer_to_output(context, expr, *output, site), {}};
  }

  // Printed in single quotes, it can't find a column that the agent doesn't know of, and a hidden
  // one reads as the same string as a missing one. A key of an index takes no string.
  const bool is_index_key = site.scope.is_bare && site.use == Use::Deduplicated;
  if (written.may_be_string && !is_index_key) {
    expr = sql::Literal{sql::Literal::Kind::String, name};
    return {std::nullopt, {}};
  }
  const Relation* relation =
      context.is_postgres() ? find_relation(context, &site.scope, {.name = name}) : nullptr;
  if (!relation) refuse_unknown_column(name, site.scope.relations.all());
  // Bare, the name could bind to a hidden column; a bare `name.*` could be expanded.
  if (relation->is_scalar) {
    auto [reference, effects] = reference_to(relation->columns[0]);
    expr = std::move(reference);
    return {std::nullopt, std::move(effects)};
  }
  auto [row, effects] = whole_row(context, *relation);
  expr = call_to(context, "COALESCE", row);
  return {std::nullopt, std::move(effects)};
}

Bound<std::optional<Mask>> bind_column(Context& context, Expr& expr, const Site& site) {
  const sql::ColumnRef written = *expr.as<sql::ColumnRef>();
  if (written.table.name.empty()) return bind_bare_name(context, expr, written, site);
  const Relation* relation = &get_relation(context, site.scope, written.table);
  const Column* column = find_column(context, *relation, written.name);
  if (!column) column = find_rowid_alias(context, *relation, written.name);
  if (!column) refuse_unknown_column(written.name, {&relation, 1});
  auto [reference, effects] = reference_to(*column);
  for (const Scope* owner = &site.scope; owner; owner = owner->parent) {
    context.spend(1);
    if (!owner->relations.contains(relation)) continue;
    note_outer_read(context, site.scope, *owner, reference);
    break;
  }
  expr = std::move(reference);
  return {column->mask, std::move(effects)};
}

}  // namespace

Name table_of_row_field(Context& context, const sql::Phrase& field, const Scope& scope) {
  if (!context.is_postgres() || field.form != sql::Phrase::Form::Field) return {};
  const auto* row =
      sql::without_parentheses(std::get<Expr*>(field.pieces[0]))->as<sql::ColumnRef>();
  if (!row || !row->table.name.empty()) return {};
  for (const Scope* outer = &scope; outer; outer = outer->parent) {
    if (find_column(context, *outer, row->name)) return {};
  }
  return find_relation(context, &scope, {.name = row->name}) ? row->name : Name();
}

namespace {

// PostgreSQL's `(t).column`, where t names a table and no column, is the table's column.
void resolve_row_field(Context& context, Expr& expr, const Scope& scope) {
  auto* field = expr.as<sql::Phrase>();
  if (!field || field->form != sql::Phrase::Form::Field) return;
  const auto* name = std::get_if<sql::Label>(&field->pieces[2]);
  if (!name) return;
  if (const Name table = table_of_row_field(context, *field, scope); !table.empty())
    expr = sql::ColumnRef{{.name = table}, name->name};
}

bool has_star(const std::vector<Expr*>& items) {
  return std::ranges::any_of(items, [](const Expr* item) { return item->as<sql::Star>(); });
}

// `ROW (a, t.*)` and `(a, t.*)` as the row of columns that the engine makes of them, which is
// always printed with ROW, since one column in parentheses would be no row. False where the
// phrase has no star, and is bound as any other.
std::optional<Effects> bind_row_constructor(Context& context, sql::Phrase& phrase,
                                            const Site& site) {
  sql::Phrase* list = &phrase;
  if (phrase.has_word(0, "ROW")) list = std::get<Expr*>(phrase.pieces[1])->as<sql::Phrase>();
  if (!list ||
      (list->form != sql::Phrase::Form::Row && list->form != sql::Phrase::Form::Parentheses))
    return std::nullopt;
  // Looked for before the items are gathered, since most rows are long lists of values.
  if (std::ranges::none_of(list->pieces, [](const sql::Phrase::Piece& piece) {
        Expr* const* item = std::get_if<Expr*>(&piece);
        return item && (*item)->as<sql::Star>();
      }))
    return std::nullopt;
  std::vector<Expr*> written;
  for (const sql::Phrase::Piece& piece : list->pieces) {
    if (Expr* const* item = std::get_if<Expr*>(&piece)) written.push_back(*item);
  }
  auto [items, effects] = bind_row(context, written, site);
  phrase = {sql::Phrase::Form::Row};
  phrase.add(sql::Word("ROW"), sql::Word("("));
  for (Expr* item : items) phrase.add(item == items.front() ? sql::Word("") : sql::Word(","), item);
  phrase.add(sql::Word(")"));
  return std::move(effects);
}

// A subquery that stands for a value, which may not be masked.
Effects bind_subquery(Context& context, sql::Subquery& subquery, const Site& site, Order order) {
  auto [scope, effects] = bind_query(context, *subquery.query, &site.scope, Naming::Nobody, order);
  forbid_masks(scope.outputs, site.use);
  return std::move(effects);
}

// Whether a phrase holds a BETWEEN, which owns the AND that ends it and binds tighter than a null
// test. Looked for once per phrase, as an operator chain may hold any number of operands.
bool has_between(const sql::Phrase& phrase) {
  return std::ranges::any_of(phrase.pieces, [](const sql::Phrase::Piece& piece) {
    const auto* word = std::get_if<sql::Word>(&piece);
    return word && word->text().contains("BETWEEN");
  });
}

// Whether the operand at `index` is only tested for null: a column, with nothing that binds tighter
// before it, and a null test after it, in a phrase without BETWEEN. That a masked value is null
// shows anyway.
bool is_null_tested(const sql::Phrase& phrase, std::size_t index) {
  const auto is_null = [&](std::size_t at) {
    Expr* const* operand =
        at < phrase.pieces.size() ? std::get_if<Expr*>(&phrase.pieces[at]) : nullptr;
    const auto* literal = operand ? (*operand)->as<sql::Literal>() : nullptr;
    return literal && literal->kind == sql::Literal::Kind::Null;
  };
  const auto ends_operand = [&](std::size_t at) {
    return at == phrase.pieces.size() || phrase.has_word(at, "AND") || phrase.has_word(at, "OR");
  };
  const auto is_test = [&](std::size_t at) {
    return phrase.has_word(at, "IS NULL") || phrase.has_word(at, "IS NOT NULL") ||
           phrase.has_word(at, "ISNULL") || phrase.has_word(at, "NOTNULL") ||
           phrase.has_word(at, "NOT NULL") ||
           // SQLite's IS is an operator, which compares with the NULL after it.
           ((phrase.has_word(at, "IS") || phrase.has_word(at, "IS NOT")) && is_null(at + 1) &&
            ends_operand(at + 2));
  };
  const bool starts_operand = index == 0 || phrase.has_word(index - 1, "AND") ||
                              phrase.has_word(index - 1, "OR") || phrase.has_word(index - 1, "NOT");
  return phrase.form == sql::Phrase::Form::Operators && starts_operand && is_test(index + 1) &&
         std::get<Expr*>(phrase.pieces[index])->as<sql::ColumnRef>();
}

// `count(x)` counts the rows where x isn't null, and tells nothing else of it.
bool counts_only_non_null(const sql::Call& call) {
  if (call.built_in != "COUNT") return false;
  int columns = 0;
  for (const sql::Phrase::Piece& piece : call.arguments.pieces) {
    const auto* word = std::get_if<sql::Word>(&piece);
    Expr* const* argument = std::get_if<Expr*>(&piece);
    if (word && (word->empty() || *word == "ALL")) continue;
    if (!argument || !(*argument)->as<sql::ColumnRef>()) return false;
    ++columns;
  }
  return columns == 1;
}

}  // namespace

Bound<std::vector<Expr*>> bind_row(Context& context, const std::vector<Expr*>& items,
                                   const Site& site) {
  Effects effects;
  if (!context.is_postgres() || !has_star(items)) {
    for (Expr* item : items) effects.merge(context, bind_expression(context, item, site));
    return {items, std::move(effects)};
  }
  std::vector<Expr*> expanded;
  std::vector<Expr*> columnless;
  for (Expr* item : items) {
    auto* star = item->as<sql::Star>();
    if (!star || star->table.name.empty()) {
      effects.merge(context, bind_expression(context, item, site));
      expanded.push_back(item);
      continue;
    }
    const Relation& relation = get_relation(context, site.scope, star->table);
    context.spend(relation.columns.size() + 1);
    for (const Column& column : relation.columns) {
      if (column.mask) refuse_masked(*column.mask, site.use);
      auto [reference, read] = reference_to(column);
      expanded.push_back(context.expr(std::move(reference)));
      effects.merge(context, std::move(read));
    }
    if (!relation.columns.empty()) continue;
    // Columns that the agent can't see would stand there.
    if ((relation.table && !relation.table->info->columns.empty()) || relation.conceals_columns) {
      sql::refuse("* stands for no columns here",
                  "Use the describe_table tool to see the columns you can query.");
    }
    columnless.push_back(item);
  }
  if (!expanded.empty() || columnless.empty()) return {std::move(expanded), std::move(effects)};
  for (Expr* item : columnless) effects.merge(context, bind_expression(context, item, site));
  return {items, std::move(effects)};
}

Effects bind_inner_key(Context& context, Expr* key, const Site& site) {
  base::require(site.scope.is_open(), "a key is bound into a closed scope, which no one checks");
  Effects effects = bind_expression(context, key, site);
  site.scope.inner_keys.push_back(key);
  return effects;
}

void refuse_masked(const Mask& mask, Use use) {
  constexpr std::string_view uses[] = {"computed on", "filtered on",  "joined on", "sorted by",
                                       "grouped by",  "deduplicated", "copied"};
  sql::refuse(fmt::format("masked column {} can only be selected, not {}",
                          base::debug_quoted(mask.origin->name), uses[static_cast<int>(use)]),
              "Put it in the select list as it is, and do the rest with other columns.");
}

void check_default_of(Context& context, const Column& column) {
  const Relation* relation = column.relation;
  if (!relation || !relation->table ||
      !default_reads_concealed(context.dialect, *relation->table, column.printed))
    return;
  sql::refuse(fmt::format("the default of column {} can't be used: it is computed from columns "
                          "that agents can't see",
                          base::debug_quoted(column.name)),
              "Give the column a value of your own.");
}

// MySQL's DEFAULT(column), which computes the column's default on the row it meets.
void check_default_call(Context& context, const sql::Phrase& phrase, const Scope& scope) {
  if (!context.is_mysql() || phrase.form != sql::Phrase::Form::Operators ||
      !phrase.has_word(0, "DEFAULT") || phrase.pieces.size() != 2)
    return;
  const Expr* const* operand = std::get_if<Expr*>(&phrase.pieces[1]);
  const auto* written =
      operand ? sql::without_parentheses(const_cast<Expr*>(*operand))->as<sql::ColumnRef>()
              : nullptr;
  if (!written) return;
  const Column* column = nullptr;
  if (!written->table.name.empty()) {
    column = find_column(context, get_relation(context, scope, written->table), written->name);
  }
  for (const Scope* level = &scope; level && !column && written->table.name.empty();
       level = level->parent)
    column = find_column(context, *level, written->name);
  if (column) check_default_of(context, *column);
}

std::optional<Table> open_row_type(Context& context, const sql::TypeName& type) {
  if (!context.is_postgres() || !type.built_in.empty()) return std::nullopt;
  auto table = context.catalog.find(type.custom);
  return table && !conceals_columns(table->rule) ? table : std::nullopt;
}

void bind_type(Context& context, const sql::TypeName& type) {
  if (!type.built_in.empty() || type.is_catalog_type ||
      (context.is_postgres() &&
       (context.catalog.is_type_of_visible_column(type.custom) || open_row_type(context, type))))
    return;
  sql::refuse(fmt::format("type {} is not allowed", base::debug_quoted(type.custom.name)),
              "Use a built-in data type, or the type of a column you can see.");
}

Effects bind_expression(Context& context, Expr* expr, const Site& site) {
  if (!expr) return {};
  resolve_row_field(context, *expr, site.scope);
  if (expr->as<sql::ColumnRef>()) {
    auto [mask, effects] = bind_column(context, *expr, site);
    if (mask) refuse_masked(*mask, site.use);
    return std::move(effects);
  }
  if (auto* phrase = expr->as<sql::Phrase>()) return bind_phrase(context, *phrase, site);
  if (auto* call = expr->as<sql::Call*>()) return bind_call(context, **call, site);
  if (auto* subquery = expr->as<sql::Subquery>())
    return bind_subquery(context, *subquery, site, Order::Unseen);
  if (auto* star = expr->as<sql::Star>()) {
    auto [row, effects] = whole_row(context, get_relation(context, site.scope, star->table));
    *star = row;
    return std::move(effects);
  }
  return {.uses_boolean = expr->as<sql::Literal>()->kind == sql::Literal::Kind::Boolean};
}

Bound<std::vector<Name>> bind_fields(Context& context, const sql::Phrase& field, const Site& site,
                                     bool allows_star) {
  const auto* label = std::get_if<sql::Label>(&field.pieces[2]);
  if (!label && !allows_star) {
    sql::refuse("a star of fields can only stand in a select list", "Name the fields you need.");
  }
  Effects effects = bind_expression(context, std::get<Expr*>(field.pieces[0]), site);
  const Name name = label ? label->name : "*";
  // The engine would call a function of the field's name on a composite that lacks the field.
  const std::vector<Name> fields =
      composite_fields(context, std::get<Expr*>(field.pieces[0]), &site.scope);
  if (fields.empty()) {
    sql::refuse(fmt::format("field {} can't be taken from this value", base::debug_quoted(name)),
                "Take fields from a function whose columns are known, such as jsonb_each, or "
                "call the function in the FROM clause.");
  }
  if (label && std::ranges::find(fields, name) == fields.end()) refuse_unknown_column(name, {});
  return {fields, std::move(effects)};
}

// SQLite's MATCH hands its text to a full-text table, which searches every column it holds, those
// that the rules hide or mask too, and reads column names out of the text itself; the engine may
// also carry the test into a derived table, or a view, that reads such a table. Elsewhere it calls
// a function that the engine lacks, and fails there. So it runs only where the rules keep nothing
// from agents.
void check_full_text_match(Context& context, const sql::Phrase& phrase) {
  if (!context.is_sqlite() || phrase.form != sql::Phrase::Form::Operators) return;
  const bool matches = std::ranges::any_of(phrase.pieces, [](const sql::Phrase::Piece& piece) {
    const auto* word = std::get_if<sql::Word>(&piece);
    return word && (*word == "MATCH" || *word == "NOT MATCH");
  });
  const model::Policy& policy = context.policy;
  const bool hides_tables = policy.default_table == model::TableAccess::Hidden ||
                            std::ranges::any_of(policy.tables, [](const model::TableRule& rule) {
                              return rule.access == model::TableAccess::Hidden;
                            });
  if (matches && (hides_tables || policy.conceals_columns())) {
    sql::refuse(
        "MATCH is not allowed where the rules hide tables or hide or mask columns, since a "
        "full-text table searches every column it holds",
        "Compare the visible columns with LIKE or instr() instead.");
  }
}

Effects bind_phrase(Context& context, sql::Phrase& phrase, const Site& site) {
  check_full_text_match(context, phrase);
  if (phrase.form == sql::Phrase::Form::Field)
    return bind_fields(context, phrase, site, false).effects;
  if (phrase.form == sql::Phrase::Form::Row && context.is_postgres()) {
    if (auto effects = bind_row_constructor(context, phrase, site)) return std::move(*effects);
  }
  check_default_call(context, phrase, site.scope);
  Effects effects;
  context.spend(phrase.pieces.size());
  const bool tests_null = phrase.form == sql::Phrase::Form::Operators && !has_between(phrase);
  for (std::size_t i = 0; i < phrase.pieces.size(); ++i) {
    sql::Phrase::Piece& piece = phrase.pieces[i];
    if (auto* type = std::get_if<sql::TypeName*>(&piece)) bind_type(context, **type);
    Expr** operand = std::get_if<Expr*>(&piece);
    if (!operand) continue;
    if (tests_null && is_null_tested(phrase, i)) {
      effects.merge(context, bind_column(context, **operand, site).effects);
      continue;
    }
    // EXISTS looks at no value, so its query may select masked columns.
    auto* subquery = (*operand)->as<sql::Subquery>();
    if (subquery && phrase.form == sql::Phrase::Form::Exists) {
      effects.merge(context,
                    bind_query(context, *subquery->query, &site.scope, Naming::Existence).effects);
    } else if (subquery && phrase.form == sql::Phrase::Form::Array) {
      // An array keeps its rows' order.
      effects.merge(context, bind_subquery(context, *subquery, site, Order::Seen));
    } else {
      effects.merge(context, bind_expression(context, *operand, site));
    }
  }
  return effects;
}

Effects bind_call(Context& context, sql::Call& call, const Site& site) {
  const FunctionKind kind = allow_function(context.settings, context.policy, call);
  Effects effects{.reads_clock_per_row = reads_clock_per_row(context.dialect, call),
                  .draws_per_row = draws_per_row(context.dialect, call)};
  // Inside an aggregate or a window, MySQL goes back to the input columns.
  const bool sees_inputs =
      site.output_names == OutputNames::First && (kind != FunctionKind::Scalar || call.over);
  const Site inner{site.scope, site.use, sees_inputs ? OutputNames::Fallback : site.output_names};
  const bool aggregates = is_aggregate(context.dialect, call);
  // An aggregate reads its arguments from each row of its group, before the rows are grouped.
  const bool reads_groups =
      std::exchange(site.scope.reads_groups, site.scope.reads_groups && (!aggregates || call.over));
  const std::size_t first_reference = context.column_levels.size();
  std::vector<std::size_t> outer_reads;
  for (const Scope* outer = site.scope.parent; outer && aggregates; outer = outer->parent)
    outer_reads.push_back(outer->read_from_subqueries.size());

  if (counts_only_non_null(call)) {
    for (sql::Phrase::Piece& piece : call.arguments.pieces) {
      if (Expr** argument = std::get_if<Expr*>(&piece))
        effects.merge(context, bind_column(context, **argument, inner).effects);
    }
  } else {
    effects.merge(context, bind_phrase(context, call.arguments, inner));
  }
  for (sql::SortKey& key : call.order_by)
    effects.merge(context, bind_inner_key(context, key.expr, inner));
  for (sql::SortKey& key : call.within_group)
    effects.merge(context, bind_inner_key(context, key.expr, inner));
  effects.merge(context, bind_expression(context, call.filter, inner));
  site.scope.reads_groups = reads_groups;
  if (call.over) effects.merge(context, bind_window(context, *call.over, site.scope));
  // An aggregate of outer columns alone aggregates the outer level's groups, whose columns it
  // then reads as an aggregate of that level does.
  const Scope& level =
      aggregates && !call.over ? aggregate_level(context, site.scope, first_reference) : site.scope;
  if (&level != &site.scope) {
    std::size_t depth = 0;
    for (const Scope* outer = site.scope.parent; outer != &level; outer = outer->parent) ++depth;
    level.read_from_subqueries.resize(outer_reads[depth]);
  }
  level.has_aggregates |= aggregates;
  level.has_min_or_max |= aggregates && (call.built_in == "MIN" || call.built_in == "MAX");
  if (call.over) {
    settle_window_function_order(context, call, site.scope);
  } else {
    settle_aggregate_order(context, call, level);
  }
  return effects;
}

Effects bind_window(Context& context, sql::Window& window, Scope& scope) {
  const OutputNames names = context.is_mysql() ? OutputNames::Fallback : OutputNames::No;
  Effects effects;
  for (Expr* key : window.partition_by)
    effects.merge(context, bind_inner_key(context, key, {scope, Use::Grouped, names}));
  for (sql::SortKey& key : window.order_by)
    effects.merge(context, bind_inner_key(context, key.expr, {scope, Use::Sorted, names}));
  effects.merge(context, bind_phrase(context, window.frame, {scope, Use::Computed}));
  return effects;
}

Bound<std::optional<Mask>> bind_selected(Context& context, Expr* expr, Scope& scope) {
  const Site site{scope, Use::Computed};
  Expr* inner = sql::without_parentheses(expr);
  resolve_row_field(context, *inner, scope);
  if (inner->as<sql::ColumnRef>()) return bind_column(context, *inner, site);
  if (inner->as<sql::Star>()) {
    sql::refuse("a star in parentheses is not allowed", "Write it without the parentheses.");
  }
  if (auto* subquery = inner->as<sql::Subquery>()) {
    auto [bound, effects] = bind_query(context, *subquery->query, &scope, Naming::Nobody);
    if (bound.outputs.size() == 1) return {bound.outputs[0].mask, std::move(effects)};
    forbid_masks(bound.outputs, site.use);
    return {std::nullopt, std::move(effects)};
  }
  return {std::nullopt, bind_expression(context, inner, site)};
}

}  // namespace quillet_policy::analyze
