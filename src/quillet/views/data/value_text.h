// Cell values as text, for the screen and for the clipboard.
#pragma once

#include <span>

#include "quillet/state/types.h"

namespace quillet::views {

/// The start of a value on one line, with a mark for each line break. Its cost does not depend on
/// the value's size.
std::string value_preview(const Value& value);

/// The whole value, exactly.
std::string value_text(const Value& value);

/// Tab-separated lines, quoted the way spreadsheets read them.
std::string rows_text(const QueryResult& result, std::span<const std::size_t> rows);

}  // namespace quillet::views
