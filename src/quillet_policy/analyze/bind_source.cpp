// On PostgreSQL a table's rows lie where their pages had room, so the order in which a scan meets
// them follows the lengths of every value, hidden and masked ones too, and an agent's own writes
// can shape it. Settling each operator that follows that order (an aggregate's ties, the spelling
// that DISTINCT keeps, an EXISTS that stops early) would leave out the next one found. So a table
// with hidden or masked columns is read through a query of its own: it selects only the columns
// that the agent may name, and hands its rows on in the order of a visible key. It ends in OFFSET
// 0, through which the server pushes none of the statement's conditions, so that nothing the
// agent wrote meets the rows before they are sorted: the guard itself copies down only the
// conditions that can't fail (bind_source_filter.cpp), so that the table's indexes still serve.
// MySQL and SQLite keep a table's rows in the order of its key, so there the same query stands
// for a table whose key holds a hidden or masked column, fenced by a LIMIT that neither engine
// merges the query through or pushes a condition past.
#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/functions.h"
#include "quillet_policy/sql/printer.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::analyze {
namespace {

constexpr std::size_t max_key_bytes = 1 << 16;

bool is_visible(const Table& table, std::string_view column) {
  const model::ColumnAccess access = table.column_access(column);
  return !access.is_hidden() && !access.is_masked();
}

}  // namespace

const std::vector<std::string>* visible_unique_key(const Table& table) {
  const schema::TableInfo& info = *table.info;
  const auto visible = [&](const std::string& name) { return is_visible(table, name); };
  if (!info.primary_key.empty() && std::ranges::all_of(info.primary_key, visible))
    return &info.primary_key;
  for (const schema::IndexInfo& index : info.indexes) {
    if (index.kind != schema::IndexInfo::Kind::Unique || index.reads_any_column ||
        index.lets_rows_tie || index.columns.empty())
      continue;
    if (std::ranges::all_of(index.columns, [&](const std::string& name) {
          const schema::ColumnInfo* column = info.column(name);
          return column && !column->nullable && visible(name);
        }))
      return &index.columns;
  }
  return nullptr;
}

namespace {

sql::Expr* column_of(Context& context, Name relation, std::string_view column) {
  return context.expr(sql::ColumnRef{{.name = relation}, column});
}

// A value's text, which tells apart every two values that are written otherwise (`1.0` and
// `1.00`). Elsewhere a column sorts as it is, and rows that its collation takes for equal tie.
sql::Expr* spelling_of(Context& context, sql::Expr* column) {
  if (!context.is_postgres()) return column;
  sql::Phrase cast{sql::Phrase::Form::Cast};
  cast.add(column, sql::Word("::"),
           context.arena.keep(sql::TypeName{.built_in = sql::Word("TEXT"), .result_name = "text"}));
  return context.expr(std::move(cast));
}

// The order in which the table hands on its rows. Without a visible unique key, rows are ordered by
// the text of each visible value, so that only rows alike in every visible value, down to how a
// number or an interval is spelled, tie; and by whether each masked value is null, which shows.
std::vector<sql::SortKey> source_order(Context& context, const Table& table, Name relation) {
  std::vector<sql::SortKey> keys;
  if (const std::vector<std::string>* key = visible_unique_key(table)) {
    for (const std::string& name : *key) keys.push_back({column_of(context, relation, name)});
    return keys;
  }
  context.spend(table.info->columns.size());
  for (const schema::ColumnInfo& column : table.info->columns) {
    if (is_visible(table, column.name))
      keys.push_back({spelling_of(context, column_of(context, relation, column.name))});
  }
  for (const schema::ColumnInfo& column : table.info->columns) {
    if (!table.column_access(column.name).is_masked()) continue;
    sql::Phrase is_null;
    is_null.add(column_of(context, relation, column.name), sql::Word("IS NULL"));
    keys.push_back({context.expr(std::move(is_null))});
  }
  return keys;
}

// The columns that the source selects: all but the hidden ones, in the table's order.
std::vector<std::string_view> source_columns(const Table& table) {
  std::vector<std::string_view> columns;
  for (const schema::ColumnInfo& column : table.info->columns) {
    if (!table.column_access(column.name).is_hidden()) columns.push_back(column.name);
  }
  return columns;
}

std::string printed(Context& context, const sql::Expr& expr) {
  std::string text = sql::print(expr, context.settings, max_key_bytes);
  context.spend_printed(text.size());
  return text;
}

}  // namespace

namespace {

// The words and numbers of a fence, as printed: an OFFSET that PostgreSQL doesn't look through; a
// LIMIT that MariaDB neither merges a derived table through nor pushes conditions past, and that
// keeps the rows' order; and on SQLite a LIMIT with an OFFSET, which neither flattens the query
// into the one around it nor takes the outer query's conditions in.
struct FencePart {
  sql::Word word;
  std::string_view number;
};

std::span<const FencePart> fence_parts(const Context& context) {
  static constexpr FencePart kPostgres[] = {{"OFFSET", "0"}};
  static constexpr FencePart kMysql[] = {{"LIMIT", "18446744073709551615"}};
  static constexpr FencePart kSqlite[] = {{"LIMIT", "9223372036854775807"}, {"OFFSET", "0"}};
  if (context.is_mysql()) return kMysql;
  if (context.is_sqlite()) return kSqlite;
  return kPostgres;
}

}  // namespace

sql::Phrase fence(Context& context) {
  sql::Phrase limit;
  for (const FencePart& part : fence_parts(context))
    limit.add(part.word, context.expr(sql::Literal{sql::Literal::Kind::Number, part.number}));
  return limit;
}

bool is_fence(const Context& context, const sql::Phrase& limit) {
  const std::span<const FencePart> parts = fence_parts(context);
  // Each part is a word and its number, and the parser leaves empty words between them.
  std::size_t at = 0;
  bool has_number = false;
  for (const sql::Phrase::Piece& piece : limit.pieces) {
    if (const auto* word = std::get_if<sql::Word>(&piece)) {
      if (word->empty()) continue;
      if (at == parts.size() || *word != parts[at].word || has_number) return false;
      has_number = true;
      continue;
    }
    auto* const* operand = std::get_if<sql::Expr*>(&piece);
    const auto* number = operand ? (*operand)->as<sql::Literal>() : nullptr;
    if (!has_number || !number || number->kind != sql::Literal::Kind::Number ||
        number->text != parts[at].number)
      return false;
    has_number = false;
    ++at;
  }
  return at == parts.size() && !has_number;
}

bool reads_through_source(Context& context, const Table& table) {
  if (!context.settles_order || source_columns(table).empty()) return false;
  // A view may read such a table as its rows lie, which the snapshot can't tell.
  if (context.is_postgres())
    return conceals_columns(table.rule) || table.info->kind == schema::TableKind::View;
  // Elsewhere a table's rows lie in the order of its key, where only that key can hold a
  // protected value, and a view's come in whatever order its tables are read in, through any of
  // their indexes; the tables that MySQL's UPDATE or DELETE changes must stay named.
  if (context.binds_written_tables) return false;
  return table.info->kind == schema::TableKind::View ||
         (table.info->kind == schema::TableKind::Table && scans_in_protected_order(context, table));
}

void read_through_source(Context& context, sql::TableRef& ref, const Relation& relation) {
  const Table& table = *relation.table;
  sql::Select& select = *context.arena.keep(sql::Select{});
  for (std::string_view column : source_columns(table))
    select.items.push_back({column_of(context, relation.printed, column), column});
  // The indexes that the table may be read through stay with it.
  sql::TableRef inner{.source = ref.source,
                      .only = ref.only,
                      .alias = relation.printed,
                      .index_hint = std::exchange(ref.index_hint, {}),
                      .index = std::exchange(ref.index, {}),
                      .limits_indexes = std::exchange(ref.limits_indexes, false),
                      .usable_indexes = std::exchange(ref.usable_indexes, {})};
  select.from.push_back({.first = std::move(inner)});
  sql::Query& query = *context.arena.keep(sql::Query{});
  query.terms.push_back({sql::Word(""), &select});
  query.order_by = source_order(context, table, relation.printed);
  query.limit = fence(context);
  ref.source = &query;
  ref.only = false;
  ref.alias = relation.printed;
}

const sql::TableRef* own_source(Context& context, const sql::TableRef& ref,
                                std::string_view* lookup, std::string_view* filter) {
  auto* const* query = std::get_if<sql::Query*>(&ref.source);
  // Only PostgreSQL looks rows up beside a table, or reads the guard's query of one unsorted.
  if (!query || !context.settles_order || (ref.lateral && !context.is_postgres())) return nullptr;
  const sql::Query& source = **query;
  auto* const* term =
      source.terms.size() == 1 ? std::get_if<sql::Select*>(&source.terms[0].body) : nullptr;
  // Unsorted, where nothing that the statement computes on the rows can fail, it needs no fence.
  const bool unsorted = source.order_by.empty() && source.limit.pieces.empty() && !ref.lateral &&
                        context.is_postgres();
  if (!term || !source.with.ctes.empty() || (!unsorted && !is_fence(context, source.limit)))
    return nullptr;
  const sql::Select& select = **term;
  // A lookup, and only a lookup, looks at the rows beside it.
  if (ref.lateral && !select.where) return nullptr;
  if (select.distinct || !select.distinct_on.empty() || select.from_dual ||
      !select.group_by.empty() || select.having || !select.windows.empty() ||
      select.from.size() != 1 || !select.from[0].joins.empty())
    return nullptr;
  const sql::TableRef& inner = select.from[0].first;
  const auto* name = std::get_if<sql::ObjectName>(&inner.source);
  // On SQLite the table keeps its NOT INDEXED, or the agent's INDEXED BY, which is checked again.
  if (!name || inner.lateral || !inner.columns.empty() ||
      (!inner.index_hint.empty() && !context.is_sqlite()) || inner.alias != ref.alias ||
      !ref.columns.empty() || !ref.index_hint.empty())
    return nullptr;
  const std::optional<Table> table = context.catalog.find(*name);
  if (!table || !reads_through_source(context, *table)) return nullptr;

  const std::vector<std::string_view> columns = source_columns(*table);
  context.spend(columns.size() + select.items.size());
  if (select.items.size() != columns.size()) return nullptr;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const sql::SelectItem& item = select.items[i];
    const auto* column = item.expr->as<sql::ColumnRef>();
    if (!column || !column->table.schema.empty() || column->table.name != inner.alias ||
        column->name != columns[i] || item.alias != columns[i])
      return nullptr;
  }
  // With no order at all, where nothing after it could tell one.
  const std::vector<sql::SortKey> order = source.order_by.empty() && !ref.lateral
                                              ? std::vector<sql::SortKey>()
                                              : source_order(context, *table, inner.alias);
  if (order.size() != source.order_by.size()) return nullptr;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const sql::SortKey& key = source.order_by[i];
    if (!key.direction.empty() || !key.nulls.empty() ||
        printed(context, *key.expr) != printed(context, *order[i].expr))
      return nullptr;
  }
  const std::string_view condition =
      select.where ? context.arena.text(printed(context, *select.where)) : "";
  *(ref.lateral ? lookup : filter) = condition;
  return &inner;
}

void read_common_table_sorted(Context& context, sql::TableRef& ref, const CommonTable& common,
                              Name alias) {
  sql::Select& select = *context.arena.keep(sql::Select{});
  sql::Query& query = *context.arena.keep(sql::Query{});
  context.spend(common.outputs->size());
  for (const Output& output : *common.outputs) {
    sql::Expr* column = column_of(context, alias, output.printed);
    select.items.push_back({column, output.printed});
    query.order_by.push_back({column});
  }
  select.from.push_back(
      {.first = {.source = sql::ObjectName{.name = common.printed}, .alias = alias}});
  query.terms.push_back({sql::Word(""), &select});
  query.limit = fence(context);
  ref.source = &query;
}

const CommonTable* own_common_table(Context& context, sql::TableRef& ref, const Scope& scope) {
  auto* const* query = std::get_if<sql::Query*>(&ref.source);
  if (!query || ref.lateral || !context.is_postgres()) return nullptr;
  const sql::Query& source = **query;
  auto* const* term =
      source.terms.size() == 1 ? std::get_if<sql::Select*>(&source.terms[0].body) : nullptr;
  if (!term || !source.with.ctes.empty() || !is_fence(context, source.limit)) return nullptr;
  const sql::Select& select = **term;
  if (select.where || select.distinct || !select.distinct_on.empty() || select.from_dual ||
      !select.group_by.empty() || select.having || !select.windows.empty() ||
      select.from.size() != 1 || !select.from[0].joins.empty())
    return nullptr;
  const sql::TableRef& inner = select.from[0].first;
  const auto* name = std::get_if<sql::ObjectName>(&inner.source);
  if (!name || !name->schema.empty() || inner.lateral || inner.only || !inner.columns.empty() ||
      inner.alias != ref.alias)
    return nullptr;
  const CommonTable* common = find_common_table(context, &scope, name->name);
  if (!common || !common->is_in_stored_order) return nullptr;
  const Outputs& outputs = *common->outputs;
  context.spend(outputs.size() + select.items.size());
  if (select.items.size() != outputs.size() || source.order_by.size() != outputs.size())
    return nullptr;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto* column = select.items[i].expr->as<sql::ColumnRef>();
    const auto* key = source.order_by[i].expr->as<sql::ColumnRef>();
    const auto is_own = [&](const sql::ColumnRef* ref_) {
      return ref_ && ref_->table.schema.empty() && ref_->table.name == inner.alias &&
             ref_->name == outputs[i].printed;
    };
    if (!is_own(column) || select.items[i].alias != outputs[i].printed || !is_own(key) ||
        !source.order_by[i].direction.empty() || !source.order_by[i].nulls.empty())
      return nullptr;
  }
  ref.source = *name;
  return common;
}

namespace {

/// Whether a lookup can't see the relation printed so: it comes with the looked-up table, or after.
using Unseen = std::function<bool(Name printed)>;

// A value that a lookup may take from what stands before the looked-up table: a column, as it is
// or cast, of none of the relations that the lookup can't see.
bool is_looked_up_by(Context& context, const sql::Expr* value, const Unseen& unseen) {
  value = sql::without_parentheses(const_cast<sql::Expr*>(value));
  if (const auto* column = value->as<sql::ColumnRef>()) {
    context.spend(1);
    return !column->table.name.empty() && !unseen(column->table.name);
  }
  const auto* cast = value->as<sql::Phrase>();
  if (!cast || cast->form != sql::Phrase::Form::Cast || cast->pieces.empty()) return false;
  const auto* operand = std::get_if<sql::Expr*>(&cast->pieces[0]);
  return operand && (*operand)->as<sql::ColumnRef>() && is_looked_up_by(context, *operand, unseen);
}

/// The equalities of a condition of AND-ed terms that set a column to another value, each under
/// the relation of its column, in the order they are written: `r.c = v` and `v = r.c` under r,
/// and under v's relation too where v is a column. None where the ANDs don't join the whole
/// condition. Sorted out once, so that each of many tables finds its own among many terms
/// without reading the rest.
class Pins {
 public:
  struct Pin {
    Name column;
    sql::Expr* value;
  };

  Pins(Context& context, const sql::Expr* condition) {
    const auto* phrase =
        condition ? sql::without_parentheses(const_cast<sql::Expr*>(condition))->as<sql::Phrase>()
                  : nullptr;
    if (!phrase || phrase->form != sql::Phrase::Form::Operators) return;
    context.spend(phrase->pieces.size());
    std::vector<std::vector<const sql::Phrase::Piece*>> terms(1);
    for (const sql::Phrase::Piece& piece : phrase->pieces) {
      const auto* word = std::get_if<sql::Word>(&piece);
      if (word && word->empty()) continue;
      if (word && *word == "AND") {
        terms.emplace_back();
      } else if (word && (*word == "OR" || word->text().contains("BETWEEN"))) {
        return;  // The ANDs wouldn't join the whole condition.
      } else {
        terms.back().push_back(&piece);
      }
    }
    for (const auto& term : terms) {
      const auto* is = term.size() == 3 ? std::get_if<sql::Word>(term[1]) : nullptr;
      sql::Expr* const* left = term.size() == 3 ? std::get_if<sql::Expr*>(term[0]) : nullptr;
      sql::Expr* const* right = term.size() == 3 ? std::get_if<sql::Expr*>(term[2]) : nullptr;
      if (!is || *is != "=" || !left || !right) continue;
      sql::Expr* sides[] = {*left, *right};
      for (int side = 0; side < 2; ++side) {
        if (const auto* column = sql::without_parentheses(sides[side])->as<sql::ColumnRef>())
          by_relation_[column->table.name].push_back({column->name, sides[1 - side]});
      }
    }
  }

  std::span<const Pin> of(Name relation) const {
    const auto found = by_relation_.find(relation);
    return found == by_relation_.end() ? std::span<const Pin>() : found->second;
  }

 private:
  std::unordered_map<Name, std::vector<Pin>> by_relation_;
};

// The value that the pins give each column of `key` of the relation.
std::vector<sql::Expr*> pinned_key(Context& context, const Pins& pins, const Relation& relation,
                                   const std::vector<std::string>& key, const Unseen& unseen) {
  std::vector<sql::Expr*> values(key.size());
  const std::span<const Pins::Pin> own = pins.of(relation.printed);
  context.spend(own.size() + key.size());
  for (const Pins::Pin& pin : own) {
    if (!is_looked_up_by(context, pin.value, unseen)) continue;
    const auto at = std::ranges::find(key, pin.column);
    if (at != key.end() && !values[at - key.begin()]) values[at - key.begin()] = pin.value;
  }
  if (std::ranges::find(values, nullptr) != values.end()) return {};
  return values;
}

[[noreturn]] void refuse_lookup() {
  sql::refuse("the statement could not be rewritten safely", "Say it with plainer SQL.");
}

// Makes the guard's query behind `ref` look its rows up by the pins of its key where it can, and
// checks the lookup against the one that the statement was written with.
void look_up(Context& context, sql::TableRef& ref, const Relation& relation, const Pins& pins,
             const Unseen& unseen) {
  auto* const* query = std::get_if<sql::Query*>(&ref.source);
  sql::Select* select = query && (*query)->terms.size() == 1
                            ? std::get<sql::Select*>((*query)->terms[0].body)
                            : nullptr;
  const std::vector<std::string>* key =
      relation.table ? visible_unique_key(*relation.table) : nullptr;
  std::vector<sql::Expr*> values;
  if (select && key && !select->where) values = pinned_key(context, pins, relation, *key, unseen);
  if (!values.empty()) {
    sql::Phrase lookup;
    for (std::size_t i = 0; i < key->size(); ++i) {
      lookup.add(i == 0 ? sql::Word("") : sql::Word("AND"),
                 column_of(context, relation.printed, (*key)[i]), sql::Word("="), values[i]);
    }
    select->where = context.expr(std::move(lookup));
    ref.lateral = true;
  }
  if (relation.written_lookup.empty()) return;
  // A lookup that the statement was written with would otherwise be lost, or be another.
  if (!select || !select->where || printed(context, *select->where) != relation.written_lookup)
    refuse_lookup();
  relation.written_lookup = {};
}

}  // namespace

void refuse_unmade_lookup(const Relation& relation) {
  if (!relation.written_lookup.empty()) refuse_lookup();
}

void look_up_through_source(Context& context, sql::Join& join, const Relation& relation) {
  // A lateral query can't stand on the right of a right or full join, and only PostgreSQL has one.
  const bool may_look_up = context.is_postgres() && (join.kind == sql::Join::Kind::Inner ||
                                                     join.kind == sql::Join::Kind::Left);
  const Pins pins(context, may_look_up ? join.on : nullptr);
  look_up(context, join.table, relation, pins,
          [&](Name printed) { return printed == relation.printed; });
}

void look_up_first(Context& context, sql::JoinChain& chain, const Relation& first) {
  sql::Join& join = chain.joins[0];
  if (!context.is_postgres() || join.kind != sql::Join::Kind::Inner || !first.table ||
      !reads_through_source(context, *first.table) ||
      !std::holds_alternative<sql::Query*>(chain.first.source) || chain.first.lateral ||
      join.table.lateral)
    return;
  look_up(context, chain.first, first, Pins(context, join.on),
          [&](Name printed) { return printed == first.printed; });
  if (chain.first.lateral) std::swap(chain.first, join.table);
}

void look_up_by_where(Context& context, sql::Select& select, const Scope& scope) {
  if (!context.is_postgres() || !context.settles_order) return;
  std::optional<Pins> pins;
  // Where each printed name stands last among the relations.
  std::unordered_map<Name, std::size_t> last;
  for (std::size_t i = select.from.size(); i-- > 1;) {
    sql::TableRef& first = select.from[i].first;
    if (!std::holds_alternative<sql::Query*>(first.source) || first.lateral) continue;
    const std::optional<std::size_t> position = scope.relations.position_printed_as(first.alias);
    const Relation* relation = position ? scope.relations[*position] : nullptr;
    if (!relation || !relation->table || !reads_through_source(context, *relation->table)) continue;
    if (!pins) {
      pins.emplace(context, select.where);
      context.spend(scope.relations.size());
      for (std::size_t each = 0; each < scope.relations.size(); ++each)
        last[scope.relations[each]->printed] = each;
    }
    // The relations of this item of FROM and of those after it.
    look_up(context, first, *relation, *pins, [&](Name printed) {
      const auto found = last.find(printed);
      return found != last.end() && found->second >= *position;
    });
  }
}

namespace {

// A column of the relation whose equal values are written alike.
bool is_spelled_one_way(const sql::Expr& expr, const Relation& relation) {
  const auto* column = expr.as<sql::ColumnRef>();
  const schema::ColumnInfo* info = column && column->table.name == relation.printed
                                       ? relation.table->info->column(column->name)
                                       : nullptr;
  return info && spells_values_one_way(*info);
}

// An aggregate whose result is the same whatever order its rows come in: a count, or a function
// whose order the binder has settled by its arguments' values, or the least or greatest of a
// column whose equal values are written alike.
bool is_order_blind(const sql::Call& call, const Relation& relation) {
  if (call.over || !call.within_group.empty()) return false;
  const sql::Word name = call.built_in;
  if (name == "COUNT" || name == "BOOL_AND" || name == "BOOL_OR" || name == "EVERY" ||
      name == "BIT_AND" || name == "BIT_OR" || name == "BIT_XOR")
    return true;
  if (call.arguments.has_word(0, "DISTINCT")) return false;
  static const sql::WordSet settled{
      "SUM AVG STDDEV STDDEV_POP STDDEV_SAMP VARIANCE VAR_POP VAR_SAMP STRING_AGG ARRAY_AGG "
      "JSON_AGG JSONB_AGG JSON_OBJECT_AGG JSONB_OBJECT_AGG"};
  if (settled.contains(name)) return true;
  if (name != "MIN" && name != "MAX") return false;
  const sql::Expr* argument = nullptr;
  for (const sql::Phrase::Piece& piece : call.arguments.pieces) {
    if (auto* operand = std::get_if<sql::Expr*>(&piece)) {
      if (argument) return false;
      argument = *operand;
    }
  }
  return argument && is_spelled_one_way(*argument, relation);
}

// Whether every call in an expression is such an aggregate, or a function of them. A subquery
// reads its own tables, through their own sources.
bool computes_order_blind(const sql::Expr* expr, const Relation& relation) {
  if (!expr) return true;
  const sql::Phrase* pieces = expr->as<sql::Phrase>();
  if (const auto* call = expr->as<sql::Call*>()) {
    if ((*call)->over) return false;
    if (!(*call)->built_in.empty() && is_aggregate(model::Dialect::Postgres, **call))
      return is_order_blind(**call, relation);
    pieces = &(*call)->arguments;
  }
  return !pieces || std::ranges::all_of(pieces->pieces, [&](const sql::Phrase::Piece& piece) {
    auto* const* operand = std::get_if<sql::Expr*>(&piece);
    return !operand || computes_order_blind(*operand, relation);
  });
}

// Counts the aggregates of an expression, and those among them that take a least or greatest.
void count_extremes(const sql::Expr* expr, int& aggregates, int& extremes) {
  if (!expr) return;
  const sql::Phrase* pieces = expr->as<sql::Phrase>();
  if (const auto* call = expr->as<sql::Call*>()) {
    if (!(*call)->built_in.empty() && is_aggregate(model::Dialect::Postgres, **call)) {
      ++aggregates;
      extremes += (*call)->built_in == "MIN" || (*call)->built_in == "MAX";
    }
    pieces = &(*call)->arguments;
  }
  if (!pieces) return;
  for (const sql::Phrase::Piece& piece : pieces->pieces) {
    if (auto* const* operand = std::get_if<sql::Expr*>(&piece))
      count_extremes(*operand, aggregates, extremes);
  }
}

// Whether every aggregate of an ungrouped select takes a least or greatest, which the server then
// reads as the first row of an index that meets the select's condition.
bool takes_only_extremes(const sql::Select& select) {
  int aggregates = 0, extremes = 0;
  count_extremes(select.having, aggregates, extremes);
  for (const sql::SelectItem& item : select.items) count_extremes(item.expr, aggregates, extremes);
  return aggregates == extremes;
}

// A column of the relation, as it is.
bool is_own_column(const sql::Expr* expr, const Relation& relation) {
  const auto* column =
      expr ? sql::without_parentheses(const_cast<sql::Expr*>(expr))->as<sql::ColumnRef>() : nullptr;
  return column && column->table.name == relation.printed;
}

// Such a column, or its text, which the binder sorts by where equal values are spelled otherwise.
bool is_own_key(const sql::Expr* expr, const Relation& relation) {
  const auto* cast = expr->as<sql::Phrase>();
  if (!cast || cast->form != sql::Phrase::Form::Cast) return is_own_column(expr, relation);
  auto* const* type =
      cast->pieces.size() == 3 ? std::get_if<sql::TypeName*>(&cast->pieces[2]) : nullptr;
  auto* const* operand = std::get_if<sql::Expr*>(&cast->pieces[0]);
  const auto is_empty = [](const sql::Phrase::Piece& piece) {
    const auto* word = std::get_if<sql::Word>(&piece);
    return word && word->empty();
  };
  return type && (*type)->built_in == "TEXT" &&
         std::ranges::all_of((*type)->suffix.pieces, is_empty) &&
         (*type)->modifiers.pieces.empty() && operand && is_own_column(*operand, relation);
}

// An aggregate that computes nothing on its rows that could fail: its arguments and the keys of
// its own ORDER BY are columns as they are, or `*`, and its FILTER is a condition that
// `filters_safely` takes.
bool aggregates_safely(const sql::Call& call, const Relation& relation) {
  const bool plain =
      std::ranges::all_of(call.arguments.pieces, [&](const sql::Phrase::Piece& piece) {
        auto* const* operand = std::get_if<sql::Expr*>(&piece);
        return !operand || (*operand)->as<sql::Star>() || (*operand)->as<sql::Literal>() ||
               is_own_column(*operand, relation);
      });
  return plain && filters_safely(call.filter, relation) &&
         std::ranges::all_of(call.order_by, [&](const sql::SortKey& key) {
           return is_own_key(key.expr, relation);
         });
}

// Whether what a select computes on each row before its groups are formed can't fail: every
// aggregate aggregates safely and, where rows are grouped, every output is an aggregate or a
// grouped column and there is no HAVING, which would meet the groups in the order they formed.
bool computes_safely(const sql::Expr* expr, const Relation& relation, bool grouped) {
  if (!expr) return true;
  if (const auto* call = expr->as<sql::Call*>();
      call && !(*call)->built_in.empty() && is_aggregate(model::Dialect::Postgres, **call))
    return aggregates_safely(**call, relation);
  if (grouped) return is_own_column(expr, relation);
  const sql::Phrase* pieces = expr->as<sql::Phrase>();
  if (const auto* call = expr->as<sql::Call*>()) pieces = &(*call)->arguments;
  if (expr->as<sql::Subquery>()) return false;
  return !pieces || std::ranges::all_of(pieces->pieces, [&](const sql::Phrase::Piece& piece) {
    auto* const* operand = std::get_if<sql::Expr*>(&piece);
    return !operand || computes_safely(*operand, relation, grouped);
  });
}

}  // namespace

bool sorts_on_postgres(std::string_view type) {
  // By the type's own name: an array sorts as its elements do, and `xid8` or `cidr` are other
  // types than `xid` or `cid`. Transaction and command ids and privileges compare only for
  // equality.
  const std::string_view named = type.substr(0, type.find_first_of("[( "));
  for (std::string_view kind :
       {"json", "jsonpath", "xml", "point", "line", "lseg", "box", "path", "polygon", "circle",
        "xid", "cid", "aclitem", "txid_snapshot", "pg_snapshot"}) {
    if (named == kind) return false;
  }
  return true;
}

bool spells_values_one_way(const schema::ColumnInfo& column) {
  if (column.equates_spellings) return false;
  const std::string_view type = column.data_type;
  for (std::string_view kind : {"smallint", "integer", "bigint", "text", "character", "varchar",
                                "char", "boolean", "date", "uuid", "bytea", "timestamp"}) {
    if (type.starts_with(kind)) return true;
  }
  return false;
}

void leave_source_unordered(Context& context, sql::Select& select, const Scope& scope) {
  // Elsewhere the guard's query is there for a key that holds a protected value, whose order an
  // unsorted read would follow.
  if (!context.is_postgres() || select.from.size() != 1 || !select.from[0].joins.empty() ||
      scope.relations.size() != 1 || !scope.has_aggregates || scope.has_grouping_sets ||
      select.distinct || !select.distinct_on.empty() || !select.windows.empty())
    return;
  sql::TableRef& ref = select.from[0].first;
  const Relation& relation = *scope.relations[0];
  auto* const* query = std::get_if<sql::Query*>(&ref.source);
  if (!query || ref.lateral || !relation.table || !reads_through_source(context, *relation.table))
    return;
  // Unsorted, the rows may come in the order of an index, among whose ties the server meets them
  // as they lie, to a plan that stops before the last: one that hands groups one by one to a
  // LIMIT, an EXISTS or the row cap, or that takes the least or greatest as the first row to meet
  // the condition. Only that condition can then fail on a row that another order would not have
  // reached, since an aggregate's arguments are computed as it adds its group's rows, after the
  // group before has been handed on.
  if (select.where && (!select.group_by.empty() || takes_only_extremes(select))) return;
  // Unsorted, the rows meet the select's conditions and the arguments of its aggregates in the
  // order they lie, so none of those may fail on one row before another's turn.
  const bool grouped = !select.group_by.empty();
  if (!filters_safely(select.where, relation) || (grouped && select.having) ||
      !computes_safely(select.having, relation, grouped))
    return;
  // A group takes the spelling of one of its rows.
  context.spend(select.group_by.size() + select.items.size());
  for (const sql::Expr* key : select.group_by) {
    if (!is_spelled_one_way(*key, relation)) return;
  }
  for (const sql::SelectItem& item : select.items) {
    if (!computes_order_blind(item.expr, relation) ||
        !computes_safely(item.expr, relation, grouped))
      return;
  }
  if (!computes_order_blind(select.having, relation)) return;
  (*query)->order_by.clear();
  // Nothing above can fail on one of the rows, so the server may read them as it would, in
  // parallel too, and apply the select's conditions where it scans the table.
  (*query)->limit = {};
}

void group_by_source_key(Context& context, sql::Select& select, const Scope& scope) {
  if (!context.is_postgres() || select.group_by.empty() || scope.has_grouping_sets) return;
  // The columns that GROUP BY names as they are, by `column_identity`, with those added below.
  std::unordered_set<std::string> grouped;
  context.spend(select.group_by.size());
  for (const sql::Expr* key : select.group_by) {
    if (const auto* column = key->as<sql::ColumnRef>()) grouped.insert(column_identity(*column));
  }
  const auto is_grouped = [&](const Relation& relation, std::string_view name) {
    context.spend(1);
    return grouped.contains(column_identity(sql::ColumnRef{{.name = relation.printed}, name}));
  };
  for (const Relation* relation : scope.relations) {
    if (!relation->table || !reads_through_source(context, *relation->table)) continue;
    const std::vector<std::string>* key = visible_unique_key(*relation->table);
    if (!key || !std::ranges::all_of(
                    *key, [&](const std::string& name) { return is_grouped(*relation, name); }))
      continue;
    // The columns of such a row are its key's: grouping by them too changes no group. A masked
    // value may not be grouped by, and some types can't be at all.
    for (const Column& column : relation->columns) {
      if (column.relation != relation || column.stand_in || column.mask ||
          is_grouped(*relation, column.printed))
        continue;
      const schema::ColumnInfo* info = relation->table->info->column(column.printed);
      if (!info || !sorts_on_postgres(info->data_type)) continue;
      select.group_by.push_back(column_of(context, relation->printed, column.printed));
      grouped.insert(column_identity(sql::ColumnRef{{.name = relation->printed}, column.printed}));
    }
  }
}

}  // namespace quillet_policy::analyze
