// PostgreSQL's values. Results are always asked for as text: that way a type we don't know, such
// as a range or one from an extension, is still shown as the server prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_core/value.h"

namespace quillet_core::db::postgres {

/// The name of a common built-in type, or nothing. The server reports a domain as its base type.
std::optional<std::string> builtin_type_name(std::uint32_t oid);

/// Decodes the cells of one column.
class ColumnDecoder {
 public:
  /// A name such as "INT4", "TEXT[]" or "citext".
  explicit ColumnDecoder(std::string type_name);

  value::Value decode(std::string_view text) const;
  /// Whether a value decoded from the start of its text is the start of the value: for text kept
  /// as the server writes it, and bytes.
  bool reads_from_the_start() const;

  struct Type;

 private:
  std::string type_name_;
  bool is_array_;
  /// The type, or an array's element type; null if it has no form of its own.
  const Type* type_;
};

}  // namespace quillet_core::db::postgres
