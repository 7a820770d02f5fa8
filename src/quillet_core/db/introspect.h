// What every engine's catalog reading shares: a strict reader of a catalog query's row, and the
// tables that the rows of several queries build up. Each engine's own queries lie beside its
// driver, in its folder's introspect.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/try.h"
#include "quillet_core/db/connection.h"

namespace quillet_core::db::introspect {

/// What a cell holds, as an error's words name it: "NULL", "an integer", "text"...
const char* kind_of(const value::Value& cell);

/// One row of a catalog query, read strictly: a cell that isn't of the type asked for fails the
/// whole snapshot, which would otherwise be built on made-up names and defaults.
class Cells {
 public:
  Cells(const value::QueryResult& result, const value::Row& row) : result_(result), row_(row) {}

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
    const value::Value& cell = row_[column];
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

  const value::QueryResult& result_;
  const value::Row& row_;
};

/// Merges catalog rows into one entry per table, in the order first seen.
class Collector {
 public:
  /// The entry for `id`. The kind and the estimate count only the first time.
  quillet_data::TableInfo& table(quillet_data::TableId id, quillet_data::TableKind kind,
                                 std::optional<std::int64_t> row_estimate);

  quillet_data::TableInfo* find(const quillet_data::TableId& id);

  void primary_key(const quillet_data::TableId& id, std::string column);

  /// Adds a column to the table's index or constraint of this name and kind, made on first sight.
  /// No column stands for an expression.
  quillet_data::IndexInfo* index(const quillet_data::TableId& id, std::string name,
                                 quillet_data::IndexInfo::Kind kind,
                                 std::optional<std::string> column);

  quillet_data::SchemaInfo finish(std::optional<std::string> default_schema);

 private:
  std::vector<quillet_data::TableInfo> tables_;
  std::unordered_map<quillet_data::TableId, std::size_t> index_;
};

/// A foreign key's definition from the catalog's words for its rules: "ON DELETE rule", then the
/// update rule where an update of the key it refers to changes the rows here too. NO ACTION and
/// RESTRICT only refuse such an update, and go unsaid.
std::string foreign_key_rules(const std::optional<std::string>& on_delete,
                              std::string_view on_update);

}  // namespace quillet_core::db::introspect
