// Binding writes: the table written and whether the rules let it be, the columns assigned, the
// rows an UPDATE or DELETE picks, upserts and RETURNING.
#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/overloaded.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/row_width.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

using verdict::StatementKind;

// Returns the effects of the write.
Bound<const Table&> written_table(Context& context, const Relation* relation,
                                  const sql::Write& write, StatementKind kind) {
  if (!relation || !relation->table)
    sql::refuse("only tables and views can be written", "Name the table itself.");
  const Table& table = *relation->table;
  Effects effects = write_of(context, table, kind);
  // The server adds a view's rows to the view's tables, which the snapshot doesn't name, so any
  // table where a new row could collide with a protected value may be one of them. SQLite's views
  // take rows only through the developer's triggers.
  if (kind == StatementKind::Insert && table.info->kind == schema::TableKind::View &&
      !context.is_sqlite() && context.catalog.new_rows_may_collide_anywhere()) {
    sql::refuse(fmt::format("rows can't be added to view {}: a new row goes into the view's "
                            "tables, and in one of the database's tables it could collide in a "
                            "unique index with values that agents can't see",
                            base::debug_quoted(table.info->id.name)),
                "Add the rows to the table itself.");
  }
  if (kind == StatementKind::Insert && defaults_may_collide(context.dialect, table)) {
    sql::refuse(fmt::format("rows can't be added to {}: a new row could collide in a unique index "
                            "with values that agents can't see",
                            base::debug_quoted(table.info->id.name)),
                "Ask the developer to add the rows.");
  }
  if (context.is_postgres() && kind != StatementKind::Delete && conceals_columns(table.rule) &&
      may_outgrow_page(table.info->columns)) {
    sql::refuse(fmt::format("rows of {} can't be written: one could be too wide for a page, by "
                            "values that agents can't see",
                            base::debug_quoted(table.info->id.name)),
                "Ask the developer to write them, or to narrow the table.");
  }
  // A replaced row is deleted first, with what refers to it.
  const bool guarded =
      protects_columns(table.rule) || context.catalog.is_referenced_from_hiding(table.info->id);
  if (write.replaces && guarded) {
    sql::refuse(
        fmt::format("rows of {} can't be replaced whole", base::debug_quoted(table.info->id.name)),
        "Use UPDATE, or INSERT with an upsert clause that names the columns to change.");
  }
  // SQLite's OR ABORT, OR FAIL and OR IGNORE override what the table's own constraints do.
  if (table.info->replaces_on_conflict && kind != StatementKind::Delete && guarded &&
      !write.verb.contains(" OR ")) {
    sql::refuse(fmt::format("rows of {} can't be written so: the table's own constraints replace "
                            "a row that is in the way, whose columns agents can't all change",
                            base::debug_quoted(table.info->id.name)),
                "Write INSERT OR ABORT or UPDATE OR ABORT, which fail on such a row instead.");
  }
  return {table, std::move(effects)};
}

// A deleted row loses every column, and its foreign keys' hold on other tables' rows.
void check_deletable(Context& context, const Table& table) {
  if (!protects_columns(table.rule) && !context.catalog.is_referenced_from_hiding(table.info->id))
    return;
  sql::refuse(fmt::format("rows of {} can't be deleted: a delete changes every column, and not "
                          "all of them are writable",
                          base::debug_quoted(table.info->id.name)),
              "Ask the developer to delete the rows, or to open every column of the table.");
}

const Column& writable(Context&, const Column* column, Name name,
                       std::span<const Relation* const> searched) {
  if (!column) refuse_unknown_column(name, searched);

  if (column->mask) {
    sql::refuse(fmt::format("masked column {} can only be selected, not written",
                            base::debug_quoted(column->name)),
                "Name the columns you write, and leave this one out.");
  }
  if (column->is_read_only) {
    sql::refuse(fmt::format("column {} is read-only", base::debug_quoted(column->name)),
                "Name the columns you write, and leave this one out.");
  }
  return *column;
}

// MySQL computes a default on the row it sets; its UPDATE takes no row of values.
bool sets_default(const Context& context, const sql::Expr* value) {
  const auto* literal = context.is_mysql() ? value->as<sql::Literal>() : nullptr;
  return literal && literal->kind == sql::Literal::Kind::Keyword && literal->text == "DEFAULT";
}

// MySQL and SQLite don't take an alias for the written table in every place, so it gets none.
Bound<const Relation&> bind_target(Context& context, sql::TableRef& ref, const sql::Write& write,
                                   StatementKind kind, Scope& scope) {
  const Table table = context.catalog.get(std::get<sql::ObjectName>(ref.source));
  check_index_hint(context, ref, &table);
  // PostgreSQL changes the rows of the tables that inherit from it too, under their own rules.
  if (kind != StatementKind::Insert && !ref.only &&
      context.catalog.is_inherited_by_guarded(table)) {
    sql::refuse(fmt::format("rows of {} can't be changed with those of the tables that inherit "
                            "from it, whose rules differ",
                            base::debug_quoted(table.info->id.name)),
                "Write ONLY before the table's name to change its own rows.");
  }
  // An insert names no rows to find, and its conflicts are found through their unique index.
  if (kind != StatementKind::Insert) leave_out_indexes(context, ref, table);
  const Name name = table.info->id.name;
  const Name printed =
      context.is_postgres()
          ? fresh_relation_name(context, scope, ref.alias.empty() ? name : ref.alias)
          : name;
  auto [relation, effects] = table_relation(context, table, ref.alias, printed);
  effects.merge(context, written_table(context, &relation, write, kind).effects);
  ref.source = context.catalog.qualified(table.info->id);
  ref.alias = printed == name ? Name() : printed;
  add_relation(context, scope, relation);
  return {relation, std::move(effects)};
}

Effects bind_assignments(Context& context, std::vector<sql::Assignment>& set,
                         const Relation* target, Scope& scope) {
  Effects effects;
  for (sql::Assignment& assignment : set) {
    for (sql::ColumnRef& column : assignment.targets) {
      const bool names_target =
          column.table.name.empty() || &get_relation(context, scope, column.table) == target;
      const Column* found = names_target ? find_column(context, *target, column.name) : nullptr;
      const Column& written = writable(context, found, column.name, {&target, 1});
      if (sets_default(context, assignment.value)) check_default_of(context, written);
      column = {.name = written.printed};
    }
    effects.merge(context, bind_expression(context, assignment.value, {scope, Use::Copied}));
  }
  return effects;
}

// MySQL's UPDATE may set columns of any of its tables.
Effects bind_joined_assignments(Context& context, sql::Update& update, Scope& scope) {
  Effects effects;
  for (sql::Assignment& assignment : update.set) {
    sql::ColumnRef& written = assignment.targets[0];
    const Relation* relation =
        written.table.name.empty() ? nullptr : &get_relation(context, scope, written.table);
    const Column* found = relation ? find_column(context, *relation, written.name)
                                   : find_column(context, scope, written.name);
    if (found)
      effects.merge(context,
                    written_table(context, found->relation, update, StatementKind::Update).effects);
    const Column& column = writable(context, found, written.name,
                                    relation ? std::span(&relation, 1) : scope.relations.all());
    if (sets_default(context, assignment.value)) check_default_of(context, column);
    written = {{.name = column.relation->printed}, column.printed};
    effects.merge(context, bind_expression(context, assignment.value, {scope, Use::Copied}));
  }
  return effects;
}

// MySQL's UPDATE and DELETE of several tables, whose tables stay as they are named, since any of
// them may be changed.
Effects bind_written_tables(Context& context, sql::From& tables, Scope& scope) {
  context.binds_written_tables = true;
  Effects effects = bind_from(context, tables, scope);
  context.binds_written_tables = false;
  return effects;
}

// UPDATE and DELETE, under `parent`: `bind_tables` puts what they change and read into their
// scope and returns its effects, and then the rows they pick are bound.
Bound<Outputs> bind_rows(Context& context, sql::Rows& rows, sql::Write& write, const Scope* parent,
                         Naming naming, const auto& bind_tables) {
  auto [bound, effects] = bind_scope(context, parent, [&](Scope& scope) {
    Effects clauses = bind_tables(scope);
    clauses.merge(context, bind_expression(context, rows.where, {scope, Use::Filtered}));
    clauses.merge(context, bind_outputs(context, write.returning, scope, naming));
    for (sql::SortKey& key : rows.order_by)
      clauses.merge(context, bind_inner_key(context, key.expr, {scope, Use::Sorted}));
    return clauses;
  });
  effects.merge(context, bind_limit(context, rows.limit, bound.parent));
  settle_rows_order(context, rows, bound);
  return {bound.outputs, std::move(effects)};
}

Bound<Outputs> bind_update(Context& context, sql::Update& update, const Scope* parent,
                           Naming naming) {
  auto [outer, effects] = bind_with(context, update.with, parent);
  refuse_view_write(context, update.rows);
  bool unsorted = false;
  const std::optional<SortedUpdate> sorted = sort_update(context, update, &unsorted);
  if (sorted) context.locked.push_back(sorted->table);
  const Scope* bound = nullptr;
  const Relation* target = nullptr;
  auto [outputs, rows] = bind_rows(context, update.rows, update, outer, naming, [&](Scope& scope) {
    bound = &scope;
    if (context.is_mysql()) {
      Effects tables = bind_written_tables(context, update.rows.tables, scope);
      tables.merge(context, bind_joined_assignments(context, update, scope));
      return tables;
    }
    auto [written, tables] =
        bind_target(context, update.rows.tables[0].first, update, StatementKind::Update, scope);
    target = &written;
    tables.merge(context, bind_from(context, update.rows.others, scope));
    tables.merge(context, bind_assignments(context, update.set, target, scope));
    return std::move(tables);
  });
  effects.merge(context, std::move(rows));
  refuse_joined_view(context, *bound);
  settle_update_order(context, update, *bound, target, effects, sorted.has_value());
  if (unsorted) refuse_unsorted_update();
  if (sorted && sorted->by_row_id) find_rows_by_their_ids(context, update);
  return {std::move(outputs), std::move(effects)};
}

Bound<Outputs> bind_delete(Context& context, sql::Delete& deletion, const Scope* parent,
                           Naming naming) {
  auto [outer, effects] = bind_with(context, deletion.with, parent);
  if (deletion.targets.empty()) refuse_view_write(context, deletion.rows);
  std::vector<const Table*> deleted;
  const Scope* bound = nullptr;
  auto [outputs, rows] =
      bind_rows(context, deletion.rows, deletion, outer, naming, [&](Scope& scope) {
        bound = &scope;
        if (deletion.targets.empty()) {
          auto [target, tables] = bind_target(context, deletion.rows.tables[0].first, deletion,
                                              StatementKind::Delete, scope);
          deleted.push_back(&*target.table);
          tables.merge(context, bind_from(context, deletion.rows.others, scope));
          return std::move(tables);
        }
        Effects tables = bind_written_tables(context, deletion.rows.tables, scope);
        for (sql::ObjectName& name : deletion.targets) {
          const Relation& target = get_relation(context, scope, name);
          auto [table, write] = written_table(context, &target, deletion, StatementKind::Delete);
          deleted.push_back(&table);
          tables.merge(context, std::move(write));
          name = {.name = target.printed};
        }
        return tables;
      });
  effects.merge(context, std::move(rows));
  refuse_joined_view(context, *bound);
  for (const Table* table : deleted) check_deletable(context, *table);
  settle_write_scan_order(context, deletion.rows.where, *bound, effects);
  return {std::move(outputs), std::move(effects)};
}

void bind_inserted_columns(Context& context, sql::Insert& insert, const Relation* target,
                           std::size_t width) {
  if (insert.columns.empty()) {
    // Only PostgreSQL lets the values stop short of the last column.
    const std::size_t count =
        context.is_postgres() ? std::min(width, target->columns.size()) : target->columns.size();
    for (const Column& column : std::span(target->columns).first(count)) {
      if (!column.is_invisible) insert.columns.push_back(column.name);
    }
  }
  for (Name& name : insert.columns)
    name = writable(context, find_column(context, *target, name), name, {&target, 1}).printed;
  if (width != insert.columns.size()) {
    sql::refuse(fmt::format("{} values are given for {} columns", width, insert.columns.size()),
                "Name the columns, and give one value for each.");
  }
}

// A column that a new row leaves to its default takes it as computed on that row, whose hidden and
// masked columns have taken theirs, so a default computed from them shows what those are.
void check_defaults_taken(Context& context, const sql::Insert& insert, const Relation& target) {
  if (!context.is_mysql()) return;
  const auto* values = insert.source && insert.source->terms.size() == 1
                           ? std::get_if<sql::Values*>(&insert.source->terms[0].body)
                           : nullptr;
  for (const Column& column : target.columns) {
    const auto given = std::ranges::find(insert.columns, column.printed);
    const bool takes_default =
        given == insert.columns.end() ||
        (values && std::ranges::any_of((*values)->rows, [&](const std::vector<sql::Expr*>& row) {
           const auto at = static_cast<std::size_t>(given - insert.columns.begin());
           return at < row.size() && sets_default(context, row[at]);
         }));
    if (takes_default) check_default_of(context, column);
  }
}

// The row that was to be inserted: `excluded`, or on MySQL an alias for what VALUES() gives.
Bound<const Relation&> proposed_row(Context& context, const Relation& target, Name name) {
  auto [row, effects] = table_relation(context, *target.table, name, name);
  if (!context.is_mysql()) return {row, std::move(effects)};
  for (Column& column : row.columns) {
    sql::Call values{.function = {.name = "values"}, .built_in = "VALUES"};
    values.arguments.add(context.expr(sql::ColumnRef{{.name = target.printed}, column.printed}));
    column.stand_in = context.expr(context.arena.keep(std::move(values)));
  }
  return {row, std::move(effects)};
}

/// The columns of the unique key that `ON CONFLICT ON CONSTRAINT` names, on a table whose rules
/// conceal columns, where the snapshot knows it as a key over columns alone that tells every row
/// apart; they are checked as named columns would be.
std::vector<sql::Expr*> constraint_columns(Context& context, const sql::Upsert& upsert,
                                           const Table& table) {
  if (upsert.constraint.empty() || !conceals_columns(table.rule)) return {};
  const auto& indexes = table.info->indexes;
  const auto key = std::ranges::find_if(indexes, [&](const schema::IndexInfo& index) {
    return index.kind == schema::IndexInfo::Kind::Unique && index.name == upsert.constraint;
  });
  if (key == indexes.end() || key->reads_any_column || key->lets_rows_tie || key->columns.empty()) {
    sql::refuse("ON CONFLICT ON CONSTRAINT can't be checked for this table",
                "Name the columns: ON CONFLICT (a, b).");
  }
  std::vector<sql::Expr*> columns;
  for (const std::string& column : key->columns)
    columns.push_back(context.expr(sql::ColumnRef{.name = column}));
  return columns;
}

// A conflict target: columns of the written table alone, unqualified.
Effects bind_conflict_target(Context& context, sql::Upsert& upsert, const Relation& target) {
  const auto bind = [&](Scope& own) {
    Effects effects = add_bare_table(context, own, *target.table, target.name);
    for (sql::Expr* key : upsert.target) effects.merge(context, bind_index_key(context, key, own));
    for (sql::Expr* key : constraint_columns(context, upsert, *target.table))
      effects.merge(context, bind_index_key(context, key, own));
    effects.merge(context, bind_expression(context, upsert.target_where, {own, Use::Filtered}));
    return effects;
  };
  return bind_scope(context, nullptr, bind).effects;
}

Effects bind_upserts(Context& context, sql::Insert& insert, const Relation& target,
                     const Scope* source, const Scope* parent) {
  const auto bind = [&](Scope& scope) {
    add_relation(context, scope, target);
    const Name row_name = context.is_mysql() ? std::exchange(insert.row_alias, {}) : "excluded";
    Effects effects;
    if (!row_name.empty()) {
      auto [row, columns] = proposed_row(context, target, row_name);
      scope.relations.push_back(context, &row);
      effects.merge(context, std::move(columns));
    }
    if (context.is_mysql() && source) {
      for (const Relation* relation : source->relations)
        scope.relations.push_back(context, relation);
    }

    for (sql::Upsert& upsert : insert.upserts) {
      effects.merge(context, bind_conflict_target(context, upsert, target));
      effects.merge(context, bind_assignments(context, upsert.set, &target, scope));
      effects.merge(context, bind_expression(context, upsert.where, {scope, Use::Filtered}));
    }
    return effects;
  };
  return bind_scope(context, parent, bind).effects;
}

// The rows of INSERT ... SELECT, bound beside the written table.
Bound<const Scope&> bind_source(Context& context, sql::Insert& insert, const Relation& target,
                                const Scope* parent) {
  const Scope* source = nullptr;
  const auto bind = [&](Scope& outside) {
    // An upsert sees both.
    if (context.is_mysql()) outside.reserved.insert(base::ascii::to_lower(target.printed));
    // Rows go in, and take their numbers, in the order they come; conflicts keep the first.
    auto [rows, effects] =
        bind_query(context, *insert.source, &outside, Naming::Nobody, Order::Seen);
    source = &rows;
    return std::move(effects);
  };
  Effects effects = bind_scope(context, parent, bind).effects;
  forbid_masks(source->outputs, Use::Copied);
  bind_inserted_columns(context, insert, &target, source->outputs.size());
  return {*source, std::move(effects)};
}

Bound<Outputs> bind_insert(Context& context, sql::Insert& insert, const Scope* parent,
                           Naming naming) {
  auto [outer, effects] = bind_with(context, insert.with, parent);
  auto [bound, clauses] = bind_scope(context, outer, [&](Scope& scope) {
    auto [target, written] =
        bind_target(context, insert.table, insert, StatementKind::Insert, scope);
    const Scope* source = nullptr;
    if (insert.source) {
      auto [rows, read] = bind_source(context, insert, target, outer);
      source = &rows;
      written.merge(context, std::move(read));
    }
    check_defaults_taken(context, insert, target);
    written.merge(context, bind_upserts(context, insert, target, source, outer));
    written.merge(context, bind_outputs(context, insert.returning, scope, naming));
    return std::move(written);
  });
  effects.merge(context, std::move(clauses));
  return {bound.outputs, std::move(effects)};
}

}  // namespace

Bound<Outputs> bind_statement(Context& context, const sql::Statement& statement,
                              const Scope* parent, Naming naming, Order order) {
  return std::visit(
      base::Overloaded{
          [&](sql::Query* query) -> Bound<Outputs> {
            auto [scope, effects] = bind_query(context, *query, parent, naming, order);
            return {scope.outputs, std::move(effects)};
          },
          [&](sql::Insert* insert) { return bind_insert(context, *insert, parent, naming); },
          [&](sql::Update* update) { return bind_update(context, *update, parent, naming); },
          [&](sql::Delete* deletion) { return bind_delete(context, *deletion, parent, naming); },
          [&](sql::SchemaChange* change) -> Bound<Outputs> {
            return {{}, bind_schema_change(context, *change)};
          },
      },
      statement);
}

}  // namespace quillet_policy::analyze
