// How one server reads SQL, where its settings decide that.
#pragma once

#include <string>
#include <string_view>

#include "quillet_data/table_id.h"

namespace quillet_data {

/// The settings of a server's sessions that change how a statement reads, as a connection finds
/// them when it opens. Converting a bare `Dialect` gives that engine as it comes out of the box.
struct DialectSettings {
  constexpr DialectSettings(Dialect dialect = Dialect::Postgres) : dialect(dialect) {}  // NOLINT

  Dialect dialect;

  // MySQL's sql_mode.
  /// The mode as the server gave it, which guarded sessions are held to.
  std::string sql_mode;
  /// `||` concatenates; otherwise it is OR.
  bool pipes_as_concat = false;
  /// `"` quotes names; otherwise strings.
  bool ansi_quotes = false;
  /// A backslash in a string is an ordinary character.
  bool no_backslash_escapes = false;
  /// NOT binds as tightly as `!`.
  bool high_not_precedence = false;
  /// A mode that changes the grammar in ways the guard doesn't follow, such as ORACLE: every
  /// statement is refused, naming it.
  std::string unfollowed_mode;

  /// MySQL's lower_case_table_names 1 or 2: names of tables, schemas and table aliases match
  /// whatever their case.
  bool table_names_ignore_case = false;

  /// The SQLite library's version as `sqlite3_libversion_number()` gives it, such as 3040001;
  /// 0 for the oldest that this build supports. Functions that came later are refused before it.
  int sqlite_version = 0;

  bool operator==(const DialectSettings&) const = default;
};

/// A MySQL or MariaDB session's settings from `@@sql_mode` and `@@lower_case_table_names`.
DialectSettings mysql_settings(std::string_view sql_mode, int lower_case_table_names);

}  // namespace quillet_data
