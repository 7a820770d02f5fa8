// Binding a FROM clause: named tables against the catalog and their rules, common tables,
// derived tables, table functions and their columns, joins and their conditions, and the
// relations each puts in scope with the printed names that keep them apart.
#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/functions.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::analyze {
namespace {

using sql::Expr;
using sql::Join;
using sql::TableRef;

Effects bind_chain(Context& context, sql::JoinChain& chain, Scope& scope);

void shun_automatic_indexes(Context& context, const Relation& rows) {
  if (context.is_sqlite() && context.settles_order &&
      std::ranges::any_of(rows.columns,
                          [](const Column& column) { return column.mask.has_value(); }))
    context.shuns_automatic_indexes = true;
}

Bound<Relation&> relation_of(Context& context, const Outputs& outputs, Name name) {
  Relation& relation = *context.arena.keep(Relation{name});
  Effects effects;
  context.spend(outputs.size() * 4);
  for (const Output& output : outputs) {
    relation.columns.push_back({.name = output.name,
                                .printed = output.printed,
                                .relation = &relation,
                                .mask = output.mask,
                                .origin = output.origin});
    if (output.mask) effects.merge(context, concealed_name(output.printed));
  }
  shun_automatic_indexes(context, relation);
  return {relation, std::move(effects)};
}

Bound<Relation&> bind_common_table(Context& context, TableRef& table, CommonTable& common) {
  if (common.define) std::exchange(common.define, nullptr)();
  if (!common.outputs) {
    sql::refuse(
        fmt::format("{} refers to itself before its UNION", base::debug_quoted(common.name)),
        "Start a recursive query with a SELECT that doesn't use it.");
  }
  common.is_used = true;
  if (common.may_follow_protected) {
    for (CommonTable* defining : context.defining) defining->may_follow_protected = true;
  }
  Outputs outputs = *common.outputs;
  apply_column_aliases(context, table.columns, outputs);
  table.source = sql::ObjectName{.name = common.printed};
  auto bound = relation_of(context, outputs, table.alias.empty() ? common.name : table.alias);
  bound.value.is_merged = common.is_merged;
  // A recursive one's own reference is bound before all of its query is.
  bound.value.is_in_own_order =
      !common.may_follow_protected && std::ranges::count(context.defining, &common) == 0;
  return bound;
}

}  // namespace

void check_index_hint(Context& context, const TableRef& ref, const Table* table) {
  if (ref.index_hint != "INDEXED BY") return;
  const auto orderable = [&](const schema::IndexInfo& index) {
    context.spend(index.columns.size() + 1);
    return (index.kind == schema::IndexInfo::Kind::Index ||
            index.kind == schema::IndexInfo::Kind::Unique) &&
           !index.reads_any_column && base::ascii::equal_ignoring_case(index.name, ref.index) &&
           std::ranges::all_of(index.columns, [&](const std::string& column) {
             const model::ColumnAccess access = table->column_access(column);
             return !access.is_hidden() && !access.is_masked();
           });
  };
  if (!table || std::ranges::none_of(table->info->indexes, orderable)) {
    sql::refuse_unknown("unknown index " + base::debug_quoted(ref.index),
                        "Name an index over columns that you can query, or leave INDEXED BY out.");
  }
}

void leave_out_indexes(Context& context, TableRef& ref, const Table& table) {
  if (!context.is_sqlite() || !context.settles_order || !ref.index_hint.empty() ||
      table.info->kind != schema::TableKind::Table || !conceals_columns(table.rule))
    return;
  ref.index_hint = "NOT INDEXED";
}

namespace {

// On MySQL, the indexes through which a table with hidden or masked columns may be read: its
// primary key, and each index over visible columns alone. One over a protected column hands rows
// on in the order of its values, and a scan that stops at the first row that answers (EXISTS, IN,
// a join that only asks whether a row matches) would meet them so, where a row that it never
// reached could have failed; so would any read, alone or not, whose rows fail or run long each
// their own way, since which of them came first would decide the answer. The list names no index
// that a rule keeps from the agent, so the statement reads as it would where that index didn't
// exist, and leaves out any index made since the snapshot. A primary key with a protected column
// orders the table itself, which no hint changes.
std::vector<Name> indexes_in_visible_order(Context& context, const Table& table) {
  const schema::TableInfo& info = *table.info;
  std::vector<Name> usable;
  if (!info.primary_key.empty()) usable.push_back("PRIMARY");
  context.spend(info.indexes.size());
  for (const schema::IndexInfo& index : info.indexes) {
    const bool is_index = index.kind == schema::IndexInfo::Kind::Index ||
                          index.kind == schema::IndexInfo::Kind::Unique;
    if (!is_index || index.name.empty() || index.reads_any_column ||
        base::ascii::equal_ignoring_case(index.name, "PRIMARY"))
      continue;
    context.spend(index.columns.size());
    if (std::ranges::none_of(index.columns, [&](const std::string& column) {
          return table.column_access(column).conceals_values();
        }))
      usable.push_back(index.name);
  }
  return usable;
}

Bound<Relation&> bind_named(Context& context, TableRef& ref, sql::ObjectName name,
                            const Scope& scope) {
  if (CommonTable* common =
          name.schema.empty() ? find_common_table(context, &scope, name.name) : nullptr) {
    check_index_hint(context, ref, nullptr);
    return bind_common_table(context, ref, *common);
  }
  const Table table = context.catalog.get(name);
  check_index_hint(context, ref, &table);
  // The guard's query of a table kept in the order of a protected key sorts its rows itself, and
  // below that sort only conditions that can't fail meet them, in whatever order an index gives.
  if (!reads_through_source(context, table)) leave_out_indexes(context, ref, table);
  if (context.is_mysql() && context.settles_order && table.info->kind == schema::TableKind::Table &&
      conceals_columns(table.rule)) {
    ref.limits_indexes = true;
    ref.usable_indexes = indexes_in_visible_order(context, table);
  }
  Effects effects = read_of(table);
  ref.source = context.catalog.qualified(table.info->id);
  auto [relation, columns] = table_relation(context, table, ref.alias, {});
  effects.merge(context, std::move(columns));
  if (reads_through_source(context, table)) shun_automatic_indexes(context, relation);

  // Positions count the hidden columns too, so where the rules hide any, which names went where
  // would tell where one stands, or that one is there at all. A masked column keeps its place.
  const bool hides_columns =
      table.rule && std::ranges::any_of(table.rule->columns,
                                        [](const auto& entry) { return entry.second.is_hidden(); });
  if (!ref.columns.empty() && (hides_columns || ref.columns.size() > relation.columns.size())) {
    sql::refuse(fmt::format("the columns of {} can't be renamed by position",
                            base::debug_quoted(name.name)),
                "Give them aliases in a select list.");
  }
  for (std::size_t i = 0; i < ref.columns.size(); ++i)
    relation.columns[i].name = ref.columns[i].name;
  ref.columns.clear();
  return {relation, std::move(effects)};
}

Bound<Relation&> bind_derived(Context& context, TableRef& table, sql::Query& query,
                              const Scope& scope) {
  const Scope* visible = table.lateral ? &scope : scope.parent;
  auto [bound, effects] = bind_query(context, query, visible, Naming::Query);
  Outputs outputs = bound.outputs;
  apply_column_aliases(context, table.columns, outputs);
  auto [relation, columns] = relation_of(context, outputs, table.alias);
  relation.is_merged = merges_into_readers(context, query);
  effects.merge(context, std::move(columns));
  return {relation, std::move(effects)};
}

// The columns of the table whose row type a cast's pieces name, as in `NULL::t` or `CAST(x AS t)`;
// or with `t[]`, the row type of the array's elements.
std::vector<Name> row_type_columns(Context& context, const sql::Phrase& cast, bool of_elements) {
  const auto piece = std::ranges::find_if(cast.pieces, [](const sql::Phrase::Piece& piece) {
    return std::holds_alternative<sql::TypeName*>(piece);
  });
  if (piece == cast.pieces.end()) return {};
  const sql::TypeName& type = *std::get<sql::TypeName*>(*piece);
  const bool is_array = std::ranges::any_of(type.suffix.pieces, [](const auto& piece) {
    return std::holds_alternative<sql::Word>(piece) && std::get<sql::Word>(piece) == "[";
  });
  const auto table = is_array == of_elements ? open_row_type(context, type) : std::nullopt;
  if (!table) return {};
  std::vector<Name> columns;
  for (const schema::ColumnInfo& column : table->info->columns) columns.push_back(column.name);
  return columns;
}

// The columns of `json_populate_record(NULL::t, ...)` and its kin: those of the table t.
std::vector<Name> populated_columns(Context& context, const sql::Call& call) {
  if (!call.built_in.contains("_POPULATE_RECORD")) return {};
  const auto first = std::ranges::find_if(
      call.arguments.pieces,
      [](const sql::Phrase::Piece& piece) { return std::holds_alternative<Expr*>(piece); });
  if (first == call.arguments.pieces.end()) return {};
  const auto* cast = sql::without_parentheses(std::get<Expr*>(*first))->as<sql::Phrase>();
  if (!cast || cast->form != sql::Phrase::Form::Cast) return {};
  return row_type_columns(context, *cast, false);
}

// The declared type of a bound reference to a column of a table, or none.
std::optional<std::string_view> column_type(Context& context, const sql::ColumnRef& column,
                                            const Scope* scope) {
  for (; scope; scope = scope->parent) {
    context.spend(1);
    const Relation* relation = scope->relations.printed_as(column.table.name);
    if (!relation) continue;
    if (!relation->table) return std::nullopt;
    const auto& columns = relation->table->info->columns;
    context.spend(columns.size());
    const auto info = std::ranges::find(columns, column.name, &schema::ColumnInfo::name);
    if (info == columns.end()) return std::nullopt;
    return info->data_type;
  }
  return std::nullopt;
}

// Whether a bound value is a text search vector: cast to one, made by a function that returns
// one, or a column of that type.
bool is_tsvector(Context& context, Expr* value, const Scope* scope) {
  value = sql::without_parentheses(value);
  const sql::Phrase* type_pieces = value->as<sql::Phrase>();
  if (type_pieces && type_pieces->form != sql::Phrase::Form::Cast) return false;
  if (const auto* call = value->as<sql::Call*>()) {
    static const sql::WordSet making{
        "TO_TSVECTOR TSVECTOR SETWEIGHT STRIP ARRAY_TO_TSVECTOR JSON_TO_TSVECTOR "
        "JSONB_TO_TSVECTOR TS_DELETE TS_FILTER"};
    if (making.contains((*call)->built_in)) return true;
    if ((*call)->built_in != "CAST") return false;
    type_pieces = &(*call)->arguments;
  }
  if (type_pieces) {
    return std::ranges::any_of(type_pieces->pieces, [](const sql::Phrase::Piece& piece) {
      auto* const* type = std::get_if<sql::TypeName*>(&piece);
      return type && (*type)->result_name == "tsvector" &&
             std::ranges::none_of((*type)->suffix.pieces, [](const sql::Phrase::Piece& word) {
               return std::holds_alternative<sql::Word>(word) && std::get<sql::Word>(word) == "[";
             });
    });
  }
  const auto* column = value->as<sql::ColumnRef>();
  return column && column_type(context, *column, scope) == "tsvector";
}

// The columns of PostgreSQL's unnest of a text search vector, where it is one.
std::vector<Name> unnested_columns(Context& context, const sql::Call& call, const Scope* scope) {
  if (call.built_in != "UNNEST") return {};
  std::vector<Expr*> arguments;
  for (const sql::Phrase::Piece& piece : call.arguments.pieces) {
    if (auto* const* argument = std::get_if<Expr*>(&piece)) arguments.push_back(*argument);
  }
  if (arguments.size() != 1 || !is_tsvector(context, arguments[0], scope)) return {};
  return {"lexeme", "positions", "weights"};
}

// The fields of a table's column of type t, where t is a table whose rules conceal none of its
// columns, or with `of_elements`, those of the elements of one of type `t[]`.
std::vector<Name> column_fields(Context& context, const sql::ColumnRef& column, const Scope* scope,
                                bool of_elements) {
  const std::optional<std::string_view> type = column_type(context, column, scope);
  if (!type || type->ends_with("[]") != of_elements) return {};
  const Name row_type(type->data(), type->size() - (of_elements ? 2 : 0));
  const auto table = is_plain(row_type)
                         ? open_row_type(context, sql::TypeName{.custom = {.name = row_type}})
                         : std::nullopt;
  std::vector<Name> fields;
  if (table) {
    for (const schema::ColumnInfo& field : table->info->columns) fields.push_back(field.name);
  }
  return fields;
}

// The fields of an array's elements: `ARRAY[x, y]`, `array_agg(x)`, a cast to `t[]`, or a column
// of that type.
std::vector<Name> element_fields(Context& context, Expr* array, const Scope* scope) {
  array = sql::without_parentheses(array);
  context.spend(1);
  if (const auto* column = array->as<sql::ColumnRef>())
    return column_fields(context, *column, scope, true);
  const auto* phrase = array->as<sql::Phrase>();
  if (phrase && phrase->form == sql::Phrase::Form::Cast)
    return row_type_columns(context, *phrase, true);
  if (auto* call = array->as<sql::Call*>()) {
    if ((*call)->built_in == "CAST") return row_type_columns(context, (*call)->arguments, true);
    if ((*call)->built_in != "ARRAY_AGG") return {};
    for (const sql::Phrase::Piece& piece : (*call)->arguments.pieces) {
      if (auto* value = std::get_if<Expr*>(&piece)) return composite_fields(context, *value, scope);
    }
    return {};
  }
  if (!phrase || phrase->form != sql::Phrase::Form::Array) return {};
  // The engine gives all elements the type of one that has a row type, or refuses them.
  for (const sql::Phrase::Piece& piece : phrase->pieces) {
    auto* element = std::get_if<Expr*>(&piece);
    std::vector<Name> fields =
        element ? composite_fields(context, *element, scope) : std::vector<Name>();
    if (!fields.empty()) return fields;
  }
  return {};
}

// ROWS FROM's functions side by side: each gives the columns of its definition list, or those it
// would give by itself, where a function of one column names it after itself.
Bound<Relation&> bind_rows_from(Context& context, TableRef& table, TableRef::Function& function,
                                Scope& scope) {
  std::vector<Name> columns;
  Effects effects;
  for (TableRef::Member& member : function.rows_from) {
    sql::Call& call = *member.call;
    effects.merge(context, bind_call(context, call, {scope, Use::Computed}));
    std::vector<Name> own;
    for (const sql::ColumnAlias& column : member.columns) {
      if (column.type) bind_type(context, *column.type);
      own.push_back(column.name);
    }
    if (own.empty()) own = populated_columns(context, call);
    if (own.empty() && context.is_postgres()) own = unnested_columns(context, call, &scope);
    if (own.empty()) own = table_function_columns(context.dialect, call, call.function.name);
    if (own.empty() || call.built_in.empty()) {
      sql::refuse(
          fmt::format("the columns of {} aren't known", base::debug_quoted(call.function.name)),
          "Give the function a column definition list, as in ROWS FROM (f(...) AS (a "
          "integer)).");
    }
    context.spend(own.size());
    columns.insert(columns.end(), own.begin(), own.end());
  }
  if (function.with_ordinality) columns.push_back("ordinality");
  Outputs outputs;
  for (Name column : columns) outputs.push_back({column, column});
  // Declared, the columns that functions name alike get names of their own.
  for (std::size_t i = table.columns.size(); i < columns.size(); ++i)
    table.columns.push_back({columns[i]});
  apply_column_aliases(context, table.columns, outputs);
  auto [relation, named] =
      relation_of(context, outputs, table.alias.empty() ? Name("rows_from") : table.alias);
  effects.merge(context, std::move(named));
  return {relation, std::move(effects)};
}

Bound<Relation&> bind_function(Context& context, TableRef& table, TableRef::Function& function,
                               Scope& scope) {
  if (!function.rows_from.empty()) return bind_rows_from(context, table, function, scope);
  sql::Call& call = *function.call;
  Effects effects = bind_call(context, call, {scope, Use::Computed});
  const Name name = table.alias.empty() ? call.function.name : table.alias;

  std::vector<Name> columns = function.declared_columns;
  if (columns.empty() && context.is_postgres()) columns = populated_columns(context, call);
  if (columns.empty() && context.is_postgres()) columns = unnested_columns(context, call, &scope);
  if (columns.empty()) columns = table_function_columns(context.dialect, call, name);
  const bool is_typed = std::ranges::any_of(table.columns, &sql::ColumnAlias::type);
  if (is_typed || call.built_in.empty())
    columns.resize(std::max(columns.size(), table.columns.size()));
  if (columns.empty()) {
    sql::refuse(
        fmt::format("function {} can't be used as a table", base::debug_quoted(call.function.name)),
        "Call it in the select list.");
  }
  const bool is_scalar = columns.size() == 1 && !is_typed && !function.with_ordinality;
  if (function.with_ordinality) columns.push_back("ordinality");

  Outputs outputs;
  for (Name column : columns) outputs.push_back({column, column});
  // PostgreSQL reads `alias.word` as a call of `word` unless it is a column, so each is declared.
  if (context.is_postgres() && table.columns.empty()) table.columns.push_back({columns[0]});
  apply_column_aliases(context, table.columns, outputs);
  auto [relation, named] = relation_of(context, outputs, name);
  relation.is_scalar = is_scalar;
  effects.merge(context, std::move(named));
  return {relation, std::move(effects)};
}

// `(a JOIN b) AS j`: j's columns are the join's, and a and b are no longer in view. The alias isn't
// printed, so every column still names its own table, and no whole row of j can be a value.
Effects bind_aliased_chain(Context& context, TableRef& table, sql::JoinChain& chain, Scope& scope) {
  const std::size_t first_relation = scope.relations.size(), first_column = scope.columns.size();
  Effects effects = bind_chain(context, chain, scope);
  const auto inner = scope.relations.all().subspan(first_relation);
  const bool conceals = std::ranges::any_of(inner, [](const Relation* relation) {
    return relation->conceals_columns ||
           (relation->table && conceals_columns(relation->table->rule));
  });
  if (!table.columns.empty()) {
    const std::size_t count = scope.columns.size() - first_column;
    if (conceals || table.columns.size() > count) {
      sql::refuse(fmt::format("the columns of {} can't be renamed by position",
                              base::debug_quoted(table.alias)),
                  "Give them aliases in a select list.");
    }
  }

  Relation& relation = *context.arena.keep(
      Relation{.name = table.alias, .is_aliased = true, .conceals_columns = conceals});
  for (std::size_t i = first_column; i < scope.columns.size(); ++i)
    relation.columns.push_back(*scope.columns[i]);
  for (std::size_t i = 0; i < relation.columns.size(); ++i) {
    if (i < table.columns.size()) relation.columns[i].name = table.columns[i].name;
    scope.columns[first_column + i] = &relation.columns[i];
  }
  scope.columns_replaced();
  context.spend(relation.columns.size() + inner.size());
  for (const Relation* out_of_view : inner) {
    refuse_unmade_lookup(*out_of_view);
    refuse_unmade_filter(*out_of_view);
    scope.reserved.insert(base::ascii::to_lower(out_of_view->printed));
  }
  scope.relations.truncate(first_relation);
  scope.relations.push_back(context, &relation);
  table.alias = {};
  table.columns.clear();
  return effects;
}

// `a JOIN b USING (id) AS j`: j has the shared columns alone, as they were merged.
void name_shared_columns(Context& context, Name alias, std::span<const Column* const> shared,
                         Scope& scope) {
  Relation& relation = *context.arena.keep(Relation{.name = alias, .is_aliased = true});
  context.spend(shared.size());
  for (const Column* column : shared) relation.columns.push_back(*column);
  scope.relations.push_back(context, &relation);
}

Effects bind_table(Context& context, TableRef& table, Scope& scope) {
  if (auto* nested = std::get_if<sql::JoinChain*>(&table.source)) {
    return table.alias.empty() ? bind_chain(context, **nested, scope)
                               : bind_aliased_chain(context, table, **nested, scope);
  }
  std::string_view lookup, filter;
  const CommonTable* sorted = own_common_table(context, table, scope);
  if (const TableRef* inner = own_source(context, table, &lookup, &filter)) {
    const TableRef named = *inner;
    table.source = named.source;
    table.only = named.only;
    table.lateral = false;
    table.index_hint = named.index_hint;
    table.index = named.index;
  }
  auto* name = std::get_if<sql::ObjectName>(&table.source);
  auto* query = std::get_if<sql::Query*>(&table.source);
  if (!sorted && name && name->schema.empty()) {
    const CommonTable* common = find_common_table(context, &scope, name->name);
    if (common && common->is_in_stored_order) sorted = common;
  }
  auto [relation, effects] =
      name    ? bind_named(context, table, *name, scope)
      : query ? bind_derived(context, table, **query, scope)
              : bind_function(context, table, std::get<TableRef::Function>(table.source), scope);
  relation.printed =
      fresh_relation_name(context, scope, relation.name.empty() ? "subquery" : relation.name);
  table.alias = relation.table && relation.printed == relation.table->info->id.name
                    ? Name()
                    : relation.printed;
  if (name && relation.table && reads_through_source(context, *relation.table)) {
    read_through_source(context, table, relation);
    relation.written_lookup = lookup;
    relation.written_filter = filter;
  }
  if (sorted) read_common_table_sorted(context, table, *sorted, relation.printed);
  add_relation(context, scope, relation);
  return std::move(effects);
}

/// Turns USING or NATURAL into an ON condition over visible columns. Left as it was, it would also
/// join on a hidden column of the same name.
class SharedColumns {
 public:
  SharedColumns(Context& context, Join& join, Scope& scope, std::size_t left_start,
                std::size_t right_start)
      : context_(context),
        join_(join),
        left_(scope.columns.begin() + left_start, scope.columns.begin() + right_start),
        right_(scope.columns.begin() + right_start, scope.columns.end()) {}

  /// Returns the columns of the joined table, in the engine's order.
  Bound<std::vector<const Column*>> rewrite() {
    Effects effects;
    for (Name name : names()) effects.merge(context_, share(name));
    if (condition_.pieces.empty()) condition_.add(sql::Word("1 = 1"));
    join_.on = context_.expr(std::move(condition_));
    join_.natural = false;
    join_.using_columns.clear();
    if (join_.kind == Join::Kind::Comma || join_.kind == Join::Kind::Cross)
      join_.kind = Join::Kind::Inner;

    if (is_mirrored()) left_.swap(right_);
    merged_.insert(merged_.end(), left_.begin(), left_.end());
    merged_.insert(merged_.end(), right_.begin(), right_.end());
    return {std::move(merged_), std::move(effects)};
  }

 private:
  // MySQL turns a right join around, and its columns with it.
  bool is_mirrored() const { return context_.is_mysql() && join_.kind == Join::Kind::Right; }

  std::vector<Name> names() {
    std::vector<Name> names = join_.using_columns;
    const auto& first = is_mirrored() ? right_ : left_;
    if (join_.natural) {
      for (const Column* column : first) {
        if (find_column(context_, is_mirrored() ? left_ : right_, column->name))
          names.push_back(column->name);
      }
    } else if (context_.is_mysql()) {
      std::ranges::stable_sort(names, {}, [&](Name name) {
        return std::ranges::find(first, find_column(context_, first, name));
      });
    }
    return names;
  }

  const Column& side(const std::vector<const Column*>& columns, Name name) {
    const Column* column = find_column(context_, columns, name);
    if (!column) refuse_unknown_column(name, {});
    if (column->mask) refuse_masked(*column->mask, Use::Joined);
    return *column;
  }

  // Returns the effects of reading the two columns.
  Effects share(Name name) {
    const Column& left = side(left_, name);
    const Column& right = side(right_, name);
    auto [left_reference, effects] = reference_to(left);
    auto [right_reference, right_read] = reference_to(right);
    effects.merge(context_, std::move(right_read));
    Expr* left_value = context_.expr(std::move(left_reference));
    Expr* right_value = context_.expr(std::move(right_reference));
    condition_.add(condition_.pieces.empty() ? sql::Word("") : sql::Word("AND"), left_value,
                   sql::Word("="), right_value);

    const Column* merged = join_.kind == Join::Kind::Right ? &right : &left;
    if (join_.kind == Join::Kind::Full) {
      sql::Call either{.function = {.name = "coalesce"}, .built_in = "COALESCE"};
      either.arguments.add(left_value, sql::Word(","), right_value);
      merged = context_.arena.keep(Column{
          .name = left.name, .stand_in = context_.expr(context_.arena.keep(std::move(either)))});
    }
    std::erase(right_, &right);
    if (context_.is_sqlite()) {
      std::ranges::replace(left_, &left, merged);
    } else {
      std::erase(left_, &left);
      merged_.push_back(merged);
    }
    return std::move(effects);
  }

  Context& context_;
  Join& join_;
  std::vector<const Column*> left_;
  std::vector<const Column*> right_;
  std::vector<const Column*> merged_;
  sql::Phrase condition_;
};

Effects bind_chain(Context& context, sql::JoinChain& chain, Scope& scope) {
  const std::size_t left_start = scope.columns.size(), first_relation = scope.relations.size();
  Effects effects = bind_table(context, chain.first, scope);
  const Relation* first =
      scope.relations.size() == first_relation + 1 ? scope.relations.back() : nullptr;
  for (Join& join : chain.joins) {
    const std::size_t right_start = scope.columns.size(), relations = scope.relations.size();
    effects.merge(context, bind_table(context, join.table, scope));
    // The relation of the joined table itself, and not of a join in parentheses.
    const Relation* joined =
        scope.relations.size() == relations + 1 ? scope.relations.back() : nullptr;
    if (join.natural || !join.using_columns.empty()) {
      context.spend(scope.columns.size());
      const std::size_t shared = join.using_columns.size();
      auto [columns, read] = SharedColumns(context, join, scope, left_start, right_start).rewrite();
      effects.merge(context, std::move(read));
      scope.columns.resize(left_start);
      scope.columns.insert(scope.columns.end(), columns.begin(), columns.end());
      scope.columns_replaced();
      if (!join.using_alias.empty()) {
        name_shared_columns(context, join.using_alias, std::span(columns).first(shared), scope);
        join.using_alias = {};  // The join now has an ON condition, which takes no name.
      }
    } else {
      scope.first_column = left_start;
      effects.merge(context, bind_expression(context, join.on, {scope, Use::Joined}));
      scope.first_column = 0;
    }
    if (joined && joined->table && std::holds_alternative<sql::Query*>(join.table.source) &&
        reads_through_source(context, *joined->table))
      look_up_through_source(context, join, *joined);
    if (first && joined && chain.joins.size() == 1) look_up_first(context, chain, *first);
    filter_source_by_join(context, join, scope);
  }
  return effects;
}

}  // namespace

std::vector<Name> composite_fields(Context& context, Expr* value, const Scope* scope) {
  if (!context.is_postgres()) return {};
  value = sql::without_parentheses(value);
  context.spend(1);
  if (const auto* phrase = value->as<sql::Phrase>()) {
    if (phrase->form == sql::Phrase::Form::Cast) return row_type_columns(context, *phrase, false);
    // One element of an array, and not a slice, which is an array again.
    const bool is_element = phrase->form == sql::Phrase::Form::Subscript &&
                            phrase->pieces.size() == 4 && phrase->has_word(1, "[");
    return is_element ? element_fields(context, std::get<Expr*>(phrase->pieces[0]), scope)
                      : std::vector<Name>();
  }
  if (const auto* column = value->as<sql::ColumnRef>())
    return column_fields(context, *column, scope, false);
  const auto* call = value->as<sql::Call*>();
  if (!call) return {};
  const sql::Word name = (*call)->built_in;
  if (name == "CAST") return row_type_columns(context, (*call)->arguments, false);
  if (name.starts_with("JSON") && name.contains("_EACH")) return {"key", "value"};
  return populated_columns(context, **call);
}

Effects bind_from(Context& context, sql::From& from, Scope& scope) {
  Effects effects;
  for (sql::JoinChain& chain : from) effects.merge(context, bind_chain(context, chain, scope));
  return effects;
}

Bound<Relation&> table_relation(Context& context, const Table& table, Name alias, Name printed) {
  // The engine would refuse any statement that reads it, and it has no columns to bind.
  if (const auto& why = table.info->unresolved) {
    const std::string view = base::debug_quoted(table.info->id.name);
    sql::refuse(context.catalog.may_tell_of_hidden(*why)
                    ? fmt::format("the database can't resolve the view {}", view)
                    : fmt::format("the database can't resolve the view {}: {}", view, *why),
                "It reads something that is no longer there; read its tables instead.");
  }
  Relation& relation = *context.arena.keep(
      Relation{alias.empty() ? Name(table.info->id.name) : alias, printed, table, !alias.empty()});
  relation.is_merged = merges_into_readers(context, *table.info);
  relation.columns.reserve(table.info->columns.size());
  // A write to a column tied to a concealed value could fail by that value.
  const std::vector<std::string_view> tied = context.catalog.tied_columns(table);
  Effects effects;
  for (const schema::ColumnInfo& info : table.info->columns) {
    const model::ColumnAccess access = table.column_access(info.name);
    if (access.is_hidden() || access.is_masked()) effects.merge(context, concealed_name(info.name));
    if (access.is_hidden()) continue;
    relation.columns.push_back(
        {.name = info.name,
         .printed = info.name,
         .relation = &relation,
         .mask = access.mask() ? std::optional(Mask{*access.mask(), &info}) : std::nullopt,
         .origin = &info,
         .is_read_only = !access.is_writable() || std::ranges::find(tied, info.name) != tied.end(),
         .is_invisible = info.invisible});
  }
  context.spend(relation.columns.size() * 4);
  return {relation, std::move(effects)};
}

Effects add_bare_table(Context& context, Scope& scope, const Table& table, Name alias) {
  scope.is_bare = true;
  auto [relation, effects] = table_relation(context, table, alias, {});
  add_relation(context, scope, relation);
  return std::move(effects);
}

void add_relation(Context& context, Scope& scope, const Relation& relation) {
  context.spend(relation.columns.size());
  scope.relations.push_back(context, &relation);
  for (const Column& column : relation.columns) scope.columns.push_back(&column);
}

}  // namespace quillet_policy::analyze
