// Cell values as the clipboard and the cell editor take them.
#pragma once

#include <span>

#include "quillet/state/types.h"

namespace quillet::ops {

/// The whole value, exactly.
std::string value_text(const Value& value);

/// Tab-separated lines, quoted the way spreadsheets read them.
std::string rows_text(const QueryResult& result, std::span<const std::size_t> rows);

}  // namespace quillet::ops
