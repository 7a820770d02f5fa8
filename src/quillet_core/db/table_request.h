#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillet_core/value.h"

namespace quillet_core::db {

/// A request for one page of a table.
struct Page {
  struct Sort {
    std::string column;
    bool ascending = true;

    bool operator==(const Sort&) const = default;
  };

  std::optional<Sort> sort;
  /// A condition in SQL, as the user typed it.
  std::optional<std::string> filter;
  std::uint64_t offset = 0;
  /// 0 stands for 100.
  std::uint32_t limit = 0;
  /// Columns that tell any two rows apart, such as the primary key. They follow the sort, or order
  /// the rows alone, so that no row shows on two pages or on none.
  std::vector<std::string> tiebreak;

  bool operator==(const Page&) const = default;
};

/// Column names with their values: a row's primary key, or the cells of a new row.
using ColumnValues = std::vector<std::pair<std::string, value::Value>>;

}  // namespace quillet_core::db
