#include "quillet_core/db/mysql/introspect.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/ascii.h"
#include "quillet_core/db/introspect.h"
#include "quillet_data/quote.h"

namespace quillet_core::db::introspect {
namespace {

using namespace quillet_data;
using value::QueryResult;
using value::Row;

// MariaDB fills each catalog table that a statement reads into a temporary table of its own, and
// 10.11 can crash while it makes one for a prepared statement that other sessions' tables come and
// go under. So these reads are plain text, each of one catalog table and without ORDER BY, and the
// rows are joined and sorted here. `{0}` stands for the database, written so that the server looks
// in that one alone.
constexpr const char* kTables =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(TABLE_TYPE AS CHAR), CAST(TABLE_ROWS AS SIGNED) "
    "FROM information_schema.TABLES WHERE TABLE_SCHEMA = {0}";

// The catalog gives a generated column's expression but not the columns it reads, so each may read
// any; a column that isn't generated has none, or an empty one.
constexpr const char* kColumns =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR), CAST(COLUMN_TYPE AS CHAR), "
    "CAST(IS_NULLABLE AS CHAR), CAST(COLUMN_DEFAULT AS CHAR), "
    "CAST(COALESCE(GENERATION_EXPRESSION, '') <> '' AS SIGNED), "
    "CAST(ORDINAL_POSITION AS SIGNED), CAST(EXTRA AS CHAR), CAST(GENERATION_EXPRESSION AS CHAR) "
    "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = {0}";

// A view kept with the algorithm TEMPTABLE is never merged, and one that the server can't merge
// is kept as UNDEFINED, whatever its statement asked for. The definition is empty to a user who may
// not see it.
constexpr const char* kViews =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(ALGORITHM AS CHAR), CAST(VIEW_DEFINITION AS CHAR) "
    "FROM information_schema.VIEWS WHERE TABLE_SCHEMA = {0}";

constexpr const char* kKeys =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR), CAST(ORDINAL_POSITION AS SIGNED) "
    "FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = {0} "
    "AND CONSTRAINT_NAME = 'PRIMARY'";

// MySQL names no column for a functional key part.
constexpr const char* kIndexes =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(INDEX_NAME AS CHAR), CAST(NON_UNIQUE AS SIGNED), "
    "CAST(COLUMN_NAME AS CHAR), CAST(SEQ_IN_INDEX AS SIGNED) FROM information_schema.STATISTICS "
    "WHERE TABLE_SCHEMA = {0}";

constexpr const char* kForeignKeys =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR), CAST(COLUMN_NAME AS CHAR), "
    "CAST(REFERENCED_TABLE_SCHEMA AS CHAR), CAST(REFERENCED_TABLE_NAME AS CHAR), "
    "CAST(REFERENCED_COLUMN_NAME AS CHAR), CAST(ORDINAL_POSITION AS SIGNED) "
    "FROM information_schema.KEY_COLUMN_USAGE "
    "WHERE TABLE_SCHEMA = {0} AND REFERENCED_TABLE_NAME IS NOT NULL";
// Foreign keys of tables in other databases, which agents can't see, into this one's tables.
constexpr const char* kOutsideReferences =
    "SELECT CAST(REFERENCED_TABLE_NAME AS CHAR), CAST(TABLE_SCHEMA AS CHAR), "
    "CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR), "
    "CAST(REFERENCED_COLUMN_NAME AS CHAR), CAST(ORDINAL_POSITION AS SIGNED) "
    "FROM information_schema.KEY_COLUMN_USAGE "
    "WHERE REFERENCED_TABLE_SCHEMA = {0} AND TABLE_SCHEMA <> {0}";
constexpr const char* kKeyRules =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR), CAST(DELETE_RULE AS CHAR), "
    "CAST(UPDATE_RULE AS CHAR) "
    "FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = {0}";

// The catalog doesn't say which columns a check reads, so each may read any, unless its condition
// is the server's own test of a JSON column (see json_checked_column). MariaDB names checks
// within their table and lists the table with each; a server whose list has no table column
// answers the plainer query.
constexpr const char* kCheckClauses =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR), CAST(CHECK_CLAUSE AS CHAR) "
    "FROM information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = {0}";
constexpr const char* kChecks =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(CONSTRAINT_NAME AS CHAR) "
    "FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = {0} "
    "AND CONSTRAINT_TYPE = 'CHECK'";

// Each part of a partitioned table has a row, with the expressions that route rows to it; a table
// that isn't partitioned has one without a method.
constexpr const char* kPartitions =
    "SELECT CAST(TABLE_NAME AS CHAR), CAST(PARTITION_EXPRESSION AS CHAR), "
    "CAST(SUBPARTITION_EXPRESSION AS CHAR) FROM information_schema.PARTITIONS "
    "WHERE TABLE_SCHEMA = {0} AND PARTITION_METHOD IS NOT NULL";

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

/// The one database whose catalog is read, and how its reads are sent.
struct Catalog {
  const CatalogRead& read;
  const std::string& database;
  /// The database's name as bytes, so that no quoting rule of the session's can change what it
  /// reads as.
  std::string literal = "_utf8mb4 X'" + base::ascii::to_hex(database) + "'";

  /// Reads `sql` with `{0}` standing for the database.
  DriverResult<QueryResult> here(const char* sql) const {
    return read(fmt::format(fmt::runtime(sql), literal));
  }
  DriverResult<QueryResult> sorted_here(const char* sql, std::initializer_list<std::size_t> names,
                                        std::optional<std::size_t> position) const {
    TRY_ASSIGN(QueryResult result, here(sql));
    return sorted(std::move(result), names, position);
  }
};

DriverResult<> add_tables(const QueryResult& tables, const Catalog& catalog, Collector& collector) {
  for (const Row& row : tables.rows) {
    const Cells cells(tables, row);
    TRY_ASSIGN(std::string name, cells.text(0));
    TRY_ASSIGN(const std::string type, cells.text(1));
    TRY_ASSIGN(const std::optional<std::int64_t> estimate, cells.maybe_integer(2));
    collector.table({catalog.database, std::move(name)},
                    type.contains("VIEW") ? TableKind::View : TableKind::Table, estimate);
  }
  return {};
}

DriverResult<> add_columns(const Catalog& catalog, Collector& collector) {
  TRY_ASSIGN(const QueryResult columns, catalog.sorted_here(kColumns, {0}, 6));
  // Every table was made before, so the entries stay where they are.
  std::vector<std::pair<TableInfo*, std::size_t>> generated_columns;
  for (const Row& row : columns.rows) {
    const Cells cells(columns, row);
    TRY_ASSIGN(std::string table_name, cells.text(0));
    TableInfo* table = collector.find({catalog.database, std::move(table_name)});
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
    added.invisible = base::ascii::to_lower(extra.value_or("")).contains("invisible");
    if (generated) generated_columns.emplace_back(table, table->columns.size() - 1);
  }
  for (const auto& [table, place] : generated_columns) {
    for (std::size_t other = 0; other < table->columns.size(); ++other) {
      if (other != place) table->columns[place].computed_from.push_back(table->columns[other].name);
    }
  }
  return {};
}

// The catalog lists no columns for a view that the server can't resolve, such as one whose table
// was dropped, and the server's words for why come from reading it.
void note_unresolved_views(const QueryResult& tables, const Catalog& catalog,
                           Collector& collector) {
  for (const Row& row : tables.rows) {
    TableInfo* view = collector.find({catalog.database, *row[0].get_if<std::string>()});
    if (!view || view->kind != TableKind::View || !view->columns.empty()) continue;
    auto opened =
        catalog.read("SELECT * FROM " + quote_table(Dialect::MySql, view->id) + " LIMIT 0");
    if (!opened) view->unresolved = std::move(opened).error().message;
  }
}

DriverResult<> add_view_queries(const Catalog& catalog, Collector& collector) {
  TRY_ASSIGN(const QueryResult views, catalog.here(kViews));
  for (const Row& row : views.rows) {
    const Cells cells(views, row);
    TRY_ASSIGN(std::string name, cells.text(0));
    TRY_ASSIGN(const std::optional<std::string> algorithm, cells.maybe_text(1));
    TRY_ASSIGN(std::optional<std::string> query, cells.maybe_text(2));
    TableInfo* view = collector.find({catalog.database, std::move(name)});
    if (!view || view->kind != TableKind::View || algorithm == "TEMPTABLE" || !query ||
        query->empty())
      continue;
    view->mergeable_query = std::move(query);
  }
  return {};
}

DriverResult<> add_primary_keys(const Catalog& catalog, Collector& collector) {
  TRY_ASSIGN(const QueryResult keys, catalog.sorted_here(kKeys, {0}, 2));
  for (const Row& row : keys.rows) {
    const Cells cells(keys, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string column, cells.text(1));
    collector.primary_key({catalog.database, std::move(table)}, std::move(column));
  }
  return {};
}

DriverResult<> add_indexes(const Catalog& catalog, Collector& collector) {
  TRY_ASSIGN(const QueryResult indexes, catalog.sorted_here(kIndexes, {0, 1}, 4));
  for (const Row& row : indexes.rows) {
    const Cells cells(indexes, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(const std::int64_t non_unique, cells.integer(2));
    TRY_ASSIGN(std::optional<std::string> column, cells.maybe_text(3));
    collector.index({catalog.database, std::move(table)}, std::move(name),
                    non_unique == 0 ? IndexInfo::Kind::Unique : IndexInfo::Kind::Index,
                    std::move(column));
  }
  return {};
}

DriverResult<> add_foreign_keys(const Catalog& catalog, Collector& collector) {
  TRY_ASSIGN(const QueryResult key_rules, catalog.here(kKeyRules));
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
  TRY_ASSIGN(const QueryResult foreign_keys, catalog.sorted_here(kForeignKeys, {0, 1}, 6));
  for (const Row& row : foreign_keys.rows) {
    const Cells cells(foreign_keys, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    TRY_ASSIGN(std::string column, cells.text(2));
    TRY_ASSIGN(std::string referenced_schema, cells.text(3));
    TRY_ASSIGN(std::string referenced_table, cells.text(4));
    TRY_ASSIGN(std::string referenced_column, cells.text(5));
    const auto rule = rules.find({table, name});
    IndexInfo* index = collector.index({catalog.database, std::move(table)}, std::move(name),
                                       IndexInfo::Kind::ForeignKey, std::move(column));
    if (index) {
      index->references = TableId{std::move(referenced_schema), std::move(referenced_table)};
      index->referenced_columns.push_back(std::move(referenced_column));
      if (rule != rules.end()) index->definition = rule->second;
    }
  }
  return {};
}

/// The column that a check reads where it only tests that column for valid JSON, as the one that
/// MariaDB gives each column declared JSON does: "json_valid(`j`)", the name quoted as the mode
/// quotes names.
std::optional<std::string> json_checked_column(std::string_view clause, const TableInfo& table) {
  constexpr std::string_view kOpen = "json_valid(";
  if (clause.size() < kOpen.size() + 3 ||
      !base::ascii::equal_ignoring_case(clause.substr(0, kOpen.size()), kOpen) ||
      clause.back() != ')') {
    return std::nullopt;
  }
  const std::string_view quoted = clause.substr(kOpen.size(), clause.size() - kOpen.size() - 1);
  const char quote = quoted.front();
  if ((quote != '`' && quote != '"') || quoted.back() != quote) return std::nullopt;
  std::string name;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    // Within the quotes, a quote stands only doubled.
    if (quoted[i] == quote) {
      if (i + 2 >= quoted.size() || quoted[i + 1] != quote) return std::nullopt;
      ++i;
    }
    name += quoted[i];
  }
  const auto column = std::ranges::find_if(table.columns, [&](const ColumnInfo& info) {
    return base::ascii::equal_ignoring_case(info.name, name);
  });
  if (column == table.columns.end()) return std::nullopt;
  return column->name;
}

DriverResult<> add_checks(const Catalog& catalog, Collector& collector) {
  auto listed = catalog.here(kCheckClauses);
  if (!listed) {
    TRY_ASSIGN(listed, catalog.here(kChecks));
  }
  TRY_ASSIGN(const QueryResult clauses, sorted(*std::move(listed), {0, 1}));
  for (const Row& row : clauses.rows) {
    const Cells cells(clauses, row);
    TRY_ASSIGN(std::string table, cells.text(0));
    TRY_ASSIGN(std::string name, cells.text(1));
    const TableId id{catalog.database, std::move(table)};
    std::optional<std::string> clause;
    if (row.size() > 2) {
      TRY_ASSIGN(clause, cells.maybe_text(2));
    }
    const TableInfo* checked = collector.find(id);
    std::optional<std::string> column =
        clause && checked ? json_checked_column(*clause, *checked) : std::nullopt;
    IndexInfo* check =
        collector.index(id, std::move(name), IndexInfo::Kind::Check, std::move(column));
    if (check && clause) check->definition = *std::move(clause);
  }
  return {};
}

bool is_name_char(char c) {
  return base::ascii::is_alnum(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

/// Whether a partition expression, as the catalog writes it, may read the column: where its name
/// stands quoted, or bare as a word of its own. A function of the same name counts too, which
/// errs only towards counting a column that isn't read.
bool names_column(std::string_view expression, std::string_view column) {
  std::string quoted = "`";
  for (const char c : column) quoted += c == '`' ? std::string("``") : std::string(1, c);
  quoted += '`';
  const auto contains = [&](std::string_view needle, bool as_word) {
    for (std::size_t at = 0; at + needle.size() <= expression.size(); ++at) {
      if (!base::ascii::equal_ignoring_case(expression.substr(at, needle.size()), needle)) continue;
      const std::size_t end = at + needle.size();
      if (!as_word || ((at == 0 || !is_name_char(expression[at - 1])) &&
                       (end == expression.size() || !is_name_char(expression[end]))))
        return true;
    }
    return false;
  };
  return contains(quoted, false) || contains("\"" + std::string(column) + "\"", false) ||
         contains(column, true);
}

DriverResult<> add_partitions(const Catalog& catalog, Collector& collector) {
  TRY_ASSIGN(const QueryResult parts, catalog.here(kPartitions));
  for (const Row& row : parts.rows) {
    const Cells cells(parts, row);
    TRY_ASSIGN(std::string name, cells.text(0));
    TRY_ASSIGN(const std::optional<std::string> expression, cells.maybe_text(1));
    TRY_ASSIGN(const std::optional<std::string> subexpression, cells.maybe_text(2));
    TableInfo* table = collector.find({catalog.database, std::move(name)});
    if (!table) continue;
    for (const ColumnInfo& column : table->columns) {
      const bool routes = (expression && names_column(*expression, column.name)) ||
                          (subexpression && names_column(*subexpression, column.name));
      if (routes &&
          std::ranges::find(table->partitioned_by, column.name) == table->partitioned_by.end())
        table->partitioned_by.push_back(column.name);
    }
  }
  return {};
}

// Each key of a table elsewhere comes as its columns in order, one row each.
DriverResult<> add_outside_references(const Catalog& catalog, Collector& collector) {
  TRY_ASSIGN(const QueryResult references,
             catalog.sorted_here(kOutsideReferences, {0, 1, 2, 3}, 5));
  std::optional<std::array<std::string, 4>> last_key;
  for (const Row& row : references.rows) {
    const Cells cells(references, row);
    TRY_ASSIGN(std::string table_name, cells.text(0));
    TRY_ASSIGN(std::string schema, cells.text(1));
    TRY_ASSIGN(std::string referring, cells.text(2));
    TRY_ASSIGN(std::string name, cells.text(3));
    TRY_ASSIGN(std::string column, cells.text(4));
    TableInfo* table = collector.find({catalog.database, table_name});
    if (!table) continue;
    std::array key{std::move(table_name), std::move(schema), std::move(referring), std::move(name)};
    if (key != last_key) table->referenced_from_outside.emplace_back();
    table->referenced_from_outside.back().push_back(std::move(column));
    last_key = std::move(key);
  }
  return {};
}

}  // namespace

DriverResult<SchemaInfo> mysql(const CatalogRead& read) {
  TRY_ASSIGN(const QueryResult current, read("SELECT CAST(DATABASE() AS CHAR)"));
  if (current.rows.empty()) return SchemaInfo();
  TRY_ASSIGN(const std::optional<std::string> named, Cells(current, current.rows[0]).maybe_text(0));
  if (!named) return SchemaInfo();
  const Catalog catalog{.read = read, .database = *named};

  Collector collector;
  TRY_ASSIGN(const QueryResult tables, catalog.sorted_here(kTables, {0}, std::nullopt));
  TRY(add_tables(tables, catalog, collector));
  TRY(add_columns(catalog, collector));
  note_unresolved_views(tables, catalog, collector);
  TRY(add_view_queries(catalog, collector));
  TRY(add_primary_keys(catalog, collector));
  TRY(add_indexes(catalog, collector));
  TRY(add_foreign_keys(catalog, collector));
  TRY(add_outside_references(catalog, collector));
  TRY(add_checks(catalog, collector));
  TRY(add_partitions(catalog, collector));
  return collector.finish(catalog.database);
}

}  // namespace quillet_core::db::introspect
