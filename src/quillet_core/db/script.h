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

/// What a script's error adds to say where it stopped, `done` statements having run before the
/// one that failed: nothing when none had, and outside a transaction that those stay done, which
/// the user must know.
std::string where_script_stopped(std::size_t done, bool in_transaction);

/// The first word of a statement, in upper case.
std::string first_keyword(quillet_data::Dialect dialect, std::string_view statement);

}  // namespace quillet_core::db
