// Cells and results, the same for every engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillet_core::value {

using Null = std::monostate;

/// Binary data, as opposed to text.
struct Bytes {
  std::string data;

  bool operator==(const Bytes&) const = default;
};

/// One cell; null by default. Text that came from a database is always valid UTF-8.
struct Value : std::variant<Null, bool, std::int64_t, double, std::string, Bytes> {
  using variant::variant;

  bool is_null() const { return std::holds_alternative<Null>(*this); }

  /// The payload if the cell holds a `T`, else null.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(this);
  }

  /// The text form; none for null. Bytes read `\x` and two hexadecimal digits each.
  std::optional<std::string> display() const;
};

/// A number as a cell shows it. Only SQLite hands over infinities as numbers, PostgreSQL's coming
/// as its own words, so they are written as SQLite writes them: "Inf" and "-Inf".
std::string number_text(double number);

using Row = std::vector<Value>;

struct ResultColumn {
  std::string name;
  /// The engine's name for the type, such as "INT4" or "BIGINT UNSIGNED".
  std::string type_name;

  bool operator==(const ResultColumn&) const = default;
};

/// A cell of which only the start of its text form was read.
struct CutCell {
  std::size_t row = 0;
  std::size_t column = 0;
  /// The size of the whole text form, in bytes.
  std::uint64_t full_size = 0;

  bool operator==(const CutCell&) const = default;
};

/// The result of one statement.
struct QueryResult {
  std::vector<ResultColumn> columns;
  std::vector<Row> rows;
  /// Only for statements without result columns.
  std::optional<std::uint64_t> rows_affected;
  /// The statement had more rows than the cap allowed.
  bool truncated = false;
  std::uint64_t elapsed_ms = 0;
  /// In order of row, then column. Only results read under bounds have any.
  std::vector<CutCell> cut = {};
  /// Rows within the cap that were counted but not kept, the room for them having run out. They
  /// came after those kept.
  std::uint64_t rows_not_kept = 0;

  bool operator==(const QueryResult&) const = default;
};

}  // namespace quillet_core::value
