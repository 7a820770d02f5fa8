#include "quillet_data/dialect.h"

#include <algorithm>

#include "base/ascii.h"

namespace quillet_data {
namespace {

/// Modes that change only what statements do, not how they read, or whose effect on reading is
/// spelt out by the flags they bring along (ANSI, POSTGRESQL and the like come with those).
constexpr std::string_view plain_modes[] = {
    "ALLOW_INVALID_DATES",
    "ANSI",
    "DB2",
    "EMPTY_STRING_IS_NULL",
    "ERROR_FOR_DIVISION_BY_ZERO",
    "IGNORE_BAD_TABLE_OPTIONS",
    "IGNORE_SPACE",  // The printer writes calls without a blank, and every other name in quotes.
    "MAXDB",
    "MYSQL323",
    "MYSQL40",
    "NO_AUTO_CREATE_USER",
    "NO_AUTO_VALUE_ON_ZERO",
    "NO_DIR_IN_CREATE",
    "NO_ENGINE_SUBSTITUTION",
    "NO_FIELD_OPTIONS",
    "NO_KEY_OPTIONS",
    "NO_TABLE_OPTIONS",
    "NO_UNSIGNED_SUBTRACTION",
    "NO_ZERO_DATE",
    "NO_ZERO_IN_DATE",
    "ONLY_FULL_GROUP_BY",
    "PAD_CHAR_TO_FULL_LENGTH",
    "POSTGRESQL",
    "REAL_AS_FLOAT",
    "SIMULTANEOUS_ASSIGNMENT",
    "STRICT_ALL_TABLES",
    "STRICT_TRANS_TABLES",
    "TIME_ROUND_FRACTIONAL",
    "TIME_TRUNCATE_FRACTIONAL",
    "TRADITIONAL",
};

/// What a mode can be called, so that it can be set again in a quoted string.
bool is_mode_name(std::string_view mode) {
  return std::ranges::all_of(
      mode, [](char c) { return base::ascii::is_alnum(c) || c == '_' || c == ','; });
}

}  // namespace

DialectSettings mysql_settings(std::string_view sql_mode, int lower_case_table_names) {
  DialectSettings settings(Dialect::MySql);
  settings.table_names_ignore_case = lower_case_table_names != 0;
  if (!is_mode_name(sql_mode)) {
    settings.unfollowed_mode = sql_mode;
    return settings;
  }
  settings.sql_mode = sql_mode;
  for (std::string_view rest = sql_mode; !rest.empty();) {
    const std::string_view mode = rest.substr(0, rest.find(','));
    rest.remove_prefix(std::min(rest.size(), mode.size() + 1));
    if (mode.empty()) continue;
    bool* flag = mode == "PIPES_AS_CONCAT"        ? &settings.pipes_as_concat
                 : mode == "ANSI_QUOTES"          ? &settings.ansi_quotes
                 : mode == "NO_BACKSLASH_ESCAPES" ? &settings.no_backslash_escapes
                 : mode == "HIGH_NOT_PRECEDENCE"  ? &settings.high_not_precedence
                                                  : nullptr;
    if (flag) {
      *flag = true;
    } else if (std::ranges::find(plain_modes, mode) == std::end(plain_modes) &&
               settings.unfollowed_mode.empty()) {
      settings.unfollowed_mode = mode;  // ORACLE and MSSQL bring grammars of their own.
    }
  }
  return settings;
}

}  // namespace quillet_data
