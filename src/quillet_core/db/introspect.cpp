#include "quillet_core/db/introspect.h"

#include <algorithm>
#include <unordered_map>

#include "base/number.h"
#include "base/try.h"
#include "quillet_data/quote.h"

namespace quillet_core::db::introspect {
namespace {

using quillet_data::TableId;
using namespace quillet_data;
using value::QueryResult;
using value::Row;
using value::Value;

std::string text(const Value& cell) {
  return cell.display().value_or("");
}

template <class T>
std::optional<T> get(const Value& cell) {
  const T* payload = cell.get_if<T>();
  return payload ? std::optional(*payload) : std::nullopt;
}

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
  /// A null column stands for an expression.
  IndexInfo* index(const TableId& id, std::string name, IndexInfo::Kind kind, const Value& column) {
    TableInfo* table = find(id);
    if (!table) return nullptr;
    if (table->indexes.empty() || table->indexes.back().name != name ||
        table->indexes.back().kind != kind) {
      table->indexes.push_back({.name = std::move(name), .kind = kind});
    }
    IndexInfo& index = table->indexes.back();
    if (column.is_null()) {
      index.reads_any_column = true;
    } else {
      index.columns.push_back(text(column));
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

constexpr const char* postgres_columns = R"(
SELECT n.nspname::text AS schema_name,
       c.relname::text AS table_name,
       c.relkind::text AS kind,
       c.reltuples::float8 AS reltuples,
       a.attname::text AS column_name,
       format_type(a.atttypid, a.atttypmod) AS data_type,
       NOT a.attnotnull AS nullable,
       pg_get_expr(d.adbin, d.adrelid) AS column_default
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
// constraints count as unique ones, since a write can fail on them too.
constexpr const char* postgres_indexes = R"(
SELECT n.nspname::text, c.relname::text, ic.relname::text,
       i.indisunique OR i.indisexclusion AS is_unique,
       i.indexprs IS NOT NULL OR i.indpred IS NOT NULL AS has_expression,
       a.attname::text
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
                           WHEN 'r' THEN 'RESTRICT' ELSE 'NO ACTION' END END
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

constexpr const char* mysql_tables =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(TABLE_TYPE AS CHAR), CAST(TABLE_ROWS AS SIGNED) "
    "FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME";

constexpr const char* mysql_columns =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR), CAST(COLUMN_TYPE AS CHAR), "
    "CAST(IS_NULLABLE AS CHAR), CAST(COLUMN_DEFAULT AS CHAR) "
    "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION";

constexpr const char* mysql_keys =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR) "
    "FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = ? "
    "AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY TABLE_NAME, ORDINAL_POSITION";

// MySQL names no column for a functional key part.
constexpr const char* mysql_indexes =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(INDEX_NAME AS CHAR), CAST(NON_UNIQUE AS SIGNED), "
    "CAST(COLUMN_NAME AS CHAR) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? "
    "ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX";

constexpr const char* mysql_foreign_keys =
    "SELECT CAST(k.TABLE_NAME AS CHAR), CAST(k.CONSTRAINT_NAME AS CHAR), "
    "CAST(k.COLUMN_NAME AS CHAR), CAST(k.REFERENCED_TABLE_SCHEMA AS CHAR), "
    "CAST(k.REFERENCED_TABLE_NAME AS CHAR), CAST(k.REFERENCED_COLUMN_NAME AS CHAR), "
    "CAST(r.DELETE_RULE AS CHAR) "
    "FROM information_schema.KEY_COLUMN_USAGE k "
    "LEFT JOIN information_schema.REFERENTIAL_CONSTRAINTS r "
    "ON r.CONSTRAINT_SCHEMA = k.TABLE_SCHEMA AND r.TABLE_NAME = k.TABLE_NAME "
    "AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
    "WHERE k.TABLE_SCHEMA = ? AND k.REFERENCED_TABLE_NAME IS NOT NULL "
    "ORDER BY k.TABLE_NAME, k.CONSTRAINT_NAME, k.ORDINAL_POSITION";

// The catalog doesn't say which columns a check reads, so each may read any. MariaDB names checks
// within their table and lists the table with each; a server whose list has no table column
// answers the plainer query.
constexpr const char* mysql_checks =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR) "
    "FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = ? "
    "AND CONSTRAINT_TYPE = 'CHECK' ORDER BY TABLE_NAME, CONSTRAINT_NAME";
constexpr const char* mysql_check_clauses =
    "SELECT CAST(t.TABLE_NAME AS CHAR), CAST(t.CONSTRAINT_NAME AS CHAR), "
    "CAST(c.CHECK_CLAUSE AS CHAR) FROM information_schema.TABLE_CONSTRAINTS t "
    "JOIN information_schema.CHECK_CONSTRAINTS c ON c.CONSTRAINT_SCHEMA = t.TABLE_SCHEMA "
    "AND c.TABLE_NAME = t.TABLE_NAME AND c.CONSTRAINT_NAME = t.CONSTRAINT_NAME "
    "WHERE t.TABLE_SCHEMA = ? AND t.CONSTRAINT_TYPE = 'CHECK' "
    "ORDER BY t.TABLE_NAME, t.CONSTRAINT_NAME";

constexpr const char* sqlite_indexes = R"(
SELECT m.name, l.name, l."unique", l.partial, CASE WHEN i.cid >= -1 THEN i.name END
FROM sqlite_master m JOIN pragma_index_list(m.name) l JOIN pragma_index_info(l.name) i
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.name, l.name, i.seqno
)";

constexpr const char* sqlite_foreign_keys = R"(
SELECT m.name, f.id, f."from", f."table", f."to", f.on_delete
FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.name, f.id, f.seq
)";

// SQLite lists no check constraints; a table whose text has the word may have one over any column.
constexpr const char* sqlite_checks = R"(
SELECT name FROM sqlite_master
WHERE type = 'table' AND name NOT LIKE 'sqlite\_%' ESCAPE '\' AND upper(sql) LIKE '%CHECK%'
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

constexpr const char* sqlite_columns = R"(
SELECT m.name, m.type, c.name, c.type, c."notnull", c.dflt_value, c.pk
FROM sqlite_master m JOIN pragma_table_info(m.name) c
WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.name, c.cid
)";

}  // namespace

DriverResult<SchemaInfo> postgres(Connection& connection) {
  Collector collector;
  TRY_ASSIGN(const QueryResult columns, connection.run(postgres_columns));
  for (const Row& row : columns.rows) {
    const std::string kind = text(row[2]);
    const double tuples = get<double>(row[3]).value_or(-1);  // -1: never analysed.
    TableInfo& table = collector.table(
        {text(row[0]), text(row[1])}, kind == "v" || kind == "m",
        tuples >= 0 ? std::optional(base::saturate_cast<std::int64_t>(tuples)) : std::nullopt);
    if (row[4].is_null()) continue;
    table.columns.push_back({.name = text(row[4]),
                             .data_type = text(row[5]),
                             .nullable = get<bool>(row[6]) == true,
                             .default_value = row[7].display()});
  }
  TRY_ASSIGN(const QueryResult keys, connection.run(postgres_keys));
  for (const Row& row : keys.rows) {
    collector.primary_key({text(row[0]), text(row[1])}, text(row[2]));
  }
  TRY_ASSIGN(const QueryResult indexes, connection.run(postgres_indexes));
  for (const Row& row : indexes.rows) {
    const bool is_unique = get<bool>(row[3]) == true;
    IndexInfo* index =
        collector.index({text(row[0]), text(row[1])}, text(row[2]),
                        is_unique ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index, row[5]);
    if (index && get<bool>(row[4]) == true) index->reads_any_column = true;
  }
  TRY_ASSIGN(const QueryResult constraints, connection.run(postgres_constraints));
  for (const Row& row : constraints.rows) {
    const bool is_check = text(row[3]) == "c";
    IndexInfo* index =
        collector.index({text(row[0]), text(row[1])}, text(row[2]),
                        is_check ? IndexInfo::Kind::Check : IndexInfo::Kind::ForeignKey, row[4]);
    if (!index) continue;
    index->definition = text(row[8]);
    if (!is_check) {
      index->references = TableId{text(row[5]), text(row[6])};
      index->referenced_columns.push_back(text(row[7]));
    }
  }
  return collector.finish("public");
}

DriverResult<ColumnTypes> postgres_cast_types(Connection& connection, const TableId& table) {
  const Value name[] = {quillet_data::quote_table(quillet_data::Dialect::Postgres, table)};
  TRY_ASSIGN(const QueryResult result, connection.run(postgres_base_types, name));
  ColumnTypes types;
  for (const Row& row : result.rows) types.emplace(text(row[0]), text(row[1]));
  return types;
}

DriverResult<SchemaInfo> mysql(Connection& connection) {
  TRY_ASSIGN(const QueryResult current, connection.run("SELECT CAST(DATABASE() AS CHAR)"));
  if (current.rows.empty() || current.rows[0][0].is_null()) return SchemaInfo();
  const Row& params = current.rows[0];
  const std::string database = text(params[0]);

  Collector collector;
  TRY_ASSIGN(const QueryResult tables, connection.run(mysql_tables, params));
  for (const Row& row : tables.rows) {
    collector.table({database, text(row[0])}, text(row[1]).contains("VIEW"),
                    get<std::int64_t>(row[2]));
  }
  TRY_ASSIGN(const QueryResult columns, connection.run(mysql_columns, params));
  for (const Row& row : columns.rows) {
    TableInfo* table = collector.find({database, text(row[0])});
    if (!table) continue;
    // MariaDB writes a default of NULL, stated or not, as the word; a text default is quoted.
    std::optional<std::string> default_value = row[4].display();
    if (default_value == "NULL") default_value.reset();
    table->columns.push_back({.name = text(row[1]),
                              .data_type = text(row[2]),
                              .nullable = text(row[3]) == "YES",
                              .default_value = std::move(default_value)});
  }
  TRY_ASSIGN(const QueryResult keys, connection.run(mysql_keys, params));
  for (const Row& row : keys.rows) collector.primary_key({database, text(row[0])}, text(row[1]));
  TRY_ASSIGN(const QueryResult indexes, connection.run(mysql_indexes, params));
  for (const Row& row : indexes.rows) {
    const bool is_unique = get<std::int64_t>(row[2]) == 0;
    collector.index({database, text(row[0])}, text(row[1]),
                    is_unique ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index, row[3]);
  }
  TRY_ASSIGN(const QueryResult foreign_keys, connection.run(mysql_foreign_keys, params));
  for (const Row& row : foreign_keys.rows) {
    IndexInfo* index = collector.index({database, text(row[0])}, text(row[1]),
                                       IndexInfo::Kind::ForeignKey, row[2]);
    if (index) {
      index->references = TableId{text(row[3]), text(row[4])};
      index->referenced_columns.push_back(text(row[5]));
      if (!row[6].is_null()) index->definition = "ON DELETE " + text(row[6]);
    }
  }
  auto clauses = connection.run(mysql_check_clauses, params);
  if (!clauses) {
    TRY_ASSIGN(clauses, connection.run(mysql_checks, params));
  }
  for (const Row& row : clauses->rows) {
    IndexInfo* check =
        collector.index({database, text(row[0])}, text(row[1]), IndexInfo::Kind::Check, Value());
    if (check && row.size() > 2) check->definition = text(row[2]);
  }
  return collector.finish(database);
}

DriverResult<SchemaInfo> sqlite(Connection& connection) {
  Collector collector;
  TRY_ASSIGN(const QueryResult columns, connection.run(sqlite_columns));
  for (const Row& row : columns.rows) {
    TableInfo& table =
        collector.table({std::nullopt, text(row[0])}, text(row[1]) == "view", std::nullopt);
    table.columns.push_back({.name = text(row[2]),
                             .data_type = text(row[3]),
                             .nullable = get<std::int64_t>(row[4]) == 0,
                             .default_value = row[5].display()});
    // The column's place in the key, from 1.
    if (const std::size_t place = get<std::int64_t>(row[6]).value_or(0); place > 0) {
      table.primary_key.resize(std::max(table.primary_key.size(), place));
      table.primary_key[place - 1] = text(row[2]);
    }
  }
  TRY_ASSIGN(const QueryResult aliases, connection.run(sqlite_rowid_aliases));
  for (const Row& row : aliases.rows) {
    if (TableInfo* table = collector.find({std::nullopt, text(row[0])})) {
      table->rowid_alias = text(row[1]);
    }
  }
  TRY_ASSIGN(const QueryResult indexes, connection.run(sqlite_indexes));
  for (const Row& row : indexes.rows) {
    const bool is_unique = get<std::int64_t>(row[2]) == 1;
    IndexInfo* index =
        collector.index({std::nullopt, text(row[0])}, text(row[1]),
                        is_unique ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index, row[4]);
    if (index && get<std::int64_t>(row[3]) == 1) index->reads_any_column = true;
  }
  // Foreign keys have no names there, only a number within the table that tells them apart.
  TRY_ASSIGN(const QueryResult foreign_keys, connection.run(sqlite_foreign_keys));
  std::optional<std::pair<std::string, std::int64_t>> last_key;
  for (const Row& row : foreign_keys.rows) {
    TableInfo* table = collector.find({std::nullopt, text(row[0])});
    if (!table) continue;
    const std::pair key{text(row[0]), get<std::int64_t>(row[1]).value_or(0)};
    if (std::exchange(last_key, key) != key) {
      table->indexes.push_back({.kind = IndexInfo::Kind::ForeignKey,
                                .references = TableId{std::nullopt, text(row[3])},
                                .definition = "ON DELETE " + text(row[5])});
    }
    IndexInfo& index = table->indexes.back();
    index.columns.push_back(text(row[2]));
    // A key that names no columns refers to the primary key.
    if (!row[4].is_null()) index.referenced_columns.push_back(text(row[4]));
  }
  TRY_ASSIGN(const QueryResult checks, connection.run(sqlite_checks));
  for (const Row& row : checks.rows) {
    collector.index({std::nullopt, text(row[0])}, "", IndexInfo::Kind::Check, Value());
  }
  return collector.finish(std::nullopt);
}

}  // namespace quillet_core::db::introspect
