/*
 * Answers lookups in a snapshot of tables through hash maps that the constructor builds once. The
 * maps hold pointers into the snapshot's own vector of tables, and copies of the object share all
 * of it. A lookup that finds nothing gives null or an empty span.
 */
#include "quillet_data/schema.h"

#include <algorithm>
#include <unordered_map>

#include "base/ascii.h"

namespace quillet_data {

const ColumnInfo* TableInfo::column(std::string_view name) const {
  const auto found = std::ranges::find(columns, name, &ColumnInfo::name);
  return found == columns.end() ? nullptr : &*found;
}

struct SchemaInfo::Data {
  std::vector<TableInfo> tables;
  std::optional<std::string> default_schema;
  std::unordered_map<TableId, const TableInfo*> by_id;
  std::unordered_map<std::string, std::vector<const TableInfo*>> by_folded_name;
  std::unordered_map<TableId, std::vector<Reference>> by_referenced;
};

SchemaInfo::SchemaInfo(std::vector<TableInfo> tables, std::optional<std::string> default_schema) {
  auto data = std::make_shared<Data>();
  // The vector must be in its final place before the loop takes addresses into it, and must not
  // change afterwards.
  data->tables = std::move(tables);
  data->default_schema = std::move(default_schema);
  for (const TableInfo& table : data->tables) {
    // Of two tables with one id, this keeps the first, while the folded name lists both.
    data->by_id.emplace(table.id, &table);
    data->by_folded_name[base::ascii::to_lower(table.id.name)].push_back(&table);
    for (const IndexInfo& index : table.indexes) {
      if (index.references) data->by_referenced[*index.references].push_back({&table, &index});
    }
  }
  data_ = std::move(data);
}

const SchemaInfo::Data& SchemaInfo::data() const {
  // Stands in where a default-constructed object has no data; static, so that references into it
  // stay valid.
  static const Data empty{};
  return data_ ? *data_ : empty;
}

const std::vector<TableInfo>& SchemaInfo::tables() const {
  return data().tables;
}

const std::optional<std::string>& SchemaInfo::default_schema() const {
  return data().default_schema;
}

const TableInfo* SchemaInfo::table(const TableId& id) const {
  const auto found = data().by_id.find(id);
  return found == data().by_id.end() ? nullptr : found->second;
}

std::span<const TableInfo* const> SchemaInfo::tables_named(std::string_view name) const {
  const auto found = data().by_folded_name.find(base::ascii::to_lower(name));
  if (found == data().by_folded_name.end()) return {};
  return found->second;
}

std::span<const SchemaInfo::Reference> SchemaInfo::references_to(const TableId& id) const {
  const auto found = data().by_referenced.find(id);
  if (found == data().by_referenced.end()) return {};
  return found->second;
}

std::string SchemaInfo::display_name(const TableId& id) const {
  return id.schema == default_schema() ? id.name : id.display();
}

bool SchemaInfo::operator==(const SchemaInfo& other) const {
  // The maps follow from these two and need no comparing; the order of the tables counts.
  return default_schema() == other.default_schema() && tables() == other.tables();
}

}  // namespace quillet_data
