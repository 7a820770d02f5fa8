#include "quillet_core/db/introspect.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet_data/quote.h"

namespace quillet_core::db::introspect {
namespace {

using quillet_data::TableId;
using namespace quillet_data;
using value::QueryResult;
using value::Row;
using value::Value;

const char* kind_of(const Value& cell) {
  constexpr const char* kinds[] = {"NULL",    "a truth value", "an integer",
                                   "a float", "text",          "bytes"};
  return kinds[cell.index()];
}

/// One row of a catalog query, read strictly: a cell that isn't of the type asked for fails the
/// whole snapshot, which would otherwise be built on made-up names and defaults.
class Cells {
 public:
  Cells(const QueryResult& result, const Row& row) : result_(result), row_(row) {}

  DriverResult<std::string> text(std::size_t column) const { return required<std::string>(column); }
  DriverResult<std::optional<std::string>> maybe_text(std::size_t column) const {
    return maybe<std::string>(column);
  }
  DriverResult<bool> flag(std::size_t column) const { return required<bool>(column); }
  DriverResult<std::int64_t> integer(std::size_t column) const {
    return required<std::int64_t>(column);
  }
  DriverResult<std::optional<std::int64_t>> maybe_integer(std::size_t column) const {
    return maybe<std::int64_t>(column);
  }
  DriverResult<std::optional<double>> maybe_float(std::size_t column) const {
    return maybe<double>(column);
  }

 private:
  template <class T>
  DriverResult<std::optional<T>> maybe(std::size_t column) const {
    if (column >= row_.size()) {
      return driver_error(
          fmt::format("couldn't read the schema: the catalog gave {} columns "
                      "where at least {} were expected",
                      row_.size(), column + 1));
    }
    const Value& cell = row_[column];
    if (cell.is_null()) return std::nullopt;
    if (const T* payload = cell.get_if<T>()) return *payload;
    return wrong<T>(column);
  }

  template <class T>
  DriverResult<T> required(std::size_t column) const {
    TRY_ASSIGN(std::optional<T> found, maybe<T>(column));
    if (!found) return wrong<T>(column);
    return *std::move(found);
  }

  template <class T>
  std::unexpected<DriverError> wrong(std::size_t column) const {
    const char* wanted = std::is_same_v<T, std::string> ? "text"
                         : std::is_same_v<T, bool>      ? "a truth value"
                         : std::is_same_v<T, double>    ? "a float"
                                                        : "an integer";
    const std::string name =
        column < result_.columns.size() ? result_.columns[column].name : std::to_string(column);
    return driver_error(fmt::format("couldn't read the schema: the catalog's {} is {}, not {}",
                                    name, kind_of(row_[column]), wanted));
  }

  const QueryResult& result_;
  const Row& row_;
};

/// Merges catalog rows into one entry per table, in the order first seen.
class Collector {
 public:
  /// The entry for `id`. The kind and the estimate count only the first time.
  TableInfo& table(TableId id, bool is_view, std::optional<std::int64_t> row_estimate) {
    const auto [entry, is_new] = index_.try_emplace(id, tables_.size());
    if (is_new) {
      tables_.push_back({.id = std::move(id),
                         .kind = is_view ? TableKind::View : TableKind::Table,
                         .row_estimate = is_view ? std::nullopt : row_estimate});
    }
    return tables_[entry->second];
  }

  TableInfo* find(const TableId& id) {
    const auto entry = index_.find(id);
    return entry == index_.end() ? nullptr : &tables_[entry->second];
  }

  void primary_key(const TableId& id, std::string column) {
    if (TableInfo* table = find(id)) table->primary_key.push_back(std::move(column));
  }

  /// Adds a column to the table's index or constraint of this name and kind, made on first sight.
  /// No column stands for an expression.
  IndexInfo* index(const TableId& id, std::string name, IndexInfo::Kind kind,
                   std::optional<std::string> column) {
    TableInfo* table = find(id);
    if (!table) return nullptr;
    if (table->indexes.empty() || table->indexes.back().name != name ||
        table->indexes.back().kind != kind) {
      table->indexes.push_back({.name = std::move(name), .kind = kind});
    }
    IndexInfo& index = table->indexes.back();
    if (!column) {
      index.reads_any_column = true;
    } else {
      index.columns.push_back(*std::move(column));
    }
    return &index;
  }

  SchemaInfo finish(std::optional<std::string> default_schema) {
    return {std::move(tables_), std::move(default_schema)};
  }

 private:
  std::vector<TableInfo> tables_;
  std::unordered_map<TableId, std::size_t> index_;
};

/// A foreign key's definition from the catalog's words for its rules: "ON DELETE rule", then the
/// update rule where an update of the key it refers to changes the rows here too. NO ACTION and
/// RESTRICT only refuse such an update, and go unsaid.
std::string foreign_key_rules(const std::optional<std::string>& on_delete,
                              std::string_view on_update) {
  std::string definition = on_delete ? "ON DELETE " + *on_delete : "";
  const std::string update = base::ascii::to_upper(on_update);
  if (update == "CASCADE" || update == "SET NULL" || update == "SET DEFAULT")
    definition += (definition.empty() ? "ON UPDATE " : " ON UPDATE ") + update;
  return definition;
}

constexpr const char* postgres_columns = R"(
SELECT n.nspname::text AS schema_name,
       c.relname::text AS table_name,
       c.relkind::text AS kind,
       c.reltuples::float8 AS reltuples,
       a.attname::text AS column_name,
       format_type(a.atttypid, a.atttypmod) AS data_type,
       NOT a.attnotnull AS nullable,
       pg_get_expr(d.adbin, d.adrelid) AS column_default,
       a.attidentity::text, a.attgenerated::text
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
LEFT JOIN pg_catalog.pg_attribute a
       ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')
  AND NOT c.relispartition
  AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  AND n.nspname NOT LIKE 'pg\_toast%'
  AND n.nspname NOT LIKE 'pg\_temp\_%'
ORDER BY n.nspname, c.relname, a.attnum
)";

// An index lists its INCLUDE columns after the `indnkeyatts` key columns.
constexpr const char* postgres_keys = R"(
SELECT n.nspname::text AS schema_name, c.relname::text AS table_name, a.attname::text AS column_name
FROM pg_catalog.pg_index i
JOIN pg_catalog.pg_class c ON c.oid = i.indrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord)
JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum
WHERE i.indisprimary
  AND k.ord <= i.indnkeyatts
  AND n.nspname NOT IN ('pg_catalog', 'information_schema')
ORDER BY n.nspname, c.relname, k.ord
)";

// One row per column of an index or constraint; a null column stands for an expression. Exclusion
// constraints count as unique ones, since a write can fail on them too, but like a deferred or
// unfinished unique index they let rows tie.
constexpr const char* postgres_indexes = R"(
SELECT n.nspname::text, c.relname::text, ic.relname::text,
       i.indisunique OR i.indisexclusion AS is_unique,
       i.indexprs IS NOT NULL OR i.indpred IS NOT NULL AS has_expression,
       a.attname::text,
       i.indisexclusion OR NOT i.indimmediate OR NOT i.indisvalid AS lets_rows_tie
FROM pg_catalog.pg_index i
JOIN pg_catalog.pg_class c ON c.oid = i.indrelid
JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord)
LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum AND k.attnum > 0
WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')
ORDER BY n.nspname, c.relname, ic.relname, k.ord
)";

constexpr const char* postgres_constraints = R"(
SELECT n.nspname::text, c.relname::text, co.conname::text, co.contype::text, a.attname::text,
       fn.nspname::text, fc.relname::text, fa.attname::text,
       CASE co.contype WHEN 'c' THEN pg_get_expr(co.conbin, co.conrelid)
                       ELSE 'ON DELETE ' || CASE co.confdeltype WHEN 'c' THEN 'CASCADE'
                           WHEN 'n' THEN 'SET NULL' WHEN 'd' THEN 'SET DEFAULT'
                           WHEN 'r' THEN 'RESTRICT' ELSE 'NO ACTION' END
                         || CASE co.confupdtype WHEN 'c' THEN ' ON UPDATE CASCADE'
                           WHEN 'n' THEN ' ON UPDATE SET NULL' WHEN 'd' THEN ' ON UPDATE SET DEFAULT'
                           ELSE '' END END
FROM pg_catalog.pg_constraint co
JOIN pg_catalog.pg_class c ON c.oid = co.conrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
LEFT JOIN pg_catalog.pg_class fc ON fc.oid = co.confrelid
LEFT JOIN pg_catalog.pg_namespace fn ON fn.oid = fc.relnamespace
CROSS JOIN LATERAL unnest(coalesce(co.conkey, '{0}'::int2[])) WITH ORDINALITY AS k(attnum, ord)
LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum AND k.attnum > 0
LEFT JOIN pg_catalog.pg_attribute fa ON fa.attrelid = co.confrelid AND fa.attnum = co.confkey[k.ord]
WHERE co.contype IN ('c', 'f') AND n.nspname NOT IN ('pg_catalog', 'information_schema')
ORDER BY n.nspname, c.relname, co.conname, co.contype, k.ord
)";

// A column's default can name no other column, so the columns of its own table that its
// expression depends on are those that a generated column is computed from.
constexpr const char* postgres_generated = R"(
SELECT n.nspname::text, c.relname::text, a.attname::text, r.attname::text
FROM pg_catalog.pg_attrdef d
JOIN pg_catalog.pg_class c ON c.oid = d.adrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
JOIN pg_catalog.pg_attribute a ON a.attrelid = d.adrelid AND a.attnum = d.adnum
JOIN pg_catalog.pg_depend dep
  ON dep.classid = 'pg_catalog.pg_attrdef'::regclass AND dep.objid = d.oid
 AND dep.refclassid = 'pg_catalog.pg_class'::regclass AND dep.refobjid = d.adrelid
 AND dep.refobjsubid > 0 AND dep.refobjsubid <> d.adnum
JOIN pg_catalog.pg_attribute r ON r.attrelid = d.adrelid AND r.attnum = dep.refobjsubid
WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND NOT a.attisdropped
ORDER BY 1, 2, a.attnum, r.attnum
)";

constexpr const char* postgres_base_types = R"(
WITH RECURSIVE typed(name, type) AS (
    SELECT a.attname::text, a.atttypid FROM pg_catalog.pg_attribute a
    WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped
  UNION ALL
    SELECT typed.name, t.typbasetype FROM typed
    JOIN pg_catalog.pg_type t ON t.oid = typed.type AND t.typtype = 'd'
)
SELECT typed.name, format_type(typed.type, -1) FROM typed
JOIN pg_catalog.pg_type t ON t.oid = typed.type AND t.typtype <> 'd'
)";

// MariaDB fills each catalog table that a statement reads into a temporary table of its own, and
// 10.11 can crash while it makes one for a prepared statement that other sessions' tables come and
// go under. So these reads are plain text, each of one catalog table and without ORDER BY, and the
// rows are joined and sorted here. `{0}` stands for the database, written so that the server looks
// in that one alone.
constexpr const char* mysql_tables =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(TABLE_TYPE AS CHAR), CAST(TABLE_ROWS AS SIGNED) "
    "FROM information_schema.TABLES WHERE TABLE_SCHEMA = {0}";

// The catalog gives a generated column's expression but not the columns it reads, so each may read
// any; a column that isn't generated has none, or an empty one.
constexpr const char* mysql_columns =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR), CAST(COLUMN_TYPE AS CHAR), "
    "CAST(IS_NULLABLE AS CHAR), CAST(COLUMN_DEFAULT AS CHAR), "
    "CAST(COALESCE(GENERATION_EXPRESSION, '') <> '' AS SIGNED), "
    "CAST(ORDINAL_POSITION AS SIGNED), CAST(EXTRA AS CHAR), CAST(GENERATION_EXPRESSION AS CHAR) "
    "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = {0}";

constexpr const char* mysql_keys =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR), CAST(ORDINAL_POSITION AS SIGNED) "
    "FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = {0} "
    "AND CONSTRAINT_NAME = 'PRIMARY'";

// MySQL names no column for a functional key part.
constexpr const char* mysql_indexes =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(INDEX_NAME AS CHAR), CAST(NON_UNIQUE AS SIGNED), "
    "CAST(COLUMN_NAME AS CHAR), CAST(SEQ_IN_INDEX AS SIGNED) FROM information_schema.STATISTICS "
    "WHERE TABLE_SCHEMA = {0}";

constexpr const char* mysql_foreign_keys =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR), "
    "CAST(REFERENCED_TABLE_SCHEMA AS CHAR), CAST(REFERENCED_TABLE_NAME AS CHAR), "
    "CAST(REFERENCED_COLUMN_NAME AS CHAR), CAST(ORDINAL_POSITION AS SIGNED) "
    "FROM information_schema.KEY_COLUMN_USAGE "
    "WHERE TABLE_SCHEMA = {0} AND REFERENCED_TABLE_NAME IS NOT NULL";
constexpr const char* mysql_key_rules =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR), CAST(DELETE_RULE AS CHAR), "
    "CAST(UPDATE_RULE AS CHAR) "
    "FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = {0}";

// The catalog doesn't say which columns a check reads, so each may read any. MariaDB names checks
// within their table and lists the table with each; a server whose list has no table column
// answers the plainer query.
constexpr const char* mysql_check_clauses =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR), CAST(CHECK_CLAUSE AS CHAR) "
    "FROM information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = {0}";
constexpr const char* mysql_checks =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR) "
    "FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = {0} "
    "AND CONSTRAINT_TYPE = 'CHECK'";

constexpr const char* sqlite_indexes = R"(
SELECT m.name, l.name, l."unique", l.partial, CASE WHEN i.cid >= -1 THEN i.name END
FROM sqlite_master m JOIN pragma_index_list(m.name) l JOIN pragma_index_info(l.name) i
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.name, l.name, i.seqno
)";

constexpr const char* sqlite_foreign_keys = R"(
SELECT m.name, f.id, f."from", f."table", f."to", f.on_delete, f.on_update
FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.name, f.id, f.seq
)";

// SQLite lists no check constraints; a table whose text has the word may have one over any column.
// Its generated columns are computed from any column too, and checked as they are.
constexpr const char* sqlite_checks = R"(
SELECT name, sql FROM sqlite_master m
WHERE type = 'table' AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
  AND (upper(sql) LIKE '%CHECK%'
       OR EXISTS (SELECT 1 FROM pragma_table_xinfo(m.name) c WHERE c.hidden IN (2, 3)))
)";

// A rowid table's one-column key is the rowid itself when its declared type is INTEGER, and then
// it has no index of its own; a key typed otherwise or declared DESC beside its column gets one.
constexpr const char* sqlite_rowid_aliases = R"(
SELECT m.name, c.name
FROM sqlite_master m JOIN pragma_table_info(m.name) c
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\' AND c.pk = 1
  AND upper(c.type) = 'INTEGER'
  AND NOT EXISTS (SELECT 1 FROM pragma_table_info(m.name) o WHERE o.pk > 1)
  AND NOT EXISTS (SELECT 1 FROM pragma_index_list(m.name) l WHERE l.origin = 'pk')
)";

constexpr const char* sqlite_relations = R"(
SELECT name, type FROM sqlite_master
WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY name
)";

// A view whose table has lost a column that it reads fails every read of its columns, this one
// too; then each view's columns are read apart, and those that fail are left without. Generated
// columns come too (hidden 2 and 3), which `*` stands for as well, but not the hidden columns of
// a virtual table.
constexpr const char* sqlite_columns = R"(
SELECT m.name, c.name, c.type, c."notnull", c.dflt_value, c.pk, c.hidden
FROM sqlite_master m JOIN pragma_table_xinfo(m.name) c
WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
  AND c.hidden IN (0, 2, 3)
ORDER BY m.name, c.cid
)";
constexpr const char* sqlite_table_columns = R"(
SELECT m.name, c.name, c.type, c."notnull", c.dflt_value, c.pk, c.hidden
FROM sqlite_master m JOIN pragma_table_xinfo(m.name) c
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
  AND c.hidden IN (0, 2, 3)
ORDER BY m.name, c.cid
)";
constexpr const char* sqlite_view_columns = R"(
SELECT ?1, name, type, "notnull", dflt_value, pk, 0 FROM pragma_table_info(?1) ORDER BY cid
)";

/// A catalog read's rows ordered by the names in `names`, as the catalog compares them (ASCII case
/// aside, then byte by byte), and then by the number in `position`. Those cells are read strictly.
DriverResult<QueryResult> sorted(QueryResult result, std::initializer_list<std::size_t> names,
                                 std::optional<std::size_t> position = std::nullopt) {
  for (const Row& row : result.rows) {
    const Cells cells(result, row);
    for (const std::size_t column : names) TRY(cells.text(column));
    if (position) TRY(cells.integer(*position));
  }
  const auto folded = [](const std::string& a, const std::string& b) {
    const auto order = std::lexicographical_compare_three_way(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return base::ascii::to_lower(x) <=> base::ascii::to_lower(y); });
    return order != 0 ? order : a <=> b;
  };
  std::ranges::stable_sort(result.rows, [&](const Row& a, const Row& b) {
    for (const std::size_t column : names) {
      const auto order = folded(*a[column].get_if<std::string>(), *b[column].get_if<std::string>());
      if (order != 0) return order < 0;
    }
    return position && *a[*position].get_if<std::int64_t>() < *b[*position].get_if<std::int64_t>();
  });
  return result;
}

}  // namespace

DriverResult<SchemaInfo> postgres(Connection& connection) {
  Collector collector;
  TRY_ASSIGN(const QueryResult columns, connection.run(postgres_columns));
  for (const Row& row : columns.rows) {
    const Cells cells(columns, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(const std::string kind, cells.text(2));
    TRY_ASSIGN(const std::optional<double> tuples, cells.maybe_float(3));  // -1: never analysed.
    TableInfo& table = collector.table(
        {std::move(schema), std::move(name)}, kind == "v" || kind == "m",
        tuples && *tuples >= 0 ? std::optional(base::saturate_cast<std::int64_t>(*tuples))
                               : std::nullopt);
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(4));
    if (!column) continue;
    TRY_ASSIGN(std::string data_type, cells.text(5));
    TRY_ASSIGN(const bool nullable, cells.flag(6));
    TRY_ASSIGN(std::optional<std::string> default_value, cells.maybe_text(7));
    TRY_ASSIGN(const std::string identity, cells.text(8));
    TRY_ASSIGN(const std::string generated, cells.text(9));
    ColumnInfo& added = table.columns.emplace_back(ColumnInfo{
        .name = *std::move(column), .data_type = std::move(data_type), .nullable = nullable});
    // A generated column's expression is kept where its default would be.
    if (!generated.empty()) {
      added.made = ColumnInfo::Made::Generated;
      added.generated_as = std::move(default_value).value_or("");
    } else {
      if (!identity.empty()) added.made = ColumnInfo::Made::Counted;
      added.default_value = std::move(default_value);
    }
  }
  TRY_ASSIGN(const QueryResult generated, connection.run(postgres_generated));
  for (const Row& row : generated.rows) {
    const Cells cells(generated, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table_name, cells.text(1));
    TRY_ASSIGN(const std::string column, cells.text(2));
    TRY_ASSIGN(std::string input, cells.text(3));
    if (TableInfo* table = collector.find({std::move(schema), std::move(table_name)})) {
      const auto found = std::ranges::find(table->columns, column, &ColumnInfo::name);
      if (found != table->columns.end()) found->computed_from.push_back(std::move(input));
    }
  }
  TRY_ASSIGN(const QueryResult keys, connection.run(postgres_keys));
  for (const Row& row : keys.rows) {
    const Cells cells(keys, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table, cells.text(1));
    TRY_ASSIGN(std::string column, cells.text(2));
    collector.primary_key({std::move(schema), std::move(table)}, std::move(column));
  }
  TRY_ASSIGN(const QueryResult indexes, connection.run(postgres_indexes));
  for (const Row& row : indexes.rows) {
    const Cells cells(indexes, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table, cells.text(1));
    TRY_ASSIGN(std::string name, cells.text(2));
    TRY_ASSIGN(const bool is_unique, cells.flag(3));
    TRY_ASSIGN(const bool has_expression, cells.flag(4));
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(5));
    TRY_ASSIGN(const bool lets_rows_tie, cells.flag(6));
    IndexInfo* index = collector.index({std::move(schema), std::move(table)}, std::move(name),
                                       is_unique ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index,
                                       std::move(column));
    if (index && has_expression) index->reads_any_column = true;
    if (index && lets_rows_tie) index->lets_rows_tie = true;
  }
  TRY_ASSIGN(const QueryResult constraints, connection.run(postgres_constraints));
  for (const Row& row : constraints.rows) {
    const Cells cells(constraints, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table, cells.text(1));
    TRY_ASSIGN(std::string name, cells.text(2));
    TRY_ASSIGN(const std::string type, cells.text(3));
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(4));
    TRY_ASSIGN(std::optional<std::string> definition, cells.maybe_text(8));
    const bool is_check = type == "c";
    IndexInfo* index = collector.index(
        {std::move(schema), std::move(table)}, std::move(name),
        is_check ? IndexInfo::Kind::Check : IndexInfo::Kind::ForeignKey, std::move(column));
    if (!index) continue;
    index->definition = std::move(definition).value_or("");
    if (!is_check) {
      TRY_ASSIGN(std::string referenced_schema, cells.text(5));
      TRY_ASSIGN(std::string referenced_table, cells.text(6));
      TRY_ASSIGN(std::string referenced_column, cells.text(7));
      index->references = TableId{std::move(referenced_schema), std::move(referenced_table)};
      index->referenced_columns.push_back(std::move(referenced_column));
    }
  }
  return collector.finish("public");
}

DriverResult<ColumnTypes> postgres_cast_types(Connection& connection, const TableId& table) {
  const Value name[] = {quillet_data::quote_table(quillet_data::Dialect::Postgres, table)};
  TRY_ASSIGN(const QueryResult result, connection.run(postgres_base_types, name));
  ColumnTypes types;
  for (const Row& row : result.rows) {
    const Cells cells(result, row);
    TRY_ASSIGN(std::string column, cells.text(0));
    TRY_ASSIGN(std::string type, cells.text(1));
    types.emplace(std::move(column), std::move(type));
  }
  return types;
}

DriverResult<SchemaInfo> mysql(const CatalogRead& read) {
  TRY_ASSIGN(const QueryResult current, read("SELECT CAST(DATABASE() AS CHAR)"));
  if (current.rows.empty()) return SchemaInfo();
  TRY_ASSIGN(const std::optional<std::string> named, Cells(current, current.rows[0]).maybe_text(0));
  if (!named) return SchemaInfo();
  const std::string& database = *named;
  // Bytes, so that no quoting rule of the session's can change what the name reads as.
  const std::string literal = "_utf8mb4 X'" + base::ascii::to_hex(database) + "'";
  const auto read_here = [&](const char* sql) {
    return read(fmt::format(fmt::runtime(sql), literal));
  };
  const auto read_sorted = [&](const char* sql, std::initializer_list<std::size_t> names,
                               std::optional<std::size_t> position) -> DriverResult<QueryResult> {
    TRY_ASSIGN(QueryResult result, read_here(sql));
    return sorted(std::move(result), names, position);
  };

  Collector collector;
  TRY_ASSIGN(const QueryResult tables, read_sorted(mysql_tables, {0}, std::nullopt));
  for (const Row& row : tables.rows) {
    const Cells cells(tables, row);
    TRY_ASSIGN(std::string name, cells.text(0));
    TRY_ASSIGN(const std::string type, cells.text(1));
    TRY_ASSIGN(const std::optional<std::int64_t> estimate, cells.maybe_integer(2));
    collector.table({database, std::move(name)}, type.contains("VIEW"), estimate);
  }
  TRY_ASSIGN(const QueryResult columns, read_sorted(mysql_columns, {0}, 6));
  // Every table was made above, so the entries stay where they are.
  std::vector<std::pair<TableInfo*, std::size_t>> generated_columns;
  for (const Row& row : columns.rows) {
    const Cells cells(columns, row);
    TRY_ASSIGN(std::string table_name, cells.text(0));
    TableInfo* table = collector.find({database, std::move(table_name)});
    if (!table) continue;
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(std::string data_type, cells.text(2));
    TRY_ASSIGN(const std::string nullable, cells.text(3));
    // MariaDB writes a default of NULL, stated or not, as the word; a text default is quoted.
    TRY_ASSIGN(std::optional<std::string> default_value, cells.maybe_text(4));
    if (default_value == "NULL") default_value.reset();
    TRY_ASSIGN(const std::int64_t generated, cells.integer(5));
    TRY_ASSIGN(const std::optional<std::string> extra, cells.maybe_text(7));
    TRY_ASSIGN(std::optional<std::string> expression, cells.maybe_text(8));
    ColumnInfo& added =
        table->columns.emplace_back(ColumnInfo{.name = std::move(name),
                                               .data_type = std::move(data_type),
                                               .nullable = nullable == "YES",
                                               .default_value = std::move(default_value)});
    if (generated) {
      added.made = ColumnInfo::Made::Generated;
      added.generated_as = std::move(expression).value_or("");
    } else if (base::ascii::to_lower(extra.value_or("")).contains("auto_increment")) {
      added.made = ColumnInfo::Made::Counted;
    }
    if (generated) generated_columns.emplace_back(table, table->columns.size() - 1);
  }
  for (const auto& [table, place] : generated_columns) {
    for (std::size_t other = 0; other < table->columns.size(); ++other) {
      if (other != place) table->columns[place].computed_from.push_back(table->columns[other].name);
    }
  }
  // The catalog lists no columns for a view that the server can't resolve, such as one whose table
  // was dropped, and the server's words for why come from reading it.
  for (const Row& row : tables.rows) {
    TableInfo* view = collector.find({database, *row[0].get_if<std::string>()});
    if (!view || view->kind != TableKind::View || !view->columns.empty()) continue;
    auto opened = read("SELECT * FROM " + quote_table(Dialect::MySql, view->id) + " LIMIT 0");
    if (!opened) view->unresolved = std::move(opened).error().message;
  }
  TRY_ASSIGN(const QueryResult keys, read_sorted(mysql_keys, {0}, 2));
  for (const Row& row : keys.rows) {
    const Cells cells(keys, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string column, cells.text(1));
    collector.primary_key({database, std::move(table)}, std::move(column));
  }
  TRY_ASSIGN(const QueryResult indexes, read_sorted(mysql_indexes, {0, 1}, 4));
  for (const Row& row : indexes.rows) {
    const Cells cells(indexes, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(const std::int64_t non_unique, cells.integer(2));
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(3));
    collector.index({database, std::move(table)}, std::move(name),
                    non_unique == 0 ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index,
                    std::move(column));
  }
  TRY_ASSIGN(const QueryResult key_rules, read_here(mysql_key_rules));
  std::map<std::pair<std::string, std::string>, std::string> rules;
  for (const Row& row : key_rules.rows) {
    const Cells cells(key_rules, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(std::optional<std::string> on_delete, cells.maybe_text(2));
    TRY_ASSIGN(std::optional<std::string> on_update, cells.maybe_text(3));
    rules[std::pair(std::move(table), std::move(name))] =
        foreign_key_rules(on_delete, on_update.value_or(""));
  }
  TRY_ASSIGN(const QueryResult foreign_keys, read_sorted(mysql_foreign_keys, {0, 1}, 6));
  for (const Row& row : foreign_keys.rows) {
    const Cells cells(foreign_keys, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(std::string column, cells.text(2));
    TRY_ASSIGN(std::string referenced_schema, cells.text(3));
    TRY_ASSIGN(std::string referenced_table, cells.text(4));
    TRY_ASSIGN(std::string referenced_column, cells.text(5));
    const auto rule = rules.find({table, name});
    IndexInfo* index = collector.index({database, std::move(table)}, std::move(name),
                                       IndexInfo::Kind::ForeignKey, std::move(column));
    if (index) {
      index->references = TableId{std::move(referenced_schema), std::move(referenced_table)};
      index->referenced_columns.push_back(std::move(referenced_column));
      if (rule != rules.end()) index->definition = rule->second;
    }
  }
  auto listed = read_here(mysql_check_clauses);
  if (!listed) {
    TRY_ASSIGN(listed, read_here(mysql_checks));
  }
  TRY_ASSIGN(const QueryResult clauses, sorted(*std::move(listed), {0, 1}));
  for (const Row& row : clauses.rows) {
    const Cells cells(clauses, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    IndexInfo* check = collector.index({database, std::move(table)}, std::move(name),
                                       IndexInfo::Kind::Check, std::nullopt);
    if (check && row.size() > 2) {
      TRY_ASSIGN(std::optional<std::string> clause, cells.maybe_text(2));
      check->definition = std::move(clause).value_or("");
    }
  }
  return collector.finish(database);
}

/// Adds the rows of a SQLite read of columns to their tables, which the collector already has.
/// The conditions of the CHECK constraints in SQLite's text of a table, which its catalog doesn't
/// list: the words between each CHECK's parentheses, outside quotes and comments.
std::vector<std::string> check_clauses(std::string_view sql) {
  std::vector<std::string> clauses;
  std::size_t at = 0;
  // Past a quoted run or a comment that starts at `at`, if one does.
  const auto skip_quoted = [&]() -> bool {
    const char c = sql[at];
    const char close = c == '[' ? ']' : c;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const std::size_t end = sql.find(close, at + 1);
      at = end == std::string_view::npos ? sql.size() : end + 1;
      return true;
    }
    if (sql.substr(at, 2) == "--") {
      const std::size_t end = sql.find('\n', at);
      at = end == std::string_view::npos ? sql.size() : end + 1;
      return true;
    }
    if (sql.substr(at, 2) == "/*") {
      const std::size_t end = sql.find("*/", at + 2);
      at = end == std::string_view::npos ? sql.size() : end + 2;
      return true;
    }
    return false;
  };
  while (at < sql.size()) {
    if (skip_quoted()) continue;
    const bool starts_word = at == 0 || !(base::ascii::is_alnum(sql[at - 1]) || sql[at - 1] == '_');
    if (!starts_word || !base::ascii::starts_with_ignoring_case(sql.substr(at), "CHECK") ||
        (at + 5 < sql.size() && (base::ascii::is_alnum(sql[at + 5]) || sql[at + 5] == '_'))) {
      ++at;
      continue;
    }
    at += 5;
    while (at < sql.size() && base::ascii::is_space(sql[at])) ++at;
    if (at >= sql.size() || sql[at] != '(') continue;
    const std::size_t open = ++at;
    for (int depth = 1; at < sql.size() && depth > 0;) {
      if (skip_quoted()) continue;
      depth += sql[at] == '(' ? 1 : sql[at] == ')' ? -1 : 0;
      ++at;
    }
    if (at <= sql.size() && at > open) {
      clauses.emplace_back(base::utf8::trim(sql.substr(open, at - open - 1)));
    }
  }
  return clauses;
}

// The engine says neither which columns a generated one is computed from, so it is from any, nor
// its expression.
void add_generated_inputs(TableInfo& table, std::string_view name) {
  const auto column = std::ranges::find(table.columns, name, &ColumnInfo::name);
  column->made = ColumnInfo::Made::Generated;
  for (const ColumnInfo& other : table.columns) {
    if (&other != &*column) column->computed_from.push_back(other.name);
  }
}

DriverResult<> add_sqlite_columns(Collector& collector, const QueryResult& columns) {
  std::vector<std::pair<TableInfo*, std::string>> generated;
  for (const Row& row : columns.rows) {
    const Cells cells(columns, row);
    TRY_ASSIGN(std::string table_name, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(std::optional<std::string> data_type, cells.maybe_text(2));
    TRY_ASSIGN(const std::int64_t not_null, cells.integer(3));
    TRY_ASSIGN(std::optional<std::string> default_value, cells.maybe_text(4));
    TRY_ASSIGN(const std::int64_t key_place, cells.integer(5));  // In the key, from 1.
    TRY_ASSIGN(const std::int64_t hidden, cells.integer(6));
    TableInfo* found = collector.find({std::nullopt, std::move(table_name)});
    if (!found) continue;  // Made since the list of tables was read.
    TableInfo& table = *found;
    if (hidden != 0) generated.emplace_back(&table, name);
    if (key_place > 0) {
      const auto place = static_cast<std::size_t>(key_place);
      table.primary_key.resize(std::max(table.primary_key.size(), place));
      table.primary_key[place - 1] = name;
    }
    table.columns.push_back({.name = std::move(name),
                             .data_type = std::move(data_type).value_or(""),
                             .nullable = not_null == 0,
                             .default_value = std::move(default_value)});
  }
  for (const auto& [table, name] : generated) add_generated_inputs(*table, name);
  return {};
}

DriverResult<SchemaInfo> sqlite(Connection& connection) {
  Collector collector;
  TRY_ASSIGN(const QueryResult relations, connection.run(sqlite_relations));
  std::vector<std::string> views;
  for (const Row& row : relations.rows) {
    const Cells cells(relations, row);
    TRY_ASSIGN(std::string name, cells.text(0));
    TRY_ASSIGN(const std::string kind, cells.text(1));
    if (kind == "view") views.push_back(name);
    collector.table({std::nullopt, std::move(name)}, kind == "view", std::nullopt);
  }
  if (auto columns = connection.run(sqlite_columns)) {
    TRY(add_sqlite_columns(collector, *columns));
  } else {
    TRY_ASSIGN(const QueryResult table_columns, connection.run(sqlite_table_columns));
    TRY(add_sqlite_columns(collector, table_columns));
    for (const std::string& view : views) {
      const Value name[] = {view};
      auto view_columns = connection.run(sqlite_view_columns, name);
      if (view_columns) {
        TRY(add_sqlite_columns(collector, *view_columns));
      } else if (TableInfo* table = collector.find({std::nullopt, view})) {
        table->unresolved = std::move(view_columns).error().message;
      }
    }
  }
  TRY_ASSIGN(const QueryResult aliases, connection.run(sqlite_rowid_aliases));
  for (const Row& row : aliases.rows) {
    const Cells cells(aliases, row);
    TRY_ASSIGN(std::string table_name, cells.text(0));
    TRY_ASSIGN(std::string column, cells.text(1));
    if (TableInfo* table = collector.find({std::nullopt, std::move(table_name)})) {
      // SQLite gives a NULL written there the next number, so the column never holds one.
      const auto found = std::ranges::find(table->columns, column, &ColumnInfo::name);
      if (found != table->columns.end()) {
        found->nullable = false;
        found->made = ColumnInfo::Made::Counted;
      }
      table->rowid_alias = std::move(column);
    }
  }
  TRY_ASSIGN(const QueryResult indexes, connection.run(sqlite_indexes));
  for (const Row& row : indexes.rows) {
    const Cells cells(indexes, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(const std::int64_t unique, cells.integer(2));
    TRY_ASSIGN(const std::int64_t partial, cells.integer(3));
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(4));
    const TableInfo* info = collector.find({std::nullopt, table});
    // A generated column is computed from any other.
    const bool is_generated =
        info && column && std::ranges::any_of(info->columns, [&](const ColumnInfo& listed) {
          return !listed.computed_from.empty() &&
                 base::ascii::equal_ignoring_case(listed.name, *column);
        });
    IndexInfo* index = collector.index(
        {std::nullopt, std::move(table)}, std::move(name),
        unique == 1 ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index, std::move(column));
    if (index && (partial == 1 || is_generated)) index->reads_any_column = true;
  }
  // Foreign keys have no names there, only a number within the table that tells them apart.
  TRY_ASSIGN(const QueryResult foreign_keys, connection.run(sqlite_foreign_keys));
  std::optional<std::pair<std::string, std::int64_t>> last_key;
  for (const Row& row : foreign_keys.rows) {
    const Cells cells(foreign_keys, row);
    TRY_ASSIGN(std::string table_name, cells.text(0));
    TRY_ASSIGN(const std::int64_t number, cells.integer(1));
    TRY_ASSIGN(std::string column, cells.text(2));
    TRY_ASSIGN(std::string referenced_table, cells.text(3));
    TRY_ASSIGN(std::optional<std::string> referenced_column, cells.maybe_text(4));
    TRY_ASSIGN(const std::string on_delete, cells.text(5));
    TRY_ASSIGN(const std::string on_update, cells.text(6));
    TableInfo* table = collector.find({std::nullopt, table_name});
    if (!table) continue;
    std::pair key{std::move(table_name), number};
    if (std::exchange(last_key, key) != key) {
      table->indexes.push_back({.kind = IndexInfo::Kind::ForeignKey,
                                .references = TableId{std::nullopt, std::move(referenced_table)},
                                .definition = foreign_key_rules(on_delete, on_update)});
    }
    IndexInfo& index = table->indexes.back();
    index.columns.push_back(std::move(column));
    // A key that names no columns refers to the primary key.
    if (referenced_column) index.referenced_columns.push_back(*std::move(referenced_column));
  }
  TRY_ASSIGN(const QueryResult checks, connection.run(sqlite_checks));
  for (const Row& row : checks.rows) {
    const Cells cells(checks, row);
    TRY_ASSIGN(std::string table_name, cells.text(0));
    TRY_ASSIGN(const std::optional<std::string> sql, cells.maybe_text(1));
    TableInfo* table = collector.find({std::nullopt, table_name});
    if (!table) continue;
    std::vector<std::string> clauses = check_clauses(sql.value_or(""));
    // A generated column, or the word in a name: a check over any column, which says nothing.
    if (clauses.empty()) clauses.emplace_back();
    for (std::string& clause : clauses) {
      table->indexes.push_back({.kind = IndexInfo::Kind::Check,
                                .reads_any_column = true,
                                .definition = std::move(clause)});
    }
  }
  return collector.finish(std::nullopt);
}

}  // namespace quillet_core::db::introspect
