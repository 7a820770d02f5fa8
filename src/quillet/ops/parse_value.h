#pragma once

#include <string_view>

#include "quillet_core/value.h"

namespace quillet::ops {

/// Reads typed text as a value of a column's declared type. Exactly "NULL" is null. Text that
/// doesn't read as the type stays as it was typed, for the database to accept or refuse.
quillet_core::value::Value parse_value(std::string_view text, std::string_view declared_type);

}  // namespace quillet::ops
