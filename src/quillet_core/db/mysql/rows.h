// Reading MySQL's result sets into cells.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <mysql.h>

#include "quillet_core/value.h"

namespace quillet_core::db::mysql {

struct FreeResult {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, FreeResult>;

/// One result column and how its cells are read.
class Column {
 public:
  /// The session's clock is `utc_offset` seconds east of UTC, or has daylight saving time.
  Column(const MYSQL_FIELD& field, std::optional<int> utc_offset);

  const value::ResultColumn& description() const { return description_; }
  bool is_floating() const { return form_ == Form::Float || form_ == Form::Double; }
  bool is_single() const { return form_ == Form::Float; }
  value::Value decode(std::string_view text) const;
  /// A long cell from the start of the server's text, of which `full_length` bytes came; gives the
  /// size of its whole text form where it cut it. Cut to `chars` characters in any case.
  value::Value decode_start(std::string_view start, std::uint64_t full_length, std::size_t chars,
                            std::optional<std::uint64_t>& full_size) const;

 private:
  enum class Form { Text, Bytes, Integer, Float, Double, Date, Time, DateTime, Instant };

  static std::pair<std::string, Form> classify(const MYSQL_FIELD& field);

  value::ResultColumn description_;
  Form form_;
  std::optional<int> utc_offset_;
};

/// A result set that is read from the network row by row.
class Rows {
 public:
  enum class Step { Row, End, Failed };

  virtual ~Rows() = default;

  std::span<const Column> columns() const { return columns_; }
  using Cuts = std::vector<std::pair<std::size_t, std::uint64_t>>;

  /// After `Failed`, the error is the connection's.
  virtual Step advance() = 0;
  /// The bytes of the row that `advance` came to, as they came.
  virtual std::uint64_t size() const = 0;
  /// Reads no more of a column's cell than `chars` characters of its text form, and lists each
  /// cell it cuts in `cut`, with its text form's whole size.
  virtual value::Row current(std::span<const std::size_t> chars, Cuts& cut) = 0;

 protected:
  Rows(MYSQL_RES& metadata, std::optional<int> utc_offset);

 private:
  std::vector<Column> columns_;
};

// A session sends TIMESTAMP values on its own clock, `utc_offset` seconds east of UTC; cells give
// them as instants in UTC. On a clock with daylight saving time, none, they keep the local time,
// for the connection to place.

/// The rows of an executed prepared statement, or null if it has no columns.
std::unique_ptr<Rows> prepared_rows(MYSQL_STMT* statement, std::optional<int> utc_offset);
/// The rows of a statement that was sent as text, or null if it has no columns.
std::unique_ptr<Rows> text_rows(MYSQL* handle, std::optional<int> utc_offset);

}  // namespace quillet_core::db::mysql
