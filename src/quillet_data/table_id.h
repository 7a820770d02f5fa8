// Which engine, and which table.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet_data {

enum class Dialect : std::uint8_t { Postgres, MySql, Sqlite };

/// The word that stored files and agents know a dialect by.
std::string_view stored_name(Dialect dialect);

/// A table's identity, spelled exactly as the catalog does. SQLite tables have no schema.
struct TableId {
  std::optional<std::string> schema;
  std::string name;

  /// "schema.name", or the bare name.
  std::string display() const;

  auto operator<=>(const TableId&) const = default;
};

}  // namespace quillet_data

template <>
struct std::hash<quillet_data::TableId> {
  std::size_t operator()(const quillet_data::TableId& id) const noexcept;
};
