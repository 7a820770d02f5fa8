// The scopes of binding: the relations a FROM clause puts in reach with their columns, the
// outputs of a query, common tables, and the masks that travel with values from masked columns.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillet_policy/analyze/context.h"

namespace quillet_policy::analyze {

using sql::Name;

/// Marks a value that comes, unchanged, from a masked column.
struct Mask {
  model::MaskStyle style;
  const schema::ColumnInfo* origin;
};

/// Positions of entries by a folded form of their names, ascending within each form, so that
/// finding the entries that may answer to a name costs the same however many came before it. The
/// fold keeps together every two names that the engine takes for one; the caller compares the
/// candidates as the engine does.
class NameIndex {
 public:
  void add(std::string key, std::size_t position);
  /// Takes back the last position added under `key`.
  void remove_last(const std::string& key);
  std::span<const std::size_t> find(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
};

struct Relation;

/// A column that a name can refer to. Hidden columns never get one.
struct Column {
  Name name;     ///< As the agent knows it.
  Name printed;  ///< As the engine will know it.
  const Relation* relation = nullptr;
  /// What to print instead of `relation.printed`, for a column that exists only here.
  const sql::Expr* stand_in = nullptr;
  std::optional<Mask> mask;
  /// The table column whose values it passes on as they are, in that column's declared type;
  /// none where the binder doesn't know its type.
  const schema::ColumnInfo* origin = nullptr;
  bool is_read_only = false;
  /// A table's column that `*` leaves out, as MariaDB leaves out an INVISIBLE one; it is read only
  /// by its name.
  bool is_invisible = false;
};

/// One entry of a FROM clause.
struct Relation {
  Name name;
  /// Differs from the printed name of every relation in the scopes around it, so that the engine
  /// can't take a qualified column for another relation's.
  Name printed;
  std::optional<Table> table;
  bool is_aliased = false;
  bool is_scalar = false;  ///< A function whose row is its one column.
  /// A join's name over a table whose rules hide or mask columns, which positions would count.
  bool conceals_columns = false;
  /// A common table whose rows come in an order that no protected value decides.
  bool is_in_own_order = false;
  /// A derived or common table, or a view, that MySQL merges into the query that reads it, whose
  /// references to its columns then take the names that the columns have in it
  /// (`merges_into_readers`).
  bool is_merged = false;
  /// The condition by which the guard's query of the table looked its rows up, as printed, where
  /// the statement was written so: a condition of the statement must pin the table's key alike,
  /// which clears it, before its scope closes (bind_source.cpp).
  mutable std::string_view written_lookup;
  /// The same for the conditions that the guard's query of the table applied itself, which the
  /// statement's own conditions must give again (bind_source_filter.cpp).
  mutable std::string_view written_filter;
  std::vector<Column> columns;
  /// Its columns by `column_key`, made at the first lookup in a wide relation, which comes once
  /// they are all there.
  mutable NameIndex column_index;
  mutable std::size_t indexed_columns = 0;
};

/// One column of a query's result.
struct Output {
  Name name;
  Name printed;
  sql::Expr* expr = nullptr;  ///< None after a set operation.
  std::optional<Mask> mask;
  /// As for `Column`: the table column whose values it gives as they are, if known.
  const schema::ColumnInfo* origin = nullptr;
  /// A NULL, a quoted string or a whole number as written, which a set operation may read in the
  /// type of the column beside it.
  std::optional<sql::Literal::Kind> literal;
  /// The type that it casts its value to last, as in `CAST(x AS char(3))`, which a set operation
  /// may read a masked column beside it in.
  const sql::TypeName* cast = nullptr;
  bool is_aliased = false;
};

using Outputs = std::vector<Output>;

/// A select list's outputs by `column_key`, for the clauses bound after it, which read the outputs
/// and leave them as they are: so that each of many names looks only at those it may mean.
struct OutputIndex {
  /// By name.
  NameIndex named;
  /// Columns with an alias, by the name of the column.
  NameIndex behind_alias;
  /// Masked outputs, by their printed names.
  NameIndex masked_printed;
  bool has_masks = false;
};

struct CommonTable {
  Name name;
  Name printed;
  /// None while a recursive one's first term is being bound.
  std::optional<Outputs> outputs;
  bool is_used = false;
  /// Where it stands among its level's common tables.
  std::size_t position = 0;
  /// An UPDATE or DELETE whose RETURNING hands its rows on in the order they lie in a table with
  /// hidden or masked columns: each reference reads them through a query that sorts them.
  bool is_in_stored_order = false;
  /// Its rows may come in an order that a protected value decides: its query reads a table whose
  /// rules hide or mask a column, a view, or another common table whose rows may.
  bool may_follow_protected = false;
  /// MySQL merges it into each query that reads it (`merges_into_readers`).
  bool is_merged = false;
  /// Binds it, for one that is named before its definition, where the engine allows that; empty
  /// once it has begun.
  std::function<void()> define;
};

/// The relations that one level's FROM clause puts in reach, in order, indexed by their names as
/// the agent wrote them and as they are printed. Entries leave only from the end.
class Relations {
 public:
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const Relation* operator[](std::size_t i) const { return list_[i]; }
  const Relation* back() const { return list_.back(); }
  std::span<const Relation* const> all() const { return list_; }

  void push_back(const Context& context, const Relation* relation);
  /// Keeps the first `count`.
  void truncate(std::size_t count);

  /// The positions of those whose names are like `name` by the engine's rules for table names.
  std::span<const std::size_t> named_like(const Context& context, Name name) const;
  /// The first printed exactly as `printed`, if any.
  const Relation* printed_as(Name printed) const;
  std::optional<std::size_t> position_printed_as(Name printed) const;
  /// Whether one is printed as `printed`, in any case, which engines may fold.
  bool prints_like(Name printed) const;
  bool contains(const Relation* relation) const {
    return printed_as(relation->printed) == relation;
  }

 private:
  const model::DialectSettings* settings_ = nullptr;
  std::vector<const Relation*> list_;
  NameIndex by_name_;
  NameIndex by_printed_;
};

/// A level's common tables, in order, indexed like `Relations`. A table joins before it has a
/// name, which it takes before, while or once its own query is bound.
class CommonTables {
 public:
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  std::size_t size() const { return list_.size(); }

  void push_back(CommonTable* table);
  /// Gives `table`, which has joined, its name; one that has a name keeps it.
  void name(const Context& context, CommonTable& table, Name name);

  /// The first whose name the engine takes for `name`, if any.
  CommonTable* named(const Context& context, Name name) const;
  /// Whether one is printed as `printed`, in any case.
  bool prints_like(Name printed) const;

 private:
  std::vector<CommonTable*> list_;
  NameIndex by_name_;
  NameIndex by_printed_;
};

/// The names visible at one level of a statement. Lives in the arena, and is made by `bind_scope`
/// (bind.h), which closes it when its binder is done.
class Scope {
 public:
  const Scope* parent = nullptr;
  CommonTables common_tables;
  Relations relations;
  /// What an unqualified name or `*` can mean, in order. Whoever replaces entries, rather than
  /// only adding them, calls `columns_replaced`.
  std::vector<const Column*> columns;
  /// Positions in `columns` by `column_key`, made at the first lookup of a wide scope, added to as
  /// columns are, and made anew once any are replaced.
  mutable NameIndex column_index;
  mutable std::size_t indexed_columns = 0;
  void columns_replaced() const { indexed_columns = 0; }
  /// While an ON condition is bound: where the columns of its two operands start.
  std::size_t first_column = 0;
  /// Printed names that are in use, though their relations aren't visible, in lower case.
  std::unordered_set<std::string> reserved;
  /// Its columns print unqualified, so no other table may come into view below it.
  bool is_bare = false;
  Outputs outputs;
  /// While the clauses after a long select list are bound (`IndexedOutputs`).
  const OutputIndex* output_index = nullptr;
  /// On MySQL, while a clause is bound whose subqueries may name the outputs: the select list,
  /// GROUP BY, HAVING and ORDER BY, but not FROM, ON or WHERE.
  bool shows_outputs = false;
  /// The columns that GROUP BY names as they are, by `column_identity`: the only input columns
  /// that MySQL's HAVING names outside an aggregate.
  std::unordered_set<std::string> grouped_columns;
  /// The keys of windows and ordered aggregates, which the closing checks once the outputs are
  /// known.
  std::vector<sql::Expr*> inner_keys;
  /// While a clause is bound that reads the rows once they are grouped or deduplicated: the select
  /// list, HAVING, the windows and ORDER BY.
  bool reads_groups = false;
  /// The columns of this level that subqueries of those clauses read. Where the level is grouped,
  /// the engine gives each one that GROUP BY doesn't settle the value of any row of its group, so
  /// they are checked once the level is bound.
  mutable std::vector<sql::Expr> read_from_subqueries;
  /// How many of those the select list's subqueries had read once each output was bound.
  std::vector<std::size_t> reads_by_output;
  /// ROLLUP, CUBE or GROUPING SETS, after which two outputs of one column may differ.
  bool has_grouping_sets = false;
  /// Set by an aggregate of this level, which makes the query a grouped one; also by one in a
  /// subquery that reads this level's columns alone.
  mutable bool has_aggregates = false;
  /// SQLite then takes its bare columns from the row with the least or greatest value.
  mutable bool has_min_or_max = false;
  /// The windows of its window functions. Those that tell tied rows apart, by numbering or picking
  /// them or by a frame counted in rows, are settled once the keys are known.
  std::vector<std::pair<const sql::Call*, sql::Window*>> numbered_windows;

  /// While a binder fills it.
  bool is_open() const { return is_open_; }

 private:
  template <class Bind>
  friend Bound<Scope&> bind_scope(Context& context, const Scope* parent, Bind&& bind);
  template <class Bind>
  friend Effects bind_more(Context& context, Scope& scope, Bind&& bind);

  explicit Scope(const Scope* parent) : parent(parent) {}

  /// What can be checked only once the outputs and all the keys are bound: the keys of windows and
  /// ordered aggregates may not be disguised positions of masked outputs (bind_keys.cpp).
  void close(Context& context);

  bool is_open_ = false;
};

bool has_masks(const Outputs& outputs);
/// Whether any of the scope's outputs is masked.
bool has_masks(const Scope& scope);

/// Indexes a scope's outputs, where there are more than a few, while it lives: its owner binds the
/// clauses that name them, and changes none of them meanwhile.
class IndexedOutputs {
 public:
  IndexedOutputs(Context& context, Scope& scope);
  IndexedOutputs(const IndexedOutputs&) = delete;
  IndexedOutputs& operator=(const IndexedOutputs&) = delete;
  ~IndexedOutputs() { scope_.output_index = previous_; }

 private:
  Scope& scope_;
  const OutputIndex* previous_;
  OutputIndex index_;
};

/// The positions of the outputs that `which` files under `name`, in order, where the scope's
/// outputs are indexed; none where they aren't, and each output may be meant.
std::optional<std::span<const std::size_t>> outputs_filed(Context& context, const Scope& scope,
                                                          NameIndex OutputIndex::* which,
                                                          Name name);

/// Whether both expressions are references to the same column.
bool is_same_column(const sql::Expr* a, const sql::Expr* b);
/// What two references to the same column share, and no others do.
std::string column_identity(const sql::ColumnRef& column);
/// Whether no earlier output selects the same column as this one.
bool is_first_of_its_column(Context& context, const Outputs& outputs, const Output& output);

/// The one column with this name, if any. Refuses an ambiguous name.
const Column* find_column(Context& context, std::span<const Column* const> columns, Name name);
const Column* find_column(Context& context, const Relation& relation, Name name);
/// An unqualified name among this scope's own columns.
const Column* find_column(Context& context, const Scope& scope, Name name);

/// On SQLite, what `rowid`, `oid` or `_rowid_` names in a table that declares an INTEGER PRIMARY
/// KEY and has no column of that name: the key itself, unless it is hidden. Elsewhere the rowid
/// follows the order of insertion, so it stays unknown.
const Column* find_rowid_alias(Context& context, const Relation& relation, Name name);

/// The innermost relation with this name, if any.
const Relation* find_relation(Context& context, const Scope* scope, sql::ObjectName name);
const Relation& get_relation(Context& context, const Scope& scope, sql::ObjectName name);
CommonTable* find_common_table(Context& context, const Scope* scope, Name name);

[[noreturn]] void refuse_unknown_column(Name name, std::span<const Relation* const> searched);

/// A name like `wanted` that `is_taken` doesn't object to, and that no engine folds or cuts. Given
/// `next_number`, the numbers it tries start there, all below being taken, and it is left past the
/// one used.
Name fresh_name(Context& context, std::string_view wanted,
                const std::function<bool(Name)>& is_taken, int* next_number = nullptr);
Name fresh_relation_name(Context& context, const Scope& scope, Name wanted);
/// Whether a name is short, plain ASCII, and so means the same to every engine.
bool is_plain(Name name);

/// The expression that refers to a column.
Bound<sql::Expr> reference_to(const Column& column);

}  // namespace quillet_policy::analyze
