// Cutting the developer's SQL into statements. It must cope with any SQL at all, so unlike the
// policy engine it parses nothing and only follows quotes, comments and blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quillet_data/dialect.h"

namespace quillet_core::db {

struct ScriptStatement {
  /// Without the semicolon and the comments around it.
  std::string_view text;
  /// It certainly changes neither data nor the session. False when in doubt.
  bool only_reads = false;
};

class ScriptReader {
 public:
  /// A function counts as harmless as it would in an agent's statement under `settings`.
  ScriptReader(quillet_data::DialectSettings settings, std::string_view script)
      : settings_(std::move(settings)), rest_(script) {}

  /// The next statement that isn't empty. How strings are read is asked each time, because an
  /// earlier statement can change it.
  std::optional<ScriptStatement> next(bool backslash_escapes);

 private:
  quillet_data::DialectSettings settings_;
  std::string_view rest_;
};

/// Where a script stopped: after `ran` statements, the next having failed.
struct ScriptStop {
  std::size_t ran = 0;
  /// In a transaction the script had opened, which is then rolled back.
  bool in_transaction = false;
};

/// What the script's error adds to say where it stopped: nothing when the first statement failed,
/// and outside a transaction that those before it ran and stay done, which the user must know.
std::string where_script_stopped(ScriptStop stop);

/// The first word of a statement, in upper case.
std::string first_keyword(quillet_data::Dialect dialect, std::string_view statement);

}  // namespace quillet_core::db
