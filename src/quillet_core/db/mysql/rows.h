// Reading MySQL's result sets into cells.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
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
  explicit Column(const MYSQL_FIELD& field);

  const value::ResultColumn& description() const { return description_; }
  bool is_floating() const { return form_ == Form::Float || form_ == Form::Double; }
  value::Value decode(std::string_view text) const;

 private:
  enum class Form { Text, Bytes, Boolean, Integer, Float, Double, Date, Time, DateTime, Instant };

  static std::pair<std::string, Form> classify(const MYSQL_FIELD& field);

  value::ResultColumn description_;
  Form form_;
};

/// A result set that is read from the network row by row.
class Rows {
 public:
  enum class Step { Row, End, Failed };

  virtual ~Rows() = default;

  std::span<const Column> columns() const { return columns_; }
  /// After `Failed`, the error is the connection's.
  virtual Step advance() = 0;
  virtual value::Row current() = 0;

 protected:
  explicit Rows(MYSQL_RES& metadata);

 private:
  std::vector<Column> columns_;
};

/// The rows of an executed prepared statement, or null if it has no columns.
std::unique_ptr<Rows> prepared_rows(MYSQL_STMT* statement);
/// The rows of a statement that was sent as text, or null if it has no columns.
std::unique_ptr<Rows> text_rows(MYSQL* handle);

}  // namespace quillet_core::db::mysql
