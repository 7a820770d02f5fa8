// A snapshot of a database's tables and columns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_data/table_id.h"

namespace quillet_data {

enum class TableKind : std::uint8_t { Table, View };

/// An index or a constraint. Each ties its columns together: a write to one of them can succeed or
/// fail by the others' values, and the engine may hand rows back in an index's order.
struct IndexInfo {
  enum class Kind : std::uint8_t { Index, Unique, Check, ForeignKey };

  /// Empty for a constraint the engine gives no name.
  std::string name;
  Kind kind = Kind::Index;
  /// The columns it names, keys and included ones alike.
  std::vector<std::string> columns = {};
  /// It has an expression or a condition, which may read any column of the table.
  bool reads_any_column = false;
  /// The table that a foreign key refers to, and the columns it refers to there, beside
  /// `columns`; none for its primary key.
  std::optional<TableId> references = {};
  std::vector<std::string> referenced_columns = {};
  /// What the engine says of it beyond its columns: a check's condition, or what a foreign key
  /// does when its row is deleted ("ON DELETE CASCADE"), then when the key it refers to is updated,
  /// where that changes its rows ("ON DELETE NO ACTION ON UPDATE CASCADE"); empty where it says
  /// nothing.
  std::string definition = {};
  /// A unique one that holds writes back but doesn't tell every row apart: an exclusion
  /// constraint, whose rows may share values that its operators don't take for a conflict (two
  /// empty ranges), or a unique index that is checked only at commit, or that was never finished
  /// and may already hold duplicates.
  bool lets_rows_tie = false;
  /// A unique one that takes nulls for equal (PostgreSQL's NULLS NOT DISTINCT), so that a row's
  /// null collides with another's.
  bool nulls_collide = false;
  /// A check that the engine took without testing the rows already there (PostgreSQL's NOT
  /// VALID). A row may break it, and the engine tests it on every write of the row, whichever
  /// columns that writes.
  bool spares_old_rows = false;

  bool operator==(const IndexInfo&) const = default;
};

struct ColumnInfo {
  std::string name;
  /// As the database reports it, such as "varchar(255)".
  std::string data_type = {};
  bool nullable = true;
  std::optional<std::string> default_value = {};
  /// For a column that the engine computes from others of its row whenever they are written: the
  /// columns it reads, or every other column of its table where the engine doesn't say which.
  /// Empty for any other column.
  std::vector<std::string> computed_from = {};
  /// Where the engine gives the value itself: a number it counts where a write leaves the column
  /// out (an identity column, MySQL's AUTO_INCREMENT), one it counts whatever a write says
  /// (PostgreSQL's `GENERATED ALWAYS AS IDENTITY`, which refuses a value written to it), or a
  /// generated column's, which no write may give.
  enum class Made : std::uint8_t { ByWrites, Counted, CountedAlways, Generated };
  Made made = Made::ByWrites;
  /// A generated column's expression, as the engine writes it; empty where it doesn't say.
  std::string generated_as = {};
  /// Its collation takes values written otherwise for equal, as PostgreSQL's nondeterministic
  /// ones take 'Ann' and 'ann', so that the least of them, or a group's, is whichever came first.
  bool equates_spellings = false;
  /// MariaDB's INVISIBLE column, which `*` and an INSERT without a list of columns leave out.
  bool invisible = false;

  bool is_counted() const { return made == Made::Counted || made == Made::CountedAlways; }
  /// Whether a write may give the column a value of its own.
  bool takes_values() const { return made == Made::ByWrites || made == Made::Counted; }

  bool operator==(const ColumnInfo&) const = default;
};

struct TableInfo {
  TableId id;
  TableKind kind = TableKind::Table;
  /// In the table's own order.
  std::vector<ColumnInfo> columns = {};
  /// Column names in key order; empty without a key.
  std::vector<std::string> primary_key = {};
  /// On SQLite, the `INTEGER PRIMARY KEY` column that `rowid`, `oid` and `_rowid_` stand for
  /// wherever the table has no column of that name itself.
  std::optional<std::string> rowid_alias = {};
  std::optional<std::int64_t> row_estimate = {};
  /// Its indexes and its unique, check and foreign key constraints, the primary key's included.
  std::vector<IndexInfo> indexes = {};
  /// On SQLite, a constraint of its own may resolve a conflict by deleting the row in the way (ON
  /// CONFLICT REPLACE), wherever a statement doesn't say otherwise.
  bool replaces_on_conflict = false;
  /// On PostgreSQL, the tables that inherit from this one, at any depth: it gives their rows too,
  /// and an UPDATE or DELETE of it changes theirs, unless it names ONLY.
  std::vector<TableId> inherited_by = {};
  /// On MySQL, the keys of this table that foreign keys of tables in other databases refer to, each
  /// as its columns here. Those tables lie beyond the snapshot, where agents can't reach, and can
  /// hold back a delete of this table's rows or a change of such a key, or take it on.
  std::vector<std::vector<std::string>> referenced_from_outside = {};
  /// On MySQL, the columns that its partition and subpartition expressions read, which send each
  /// row to the part it is kept in. The engine scans a table one part after another, so rows come
  /// in the order of those values before any key's.
  std::vector<std::string> partitioned_by = {};
  /// On MySQL, a view's query as the server keeps it, where its algorithm lets the server merge it
  /// into the query that reads it rather than fill a temporary table with its rows: whether it
  /// does is then the query's shape. A reference to a merged view's column takes the name that the
  /// view declares, and any other the spelling it was written with.
  std::optional<std::string> mergeable_query = {};
  /// For a view that the engine can't resolve, such as one that reads a column its table no longer
  /// has: the engine's words for why. Such a view has no columns here, and any read of it fails.
  std::optional<std::string> unresolved = {};

  /// The column with exactly this name, or null.
  const ColumnInfo* column(std::string_view name) const;

  bool operator==(const TableInfo&) const = default;
};

/// Immutable and indexed by name. Copies are cheap and share the tables, so a pointer into one copy
/// stays valid while any copy lives, and threads may read it freely.
class SchemaInfo {
 public:
  SchemaInfo() = default;
  SchemaInfo(std::vector<TableInfo> tables, std::optional<std::string> default_schema);

  const std::vector<TableInfo>& tables() const;
  /// "public" on PostgreSQL, the current database on MySQL, none on SQLite.
  const std::optional<std::string>& default_schema() const;

  /// The table with exactly this id, or null. Constant time.
  const TableInfo* table(const TableId& id) const;
  /// The tables of any schema whose name equals `name` ignoring ASCII case, in snapshot order.
  /// Constant time; the caller applies its dialect's own case rules to the few candidates.
  std::span<const TableInfo* const> tables_named(std::string_view name) const;

  struct Reference {
    const TableInfo* table;
    const IndexInfo* key;
  };
  /// The foreign keys of any table that refer to this one. Constant time.
  std::span<const Reference> references_to(const TableId& id) const;

  /// The bare name for a table of the default schema, else "schema.name".
  std::string display_name(const TableId& id) const;

  bool operator==(const SchemaInfo& other) const;

 private:
  struct Data;
  const Data& data() const;

  std::shared_ptr<const Data> data_;
};

}  // namespace quillet_data
