#include "quillet_core/db/sqlite/introspect.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "quillet_core/db/introspect.h"

namespace quillet_core::db::introspect {
namespace {

using namespace quillet_data;
using value::QueryResult;
using value::Row;
using value::Value;

constexpr const char* kIndexes = R"(
SELECT m.name, l.name, l."unique", l.partial, CASE WHEN i.cid >= -1 THEN i.name END
FROM sqlite_master m JOIN pragma_index_list(m.name) l JOIN pragma_index_info(l.name) i
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.name, l.name, i.seqno
)";

constexpr const char* kForeignKeys = R"(
SELECT m.name, f.id, f."from", f."table", f."to", f.on_delete, f.on_update
FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.name, f.id, f.seq
)";

// SQLite lists no check constraints; a table whose text has the word may have one over any column.
// Its generated columns are computed from any column too, and checked as they are.
constexpr const char* kChecks = R"(
SELECT name, sql FROM sqlite_master m
WHERE type = 'table' AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
  AND (upper(sql) LIKE '%CHECK%'
       OR EXISTS (SELECT 1 FROM pragma_table_xinfo(m.name) c WHERE c.hidden IN (2, 3)))
)";

// A constraint that replaces the row in the way says so in the table's text; the word elsewhere in
// it, in a name or a default, counts too.
constexpr const char* kReplacing = R"(
SELECT name FROM sqlite_master
WHERE type = 'table' AND name NOT LIKE 'sqlite\_%' ESCAPE '\' AND upper(sql) LIKE '%REPLACE%'
)";

// A rowid table's one-column key is the rowid itself when its declared type is INTEGER, and then
// it has no index of its own; a key typed otherwise or declared DESC beside its column gets one.
constexpr const char* kRowidAliases = R"(
SELECT m.name, c.name
FROM sqlite_master m JOIN pragma_table_info(m.name) c
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\' AND c.pk = 1
  AND upper(c.type) = 'INTEGER'
  AND NOT EXISTS (SELECT 1 FROM pragma_table_info(m.name) o WHERE o.pk > 1)
  AND NOT EXISTS (SELECT 1 FROM pragma_index_list(m.name) l WHERE l.origin = 'pk')
)";

constexpr const char* kRelations = R"(
SELECT name, type FROM sqlite_master
WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY name
)";

// A view whose table has lost a column that it reads fails every read of its columns, this one
// too; then each view's columns are read apart, and those that fail are left without. Generated
// columns come too (hidden 2 and 3), which `*` stands for as well, but not the hidden columns of
// a virtual table.
constexpr const char* kColumns = R"(
SELECT m.name, c.name, c.type, c."notnull", c.dflt_value, c.pk, c.hidden
FROM sqlite_master m JOIN pragma_table_xinfo(m.name) c
WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
  AND c.hidden IN (0, 2, 3)
ORDER BY m.name, c.cid
)";
constexpr const char* kTableColumns = R"(
SELECT m.name, c.name, c.type, c."notnull", c.dflt_value, c.pk, c.hidden
FROM sqlite_master m JOIN pragma_table_xinfo(m.name) c
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
  AND c.hidden IN (0, 2, 3)
ORDER BY m.name, c.cid
)";
constexpr const char* kViewColumns = R"(
SELECT ?1, name, type, "notnull", dflt_value, pk, 0 FROM pragma_table_info(?1) ORDER BY cid
)";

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

/// Adds the rows of a read of columns to their tables, which the collector already has.
DriverResult<> add_columns(Collector& collector, const QueryResult& columns) {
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

/// Adds every table and view, and gives the names of the views.
DriverResult<std::vector<std::string>> add_relations(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult relations, connection.run(kRelations));
  std::vector<std::string> views;
  for (const Row& row : relations.rows) {
    const Cells cells(relations, row);
    TRY_ASSIGN(std::string name, cells.text(0));
    TRY_ASSIGN(const std::string kind, cells.text(1));
    if (kind == "view") views.push_back(name);
    collector.table({std::nullopt, std::move(name)},
                    kind == "view" ? TableKind::View : TableKind::Table, std::nullopt);
  }
  return views;
}

DriverResult<> add_every_column(Connection& connection, Collector& collector,
                                const std::vector<std::string>& views) {
  if (auto columns = connection.run(kColumns)) return add_columns(collector, *columns);
  TRY_ASSIGN(const QueryResult table_columns, connection.run(kTableColumns));
  TRY(add_columns(collector, table_columns));
  for (const std::string& view : views) {
    const Value name[] = {view};
    auto view_columns = connection.run(kViewColumns, name);
    if (view_columns) {
      TRY(add_columns(collector, *view_columns));
    } else if (TableInfo* table = collector.find({std::nullopt, view})) {
      table->unresolved = std::move(view_columns).error().message;
    }
  }
  return {};
}

DriverResult<> add_rowid_aliases(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult aliases, connection.run(kRowidAliases));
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
  return {};
}

DriverResult<> add_indexes(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult indexes, connection.run(kIndexes));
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
  return {};
}

// Foreign keys have no names there, only a number within the table that tells them apart.
DriverResult<> add_foreign_keys(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult foreign_keys, connection.run(kForeignKeys));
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
  return {};
}

DriverResult<> add_checks(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult checks, connection.run(kChecks));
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
  return {};
}

DriverResult<> add_replacing(Connection& connection, Collector& collector) {
  TRY_ASSIGN(const QueryResult replacing, connection.run(kReplacing));
  for (const Row& row : replacing.rows) {
    TRY_ASSIGN(std::string table_name, Cells(replacing, row).text(0));
    if (TableInfo* table = collector.find({std::nullopt, std::move(table_name)}))
      table->replaces_on_conflict = true;
  }
  return {};
}

}  // namespace

DriverResult<SchemaInfo> sqlite(Connection& connection) {
  Collector collector;
  TRY_ASSIGN(const std::vector<std::string> views, add_relations(connection, collector));
  TRY(add_every_column(connection, collector, views));
  TRY(add_rowid_aliases(connection, collector));
  TRY(add_indexes(connection, collector));
  TRY(add_foreign_keys(connection, collector));
  TRY(add_checks(connection, collector));
  TRY(add_replacing(connection, collector));
  return collector.finish(std::nullopt);
}

}  // namespace quillet_core::db::introspect
