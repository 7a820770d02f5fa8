/*
 * Gathers catalog rows into one schema. A table has to be entered through `table` before its keys
 * and indexes arrive, since rows for an unknown table are dropped without an error. `finish` moves
 * the tables out, so it comes last.
 */
#include "quillet_core/db/introspect.h"

#include "base/ascii.h"

namespace quillet_core::db::introspect {

using quillet_data::IndexInfo;
using quillet_data::SchemaInfo;
using quillet_data::TableId;
using quillet_data::TableInfo;
using quillet_data::TableKind;

const char* kind_of(const value::Value& cell) {
  // Indexed by the variant's position, so the order and number of these words must match the
  // alternatives of `Value`.
  constexpr const char* kKinds[] = {"NULL",    "a truth value", "an integer",
                                    "a float", "text",          "bytes"};
  return kKinds[cell.index()];
}

TableInfo& Collector::table(TableId id, TableKind kind, std::optional<std::int64_t> row_estimate) {
  // Positions are stored because a growing vector would leave pointers dangling; for the same
  // reason, the returned reference holds only until another table is added.
  const auto [entry, is_new] = index_.try_emplace(id, tables_.size());
  if (is_new) {
    tables_.push_back({.id = std::move(id), .kind = kind, .row_estimate = row_estimate});
  }
  return tables_[entry->second];
}

TableInfo* Collector::find(const TableId& id) {
  const auto entry = index_.find(id);
  return entry == index_.end() ? nullptr : &tables_[entry->second];
}

void Collector::primary_key(const TableId& id, std::string column) {
  if (TableInfo* table = find(id)) table->primary_key.push_back(std::move(column));
}

IndexInfo* Collector::index(const TableId& id, std::string name, IndexInfo::Kind kind,
                            std::optional<std::string> column) {
  TableInfo* table = find(id);
  if (!table) return nullptr;
  // Only the last index is compared, so an index's rows must come together and in column order: a,
  // a, b makes two entries, but a, b, a makes three.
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

SchemaInfo Collector::finish(std::optional<std::string> default_schema) {
  return {std::move(tables_), std::move(default_schema)};
}

std::string foreign_key_rules(const std::optional<std::string>& on_delete,
                              std::string_view on_update) {
  // The delete rule is copied as given, and a null one adds nothing: null with "cascade" gives "ON
  // UPDATE CASCADE".
  std::string definition = on_delete ? "ON DELETE " + *on_delete : "";
  const std::string update = base::ascii::to_upper(on_update);
  if (update == "CASCADE" || update == "SET NULL" || update == "SET DEFAULT")
    definition += (definition.empty() ? "ON UPDATE " : " ON UPDATE ") + update;
  return definition;
}

}  // namespace quillet_core::db::introspect
