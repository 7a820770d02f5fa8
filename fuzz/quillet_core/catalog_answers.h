// The catalog fuzzers' answers: each catalog read is answered with the next part of the input.
// Parts are split by 0x1E, rows by lines, cells by tabs; a cell "\N" is NULL, "#" and digits an
// integer, "~" and a number a float, "?t" or "?f" a truth value, any other text; a part that
// starts with "!" is an error. Whatever the server said, the snapshot built from it must find
// each of its tables by its id and by its name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "base/number.h"
#include "quillet_core/db/connection.h"

namespace catalog_answers {

inline std::string_view take(std::string_view& text, char separator) {
  const std::size_t end = std::min(text.find(separator), text.size());
  const std::string_view taken = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));
  return taken;
}

inline quillet_core::value::Value cell_of(std::string_view text) {
  if (text == "\\N") return {};
  if (text == "?t" || text == "?f") return text == "?t";
  if (text.starts_with('#')) {
    if (const auto number = base::parse_number<std::int64_t>(text.substr(1))) return *number;
  }
  if (text.starts_with('~')) {
    if (const auto number = base::parse_number<double>(text.substr(1))) return *number;
  }
  return std::string(text);
}

/// The answer to the next read, taken from the front of `rest`.
inline quillet_core::db::DriverResult<quillet_core::value::QueryResult> next_answer(
    std::string_view& rest) {
  std::string_view part = take(rest, '\x1e');
  if (part.starts_with('!')) return quillet_core::db::driver_error(std::string(part.substr(1)));
  quillet_core::value::QueryResult result;
  while (!part.empty()) {
    std::string_view line = take(part, '\n');
    quillet_core::value::Row& row = result.rows.emplace_back();
    // Each tab ends a cell, so that a row may end in empty text.
    for (bool more = !line.empty(); more;) {
      more = line.contains('\t');
      row.push_back(cell_of(take(line, '\t')));
    }
  }
  for (const quillet_core::value::Row& row : result.rows) {
    while (result.columns.size() < row.size()) {
      result.columns.push_back({.name = "c" + std::to_string(result.columns.size())});
    }
  }
  return result;
}

inline void check_snapshot(const quillet_data::SchemaInfo& schema) {
  for (const quillet_data::TableInfo& table : schema.tables()) {
    base::require(schema.table(table.id) == &table, "a table is not found by its id");
    const auto named = schema.tables_named(table.id.name);
    base::require(std::ranges::find(named, &table) != named.end(),
                  "a table is not found by its name");
  }
}

}  // namespace catalog_answers
