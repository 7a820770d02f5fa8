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
  /// Rows skipped from where the page starts: the table's start, its end when reading backward, or
  /// the row sought.
  std::uint64_t offset = 0;
  /// 0 stands for 100.
  std::uint32_t limit = 0;
  /// Columns that tell any two rows apart, such as the primary key. They follow the sort, or order
  /// the rows alone, so that no row shows on two pages or on none.
  std::vector<std::string> tiebreak;
  /// The page is read from the end of the order: the rows just before `seek`, or the table's last
  /// rows without one. They come back in the order all the same.
  bool backward = false;
  /// A row that the page follows (backward: precedes), named by its values in the order's columns:
  /// the sort column's, then the tiebreak's. It needn't exist any more. A deep page found this way
  /// costs what the first does, where an offset makes the database read every row before it.
  std::vector<value::Value> seek;
  /// Columns of the order that hold no NULL, whose conditions then need no case for one.
  std::vector<std::string> never_null;

  bool operator==(const Page&) const = default;
};

/// Column names with their values: a row's primary key, or the cells of a new row.
using ColumnValues = std::vector<std::pair<std::string, value::Value>>;

/// The primary key by which a new row is read back: its columns, and of them the one whose value
/// the database counts, where the row may leave it out.
struct NewRowKey {
  std::vector<std::string> columns;
  std::optional<std::string> counted;
};

}  // namespace quillet_core::db
