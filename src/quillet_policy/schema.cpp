// The snapshot as agents may see it: hidden tables and columns, the indexes over them, and what the
// engine estimates from where hidden and masked values lie, left out.
#include "quillet_policy/schema.h"

#include <algorithm>

namespace quillet_policy {

schema::SchemaInfo visible_schema(const schema::SchemaInfo& schema, const model::Policy& policy) {
  std::vector<schema::TableInfo> tables;
  for (const schema::TableInfo& table : schema.tables()) {
    const model::TableRule* rule = policy.rule(table.id);
    if (policy.table_access_under(rule) == model::TableAccess::Hidden) continue;
    schema::TableInfo& visible = tables.emplace_back(table);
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
