/*
 * Reads a database error by the code it carries, either an SQLSTATE or an SQLite result code, and
 * turns to the message's wording where one code covers several faults. The functions here keep no
 * state and don't call each other. Missing objects are matched by the whole code, while the
 * broader answers need only its class: the first two characters of an SQLSTATE, or the low byte of
 * an SQLite code.
 */
#include "quillet_core/db/engine_error.h"

#include <algorithm>
#include <utility>

#include "base/number.h"

namespace quillet_core::db {
namespace {

// Keyed by the first two characters of an SQLSTATE. A class that isn't listed gets no name.
constexpr std::pair<std::string_view, std::string_view> sqlstate_classes[] = {
    {"08", "connection exception"},
    {"0A", "feature not supported"},
    {"21", "cardinality violation"},
    {"22", "data exception"},
    {"23", "integrity constraint violation"},
    {"25", "invalid transaction state"},
    {"28", "invalid authorization"},
    {"40", "transaction rollback"},
    {"42", "syntax error or access rule violation"},
    {"53", "insufficient resources"},
    {"54", "program limit exceeded"},
    {"55", "object not in prerequisite state"},
    {"57", "operator intervention"},
    {"HY", "general error"},
};

constexpr std::pair<int, std::string_view> sqlite_primary_codes[] = {
    {1, "SQL error"},
    {5, "database is busy"},
    {6, "table is locked"},
    {8, "database is read only"},
    {13, "database is full"},
    {18, "value too big"},
    {19, "constraint violation"},
    {20, "datatype mismatch"},
    {25, "range error"},
};

// PostgreSQL's undefined table, column and schema; MySQL's unknown table and column.
constexpr std::string_view missing_object_states[] = {"42P01", "42703", "3F000", "42S02", "42S22"};

}  // namespace

ErrorMeaning meaning_of(const Error& error) {
  if (error.kind != Error::Kind::Database || !error.code) return ErrorMeaning::Other;
  const EngineCode& code = *error.code;
  // SQLite's code is compared whole, so an extended code such as "257" isn't read as a missing
  // object though its low byte is 1.
  const std::string_view message = error.message;
  // MySQL's unknown index, which the guard names where a rule conceals a column of its table, has
  // the state of any syntax error.
  const bool missing = code.scheme == EngineCode::Scheme::SqlState
                           ? std::ranges::find(missing_object_states, code.value) !=
                                     std::end(missing_object_states) ||
                                 (code.value == "42000" && message.starts_with("Key '") &&
                                  message.contains("' doesn't exist in table '"))
                           : code.value == "1" && (message.starts_with("no such table: ") ||
                                                   message.starts_with("no such column: "));
  return missing ? ErrorMeaning::MissingObject : ErrorMeaning::Other;
}

bool may_come_from_row_values(const EngineCode& code) {
  if (code.scheme == EngineCode::Scheme::Sqlite) return true;
  // "23505" starts with "23" and gives true; "42P01" matches no prefix and gives false.
  for (const std::string_view prefix : {"21", "22", "23", "54", "HY"}) {
    if (code.value.starts_with(prefix)) return true;
  }
  return false;
}

std::optional<std::string_view> class_name(const EngineCode& code) {
  if (code.scheme == EngineCode::Scheme::SqlState) {
    for (const auto& [prefix, name] : sqlstate_classes) {
      if (code.value.starts_with(prefix)) return name;
    }
  } else {
    // An extended SQLite code holds its primary code in the low byte: 2067 & 0xFF is 19,
    // "constraint violation". A code that isn't a number gets no name.
    const auto extended = base::parse_number<std::int64_t>(code.value);
    for (const auto& [primary, name] : sqlite_primary_codes) {
      if (extended && (*extended & 0xFF) == primary) return name;
    }
  }
  return std::nullopt;
}

}  // namespace quillet_core::db
