// Binding a select list: stars expanded to the columns agents may see, each output named and
// given a printed name unique in its query, and VALUES rows.
#include <algorithm>
#include <string>
#include <unordered_map>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/fatal.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/column_names.h"
#include "quillet_policy/analyze/functions.h"
#include "quillet_policy/sql/parser.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/verdict.h"

namespace quillet_policy::analyze {
namespace {

Effects expand_star(Context& context, const sql::Star& star, Scope& scope) {
  Effects effects;
  auto add = [&](const Column& column) {
    if (column.is_invisible) return;
    context.spend(16);
    auto [reference, read] = reference_to(column);
    scope.outputs.push_back({.name = column.name,
                             .expr = context.expr(std::move(reference)),
                             .mask = column.mask,
                             .origin = column.origin});
    effects.merge(context, std::move(read));
  };
  const std::size_t before = scope.outputs.size();
  if (star.table.name.empty()) {
    for (const Column* column : scope.columns) add(*column);
  } else {
    for (const Column& column : get_relation(context, scope, star.table).columns) add(column);
  }
  // PostgreSQL selects rows of no columns from a table that has none, but wants a table for a bare
  // `*`, while `t.*` may name one of an outer query.
  const bool takes_none =
      context.is_postgres() && (!scope.relations.empty() || !star.table.name.empty());
  if (scope.outputs.size() == before && !takes_none) {
    sql::refuse("* stands for no columns here",
                "Use the describe_table tool to see the columns you can query.");
  }
  return effects;
}

const sql::Phrase* star_of_fields(const sql::Expr* expr) {
  const auto* phrase = expr->as<sql::Phrase>();
  return phrase && phrase->form == sql::Phrase::Form::Field && phrase->has_word(2, "*") ? phrase
                                                                                        : nullptr;
}

// PostgreSQL's `(composite).*`, as each of its fields.
Effects expand_fields(Context& context, const sql::Phrase& star, Scope& scope) {
  auto [fields, effects] = bind_fields(context, star, {scope, Use::Computed}, true);
  for (Name name : fields) {
    sql::Phrase field{sql::Phrase::Form::Field};
    field.add(star.pieces[0], sql::Word("."), sql::Label{name});
    context.spend(16);
    scope.outputs.push_back({.name = name, .expr = context.expr(std::move(field))});
  }
  return std::move(effects);
}

// SQLite names a result's column as it was declared, not as it was asked for, but a derived
// table's or a common table's column as it was written; MySQL names a column of a derived table
// as declared there.
bool keeps_declared_spelling(Context& context, const sql::ColumnRef& column, Name written,
                             const Scope& scope, Naming naming) {
  if (!context.is_mysql()) return context.is_sqlite() && naming != Naming::Query;
  if (column.name == written || !same_column(context.dialect, column.name, written)) return false;
  const Relation* relation = scope.relations.printed_as(column.table.name);
  return relation && relation->is_merged;
}

// An aggregate, a window function or RAND(), each of which keeps MySQL from merging the query
// that holds it into another; a subquery's own don't count.
bool holds_unmergeable_call(Context& context, const sql::Expr* expr) {
  if (!expr) return false;
  if (auto* const* call = expr->as<sql::Call*>()) {
    if ((*call)->over || is_aggregate(context.dialect, **call) ||
        draws_per_row(context.dialect, **call))
      return true;
    if (holds_unmergeable_call(context, (*call)->filter)) return true;
    return std::ranges::any_of((*call)->arguments.pieces, [&](const sql::Phrase::Piece& piece) {
      auto* const* inner = std::get_if<sql::Expr*>(&piece);
      return inner && holds_unmergeable_call(context, *inner);
    });
  }
  const auto* phrase = expr->as<sql::Phrase>();
  return phrase && std::ranges::any_of(phrase->pieces, [&](const sql::Phrase::Piece& piece) {
           auto* const* inner = std::get_if<sql::Expr*>(&piece);
           return inner && holds_unmergeable_call(context, *inner);
         });
}

// The table column that a bound reference to one of this level's relations names.
const schema::ColumnInfo* origin_of(const Scope& scope, const sql::Expr& expr) {
  const auto* reference = expr.as<sql::ColumnRef>();
  const Relation* relation =
      reference ? scope.relations.printed_as(reference->table.name) : nullptr;
  if (!relation) return nullptr;
  const auto column = std::ranges::find_if(relation->columns, [&](const Column& c) {
    return !c.stand_in && c.printed == reference->name;
  });
  return column == relation->columns.end() ? nullptr : column->origin;
}

std::optional<sql::Literal::Kind> literal_of(sql::Expr* expr) {
  using Kind = sql::Literal::Kind;
  const auto* literal = sql::without_parentheses(expr)->as<sql::Literal>();
  // A national string has a type of its own, which it keeps beside a column's.
  if (!literal || literal->is_national) return std::nullopt;
  const std::string_view digits =
      literal->text.starts_with('-') ? literal->text.substr(1) : literal->text;
  const bool is_whole = literal->kind == Kind::Number && !digits.empty() &&
                        std::ranges::all_of(digits, base::ascii::is_digit);
  if (literal->kind != Kind::Null && literal->kind != Kind::String && !is_whole)
    return std::nullopt;
  return literal->kind;
}

// The type that an expression casts its value to last, as in `x::char(3)`, `CAST(x AS SIGNED)` or
// `DATE '2024-01-01'`, if it is such a cast.
const sql::TypeName* cast_type_of(sql::Expr* expr) {
  expr = sql::without_parentheses(expr);
  const sql::Phrase* pieces = nullptr;
  if (const auto* phrase = expr->as<sql::Phrase>();
      phrase && phrase->form == sql::Phrase::Form::Cast) {
    pieces = phrase;
  } else if (auto* const* call = expr->as<sql::Call*>(); call && (*call)->built_in == "CAST") {
    pieces = &(*call)->arguments;
  }
  if (!pieces) return nullptr;
  const auto last = std::ranges::find_if(pieces->pieces.rbegin(), pieces->pieces.rend(),
                                         [](const sql::Phrase::Piece& piece) {
                                           return std::holds_alternative<sql::TypeName*>(piece);
                                         });
  return last == pieces->pieces.rend() ? nullptr : std::get<sql::TypeName*>(*last);
}

Effects add_output(Context& context, const sql::SelectItem& item, Scope& scope, Naming naming) {
  const bool is_aliased = !item.alias.empty() || item.has_empty_alias;
  const bool is_column = sql::without_parentheses(item.expr)->as<sql::ColumnRef>();
  Name name = is_aliased ? item.alias : default_column_name(context, item.expr, item.source);
  auto [mask, effects] = bind_selected(context, item.expr, scope);

  // SQLite names a double-quoted word that turned out to be a string as it was written.
  if (is_column && !is_aliased && sql::without_parentheses(item.expr)->as<sql::Literal>())
    name = item.source;
  sql::Expr* expr = is_column ? sql::without_parentheses(item.expr) : item.expr;
  if (auto* column = expr->as<sql::ColumnRef>();
      column && !is_aliased && keeps_declared_spelling(context, *column, name, scope, naming)) {
    name = column->name;
  }
  scope.outputs.push_back({.name = name,
                           .expr = expr,
                           .mask = mask,
                           .origin = origin_of(scope, *expr),
                           .literal = literal_of(expr),
                           .cast = cast_type_of(expr),
                           .is_aliased = is_aliased});
  return std::move(effects);
}

// Gives every output a printed name that an outer query can use.
void make_names_unique(Context& context, Outputs& outputs) {
  NameIndex earlier;
  // The next number for the repeats of a name: those below it are taken.
  std::unordered_map<std::string, int> repeats;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Output& output = outputs[i];
    auto is_taken = [&](Name name) {
      const std::span<const std::size_t> candidates =
          earlier.find(column_key(context.dialect, name));
      context.spend(candidates.size() + 1);
      return std::ranges::any_of(candidates, [&](std::size_t position) {
        return same_column(context.dialect, outputs[position].printed, name);
      });
    };
    output.printed = output.name;
    int& repeat = repeats[column_key(context.dialect, output.name)];
    if (context.is_sqlite()) {
      // It numbers the repeats itself, and shows that.
      if (repeat == 0) repeat = 1;
      while (is_taken(output.printed)) {
        output.printed = context.arena.text(fmt::format("{}:{}", output.name, repeat++));
      }
      output.name = output.printed;
    } else if (context.is_mysql() || is_taken(output.name)) {
      output.printed = fresh_name(context, output.name, is_taken, &repeat);
    }
    earlier.add(column_key(context.dialect, output.printed), i);
  }
}

// Whether the engine would not come up with the output's printed name by itself.
bool needs_alias(Context& context, const Output& output, Naming naming) {
  if (auto* column = output.expr->as<sql::ColumnRef>()) return column->name != output.printed;
  if (output.is_aliased || naming == Naming::Query) return true;
  if (context.is_postgres()) return default_column_name(context, output.expr, {}) != output.printed;
  auto* literal = output.expr->as<sql::Literal>();
  const bool names_itself = literal && literal->text == output.printed &&
                            (context.is_mysql() || literal->kind != sql::Literal::Kind::String);
  return naming == Naming::Agent && !names_itself;
}

}  // namespace

// The server fills a temporary table for a query that combines, deduplicates, groups, aggregates,
// numbers its rows, limits them or reads no table, and merges any other.
bool merges_into_readers(Context& context, const sql::Query& query) {
  auto* const* term = std::get_if<sql::Select*>(&query.terms[0].body);
  if (!context.is_mysql() || query.terms.size() != 1 || !term || !query.limit.pieces.empty())
    return false;
  const sql::Select& select = **term;
  if (select.distinct || !select.group_by.empty() || select.having || select.from.empty() ||
      select.from_dual)
    return false;
  const auto unmergeable = [&](const sql::Expr* expr) {
    return holds_unmergeable_call(context, expr);
  };
  return std::ranges::none_of(select.items, unmergeable, &sql::SelectItem::expr) &&
         std::ranges::none_of(query.order_by, unmergeable, &sql::SortKey::expr);
}

bool merges_into_readers(Context& context, const schema::TableInfo& view) {
  if (!context.is_mysql() || !view.mergeable_query) return false;
  context.spend(view.mergeable_query->size());
  std::vector<sql::Statement> parsed;
  try {
    parsed = sql::parse(*view.mergeable_query, context.settings, context.arena);
  } catch (const verdict::Denial&) {
    return false;
  }
  auto* const* query = parsed.size() == 1 ? std::get_if<sql::Query*>(&parsed.front()) : nullptr;
  return query && merges_into_readers(context, **query);
}

Effects bind_outputs(Context& context, std::vector<sql::SelectItem>& items, Scope& scope,
                     Naming naming) {
  base::require(scope.is_open(), "outputs are bound into a closed scope, which no one checks");
  Effects effects;
  for (const sql::SelectItem& item : items) {
    if (auto* star = item.expr->as<sql::Star>()) {
      effects.merge(context, expand_star(context, *star, scope));
    } else if (auto* fields = star_of_fields(item.expr)) {
      // `(t).*` of a table is `t.*`, and shows the same columns.
      const Name table = table_of_row_field(context, *fields, scope);
      effects.merge(context, table.empty() ? expand_fields(context, *fields, scope)
                                           : expand_star(context, {{.name = table}}, scope));
    } else {
      effects.merge(context, add_output(context, item, scope, naming));
    }
    scope.reads_by_output.resize(scope.outputs.size(), scope.read_from_subqueries.size());
  }
  for (Output& output : scope.outputs) output.printed = output.name;
  if (naming == Naming::Query) make_names_unique(context, scope.outputs);

  items.clear();
  for (Output& output : scope.outputs) {
    const bool prints_alias = needs_alias(context, output, naming);
    items.push_back({.expr = output.expr,
                     .alias = prints_alias ? output.printed : Name(),
                     .has_empty_alias = prints_alias && output.printed.empty()});
    if (output.mask) effects.merge(context, concealed_name(output.printed));
  }
  return effects;
}

// The columns carry no masks, and nothing in the rows can name them, so they stay out of the scope.
Bound<Outputs> bind_values(Context& context, sql::Values& values, const Scope* parent) {
  Outputs outputs;
  const auto bind = [&](Scope& scope) {
    Effects effects;
    for (auto& row : values.rows) {
      auto [items, more] = bind_row(context, row, {scope, Use::Copied});
      row = std::move(items);
      effects.merge(context, std::move(more));
    }
    for (sql::Expr* value : values.rows[0]) {
      // MariaDB names the columns after the first row.
      const Name name =
          context.is_mysql() && values.row_keyword.empty() && value->as<sql::Literal>()
              ? default_column_name(context, value, {})
              : context.arena.text(context.is_mysql()
                                       ? fmt::format("column_{}", outputs.size())
                                       : fmt::format("column{}", outputs.size() + 1));
      // A star that stays stands for no column.
      if (!value->as<sql::Star>()) outputs.push_back({name, name});
    }
    return effects;
  };
  Effects effects = bind_scope(context, parent, bind).effects;
  return {std::move(outputs), std::move(effects)};
}

void apply_column_aliases(Context& context, std::vector<sql::ColumnAlias>& aliases,
                          Outputs& outputs) {
  if (aliases.empty()) return;
  if (aliases.size() > outputs.size() ||
      (!context.is_postgres() && aliases.size() < outputs.size())) {
    sql::refuse(
        fmt::format("{} column names are given for {} columns", aliases.size(), outputs.size()),
        "Give one name for each column.");
  }
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    outputs[i].name = aliases[i].name;
    if (aliases[i].type) bind_type(context, *aliases[i].type);
  }
  make_names_unique(context, outputs);
  aliases.resize(outputs.size());
  for (std::size_t i = 0; i < aliases.size(); ++i) aliases[i].name = outputs[i].printed;
}

}  // namespace quillet_policy::analyze
