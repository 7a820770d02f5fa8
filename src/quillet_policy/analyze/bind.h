// Binding resolves every name of a tree, enforces the rules on what it finds, and rewrites the tree
// so that the engine can only find the same.
#pragma once

#include <utility>

#include "base/fatal.h"
#include "quillet_policy/analyze/scope.h"

namespace quillet_policy::analyze {

// ---- Scopes

/// Lets `bind` bind more into a closed scope, such as a query's ORDER BY into its select's, and
/// closes the scope again once `bind` returns, whichever way it does; returns what `bind` returns.
/// A refusal leaves it open, and ends the call.
template <class Bind>
Effects bind_more(Context& context, Scope& scope, Bind&& bind) {
  base::require(!scope.is_open_, "a scope is opened while it is open");
  scope.is_open_ = true;
  Effects effects = std::forward<Bind>(bind)(scope);
  scope.close(context);
  return effects;
}

/// Opens a scope under `parent` for `bind` to fill, and closes it as `bind_more` does. This is the
/// only way to make a scope, so no binder can leave one open. Where `bind` returns is where the
/// scope closes: what only the closing refuses comes after all that `bind` refuses, and before
/// what the binder does next, such as settling orders.
template <class Bind>
Bound<Scope&> bind_scope(Context& context, const Scope* parent, Bind&& bind) {
  // A scope's sets and indexes cost what several names looked up in it do.
  context.spend(8);
  Scope& scope = *context.arena.keep(Scope(parent));
  Effects effects = bind_more(context, scope, std::forward<Bind>(bind));
  return {scope, std::move(effects)};
}

// ---- bind_expression.cpp

/// What an expression is for. A masked column may be used for none of these.
enum class Use : std::uint8_t { Computed, Filtered, Joined, Sorted, Grouped, Deduplicated, Copied };

/// Whether a name may stand for a column of the select list.
enum class OutputNames : std::uint8_t {
  No,
  Fallback,  ///< An alias, when no input column has the name; replaced by its expression.
  First,     ///< Before the input columns, in the places where MySQL looks nowhere else.
};

/// Where an expression stands.
struct Site {
  Scope& scope;
  Use use;
  OutputNames output_names = OutputNames::No;
};

[[noreturn]] void refuse_masked(const Mask& mask, Use use);
/// Refuses a column's default where it reads what the rules hide or mask.
void check_default_of(Context& context, const Column& column);

/// Takes a null expression too.
Effects bind_expression(Context& context, sql::Expr* expr, const Site& site);
Effects bind_phrase(Context& context, sql::Phrase& phrase, const Site& site);
Effects bind_call(Context& context, sql::Call& call, const Site& site);
void bind_type(Context& context, const sql::TypeName& type);
/// The table whose row type this is, if it may stand as a type: one with no hidden or masked
/// column, whose row type spells out nothing that the agent can't see.
std::optional<Table> open_row_type(Context& context, const sql::TypeName& type);
Effects bind_window(Context& context, sql::Window& window, Scope& scope);
/// Binds a key of a window, an ordered aggregate or the ORDER BY of UPDATE and DELETE, which the
/// scope's closing checks against its outputs.
Effects bind_inner_key(Context& context, sql::Expr* key, const Site& site);
/// The table that `(t).field` or `(t).*` takes its field of, where t names a table of the scope and
/// no column, as PostgreSQL reads it; otherwise an empty name.
Name table_of_row_field(Context& context, const sql::Phrase& field, const Scope& scope);
/// Binds `(composite).field`, or `(composite).*` where a star may stand, and returns the fields of
/// the composite. Refuses a composite whose fields aren't known.
Bound<std::vector<Name>> bind_fields(Context& context, const sql::Phrase& field, const Site& site,
                                     bool allows_star);

/// Binds the values of a VALUES row or a row constructor. PostgreSQL expands each `t.*` among them
/// into t's columns, as it does in a select list, so the list that is returned has such a star
/// written as the visible columns it stands for. A star of a relation that has no columns at all
/// stays, since VALUES can't be left empty.
Bound<std::vector<sql::Expr*>> bind_row(Context& context, const std::vector<sql::Expr*>& items,
                                        const Site& site);
/// Binds an entry of a select list, the one place where a masked column may stand.
Bound<std::optional<Mask>> bind_selected(Context& context, sql::Expr* expr, Scope& scope);

// ---- bind_outputs.cpp

/// Whether MySQL merges a derived or common table of this bound query into the query that reads
/// it, rather than filling a temporary table with its rows first.
bool merges_into_readers(Context& context, const sql::Query& query);

/// Whether MySQL merges this view into the query that reads it: its algorithm allows it and its
/// query is of a shape that `merges_into_readers` takes. A query that the guard can't read counts
/// as not merged.
bool merges_into_readers(Context& context, const schema::TableInfo& view);

/// Who reads a query's column names.
enum class Naming : std::uint8_t {
  Nobody,
  /// Nobody reads its values either: EXISTS asks only whether a single SELECT gives a row.
  Existence,
  Agent,  ///< They must come out as the engine would have named the original's.
  Query,  ///< An outer query does, so each must be one of a kind.
};

/// Expands the stars of a select or RETURNING list, binds it, and fills `scope.outputs`.
Effects bind_outputs(Context& context, std::vector<sql::SelectItem>& items, Scope& scope,
                     Naming naming);
Bound<Outputs> bind_values(Context& context, sql::Values& values, const Scope* parent);

/// Renames outputs by a list of column aliases, which is rewritten to match.
void apply_column_aliases(Context& context, std::vector<sql::ColumnAlias>& aliases,
                          Outputs& outputs);

// ---- bind_keys.cpp

/// Binds a key of ORDER BY, GROUP BY or DISTINCT ON, which may name or number an output.
Effects bind_key(Context& context, sql::Expr* key, Scope& scope, Use use);
/// The same after a set operation, where there is nothing but the outputs. On SQLite a name that
/// no output has may be a column that a later term selects: `later_terms` are their scopes, null
/// for a term that isn't a SELECT.
Effects bind_result_key(Context& context, sql::Expr* key, Scope& scope, bool allows_expressions,
                        std::span<const Scope* const> later_terms = {});
/// Binds a key of an index or of a conflict target.
Effects bind_index_key(Context& context, sql::Expr* key, Scope& scope);

// ---- bind_from.cpp

Effects bind_from(Context& context, sql::From& from, Scope& scope);
/// A forced index gives the rows in the order of its columns, so SQLite's INDEXED BY may name only
/// an index whose columns the agent could sort by itself. Any other reads as one that doesn't
/// exist. `table` is null for a relation that isn't one.
void check_index_hint(Context& context, const sql::TableRef& ref, const Table* table);
/// On SQLite, a table with hidden or masked columns is read without its indexes, unless the
/// statement names one over visible columns: an index that holds a protected column would hand
/// its rows on in the order of those values, to a scan that stops early, to `min` and `max` and
/// to whatever keeps the first of equal values. Its rowid still finds a row. Where the rules
/// conceal nothing, the order tells nothing, and the engine may choose.
void leave_out_indexes(Context& context, sql::TableRef& ref, const Table& table);
/// The fields of a bound value's composite type, where they are known: a call's result, a cast
/// to a table's row type, or, with the scope it was bound in, an element of a column of such rows.
std::vector<Name> composite_fields(Context& context, sql::Expr* value,
                                   const Scope* scope = nullptr);
/// The relation for a table of the snapshot, not yet added to any scope.
Bound<Relation&> table_relation(Context& context, const Table& table, Name alias, Name printed);
/// Makes an empty scope one for an index, a constraint or a conflict target: one table, whose
/// columns print unqualified.
Effects add_bare_table(Context& context, Scope& scope, const Table& table, Name alias);
void add_relation(Context& context, Scope& scope, const Relation& relation);

// ---- bind_source.cpp

/// Columns that tell every row of the table apart by values that the agent sees: its primary key,
/// or else a unique index over columns that can't be null, since nulls never collide. Null where
/// it has neither.
const std::vector<std::string>* visible_unique_key(const Table& table);

/// Whether the statement reads this table through a query of the guard's own, which hands on only
/// what the agent may see, in an order that visible values alone decide: on PostgreSQL, for a
/// table with hidden or masked columns; on MySQL and SQLite, for one that the engine keeps in the
/// order of a key holding such a column (`scans_in_protected_order`).
bool reads_through_source(Context& context, const Table& table);
/// The end of every query of the guard's that sorts a table's rows, which no engine looks through,
/// so that none applies the statement's conditions below the sort: on PostgreSQL an OFFSET, on
/// MySQL a LIMIT, on SQLite both, which keep the query from being merged into the one around it
/// and have its rows made, and sorted, before any of them is handed on.
sql::Phrase fence(Context& context);
bool is_fence(const Context& context, const sql::Phrase& limit);
/// Makes a bound table's reference, which names it, that query, under the relation's printed name.
void read_through_source(Context& context, sql::TableRef& ref, const Relation& relation);
/// The table's own reference, where `ref` is such a query exactly as `read_through_source` makes
/// it, so that a printed statement checked again reads the table just as the first check did.
/// `lookup` is then the condition by which it looks its rows up, printed, if it has one, and
/// `filter` the conditions that it applies before its sort.
const sql::TableRef* own_source(Context& context, const sql::TableRef& ref,
                                std::string_view* lookup, std::string_view* filter);
/// Makes a reference to a common table whose rows come in the order they lie in a table with
/// hidden or masked columns read them through a query that sorts them by all their columns, which
/// are written one way, so that nothing after it meets them in another order.
void read_common_table_sorted(Context& context, sql::TableRef& ref, const CommonTable& common,
                              Name alias);
/// Makes such a query, exactly as `read_common_table_sorted` makes it, the reference to its common
/// table again, and returns that, so that a printed statement checked again reads it alike.
const CommonTable* own_common_table(Context& context, sql::TableRef& ref, const Scope& scope);
/// Where a join's condition pins every column of the joined table's visible unique key to a value
/// from the other side, makes its query look the rows up by that key, so that the engine can still
/// join through the key's index. Refuses a statement that was written with a lookup that this
/// doesn't make.
void look_up_through_source(Context& context, sql::Join& join, const Relation& relation);
/// The same for the first table of an inner join of two, by the other one, which then stands first
/// in its place: the rows are the same, and every column is qualified.
void look_up_first(Context& context, sql::JoinChain& chain, const Relation& first);
/// The same for the tables after the first in a select's FROM, by its WHERE and the tables before.
void look_up_by_where(Context& context, sql::Select& select, const Scope& scope);
/// Refuses a relation whose written lookup no condition made again, which would be lost.
void refuse_unmade_lookup(const Relation& relation);
// ---- bind_sorted_update.cpp

/// On PostgreSQL, where an UPDATE of a table with hidden or masked columns computes on its rows,
/// writes it as one that computes its condition and values in a query of the table sorted by its
/// visible key, and changes each row by that key. Returns the table where the statement is so
/// written, which must then be locked against others' writes before it runs.
/// `unsorted` is set where it would be written so but can't be, for a row of columns set together;
/// `refuse_unsorted_update` refuses it once the rest is bound, which may refuse it first.
struct SortedUpdate {
  model::TableId table;
  /// The table has no visible key, so its rows are found by where they lie, which the statement
  /// names only once `find_rows_by_their_ids` has put that back after binding.
  bool by_row_id = false;
};
std::optional<SortedUpdate> sort_update(Context& context, sql::Update& update, bool* unsorted);
void find_rows_by_their_ids(Context& context, sql::Update& update);
[[noreturn]] void refuse_unsorted_update();
/// Refuses an UPDATE or DELETE of a view, where the rules conceal something: the server meets its
/// rows in the order it finds them in the view's tables.
void refuse_view_write(Context& context, const sql::Rows& rows);
/// Refuses a view among the tables of MySQL's UPDATE or DELETE of several tables, where the rules
/// conceal something, for the same reason.
void refuse_joined_view(Context& context, const Scope& scope);
/// Whether a relation of such an UPDATE is that query, whose key finds one row for each row.
bool is_sorted_values(const Relation& relation);

// ---- bind_source_filter.cpp

/// Whether every term of an AND-ed condition is one that the guard's query of the relation's table
/// may apply where the server scans it, before its sort: none can fail, or cost more on one row
/// than on another with the same visible values. A null condition is.
bool filters_safely(const sql::Expr* condition, const Relation& relation);
/// Copies the terms of a join's condition that filter the joined table safely into the guard's
/// query of it, where it reads the table whole, so that the server can still find the rows by an
/// index. A relation whose query was written with other terms is refused.
void filter_source_by_join(Context& context, sql::Join& join, const Scope& scope);
/// The same for a select's WHERE, and each of its tables that no outer join fills with nulls.
void filter_sources_by_where(Context& context, sql::Select& select, const Scope& scope);
/// Refuses a relation whose written filter no condition made again, which would be lost.
void refuse_unmade_filter(const Relation& relation);

/// Whether equal values of the column are always written alike, by its type and its collation, so
/// that which of them comes first shows nothing.
bool spells_values_one_way(const schema::ColumnInfo& column);
/// Lets the guard's query of the one table of a bound select hand its rows on in any order where
/// nothing that the select computes can tell one order from another: an aggregate, with no window,
/// by functions whose result is the same in every order, of the whole table or grouped by columns
/// whose equal values are written alike. The server then reads the table as it would, unsorted.
void leave_source_unordered(Context& context, sql::Select& select, const Scope& scope);
/// PostgreSQL takes a grouped table's other columns as grouped where its primary key is, but
/// can't see that key through the guard's query. Where a select groups by all of a visible
/// unique key of a table read so, this groups by the table's other visible columns too, which
/// changes no group.
void group_by_source_key(Context& context, sql::Select& select, const Scope& scope);
/// Whether PostgreSQL can sort and group values of this type: not these, nor arrays of them.
bool sorts_on_postgres(std::string_view type);
/// Where a call settles order on PostgreSQL, refuses to group, tell apart or merge rows by a value
/// that the server can't sort and so keeps in a hash table, whose order follows its estimate of a
/// table's rows: a GROUP BY, DISTINCT or DISTINCT ON key of the select bound in `scope`, a set
/// operation's column or a DISTINCT aggregate's argument.
void refuse_unsorted_keys(Context& context, const sql::Select& select, const Scope& scope);
void refuse_unsorted_merge(Context& context, const Output& output, sql::Word set_operator);
void refuse_unsorted_arguments(Context& context, const sql::Call& call, const Scope& scope);

// ---- bind_query.cpp

/// Whether the agent sees the order of a query's rows even where the query has no ORDER BY or
/// LIMIT of its own: that of a statement, an array, or the rows that go into a table.
enum class Order : std::uint8_t { Unseen, Seen };

/// Returns the scope that holds the query's outputs; for a plain SELECT, its tables too.
Bound<const Scope&> bind_query(Context& context, sql::Query& query, const Scope* parent,
                               Naming naming, Order order = Order::Unseen);
/// Returns the scope in which the common tables are visible.
Bound<const Scope*> bind_with(Context& context, sql::With& with, const Scope* parent);
/// Binds LIMIT and OFFSET in a scope of their own under `parent`, which has none of the tables
/// whose rows they count.
Effects bind_limit(Context& context, sql::Phrase& limit, const Scope* parent);
void forbid_masks(const Outputs& outputs, Use use);

// ---- bind.cpp

struct BoundStatement {
  /// The columns of its result.
  Outputs outputs;
  Effects effects;
};

/// Binds one statement of an agent's call, and returns what it touches.
BoundStatement bind(Context& context, const sql::Statement& statement);

// ---- bind_write.cpp

/// Binds any statement, and returns the columns of its result.
Bound<Outputs> bind_statement(Context& context, const sql::Statement& statement,
                              const Scope* parent, Naming naming, Order order = Order::Unseen);

// ---- bind_order.cpp

/// Adds keys that settle the order of a bound query's rows by visible values alone, where the
/// agent sees it. `effects` are those of the query.
void settle_query_order(Context& context, sql::Query& query, const Scope& scope, Order order,
                        const Effects& effects);
/// The same for the windows of `scope.numbered_windows`, once the select is bound.
void settle_window_order(Context& context, const sql::Select& select, Scope& scope);
/// Orders the input of an aggregate that would take its rows in the engine's order. `scope` is the
/// level whose rows it aggregates.
void settle_aggregate_order(Context& context, sql::Call& call, const Scope& scope);
/// Notes a window function of `scope`, whose window is settled with the select's.
void settle_window_function_order(Context& context, sql::Call& call, Scope& scope);
/// In a grouped select of MySQL or SQLite, gives each column that is neither grouped nor
/// aggregated the least of its group's values, where the engine would take any row's: in the select
/// list, its windows and HAVING. A subquery there may not read such a column, nor may a masked
/// column stand there bare, unless nobody reads its values (`Naming::Existence`).
void settle_bare_columns(Context& context, sql::Select& select, Scope& scope, Naming naming);
/// The same for the ORDER BY of a select of MySQL or SQLite once it is bound. After DISTINCT, which
/// keeps any of the rows it merges, ORDER BY may sort only by what is selected. The reads that
/// ORDER BY's subqueries made start at `order_reads` among `scope.read_from_subqueries`.
void settle_group_reads(Context& context, sql::Query& query, sql::Select& select, Scope& scope,
                        std::size_t order_reads);
/// Settles which rows an UPDATE or DELETE with LIMIT changes, or where `is_seen`, the order in
/// which it changes them.
void settle_rows_order(Context& context, sql::Rows& rows, const Scope& scope, bool is_seen = false);

// ---- bind_update_order.cpp

/// Whether a condition, before it is bound, holds each column of one of the table's unique keys
/// equal to a constant, so that it picks one row at most. `alias` is the table's name there.
bool picks_one_row(Context& context, const sql::Expr* where, const schema::TableInfo& info,
                   sql::Name alias);
/// Whether, on MySQL or SQLite, the engine keeps the table's rows, and scans them, in the order of
/// a key that holds a hidden or masked column.
bool scans_in_protected_order(Context& context, const Table& table);
/// Refuses, on MySQL and SQLite, an UPDATE or DELETE that may change several rows in the order
/// the engine scans a table whose key holds a hidden or masked column: it computes on the rows,
/// and the developer's triggers meet them, in that order. `scope` holds the statement's tables.
void settle_write_scan_order(Context& context, const sql::Expr* where, const Scope& scope,
                             const Effects& effects);
/// Whether a table that the statement reads or writes has a hidden or masked column.
bool reads_concealing_table(const Context& context, const Effects& effects);
/// Settles, or refuses, what an UPDATE does to its rows one at a time in the order the engine
/// reaches them: checking keys, taking defaults, picking a match among the rows of FROM. `target`
/// is its table, or null on MySQL, where all of `scope`'s tables may be changed. `is_sorted` where
/// `sort_update` wrote it.
void settle_update_order(Context& context, sql::Update& update, const Scope& scope,
                         const Relation* target, const Effects& effects, bool is_sorted);

// ---- bind_schema_change.cpp

Effects bind_schema_change(Context& context, sql::SchemaChange& change);

}  // namespace quillet_policy::analyze
