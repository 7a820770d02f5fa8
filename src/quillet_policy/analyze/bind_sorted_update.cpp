// On PostgreSQL an UPDATE computes its condition and its new values on the rows of its table in
// the order its scan meets them, which is where they lie in the table's pages, and so follows the
// lengths of hidden and masked values; and it writes them in that order, which the developer's
// triggers meet row by row. Which row fails first, or whether one fails before another runs past
// the timeout, would then tell that order. So an UPDATE of a table with hidden or masked columns
// that may change several rows is written as one that takes its rows and their new values
// from a query of that table, which reads it as every read does, sorted by a visible key and
// fenced, and changes each row found there by that key:
//
//   UPDATE t AS t SET a = "new_values"."v1"
//   FROM (SELECT t.id AS k1, (SELECT <value>) AS v1 FROM t AS t WHERE <condition> OFFSET 0)
//     AS new_values
//   WHERE t.id = new_values.k1
//
// Each value is a scalar subquery, so that the query can't give a row twice. The key found in the
// snapshot must still name the row that the write changes: a row that another session changed in
// between would be found again by its key with the values computed on its old version, and a row
// whose key moved would be missed. So the statement is planned to lock the table first against
// others' writes, until the call ends; reads go on. And the server is told, for this statement,
// to drive the join by that query's rows and to find each row of the table from there, so that
// the rows are written in the order they are sorted in, not the order they lie in.
//
// A table without a visible key is found by each row's physical place instead, the table it lies
// in and its position there (`tableoid`, `ctid`), which the guard's query of the table carries
// after its columns; the lock holds those too. Agents may name neither, nor see them: the pieces
// that do are left out of the statement while it is bound and put back once it is.
#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

using sql::Expr;

constexpr sql::Name values_alias = "new_values";

/// Where a row lies, for a table without a visible key: which table, for a partition or an
/// inheriting table, and its position in it.
const std::vector<std::string> row_id = {"tableoid", "ctid"};

Expr* bare(Expr* expr) {
  return expr ? sql::without_parentheses(expr) : nullptr;
}

bool is_literal(const Expr* expr) {
  return expr && bare(const_cast<Expr*>(expr))->as<sql::Literal>();
}

bool returns_columns_only(const sql::Write& write) {
  return std::ranges::all_of(write.returning, [](const sql::SelectItem& item) {
    const Expr* expr = bare(item.expr);
    return expr->as<sql::ColumnRef>() || expr->as<sql::Star>();
  });
}

sql::Name key_name(Context& context, std::size_t index) {
  return context.arena.text(fmt::format("k{}", index + 1));
}

sql::Name value_name(Context& context, std::size_t index) {
  return context.arena.text(fmt::format("v{}", index + 1));
}

sql::Name returned_name(Context& context, std::size_t index) {
  return context.arena.text(fmt::format("r{}", index + 1));
}

Expr* column(Context& context, sql::Name relation, sql::Name name) {
  return context.expr(sql::ColumnRef{{.name = relation}, name});
}

/// The table that a reference of the query names: the table itself, or the guard's query of it.
const sql::ObjectName* read_table(const sql::TableRef& ref) {
  if (const auto* name = std::get_if<sql::ObjectName>(&ref.source)) return name;
  auto* const* query = std::get_if<sql::Query*>(&ref.source);
  if (!query || (*query)->terms.size() != 1) return nullptr;
  auto* const* select = std::get_if<sql::Select*>(&(*query)->terms[0].body);
  if (!select || (*select)->from.size() != 1 || !(*select)->from[0].joins.empty()) return nullptr;
  return std::get_if<sql::ObjectName>(&(*select)->from[0].first.source);
}

/// Whether the statement is already written so, by this rewrite or as it would write it.
bool is_sorted_form(Context& context, const sql::Update& update, const Table& table,
                    const std::vector<std::string>& key, sql::Name alias) {
  const sql::From& others = update.rows.others;
  if (others.size() != 1 || !others[0].joins.empty() || others[0].first.lateral ||
      others[0].first.alias.empty())
    return false;
  const sql::TableRef& values = others[0].first;
  auto* const* query = std::get_if<sql::Query*>(&values.source);
  // Its ORDER BY is the guard's, which sorts whatever comes before OFFSET.
  if (!query || !(*query)->with.ctes.empty() || (*query)->terms.size() != 1 ||
      !is_fence(context, (*query)->limit))
    return false;
  auto* const* term = std::get_if<sql::Select*>(&(*query)->terms[0].body);
  if (!term) return false;
  const sql::Select& select = **term;
  if (select.distinct || select.from_dual || !select.group_by.empty() || select.having ||
      !select.windows.empty() || select.from.empty() || !select.from[0].joins.empty() ||
      select.from[0].first.lateral || select.items.size() < key.size())
    return false;
  const sql::ObjectName* read = read_table(select.from[0].first);
  const std::optional<Table> same = read ? context.catalog.find(*read) : std::nullopt;
  if (!same || same->info != table.info) return false;
  const sql::Name inner =
      select.from[0].first.alias.empty() ? read->name : select.from[0].first.alias;
  context.spend(select.items.size() + update.set.size() + select.distinct_on.size());
  const auto is_key = [&](const Expr* expr, std::size_t i) {
    const auto* ref = expr->as<sql::ColumnRef>();
    return ref && ref->table.name == inner && ref->table.schema.empty() &&
           base::ascii::to_lower(ref->name) == base::ascii::to_lower(key[i]);
  };
  // Joined to other tables, it keeps one row for each key, the first in the guard's order. Found by
  // where they lie, rows are never joined.
  if (&key == &row_id && (select.from.size() > 1 || !select.distinct_on.empty())) return false;
  if (select.from.size() > 1 || !select.distinct_on.empty()) {
    if (select.distinct_on.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (!is_key(select.distinct_on[i], i)) return false;
    }
  }
  // The key's columns first, then one scalar subquery for each value, then the columns of other
  // tables that RETURNING gives.
  std::size_t computed = 0, returned = 0;
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    const sql::SelectItem& item = select.items[i];
    if (i < key.size()) {
      if (!is_key(item.expr, i) || item.alias != key_name(context, i)) return false;
    } else if (returned == 0 && item.expr->as<sql::Subquery>() &&
               item.alias == value_name(context, computed)) {
      ++computed;
    } else if (!item.expr->as<sql::ColumnRef>() ||
               item.alias != returned_name(context, returned++)) {
      return false;
    }
  }
  // Each value is taken from that query, or is a constant.
  const sql::Name taken = values.alias;
  for (const sql::Assignment& assignment : update.set) {
    const auto* ref = assignment.value->as<sql::ColumnRef>();
    if (assignment.is_row) return false;
    if (is_literal(assignment.value)) continue;
    if (!ref || ref->table.name != taken || !ref->table.schema.empty()) return false;
  }
  // And the rows are found by the key alone.
  const auto* phrase = update.rows.where ? update.rows.where->as<sql::Phrase>() : nullptr;
  if (!phrase || phrase->form != sql::Phrase::Form::Operators ||
      phrase->pieces.size() != 4 * key.size() - 1)
    return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::size_t at = 4 * i;
    if ((i > 0 && !phrase->has_word(at - 1, "AND")) || !phrase->has_word(at + 1, "=")) return false;
    auto* const* left = std::get_if<Expr*>(&phrase->pieces[at]);
    auto* const* right = std::get_if<Expr*>(&phrase->pieces[at + 2]);
    const auto* own = left ? (*left)->as<sql::ColumnRef>() : nullptr;
    const auto* found = right ? (*right)->as<sql::ColumnRef>() : nullptr;
    if (!own || !found || own->table.name != alias ||
        base::ascii::to_lower(own->name) != base::ascii::to_lower(key[i]) ||
        found->table.name != taken || found->name != key_name(context, i))
      return false;
  }
  return std::ranges::all_of(update.returning, [&](const sql::SelectItem& item) {
    const Expr* expr = bare(item.expr);
    if (const auto* star = expr->as<sql::Star>()) return star->table.name == alias;
    const auto* ref = expr->as<sql::ColumnRef>();
    return ref && (ref->table.name == alias || ref->table.name == taken);
  });
}

/// Rewrites the statement into that form.
void sort_values(Context& context, sql::Update& update, const Table& table,
                 const std::vector<std::string>& key, sql::Name alias) {
  sql::TableRef& target = update.rows.tables[0].first;
  sql::Select& select = *context.arena.keep(sql::Select{});
  for (std::size_t i = 0; i < key.size(); ++i)
    select.items.push_back({column(context, alias, key[i]), key_name(context, i)});
  std::size_t values = 0;
  for (sql::Assignment& assignment : update.set) {
    if (is_literal(assignment.value)) continue;
    sql::Select& one = *context.arena.keep(sql::Select{});
    one.items.push_back({assignment.value, {}});
    sql::Query& scalar = *context.arena.keep(sql::Query{});
    scalar.terms.push_back({sql::Word(""), &one});
    const sql::Name name = value_name(context, values++);
    select.items.push_back({context.expr(sql::Subquery{&scalar}), name});
    assignment.value = column(context, values_alias, name);
  }
  select.from.push_back({.first = {.source = target.source, .only = target.only, .alias = alias}});
  // The tables of FROM are joined inside, where a row of the table may meet several of theirs.
  const bool joins = !update.rows.others.empty();
  for (sql::JoinChain& chain : update.rows.others) select.from.push_back(std::move(chain));
  update.rows.others.clear();
  if (joins) {
    for (std::size_t i = 0; i < key.size(); ++i)
      select.distinct_on.push_back(column(context, alias, key[i]));
  }
  select.where = update.rows.where;
  sql::Query& query = *context.arena.keep(sql::Query{});
  query.terms.push_back({sql::Word(""), &select});
  query.limit = fence(context);
  update.rows.others.push_back({.first = {.source = &query, .alias = values_alias}});

  sql::Phrase found;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i > 0) found.add(sql::Word("AND"));
    found.add(column(context, alias, key[i]), sql::Word("="),
              column(context, values_alias, key_name(context, i)));
  }
  update.rows.where = key.empty() ? nullptr : context.expr(std::move(found));
  target.alias = alias;
  // What RETURNING names is the written row's, or comes from the tables of FROM through the query.
  std::size_t returned = 0;
  for (sql::SelectItem& item : update.returning) {
    Expr* expr = bare(item.expr);
    if (auto* star = expr->as<sql::Star>()) {
      if (star->table.name.empty() && joins)
        sql::refuse("RETURNING * of this UPDATE would give its FROM's columns too",
                    "Name the columns that RETURNING gives.");
      if (star->table.name.empty()) star->table = {.name = alias};
      if (star->table.name != alias)
        sql::refuse("RETURNING of this UPDATE may give only its own table's whole row",
                    "Name the columns that RETURNING gives.");
      continue;
    }
    auto* ref = expr->as<sql::ColumnRef>();
    if (item.alias.empty() && !item.has_empty_alias) item.alias = ref->name;
    const bool own = ref->table.name.empty()
                         ? table.info->column(ref->name) != nullptr
                         : ref->table.schema.empty() && ref->table.name == alias;
    if (own) {
      ref->table = {.name = alias};
      continue;
    }
    const sql::Name name = returned_name(context, returned++);
    select.items.push_back({context.expr(*ref), name});
    item.expr = column(context, values_alias, name);
  }
}

sql::Select& values_query(sql::Update& update) {
  sql::Query& query = *std::get<sql::Query*>(update.rows.others.at(0).first.source);
  return *std::get<sql::Select*>(query.terms.at(0).body);
}

/// The guard's query of the table that the values are computed on, where it is one.
sql::Select* own_source_of(sql::Select& values) {
  auto* const* source = std::get_if<sql::Query*>(&values.from.at(0).first.source);
  if (!source || (*source)->terms.size() != 1) return nullptr;
  auto* const* select = std::get_if<sql::Select*>(&(*source)->terms[0].body);
  return select ? *select : nullptr;
}

/// Takes out of a statement in the sorted form by row ids every piece that names them: the query's
/// first items, the guard's query's last ones, and the condition that finds the rows.
void leave_out_row_ids(sql::Update& update) {
  sql::Select& values = values_query(update);
  values.items.erase(values.items.begin(), values.items.begin() + row_id.size());
  update.rows.where = nullptr;
  sql::Select* source = own_source_of(values);
  if (!source || source->items.size() < row_id.size()) return;
  const sql::Name inner = values.from[0].first.alias;
  const auto first = source->items.end() - static_cast<std::ptrdiff_t>(row_id.size());
  for (std::size_t i = 0; i < row_id.size(); ++i) {
    const sql::SelectItem& item = first[static_cast<std::ptrdiff_t>(i)];
    const auto* ref = item.expr->as<sql::ColumnRef>();
    if (!ref || !ref->table.schema.empty() || ref->table.name != inner || ref->name != row_id[i] ||
        item.alias != row_id[i])
      return;
  }
  source->items.erase(first, source->items.end());
}

}  // namespace

void refuse_view_write(Context& context, const sql::Rows& rows) {
  if (!context.settles_order || rows.tables.size() != 1 || !rows.tables[0].joins.empty()) return;
  const sql::TableRef& target = rows.tables[0].first;
  const auto* name = std::get_if<sql::ObjectName>(&target.source);
  const std::optional<Table> view = name ? context.catalog.find(*name) : std::nullopt;
  if (!view || view->info->kind != schema::TableKind::View) return;
  // Even where the statement computes nothing on them, the developer's triggers on the view's
  // tables meet the rows one by one, and the first that fails or takes long decides.
  sql::refuse(fmt::format("rows of view {} can't be changed while the rules hide or mask a column: "
                          "the server changes them one by one, and its triggers meet them, in the "
                          "order it finds them in the view's tables, which values agents can't "
                          "see decide",
                          base::debug_quoted(view->info->id.name)),
              "Change the table itself, whose rows the guard changes in the order of visible "
              "values.");
}

void refuse_joined_view(Context& context, const Scope& scope) {
  // MySQL's UPDATE and DELETE of several tables leave each of them named, since any may be
  // changed, so a view among them hands its rows on as the server reads the view's tables, through
  // whichever of their indexes it picks.
  if (!context.is_mysql() || !context.settles_order) return;
  for (const Relation* relation : scope.relations) {
    if (!relation->table || relation->table->info->kind != schema::TableKind::View) continue;
    sql::refuse(fmt::format("view {} can't be joined in an UPDATE or DELETE while the rules hide "
                            "or mask a column: the server meets its rows in the order it finds "
                            "them in the view's tables, which values agents can't see decide",
                            base::debug_quoted(relation->table->info->id.name)),
                "Join the view's tables themselves, or read the view in a subquery.");
  }
}

void refuse_unsorted_update() {
  sql::refuse(
      "a row of columns can't be set together in this table, since the server would "
      "compute it on the rows in the order they are stored in",
      "Set each column by itself: SET a = ..., b = ....");
}

void find_rows_by_their_ids(Context& context, sql::Update& update) {
  sql::Select& values = values_query(update);
  sql::Select* source = own_source_of(values);
  // Only the guard's query reads the table itself; a query of the agent's in its place would
  // read the guard's, which carries no row ids.
  if (!source || source->from.size() != 1 ||
      !std::holds_alternative<sql::ObjectName>(source->from[0].first.source))
    sql::refuse("the statement could not be rewritten safely", "Say it with plainer SQL.");
  const sql::Name inner = values.from[0].first.alias;
  std::vector<sql::SelectItem> keys;
  for (std::size_t i = 0; i < row_id.size(); ++i) {
    source->items.push_back({column(context, inner, row_id[i]), row_id[i]});
    keys.push_back({column(context, inner, row_id[i]), key_name(context, i)});
  }
  values.items.insert(values.items.begin(), keys.begin(), keys.end());
  const sql::TableRef& target = update.rows.tables[0].first;
  const sql::Name own =
      target.alias.empty() ? std::get<sql::ObjectName>(target.source).name : target.alias;
  sql::Phrase found;
  for (std::size_t i = 0; i < row_id.size(); ++i) {
    if (i > 0) found.add(sql::Word("AND"));
    found.add(column(context, own, row_id[i]), sql::Word("="),
              column(context, values_alias, key_name(context, i)));
  }
  update.rows.where = context.expr(std::move(found));
}

std::optional<SortedUpdate> sort_update(Context& context, sql::Update& update, bool* unsorted) {
  if (!context.is_postgres() || !context.settles_order || update.rows.tables.size() != 1 ||
      !update.rows.tables[0].joins.empty())
    return std::nullopt;
  const sql::TableRef& target = update.rows.tables[0].first;
  const auto* name = std::get_if<sql::ObjectName>(&target.source);
  const std::optional<Table> table = name ? context.catalog.find(*name) : std::nullopt;
  if (!table || !reads_through_source(context, *table) ||
      table->info->kind != schema::TableKind::Table)
    return std::nullopt;
  const std::vector<std::string>* key = visible_unique_key(*table);
  const bool by_row_id = key == nullptr;
  if (by_row_id) key = &row_id;
  const sql::Name alias = target.alias.empty() ? name->name : target.alias;
  SortedUpdate sorted{table->info->id, by_row_id};
  if (is_sorted_form(context, update, *table, *key, alias)) {
    if (by_row_id) leave_out_row_ids(update);
    return sorted;
  }
  // A row picked by its key meets no order.
  if (picks_one_row(context, update.rows.where, *table->info, alias)) return std::nullopt;
  if (!returns_columns_only(update)) {
    sql::refuse(fmt::format("RETURNING of this UPDATE may only name columns of {}, since it would "
                            "compute on the rows in the order they are stored in",
                            base::debug_quoted(table->info->id.name)),
                "Return the columns, and compute on them in a query over the update: WITH u AS "
                "(UPDATE ... RETURNING ...) SELECT ... FROM u.");
  }
  // Values that nothing computes are still written row by row, where a trigger of the developer's
  // may meet them one by one, so their rows come sorted too.
  if (std::ranges::any_of(update.set, &sql::Assignment::is_row)) {
    *unsorted = true;
    return std::nullopt;
  }
  if (by_row_id && !update.rows.others.empty()) {
    sql::refuse(fmt::format("{} can't be updated from other tables, since it has no visible key "
                            "by which to keep one match for each of its rows",
                            base::debug_quoted(table->info->id.name)),
                "Compute the new values in a subquery of SET instead.");
  }
  static const std::vector<std::string> put_back_after_binding;
  sort_values(context, update, *table, by_row_id ? put_back_after_binding : *key, alias);
  return sorted;
}

bool is_sorted_values(const Relation& relation) {
  return !relation.table && relation.name == values_alias;
}

}  // namespace quillet_policy::analyze
