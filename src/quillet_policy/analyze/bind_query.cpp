// Binding queries: a SELECT's clauses in the order the engine reads them, set operations with
// the masks of all their terms, WITH, and the settling of every order an agent can see.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

// Whether the agent could see in what order the rows come, or which of them a LIMIT keeps.
bool observes_order(const sql::Query& query, Order order) {
  return !query.order_by.empty() || !query.limit.pieces.empty() || order == Order::Seen;
}

Effects bind_clauses(Context& context, sql::Select& select, Scope& scope, Naming naming) {
  scope.has_grouping_sets =
      select.with_rollup || std::ranges::any_of(select.group_by, [](sql::Expr* key) {
        const auto* phrase = sql::without_parentheses(key)->as<sql::Phrase>();
        return phrase && phrase->form == sql::Phrase::Form::Grouping;
      });
  Effects effects = bind_from(context, select.from, scope);
  scope.shows_outputs = context.is_mysql();
  scope.reads_groups = true;
  effects.merge(context, bind_outputs(context, select.items, scope, naming));
  scope.reads_groups = false;
  scope.shows_outputs = false;
  // What comes after the select list names its outputs, and changes none of them.
  const IndexedOutputs indexed(context, scope);
  if (select.distinct) forbid_masks(scope.outputs, Use::Deduplicated);
  if (select.distinct && scope.outputs.empty()) {
    sql::refuse("SELECT DISTINCT needs a column", "Select a column, or leave DISTINCT out.");
  }
  for (sql::Expr* key : select.distinct_on)
    effects.merge(context, bind_key(context, key, scope, Use::Deduplicated));

  using enum OutputNames;
  effects.merge(context,
                bind_expression(context, select.where,
                                {scope, Use::Filtered, context.is_sqlite() ? Fallback : No}));
  look_up_by_where(context, select, scope);
  filter_sources_by_where(context, select, scope);
  scope.shows_outputs = context.is_mysql();
  for (sql::Expr* key : select.group_by)
    effects.merge(context, bind_key(context, key, scope, Use::Grouped));
  context.spend(select.group_by.size());
  for (const sql::Expr* key : select.group_by) {
    if (const auto* column = key->as<sql::ColumnRef>())
      scope.grouped_columns.insert(column_identity(*column));
  }
  scope.reads_groups = true;
  effects.merge(context, bind_expression(context, select.having,
                                         {scope, Use::Filtered,
                                          context.is_mysql()    ? First
                                          : context.is_sqlite() ? Fallback
                                                                : No}));
  scope.shows_outputs = false;
  for (sql::NamedWindow& named : select.windows)
    effects.merge(context, bind_window(context, *named.window, scope));
  scope.reads_groups = false;
  return effects;
}

// Closed before its orders are settled, which rewrites the select list, and before a query's
// ORDER BY is bound in it, which opens it again.
Bound<Scope&> bind_select(Context& context, sql::Select& select, const Scope* parent,
                          Naming naming) {
  auto bound = bind_scope(
      context, parent, [&](Scope& scope) { return bind_clauses(context, select, scope, naming); });
  refuse_unsorted_keys(context, select, bound.value);
  group_by_source_key(context, select, bound.value);
  settle_bare_columns(context, select, bound.value, naming);
  settle_window_order(context, select, bound.value);
  leave_source_unordered(context, select, bound.value);
  return bound;
}

/// Puts the scope of a term that is a SELECT in `selected`.
Bound<Outputs> bind_term(Context& context, sql::Query::Term& term, const Scope* parent,
                         Naming naming, const Scope** selected = nullptr) {
  if (auto* select = std::get_if<sql::Select*>(&term.body)) {
    auto [scope, effects] = bind_select(context, **select, parent, naming);
    if (selected) *selected = &scope;
    return {scope.outputs, std::move(effects)};
  }
  if (auto* values = std::get_if<sql::Values*>(&term.body))
    return bind_values(context, **values, parent);
  auto [scope, effects] = bind_query(context, *std::get<sql::Query*>(term.body), parent, naming);
  return {scope.outputs, std::move(effects)};
}

// A declared type in lower case, without its size or MariaDB's attributes: "character
// varying(40)" is "character varying", "int(11) unsigned" is "int".
std::string type_base(std::string_view type) {
  std::string name = base::ascii::to_lower(type.substr(0, type.find('(')));
  name.resize(std::min(name.size(), name.find(" unsigned")));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Whether the engine merges two columns of these declared types into one that spells every value
// of either as it was: the same type, or two texts, or two integers. MySQL reads a fixed-length
// text without its trailing spaces whatever it is merged with; on PostgreSQL that holds only as
// `keeps_masked_type` says.
bool merges_unchanged(std::string_view a, std::string_view b) {
  if (base::ascii::equal_ignoring_case(a, b)) return true;
  constexpr std::array<std::string_view, 9> kTexts{"text",      "varchar",    "character varying",
                                                   "tinytext",  "mediumtext", "longtext",
                                                   "character", "char",       "bpchar"};
  constexpr std::array<std::string_view, 9> kIntegers{
      "smallint", "integer", "bigint", "int", "tinyint", "mediumint", "int2", "int4", "int8"};
  const std::string first = type_base(a), second = type_base(b);
  const auto both_in = [&](std::span<const std::string_view> kind) {
    return std::ranges::find(kind, first) != kind.end() &&
           std::ranges::find(kind, second) != kind.end();
  };
  return both_in(kTexts) || both_in(kIntegers);
}

bool is_text_type(std::string_view type) {
  return merges_unchanged(type, "text");
}

bool is_integer_type(std::string_view type) {
  return merges_unchanged(type, "integer");
}

bool is_fixed_length_text(std::string_view type) {
  const std::string name = type_base(type);
  return name == "character" || name == "char" || name == "bpchar";
}

// The declared type of what an output gives, where it gives a table column's values as they are.
const schema::ColumnInfo* typed_by(const Output& output) {
  return output.mask ? output.mask->origin : output.origin;
}

// A built-in type that a cast names, spelled as the catalog spells a column's: "character(3)",
// "timestamp(3) with time zone", "numeric(10,2)" or MySQL's "bigint unsigned"; empty for a type
// whose spelling isn't known here.
std::string cast_declared_type(Context& context, const sql::TypeName& type) {
  struct Spelling {
    sql::Word written;
    std::string_view postgres;
    std::string_view mysql;
  };
  static constexpr Spelling kSpellings[] = {
      {"SMALLINT", "smallint", "smallint"},
      {"INT2", "smallint", ""},
      {"INT", "integer", "int"},
      {"INTEGER", "integer", "int"},
      {"INT4", "integer", ""},
      {"BIGINT", "bigint", "bigint"},
      {"INT8", "bigint", ""},
      {"SIGNED", "", "bigint"},
      {"SIGNED INT", "", "bigint"},
      {"SIGNED INTEGER", "", "bigint"},
      {"UNSIGNED", "", "bigint unsigned"},
      {"UNSIGNED INT", "", "bigint unsigned"},
      {"UNSIGNED INTEGER", "", "bigint unsigned"},
      {"DECIMAL", "numeric", "decimal"},
      {"DEC", "numeric", "decimal"},
      {"NUMERIC", "numeric", "decimal"},
      {"CHAR", "character", "varchar"},
      {"CHARACTER", "character", "varchar"},
      {"BPCHAR", "character", ""},
      {"VARCHAR", "character varying", ""},
      {"CHARACTER VARYING", "character varying", ""},
      {"TEXT", "text", ""},
      {"DATE", "date", "date"},
  };
  // The parser leaves an empty word for each suffix that wasn't written.
  const bool has_suffix = std::ranges::any_of(type.suffix.pieces, [](const auto& piece) {
    const auto* word = std::get_if<sql::Word>(&piece);
    return !word || !word->empty();
  });
  if (type.built_in.empty() || has_suffix) return {};
  const auto spelling = std::ranges::find(kSpellings, type.built_in, &Spelling::written);
  if (spelling == std::end(kSpellings)) return {};
  std::string spelled(context.is_postgres() ? spelling->postgres : spelling->mysql);
  if (spelled.empty()) return {};
  const std::size_t unsigned_at = spelled.find(" unsigned");
  std::string attributes = unsigned_at == std::string::npos ? "" : spelled.substr(unsigned_at);
  spelled.resize(std::min(spelled.size(), unsigned_at));
  std::string modifiers;
  for (const sql::Phrase::Piece& piece : type.modifiers.pieces) {
    const auto* operand = std::get_if<sql::Expr*>(&piece);
    const auto* literal = operand ? (*operand)->as<sql::Literal>() : nullptr;
    if (literal && literal->kind != sql::Literal::Kind::Number) return {};
    if (literal) modifiers += modifiers.empty() ? literal->text : fmt::format(",{}", literal->text);
  }
  if (!modifiers.empty()) spelled += fmt::format("({})", modifiers);
  return spelled + attributes;
}

// The declared type of what an output gives: its table column's, or the one it casts its value to.
std::string declared_type_of(Context& context, const Output& output) {
  if (const schema::ColumnInfo* column = typed_by(output)) return column->data_type;
  return output.cast ? cast_declared_type(context, *output.cast) : std::string();
}

// Whether `output`, beside a masked column of declared type `type` in a set operation, leaves
// that column's values as they are. Where the merged column would have another type, the engine
// converts the masked values to it, and a conversion may fail, or spell a value otherwise, by
// what the value is: PostgreSQL's numeric past the range of a float, or a decimal that MariaDB
// spells as a double, in as many digits as it has. `masked_first` says whether the masked column
// is on the left of the two.
bool keeps_masked_type(Context& context, const Output& output, std::string_view type,
                       bool masked_first) {
  if (output.literal == sql::Literal::Kind::Null) return true;
  // PostgreSQL reads a quoted string in the type of the column beside it.
  if (output.literal == sql::Literal::Kind::String)
    return context.is_postgres() || is_text_type(type);
  // A whole number, negative or not, merges with an integer into an integer, or a decimal wide
  // enough for both, which spells every integer as it was.
  if (output.literal == sql::Literal::Kind::Number) return is_integer_type(type);
  const std::string beside = declared_type_of(context, output);
  if (beside.empty() || !merges_unchanged(beside, type)) return false;
  // PostgreSQL merges two texts into the left one's type, a fixed-length one without its length.
  // So a fixed-length text on the left keeps its trailing spaces, but on the right of a varying
  // one it loses them, and its last characters would be its own rather than its padding.
  return !context.is_postgres() || masked_first || !is_fixed_length_text(type) ||
         is_fixed_length_text(beside);
}

// The table column whose type the merged column keeps, if either side's: a NULL takes the other
// side's type.
const schema::ColumnInfo* merged_origin(const Output& output, const Output& other) {
  const schema::ColumnInfo *first = typed_by(output), *second = typed_by(other);
  if (output.literal == sql::Literal::Kind::Null) return second;
  if (other.literal == sql::Literal::Kind::Null) return first;
  return first && second && merges_unchanged(first->data_type, second->data_type) ? first : nullptr;
}

void check_kept_type(Context& context, const Output& masked, const Output& beside,
                     bool masked_first, sql::Word set_operator) {
  if (!masked.mask ||
      keeps_masked_type(context, beside, masked.mask->origin->data_type, masked_first))
    return;
  sql::refuse(fmt::format("masked column {} can only be selected, not converted to the type of "
                          "the column beside it in {}",
                          base::debug_quoted(masked.mask->origin->name), set_operator.text()),
              "Beside it, select a column of the same type, or NULL.");
}

// Whether the agent may know the values that `output` gives: any that no mask covers, but a NULL.
bool shows_agent_values(const Output& output) {
  return !output.mask && output.literal != sql::Literal::Kind::Null;
}

// A column is masked if it is in any term. SQLite keeps each value as it is in a set operation,
// whatever the other terms give.
void combine(Context& context, Outputs& outputs, const Outputs& more, sql::Word set_operator) {
  if (set_operator != "UNION ALL") {
    forbid_masks(outputs, Use::Deduplicated);
    forbid_masks(more, Use::Deduplicated);
  }
  if (outputs.size() != more.size()) {
    sql::refuse(fmt::format("the two sides of {} have {} and {} columns", set_operator.text(),
                            outputs.size(), more.size()),
                "Select the same number of columns on each side.");
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Output& output = outputs[i];
    const Output& other = more[i];
    context.spend(1);
    if (!context.is_sqlite()) {
      check_kept_type(context, output, other, true, set_operator);
      check_kept_type(context, other, output, false, set_operator);
    }
    refuse_unsorted_merge(context, output, set_operator);
    refuse_unsorted_merge(context, other, set_operator);
    const bool beside_known = shows_agent_values(output) || shows_agent_values(other);
    output.origin = merged_origin(output, other);
    output.literal.reset();
    output.cast = nullptr;
    auto& mask = output.mask;
    if (!mask) mask = other.mask;
    if (other.mask && other.mask->style != mask->style) mask->style = model::MaskStyle::Redact;
    // Hashed beside values that the agent knows, such as its own constants, a masked value would
    // be compared with them: equal hashes would say which of them it holds.
    if (mask && mask->style == model::MaskStyle::Hash && beside_known)
      mask->style = model::MaskStyle::Redact;
  }
}

// The later terms were bound with the first term's masks, so they must not bring any of their own.
void forbid_new_masks(const Outputs& first, const Outputs& later) {
  for (std::size_t i = 0; i < later.size(); ++i) {
    if (later[i].mask && !(first[i].mask && first[i].mask->origin == later[i].mask->origin)) {
      refuse_masked(*later[i].mask, Use::Computed);
    }
  }
}

/// Ends a query's binding once its scope is closed with all its keys: the orders that the agent
/// could see are settled. `effects` are all of the query's.
Bound<const Scope&> settle_query(Context& context, sql::Query& query, Scope& scope,
                                 const sql::Select* select, Order order, Effects&& effects) {
  if (select) settle_window_order(context, *select, scope);
  if (observes_order(query, order)) settle_query_order(context, query, scope, order, effects);
  return {scope, std::move(effects)};
}

// Whether what a query reads may hand its rows on in an order that a protected value decides: a
// table whose rules hide or mask a column, or a view, which may read one.
bool reads_protected_order(Context& context, const Effects& effects) {
  context.spend(effects.read().size());
  return std::ranges::any_of(effects.read(), [&](const model::TableId& id) {
    const std::optional<Table> table = context.catalog.find(context.catalog.qualified(id));
    return !table || table->info->kind != schema::TableKind::Table || conceals_columns(table->rule);
  });
}

/// A common table whose query may refer to it.
struct Recursion {
  std::vector<sql::ColumnAlias> columns;
  CommonTable& table;
};

Bound<const Scope&> bind_terms(Context& context, sql::Query& query, const Scope* parent,
                               Naming naming, Order order, Recursion* recursion) {
  if (parent && parent->is_bare)
    sql::refuse("a subquery is not allowed here", "Use the table's own columns.");
  auto [outer, effects] = bind_with(context, query.with, parent);
  parent = outer;
  effects.merge(context, bind_limit(context, query.limit, parent));

  if (auto* select = std::get_if<sql::Select*>(&query.terms[0].body);
      select && query.terms.size() == 1) {
    auto [bound, own] = bind_select(context, **select, parent, naming);
    effects.merge(context, std::move(own));
    const std::size_t read_before_order = bound.read_from_subqueries.size();
    effects.merge(context, bind_more(context, bound, [&](Scope& scope) {
                    Effects keys;
                    const IndexedOutputs indexed(context, scope);
                    scope.shows_outputs = context.is_mysql();
                    scope.reads_groups = true;
                    for (sql::SortKey& key : query.order_by)
                      keys.merge(context, bind_key(context, key.expr, scope, Use::Sorted));
                    scope.reads_groups = false;
                    scope.shows_outputs = false;
                    return keys;
                  }));
    settle_group_reads(context, query, **select, bound, read_before_order);
    return settle_query(context, query, bound, *select, order, std::move(effects));
  }

  auto [bound, terms] = bind_scope(context, parent, [&](Scope& result) {
    // A set operation compares its terms' values, also where only its rows' existence counts.
    auto [first, bound_terms] = bind_term(context, query.terms[0], parent,
                                          naming == Naming::Existence ? Naming::Nobody : naming);
    result.outputs = std::move(first);
    for (Output& output : result.outputs) output.expr = nullptr;
    if (recursion)
      apply_column_aliases(context, recursion->columns,
                           recursion->table.outputs.emplace(result.outputs));
    std::vector<const Scope*> later_terms;
    for (sql::Query::Term& term : std::span(query.terms).subspan(1)) {
      auto [outputs, more] =
          bind_term(context, term, parent, Naming::Nobody, &later_terms.emplace_back());
      bound_terms.merge(context, std::move(more));
      combine(context, result.outputs, outputs, term.set_operator);
      if (recursion && recursion->table.is_used) {
        forbid_new_masks(*recursion->table.outputs, outputs);
        forbid_new_masks(*recursion->table.outputs, result.outputs);
      }
    }
    const IndexedOutputs indexed(context, result);
    for (sql::SortKey& key : query.order_by) {
      bound_terms.merge(context,
                        bind_result_key(context, key.expr, result,
                                        context.is_mysql() && query.terms.size() > 1, later_terms));
    }
    return std::move(bound_terms);
  });
  effects.merge(context, std::move(terms));
  return settle_query(context, query, bound, nullptr, order, std::move(effects));
}

// Engines differ on where a common table is in scope. Under a name that no real table has, one that
// the engine doesn't see is an error, and never a hidden table or a catalog.
Name common_table_name(Context& context, const Scope& innermost, Name name) {
  constexpr std::string_view prefix = "cte_";
  const Name wanted =
      name.starts_with(prefix) ? name : context.arena.text(fmt::format("{}{}", prefix, name));
  return fresh_name(context, wanted, [&](Name candidate) {
    for (const Scope* scope = &innermost; scope; scope = scope->parent) {
      context.spend(1);
      if (scope->common_tables.prints_like(candidate)) return true;
    }
    return context.catalog.is_table_name(candidate);
  });
}

// SEARCH and CYCLE name columns of the common table's query, and add columns of their own, whose
// values are made of the named ones.
Effects bind_search_and_cycle(Context& context, sql::Cte& cte, Outputs& outputs) {
  const std::size_t count = outputs.size();
  auto refer = [&](std::vector<Name>& names, Use use) {
    for (Name& name : names) {
      context.spend(count);
      const auto own = std::span(outputs).first(count);
      const auto output = std::ranges::find_if(
          own, [&](const Output& o) { return same_column(context.dialect, o.name, name); });
      if (output == own.end()) refuse_unknown_column(name, {});
      if (output->mask) refuse_masked(*output->mask, use);
      name = output->printed;
    }
  };
  auto add = [&](Name name) {
    context.spend(outputs.size());
    if (std::ranges::any_of(outputs, [&](const Output& o) { return o.printed == name; })) {
      sql::refuse(fmt::format("column {} is already in {}", base::debug_quoted(name),
                              base::debug_quoted(cte.name)),
                  "Give the new column another name.");
    }
    outputs.push_back({name, name});
  };
  if (cte.search) {
    refer(cte.search->by, Use::Sorted);
    add(cte.search->set);
  }
  sql::Cycle* cycle = cte.cycle ? &*cte.cycle : nullptr;
  if (!cycle) return {};
  refer(cycle->columns, Use::Deduplicated);
  const auto bind_marks = [&](Scope& constants) {
    Effects effects = bind_expression(context, cycle->mark, {constants, Use::Computed});
    effects.merge(context, bind_expression(context, cycle->no_mark, {constants, Use::Computed}));
    return effects;
  };
  Effects effects = bind_scope(context, nullptr, bind_marks).effects;
  add(cycle->set);
  add(cycle->path);
  return effects;
}

// On PostgreSQL, UPDATE and DELETE return their rows in the order they lie in the table, which
// on one with hidden or masked columns those values decide. Rows of visible columns whose values
// are written one way are read sorted by all of them, so that nothing meets them in another
// order; a masked value, or another spelling of an equal one, would show which came first.
// Returns whether the rows come so.
bool refuse_returned_in_stored_order(Context& context, const sql::Statement& body,
                                     const Outputs& outputs, const Effects& effects) {
  const sql::Rows* rows = nullptr;
  const sql::Write* write = nullptr;
  if (auto* const* update = std::get_if<sql::Update*>(&body))
    rows = &(*update)->rows, write = *update;
  if (auto* const* deletion = std::get_if<sql::Delete*>(&body))
    rows = &(*deletion)->rows, write = *deletion;
  if (!context.is_postgres() || !write || write->returning.empty() ||
      !reads_concealing_table(context, effects))
    return false;
  const sql::TableRef& target = rows->tables[0].first;
  const auto* name = std::get_if<sql::ObjectName>(&target.source);
  const std::optional<Table> table = name ? context.catalog.find(*name) : std::nullopt;
  const bool settled =
      table && std::ranges::all_of(outputs, [&](const Output& output) {
        const auto* column = output.expr ? output.expr->as<sql::ColumnRef>() : nullptr;
        const schema::ColumnInfo* info = column ? table->info->column(column->name) : nullptr;
        const Name printed = target.alias.empty() ? Name(table->info->id.name) : target.alias;
        return !output.mask && info && column->table.name == printed &&
               spells_values_one_way(*info);
      });
  if (settled) return true;
  sql::refuse(
      "the rows that a common table's UPDATE or DELETE returns come in the order they are "
      "stored in",
      "Put RETURNING on the statement itself, or read the table once it is written.");
}

}  // namespace

void forbid_masks(const Outputs& outputs, Use use) {
  for (const Output& output : outputs) {
    if (output.mask) refuse_masked(*output.mask, use);
  }
}

Bound<const Scope&> bind_query(Context& context, sql::Query& query, const Scope* parent,
                               Naming naming, Order order) {
  // A query among the tables that MySQL's UPDATE or DELETE may change reads its own tables as any.
  const bool written = std::exchange(context.binds_written_tables, false);
  auto bound = bind_terms(context, query, parent, naming, order, nullptr);
  context.binds_written_tables = written;
  return bound;
}

Bound<const Scope*> bind_with(Context& context, sql::With& with, const Scope* parent) {
  if (with.ctes.empty()) return {parent, {}};
  // SQLite finds a common table anywhere in its WITH, and so do the others under RECURSIVE: one
  // that is named before its definition is bound where it is first named.
  const bool is_named_ahead = with.recursive || context.is_sqlite();
  auto [bound, effects] = bind_scope(context, parent, [&](Scope& scope) {
    Effects ctes;
    auto bind = [&](sql::Cte& cte, CommonTable& table) {
      // While its own query is bound it has its printed name, but answers to none unless
      // recursive.
      auto* query = std::get_if<sql::Query*>(&cte.body);
      Outputs outputs;
      context.defining.push_back(&table);
      Effects more;
      if (query && (with.recursive || context.is_sqlite()) && (*query)->terms.size() > 1) {
        scope.common_tables.name(context, table, cte.name);
        Recursion recursion{cte.columns, table};
        auto [terms, own] =
            bind_terms(context, **query, &scope, Naming::Query, Order::Unseen, &recursion);
        outputs = terms.outputs;
        more = std::move(own);
      } else {
        auto [body, own] = bind_statement(context, cte.body, &scope, Naming::Query);
        table.is_merged = query && merges_into_readers(context, **query);
        table.is_in_stored_order = refuse_returned_in_stored_order(context, cte.body, body, own);
        outputs = std::move(body);
        more = std::move(own);
      }
      context.defining.pop_back();
      if (reads_protected_order(context, more)) {
        table.may_follow_protected = true;
        for (CommonTable* outer : context.defining) outer->may_follow_protected = true;
      }
      ctes.merge(context, std::move(more));
      apply_column_aliases(context, cte.columns, outputs);
      ctes.merge(context, bind_search_and_cycle(context, cte, outputs));
      table.outputs = std::move(outputs);
      scope.common_tables.name(context, table, std::exchange(cte.name, table.printed));
    };
    std::vector<CommonTable*> tables;
    for (sql::Cte& cte : with.ctes) {
      CommonTable& table =
          *context.arena.keep(CommonTable{.printed = common_table_name(context, scope, cte.name)});
      scope.common_tables.push_back(&table);
      if (!is_named_ahead) {
        bind(cte, table);
        continue;
      }
      // Until it is bound it has no outputs, so that its own query can't read it but as a
      // recursive one, and a cycle of them is refused.
      scope.common_tables.name(context, table, cte.name);
      table.define = [&bind, &cte, &table] { bind(cte, table); };
      tables.push_back(&table);
    }
    for (CommonTable* table : tables) {
      if (table->define) std::exchange(table->define, nullptr)();
    }
    return ctes;
  });
  return {&bound, std::move(effects)};
}

Effects bind_limit(Context& context, sql::Phrase& limit, const Scope* parent) {
  const auto bind = [&](Scope& scope) {
    return bind_phrase(context, limit, {scope, Use::Computed});
  };
  return bind_scope(context, parent, bind).effects;
}

}  // namespace quillet_policy::analyze
