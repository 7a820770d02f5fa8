// The database as the agent knows it: the snapshot's tables with their rules, found by name as
// the engine finds them, and what those rules conceal or protect.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "quillet_policy/model.h"
#include "quillet_policy/schema.h"
#include "quillet_policy/sql/tree.h"

namespace quillet_policy::analyze {

/// A table of the snapshot together with its rules.
struct Table {
  const schema::TableInfo* info = nullptr;
  const model::TableRule* rule = nullptr;
  model::TableAccess access = model::TableAccess::Hidden;

  model::ColumnAccess column_access(std::string_view column) const {
    return rule ? rule->column_access(column) : model::ColumnAccess::visible();
  }
};

/// The columns whose values an index or a constraint reads, apart from its expressions: those it
/// names, and the columns that the engine computes any of those from. A name may come more than
/// once.
std::vector<std::string_view> read_columns(const schema::TableInfo& info,
                                           const schema::IndexInfo& index);

/// Whether a rule hides or masks some column.
bool conceals_columns(const model::TableRule* rule);
/// Whether a new row's defaults could collide in a unique index with a hidden or masked value, or
/// with any value of a hidden table.
bool defaults_may_collide(model::Dialect dialect, const Table& table);
/// Whether the default of a column reads a hidden or masked column of its row: MariaDB's default
/// may be an expression over the row's other columns, which `DEFAULT(column)` and `SET column =
/// DEFAULT` compute on the row they meet.
bool default_reads_concealed(model::Dialect dialect, const Table& table, std::string_view column);
/// Whether a rule keeps some column from being written.
bool protects_columns(const model::TableRule* rule);

/// Whether an engine takes two column names for the same.
bool same_column(model::Dialect dialect, std::string_view a, std::string_view b);
/// The same for the names of tables, schemas and table aliases, which follow a server setting.
bool same_table(const model::DialectSettings& settings, std::string_view a, std::string_view b);
bool same_table(model::Dialect, std::string_view, std::string_view) = delete;
/// Forms of a name that any two names these take for one share, either way round, to find the
/// candidates by before comparing them.
std::string column_key(model::Dialect dialect, std::string_view name);
std::string table_key(const model::DialectSettings& settings, std::string_view name);

/// The database as the agent knows it: the snapshot without what is hidden, and with the schema
/// changes of the call's earlier statements.
class Catalog {
 public:
  Catalog(const model::DialectSettings& settings, const model::Policy& policy,
          const schema::SchemaInfo& schema)
      : settings_(settings), dialect_(settings.dialect), policy_(policy), schema_(schema) {}

  /// The id that a name would have, spelled as written. None if no table could have that name.
  std::optional<model::TableId> id_for(sql::ObjectName name) const;

  /// Nothing for a table that is missing or hidden.
  std::optional<Table> find(sql::ObjectName name);
  /// Refuses a missing and a hidden table in the same words.
  Table get(sql::ObjectName name);

  /// A name that binds to this table alone, whatever else is in scope.
  sql::ObjectName qualified(const model::TableId& id) const;
  std::string display_name(const model::TableId& id) const { return schema_.display_name(id); }

  /// Whether a table of any schema, hidden or not, has this name in any case.
  bool is_table_name(std::string_view name) const;
  /// Whether, in any case, this is the name of a hidden table, or of an index or constraint that
  /// belongs to one or names a hidden column. The engine would take a new object of that name for
  /// a duplicate.
  bool is_concealed_name(std::string_view name) const;
  /// Whether the engine's words on a view it can't resolve may tell of something hidden: they name
  /// a hidden table, or a hidden column or any column of a hidden table, in any case; or agents
  /// change the schema while something is hidden. An agent's own view can then put a guessed name
  /// into those words, and withholding them for that name alone would confirm the guess.
  bool may_tell_of_hidden(std::string_view why) const;
  /// Whether a table that agents can't wholly see has a foreign key into this one, whose rows it
  /// could then hold back or take with it, or into a table whose rows a delete of this one's
  /// deletes or changes in turn (`ON DELETE CASCADE`, `SET NULL`, `SET DEFAULT`), at any depth. A
  /// table of another database counts as one that agents can't see.
  bool is_referenced_from_hiding(const model::TableId& id) const;
  /// Whether a table that inherits from this one, whose rows a write of this one changes too, is
  /// hidden, keeps some column from being written or held by a table that does, or is open to
  /// agents otherwise than this one.
  bool is_inherited_by_guarded(const Table& table) const;
  /// Whether a new row's defaults could collide so in some table of the snapshot, which a view
  /// could pass a row on to.
  bool new_rows_may_collide_anywhere() const;
  /// The columns that a write could succeed or fail on by a value that agents can't see: those that
  /// share an index or a constraint with a hidden or masked column, or a generated column's
  /// computation, those that refer to a hidden table or to a hidden or masked column, and those
  /// that such a table refers to. A name may come more than once.
  std::vector<std::string_view> tied_columns(const Table& table) const;
  bool has_visible_schema(const std::optional<std::string>& schema) const;
  bool is_type_of_visible_column(sql::ObjectName type);

  /// Makes later statements see a new or changed table, or no longer see one.
  Table put(schema::TableInfo table);
  void remove(const model::TableId& id) { known_[key(id)] = {}; }

 private:
  bool same_schema(const std::optional<std::string>& a, const std::optional<std::string>& b) const;
  model::TableId key(model::TableId id) const;
  /// Whether the table is hidden, or keeps some column from being written.
  bool hides_some(const model::TableId& id) const;
  /// The deletes and changes of keys already followed through foreign keys, so that a cycle of
  /// keys meets each once.
  struct Followed {
    std::vector<model::TableId> deleted;
    std::vector<std::pair<model::TableId, std::vector<std::string>>> changed;
  };
  /// Whether deleting rows of `id`, or changing its `columns`, reaches a table that hides some of
  /// it, through the foreign keys that refer to them and those that carry the write on.
  bool deletion_reaches_hiding(const model::TableId& id, Followed& followed) const;
  bool change_reaches_hiding(const model::TableId& id, std::span<const std::string> columns,
                             Followed& followed) const;
  bool conceals(const model::TableId& id, std::string_view column) const;
  std::span<const std::string> referenced(const schema::IndexInfo& key) const;
  Table with_rules(const schema::TableInfo& info) const;

  const model::DialectSettings& settings_;
  const model::Dialect dialect_;
  const model::Policy& policy_;
  const schema::SchemaInfo& schema_;
  std::map<model::TableId, Table> known_;  // Looked up or changed so far.
  std::deque<schema::TableInfo> changed_;
  std::map<std::string, bool> types_;
  mutable std::optional<bool> any_new_row_may_collide_;
};

}  // namespace quillet_policy::analyze
