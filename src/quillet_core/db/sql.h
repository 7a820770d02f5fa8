// The statements that the data grid runs against one table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillet_core/db/connection.h"
#include "quillet_core/db/table_request.h"
#include "quillet_core/error.h"
#include "quillet_data/dialect.h"
#include "quillet_data/schema.h"

namespace quillet_core::db::sql {

using quillet_data::Dialect;
using quillet_data::TableId;

struct Statement {
  std::string text;
  std::vector<value::Value> params;
};

/// The rows that a browse with this filter pages through, counted.
std::string count_rows(Dialect dialect, const TableId& table,
                       const std::optional<std::string>& filter);

/// Builds one edit. Values are always bound, never written into the text.
class Builder {
 public:
  Builder(Dialect dialect, const ColumnTypes& types) : dialect_(dialect), types_(types) {}

  /// The page's own limit is not read: `row_count` goes after LIMIT. A backward page comes in the
  /// reversed order, for the caller to turn round. Fails when the seek doesn't fit the order.
  Result<Statement> browse(const TableId& table, const Page& page, std::uint64_t row_count) &&;
  Statement insert_row(const TableId& table, const ColumnValues& values) &&;
  Result<Statement> update_cell(const TableId& table, const ColumnValues& key,
                                const std::string& column, const value::Value& value) &&;
  Result<Statement> delete_row(const TableId& table, const ColumnValues& key) &&;
  /// Gives one row, `1`, where a row has the key.
  Result<Statement> find_row(const TableId& table, const ColumnValues& key) &&;
  /// Gives one row, with one column that is true where the row with the key holds in `column` the
  /// value that `update_cell` would store there: the value taken the same way, compared in the
  /// column's own type, and to the byte for text. A number that a binary floating-point column,
  /// or SQLite's affinity, keeps only as the nearest it can name is never held as meant.
  Result<Statement> holds_value(const TableId& table, const ColumnValues& key,
                                const std::string& column, const value::Value& value) &&;
  /// The same for a row just added, of every column in `values`. The row is found by `key`, and
  /// by the value that the insert just counted in `counted`, as the session knows it.
  Result<Statement> holds_values(const TableId& table, const ColumnValues& key,
                                 const std::optional<std::string>& counted,
                                 const ColumnValues& values) &&;

 private:
  /// Binds a value that is stored in or compared with `column`, and gives its placeholder.
  std::string param(const std::string& column, value::Value value);
  /// Binds a value that `column` is compared with. MySQL compares a FLOAT column with a number in
  /// double precision, so the value is first made single-precision, as storing it would make it.
  std::string compared(const std::string& column, value::Value value);
  /// `column` equal to a value, in a condition; NULL where the value is NULL.
  std::string equation(const std::string& column, const value::Value& value);
  std::string seek_condition(const Page& page);
  /// Whether `column` holds the value, as `holds_value` compares them.
  std::string holds(const std::string& column, const value::Value& value);
  /// What the session last counted in `column` of the table.
  std::string counted_value(const TableId& table, const std::string& column);
  Result<Statement> with_key(std::string text, const ColumnValues& key,
                             const std::string& also = {});

  Dialect dialect_;
  const ColumnTypes& types_;
  std::vector<value::Value> params_;
};

}  // namespace quillet_core::db::sql
