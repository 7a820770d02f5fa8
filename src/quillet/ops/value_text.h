// Cell values as the clipboard and the cell editor take them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quillet/state/types.h"

namespace quillet::ops {

/// The whole value, exactly.
std::string value_text(const Value& value);

/// A float as a cell shows it: the plain decimals of `value_text` while they are short, and the
/// shortest exponent form once they would run long, as for 1e-300, whose leading zeros alone
/// would fill a narrow cell and read as 0.
std::string float_preview(double value);

/// "12,345".
std::string grouped(std::uint64_t number);
/// "18 bytes", "1.5 KB", "320 KB", "4.2 MB", in units of 1,024.
std::string size_text(std::uint64_t bytes);
/// Bytes as a cell shows them: their size first, so that a large value stands out among small
/// ones, then the first of them in hex.
std::string bytes_preview(std::string_view bytes);

/// What the clipboard gets of one cell: its `value_text`, but nothing for a NULL, which would
/// otherwise read as the text "NULL", as spreadsheets take an empty cell.
std::string copied_text(const Value& value);

/// Tab-separated lines of `copied_text`, quoted the way spreadsheets read them.
std::string rows_text(const QueryResult& result, std::span<const std::size_t> rows);

}  // namespace quillet::ops
