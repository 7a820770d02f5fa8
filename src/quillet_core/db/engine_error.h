// What a database's error means, read from the code and words of the engine that gave it, so that
// callers act on the meaning and never match an engine's codes themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quillet_core/error.h"

namespace quillet_core::db {

/// What went wrong, as far as the engine tells.
enum class ErrorMeaning : std::uint8_t {
  Other,
  /// A table, view, column or schema that the statement names isn't there.
  MissingObject,
};

ErrorMeaning meaning_of(const Error& error);

/// Whether the values of the rows that a statement reaches can be what gave this code: data
/// exceptions, violated constraints, a subquery that gives a row more than one value, limits such
/// as a row too wide for its page, and MySQL's general errors, among which are values that a
/// column can't take. On SQLite it is every code, since "SQL error" is all that its code says of a
/// value it can't compute.
bool may_come_from_row_values(const EngineCode& code);

/// The general words for the class of errors that the code belongs to, such as "data exception".
std::optional<std::string_view> class_name(const EngineCode& code);

}  // namespace quillet_core::db
