// The snapshot as agents may see it: hidden tables and columns, the indexes over them, and what the
// engine estimates from where hidden and masked values lie, left out.
#include "quillet_policy/schema.h"

#include <algorithm>
#include <set>

#include "base/utf8.h"

namespace quillet_policy {
namespace {

/// The names of hidden tables, alone and with their schemas, lower-case.
std::set<std::string, std::less<>> hidden_table_names(const schema::SchemaInfo& schema,
                                                      const model::Policy& policy) {
  std::set<std::string, std::less<>> names;
  for (const schema::TableInfo& table : schema.tables()) {
    if (policy.table_access(table.id) != model::TableAccess::Hidden) continue;
    names.insert(base::utf8::to_lower(table.id.name));
    names.insert(base::utf8::to_lower(table.id.display()));
  }
  return names;
}

}  // namespace

std::string bare_type(std::string_view type) {
  std::string name(type.substr(0, type.find_first_of("([")));
  std::erase(name, '"');
  return name;
}

schema::SchemaInfo visible_schema(const schema::SchemaInfo& schema, const model::Policy& policy) {
  // A PostgreSQL table's row type takes the table's name, and SQLite takes any name for a type.
  const auto hidden_tables = hidden_table_names(schema, policy);
  std::vector<schema::TableInfo> tables;
  for (const schema::TableInfo& table : schema.tables()) {
    const model::TableRule* rule = policy.rule(table.id);
    if (policy.table_access_under(rule) == model::TableAccess::Hidden) continue;
    schema::TableInfo& visible = tables.emplace_back(table);
    for (schema::ColumnInfo& column : visible.columns) {
      if (hidden_tables.contains(base::utf8::to_lower(bare_type(column.data_type))))
        column.data_type = "(not shown)";
    }
    if (!rule) continue;
    // The engines estimate a table's rows from how they fill its pages, which its hidden and
    // masked values help decide.
    if (rule->conceals_columns()) visible.row_estimate.reset();
    const auto hidden = [&](std::string_view name) {
      return rule->column_access(name).is_hidden();
    };
    std::erase_if(visible.columns, [&](const auto& column) { return hidden(column.name); });
    // A key with a hidden column is no key of the visible ones: they may repeat, and that the
    // table has one would say that a column is missing.
    if (std::ranges::any_of(visible.primary_key, hidden)) visible.primary_key.clear();
    if (visible.rowid_alias && hidden(*visible.rowid_alias)) visible.rowid_alias.reset();
    std::erase_if(visible.indexes, [&](const schema::IndexInfo& index) {
      return index.reads_any_column || std::ranges::any_of(index.columns, hidden) ||
             (index.references &&
              policy.table_access(*index.references) == model::TableAccess::Hidden);
    });
  }
  return {std::move(tables), schema.default_schema()};
}

}  // namespace quillet_policy
