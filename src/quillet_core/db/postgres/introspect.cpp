/*
 * Reads a PostgreSQL database's structure out of the system catalogs and hands it back in the
 * engine's own SchemaInfo form. Each catalog query is paired with a function that runs it, decodes
 * the rows by position through Cells, and files them in a Collector shared by the steps. The step
 * that registers tables and columns has to come first, since later steps attach keys, indexes,
 * constraints and inheritance to tables already there. Partitions are not listed as tables; their
 * own indexes and constraints are credited to the root table instead. A separate entry point looks
 * up the types of one table's columns with domains resolved.
 */
#include "quillet_core/db/postgres/introspect.h"

#include <algorithm>

#include "base/number.h"
#include "quillet_core/db/introspect.h"
#include "quillet_data/quote.h"

namespace quillet_core::db::introspect {
namespace {

using quillet_data::ColumnInfo;
using quillet_data::IndexInfo;
using quillet_data::SchemaInfo;
using quillet_data::TableId;
using quillet_data::TableInfo;
using quillet_data::TableKind;
using value::QueryResult;
using value::Row;
using value::Value;

// The attribute conditions sit in the LEFT JOIN rather than in WHERE, so a table without columns
// still yields one row, with a null column_name. Moving them to WHERE would make such tables
// vanish. `attnum > 0` drops system columns, and the final sort key gives columns in their table
// order. The backslashes make LIKE take each underscore literally, and the raw string keeps them
// intact.
constexpr const char* kColumns = R"(
SELECT n.nspname::text AS schema_name,
       c.relname::text AS table_name,
       c.relkind::text AS kind,
       c.reltuples::float8 AS reltuples,
       a.attname::text AS column_name,
       format_type(a.atttypid, a.atttypmod) AS data_type,
       NOT a.attnotnull AS nullable,
       pg_get_expr(d.adbin, d.adrelid) AS column_default,
       a.attidentity::text, a.attgenerated::text,
       coalesce(NOT co.collisdeterministic, false) AS equates_spellings
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
LEFT JOIN pg_catalog.pg_attribute a
       ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation
WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')
  AND NOT c.relispartition
  AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  AND n.nspname NOT LIKE 'pg\_toast%'
  AND n.nspname NOT LIKE 'pg\_temp\_%'
ORDER BY n.nspname, c.relname, a.attnum
)";

// An index lists its INCLUDE columns after the `indnkeyatts` key columns.
constexpr const char* kKeys = R"(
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

// A partition's own indexes and constraints hold writes of its partitioned table back, but only on
// the rows that its partition key sends there: each counts as one of the table at the root of the
// partitions, over its own columns and the keys of the partitions it lies in (a null for a key
// that is an expression). What a partition takes from the table above it, the table has already.
constexpr const char* kOwners = R"(
WITH partition_keys AS (
  SELECT p.oid AS part, array_agg(a.attname) AS names
  FROM pg_catalog.pg_class p
  CROSS JOIN LATERAL pg_catalog.pg_partition_ancestors(p.oid) AS up(relid)
  JOIN pg_catalog.pg_partitioned_table pt ON pt.partrelid = up.relid
  CROSS JOIN LATERAL unnest(pt.partattrs::int2[]) AS k(attnum)
  LEFT JOIN pg_catalog.pg_attribute a
         ON a.attrelid = up.relid AND a.attnum = k.attnum AND k.attnum > 0
  WHERE p.relispartition
  GROUP BY p.oid
), owners AS (
  SELECT c.oid, c.relispartition, coalesce(r.relname, c.relname) AS relname,
         coalesce(rn.nspname, n.nspname) AS nspname
  FROM pg_catalog.pg_class c
  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
  LEFT JOIN pg_catalog.pg_class r ON c.relispartition AND r.oid = pg_catalog.pg_partition_root(c.oid)
  LEFT JOIN pg_catalog.pg_namespace rn ON rn.oid = r.relnamespace
  WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')
))";

// One row per column of an index or constraint; a null column stands for an expression. Exclusion
// constraints count as unique ones, since a write can fail on them too, but like a deferred or
// unfinished unique index they let rows tie. Servers before 15 know no index that takes nulls for
// equal, nor the column that says so, which the row's JSON then lacks.
constexpr const char* kIndexes = R"(
SELECT c.nspname::text, c.relname::text, ic.relname::text,
       i.indisunique OR i.indisexclusion AS is_unique,
       i.indexprs IS NOT NULL OR i.indpred IS NOT NULL AS has_expression,
       k.attname::text,
       i.indisexclusion OR NOT i.indimmediate OR NOT i.indisvalid AS lets_rows_tie,
       coalesce((to_jsonb(i) ->> 'indnullsnotdistinct')::boolean, false) AS nulls_collide
FROM pg_catalog.pg_index i
JOIN owners c ON c.oid = i.indrelid
JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid
LEFT JOIN partition_keys pk ON pk.part = i.indrelid
CROSS JOIN LATERAL (
  SELECT a.attname, k.ord
  FROM unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord)
  LEFT JOIN pg_catalog.pg_attribute a
         ON a.attrelid = i.indrelid AND a.attnum = k.attnum AND k.attnum > 0
  UNION ALL
  SELECT key, 100000 FROM unnest(pk.names) AS key
) AS k
WHERE NOT (c.relispartition
           AND EXISTS (SELECT 1 FROM pg_catalog.pg_inherits h WHERE h.inhrelid = i.indexrelid))
ORDER BY c.nspname, c.relname, ic.relname, ic.oid, k.ord
)";

// A partition's own NOT NULL, which no constraint records here, counts as a check of its column,
// and its own foreign key as a check of its columns too, beside the key itself over them alone.
constexpr const char* kConstraints = R"(
SELECT schema_name, table_name, name, type, column_name, referenced_schema, referenced_table,
       referenced_column, definition, spares_old_rows
FROM (
  SELECT c.nspname::text, c.relname::text, co.conname::text, co.contype::text, k.attname::text,
         fn.nspname::text, fc.relname::text, k.referenced::text,
         CASE co.contype WHEN 'c' THEN pg_get_expr(co.conbin, co.conrelid)
                         ELSE 'ON DELETE ' || CASE co.confdeltype WHEN 'c' THEN 'CASCADE'
                             WHEN 'n' THEN 'SET NULL' WHEN 'd' THEN 'SET DEFAULT'
                             WHEN 'r' THEN 'RESTRICT' ELSE 'NO ACTION' END
                           || CASE co.confupdtype WHEN 'c' THEN ' ON UPDATE CASCADE'
                             WHEN 'n' THEN ' ON UPDATE SET NULL'
                             WHEN 'd' THEN ' ON UPDATE SET DEFAULT' ELSE '' END END,
         co.contype = 'c' AND NOT co.convalidated, co.oid, k.ord
  FROM pg_catalog.pg_constraint co
  JOIN owners c ON c.oid = co.conrelid
  LEFT JOIN pg_catalog.pg_class fc ON fc.oid = co.confrelid
  LEFT JOIN pg_catalog.pg_namespace fn ON fn.oid = fc.relnamespace
  LEFT JOIN partition_keys pk ON pk.part = co.conrelid AND co.contype = 'c'
  CROSS JOIN LATERAL (
    SELECT a.attname, fa.attname AS referenced, k.ord
    FROM unnest(coalesce(co.conkey, '{0}'::int2[])) WITH ORDINALITY AS k(attnum, ord)
    LEFT JOIN pg_catalog.pg_attribute a
           ON a.attrelid = co.conrelid AND a.attnum = k.attnum AND k.attnum > 0
    LEFT JOIN pg_catalog.pg_attribute fa
           ON fa.attrelid = co.confrelid AND fa.attnum = co.confkey[k.ord]
    UNION ALL
    SELECT key, NULL, 100000 FROM unnest(pk.names) AS key
  ) AS k
  WHERE co.contype IN ('c', 'f')
    AND NOT (c.relispartition AND (NOT co.conislocal OR co.conparentid <> 0))
UNION ALL
  SELECT c.nspname::text, c.relname::text, (p.relname || '.' || a.attname || ' NOT NULL')::text,
         'c', k.attname::text, NULL, NULL, NULL, quote_ident(a.attname) || ' IS NOT NULL', false,
         p.oid, k.ord
  FROM pg_catalog.pg_class p
  JOIN owners c ON c.oid = p.oid
  JOIN pg_catalog.pg_attribute a
    ON a.attrelid = p.oid AND a.attnum > 0 AND a.attnotnull AND NOT a.attisdropped
  JOIN pg_catalog.pg_attribute ra
    ON ra.attrelid = pg_catalog.pg_partition_root(p.oid) AND ra.attname = a.attname
   AND NOT ra.attnotnull
  LEFT JOIN partition_keys pk ON pk.part = p.oid
  CROSS JOIN LATERAL (
    SELECT a.attname, 0 AS ord
    UNION ALL
    SELECT key, 100000 FROM unnest(pk.names) AS key
  ) AS k
  WHERE p.relispartition
UNION ALL
  SELECT c.nspname::text, c.relname::text, (co.conname || ' in ' || pc.relname)::text, 'c',
         k.attname::text, NULL, NULL, NULL, pg_catalog.pg_get_constraintdef(co.oid), false, co.oid,
         k.ord
  FROM pg_catalog.pg_constraint co
  JOIN owners c ON c.oid = co.conrelid AND c.relispartition
  JOIN pg_catalog.pg_class pc ON pc.oid = co.conrelid
  LEFT JOIN partition_keys pk ON pk.part = co.conrelid
  CROSS JOIN LATERAL (
    SELECT a.attname, k.ord
    FROM unnest(co.conkey) WITH ORDINALITY AS k(attnum, ord)
    JOIN pg_catalog.pg_attribute a ON a.attrelid = co.conrelid AND a.attnum = k.attnum
    UNION ALL
    SELECT key, 100000 FROM unnest(pk.names) AS key
  ) AS k
  WHERE co.contype = 'f' AND co.conislocal AND co.conparentid = 0
) AS constraints (schema_name, table_name, name, type, column_name, referenced_schema,
                  referenced_table, referenced_column, definition, spares_old_rows, id, ord)
ORDER BY schema_name, table_name, name, type, id, ord
)";

// A column's default can name no other column, so the columns of its own table that its
// expression depends on are those that a generated column is computed from.
constexpr const char* kGenerated = R"(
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

// Tables that inherit from others, at any depth; partitions are read as their root.
constexpr const char* kInheritors = R"(
WITH RECURSIVE heirs (parent, heir) AS (
    SELECT h.inhparent, h.inhrelid FROM pg_catalog.pg_inherits h
    JOIN pg_catalog.pg_class c ON c.oid = h.inhrelid
    WHERE NOT c.relispartition AND c.relkind IN ('r', 'f')
  UNION
    SELECT heirs.parent, h.inhrelid FROM heirs
    JOIN pg_catalog.pg_inherits h ON h.inhparent = heirs.heir
)
SELECT pn.nspname::text, p.relname::text, cn.nspname::text, c.relname::text
FROM heirs
JOIN pg_catalog.pg_class p ON p.oid = heirs.parent
JOIN pg_catalog.pg_namespace pn ON pn.oid = p.relnamespace
JOIN pg_catalog.pg_class c ON c.oid = heirs.heir
JOIN pg_catalog.pg_namespace cn ON cn.oid = c.relnamespace
ORDER BY 1, 2, 3, 4
)";

// Follows domains down to the type beneath them. A column whose type is a domain over another
// domain over integer gives three rows in `typed`, and the last SELECT keeps just the one that is
// not a domain, so a column ends up with a single row. The -1 asks format_type for the type
// without its modifier: numeric(10,2) comes back as numeric. to_regclass gives null for an unknown
// table, so the result is then empty instead of an error.
constexpr const char* kBaseTypes = R"(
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

// Expects one row per column, with the table's own facts repeated on each, and looks the table up
// again every time. That relies on the collector giving back the same entry for the same name, so
// that the columns gather in one list.
DriverResult<> add_columns(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult columns, connection.run(kColumns));
  for (const Row& row : columns.rows) {
    // Cells are addressed by number, so the indexes below must follow the order of the select list
    // in kColumns; a column inserted there shifts those after it.
    const Cells cells(columns, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(const std::string kind, cells.text(2));
    // This estimate becomes the row count below: 1500 is kept as 1500 and 0 as 0, while -1 gives
    // no count. A plain view gets none whatever the catalog holds. The cast saturates because a
    // float8 can exceed the range of int64.
    TRY_ASSIGN(const std::optional<double> tuples, cells.maybe_float(3));  // -1: never analysed.
    // A materialized view keeps its rows, and the engine counts them as a table's; a view keeps
    // none.
    TableInfo& table =
        collector.table({std::move(schema), std::move(name)},
                        kind == "v" || kind == "m" ? TableKind::View : TableKind::Table,
                        kind != "v" && tuples && *tuples >= 0
                            ? std::optional(base::saturate_cast<std::int64_t>(*tuples))
                            : std::nullopt);
    // Null here means a table without columns, which has been registered by now. The check must
    // stay ahead of the reads below, because the rest of such a row is null too and those reads
    // expect values.
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(4));
    if (!column) continue;
    TRY_ASSIGN(std::string data_type, cells.text(5));
    TRY_ASSIGN(const bool nullable, cells.flag(6));
    TRY_ASSIGN(std::optional<std::string> default_value, cells.maybe_text(7));
    // Identity and generated codes are empty strings, not nulls, on a column that has neither, so
    // they are read as required text and tested with empty().
    TRY_ASSIGN(const std::string identity, cells.text(8));
    TRY_ASSIGN(const std::string generated, cells.text(9));
    TRY_ASSIGN(const bool equates_spellings, cells.flag(10));
    // The reference points into the vector and would dangle after another emplace_back, so it is
    // used only within this iteration.
    ColumnInfo& added = table.columns.emplace_back(ColumnInfo{
        .name = *std::move(column), .data_type = std::move(data_type), .nullable = nullable});
    // Set when the column's collation is nondeterministic, in which case strings with different
    // bytes can compare as equal.
    added.equates_spellings = equates_spellings;
    // A generated column's expression is kept where its default would be.
    if (!generated.empty()) {
      added.made = ColumnInfo::Made::Generated;
      // default_value on the column stays unset in this branch, so a generated column is not
      // mistaken for one with an ordinary default.
      added.generated_as = std::move(default_value).value_or("");
    } else {
      // 'a' for GENERATED ALWAYS, 'd' for BY DEFAULT.
      if (!identity.empty()) {
        added.made = identity == "a" ? ColumnInfo::Made::CountedAlways : ColumnInfo::Made::Counted;
      }
      // Stays empty when the column has no default, as the query's LEFT JOIN then gives null. A
      // serial column arrives here with its nextval(...) text and no identity code, so `made` is
      // left as it was.
      added.default_value = std::move(default_value);
    }
  }
  return {};
}

// Needs the columns to be in the collector already, since it only adds to existing ones. Rows
// (total, price) and (total, qty) leave `total` with computed_from = [price, qty], in table order.
DriverResult<> add_computed_from(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult generated, connection.run(kGenerated));
  for (const Row& row : generated.rows) {
    const Cells cells(generated, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table_name, cells.text(1));
    TRY_ASSIGN(const std::string column, cells.text(2));
    TRY_ASSIGN(std::string input, cells.text(3));
    // kGenerated does not filter out partitions or temporary tables, which kColumns does, so a row
    // may name a table that was not collected; it is passed over.
    if (TableInfo* table = collector.find({std::move(schema), std::move(table_name)})) {
      const auto found = std::ranges::find(table->columns, column, &ColumnInfo::name);
      if (found != table->columns.end()) found->computed_from.push_back(std::move(input));
    }
  }
  return {};
}

// Rows come sorted by position within the key, not within the table, so PRIMARY KEY (b, a) is
// handed over as b, then a. Keep that order in the query, as nothing here restores it.
DriverResult<> add_primary_keys(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult keys, connection.run(kKeys));
  for (const Row& row : keys.rows) {
    const Cells cells(keys, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table, cells.text(1));
    TRY_ASSIGN(std::string column, cells.text(2));
    collector.primary_key({std::move(schema), std::move(table)}, std::move(column));
  }
  return {};
}

// An index arrives as one row per column and is put together by name: rows sharing table and name
// extend the same entry. For a unique index on `email` in a partition keyed by `region`, the rows
// are email and then region, filed under the root table. The position 100000 in the query places
// partition keys after the index's own columns.
DriverResult<> add_indexes(Connection& connection, Collector& collector) {
  // kOwners holds only the WITH clause and ends without a statement, so it must be followed
  // directly by a SELECT that uses its names.
  TRY_ASSIGN(const QueryResult indexes, connection.run(std::string(kOwners) + kIndexes));
  for (const Row& row : indexes.rows) {
    const Cells cells(indexes, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table, cells.text(1));
    TRY_ASSIGN(std::string name, cells.text(2));
    TRY_ASSIGN(const bool is_unique, cells.flag(3));
    TRY_ASSIGN(const bool has_expression, cells.flag(4));
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(5));
    TRY_ASSIGN(const bool lets_rows_tie, cells.flag(6));
    TRY_ASSIGN(const bool nulls_collide, cells.flag(7));
    // The query also returns toast and temporary tables, which kColumns leaves out, and the
    // pointer is tested before each use.
    IndexInfo* index = collector.index({std::move(schema), std::move(table)}, std::move(name),
                                       is_unique ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index,
                                       std::move(column));
    // Covers partial indexes as well as expressions. An index on lower(email) WHERE active lists
    // one null column and never mentions `active`, so the column list alone would understate what
    // it depends on. These flags are only raised here, never cleared, so repeated rows of an index
    // cannot undo them.
    if (index && has_expression) index->reads_any_column = true;
    // An exclusion constraint is filed as Unique above; this flag separates it from an index that
    // does keep its rows distinct.
    if (index && lets_rows_tie) index->lets_rows_tie = true;
    if (index && nulls_collide) index->nulls_collide = true;
  }
  return {};
}

// Works like add_indexes, one row per column, for checks and foreign keys. A check that names no
// column still gets a row, because the query replaces its missing column list with '{0}', which
// yields a null column.
DriverResult<> add_constraints(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult constraints, connection.run(std::string(kOwners) + kConstraints));
  for (const Row& row : constraints.rows) {
    const Cells cells(constraints, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string table, cells.text(1));
    TRY_ASSIGN(std::string name, cells.text(2));
    TRY_ASSIGN(const std::string type, cells.text(3));
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(4));
    TRY_ASSIGN(std::optional<std::string> definition, cells.maybe_text(8));
    TRY_ASSIGN(const bool spares_old_rows, cells.flag(9));
    const bool is_check = type == "c";
    IndexInfo* index = collector.index(
        {std::move(schema), std::move(table)}, std::move(name),
        is_check ? IndexInfo::Kind::Check : IndexInfo::Kind::ForeignKey, std::move(column));
    if (!index) continue;
    // Rows of one constraint carry the same text, so assigning it again is harmless. A check holds
    // its expression here, whereas a foreign key holds just its actions, such as "ON DELETE
    // CASCADE ON UPDATE SET NULL".
    index->definition = std::move(definition).value_or("");
    // True for a check still marked NOT VALID: new writes must pass it, but rows that were there
    // before may break it.
    if (spares_old_rows) index->spares_old_rows = true;
    // The referenced cells are null on check rows, so they are read only for foreign keys. The
    // query adds partition keys to checks alone, which is why a foreign key row always has a
    // referenced column.
    if (!is_check) {
      TRY_ASSIGN(std::string referenced_schema, cells.text(5));
      TRY_ASSIGN(std::string referenced_table, cells.text(6));
      TRY_ASSIGN(std::string referenced_column, cells.text(7));
      index->references = TableId{std::move(referenced_schema), std::move(referenced_table)};
      // Grows by one per row, in step with the key's own columns: FOREIGN KEY (a, b) REFERENCES t
      // (x, y) gives the rows a/x and b/y. The sort by position in kConstraints keeps the pairs
      // aligned.
      index->referenced_columns.push_back(std::move(referenced_column));
    }
  }
  return {};
}

// Records descendants at every depth, not just direct children. If B inherits from A and C from B,
// then A gets B and C, and B gets C. UNION in the query drops repeats, so a table reached by two
// paths is listed once per ancestor.
DriverResult<> add_inheritors(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult heirs, connection.run(kInheritors));
  for (const Row& row : heirs.rows) {
    const Cells cells(heirs, row);
    TRY_ASSIGN(std::string schema, cells.text(0));
    TRY_ASSIGN(std::string parent, cells.text(1));
    TRY_ASSIGN(std::string heir_schema, cells.text(2));
    TRY_ASSIGN(std::string heir, cells.text(3));
    if (TableInfo* table = collector.find({std::move(schema), std::move(parent)}))
      table->inherited_by.push_back({std::move(heir_schema), std::move(heir)});
  }
  return {};
}
}  // namespace

// add_columns must run first, as lookups through Collector::find give nothing for tables not yet
// registered and their rows would be silently dropped. The first failing step ends the function
// with its error, and the partly filled collector is discarded.
DriverResult<SchemaInfo> postgres(Connection& connection) {
  Collector collector;
  TRY(add_columns(connection, collector));
  TRY(add_computed_from(connection, collector));
  TRY(add_primary_keys(connection, collector));
  TRY(add_indexes(connection, collector));
  TRY(add_constraints(connection, collector));
  TRY(add_inheritors(connection, collector));
  // `public` is the schema that a new PostgreSQL database comes with.
  return collector.finish("public");
}

// Gives an empty map, not an error, when the table does not exist. A column declared with a domain
// over numeric(10,2) maps to plain numeric.
DriverResult<ColumnTypes> postgres_cast_types(Connection& connection, const TableId& table) {
  // The name travels as a bound parameter, yet to_regclass parses its text as an SQL identifier.
  // Without the quoting, a table called Orders would be folded to orders and not found.
  const Value name[] = {quillet_data::quote_table(quillet_data::Dialect::Postgres, table)};
  TRY_ASSIGN(const QueryResult result, connection.run(kBaseTypes, name));
  ColumnTypes types;
  for (const Row& row : result.rows) {
    const Cells cells(result, row);
    TRY_ASSIGN(std::string column, cells.text(0));
    TRY_ASSIGN(std::string type, cells.text(1));
    types.emplace(std::move(column), std::move(type));
  }
  return types;
}

}  // namespace quillet_core::db::introspect
