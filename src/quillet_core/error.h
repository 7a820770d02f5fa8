#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillet_core {

/// The code that the database itself gave an error: a SQLSTATE, or SQLite's extended result code.
struct EngineCode {
  enum class Scheme : std::uint8_t { SqlState, Sqlite };

  Scheme scheme = Scheme::SqlState;
  /// Five characters for a SQLSTATE, such as "23505"; the number for SQLite, such as "2067".
  std::string value;

  static EngineCode sqlstate(std::string state) { return {Scheme::SqlState, std::move(state)}; }
  static EngineCode sqlite(int code) { return {Scheme::Sqlite, std::to_string(code)}; }

  /// "SQLSTATE 23505" or "SQLite code 2067".
  std::string text() const;

  bool operator==(const EngineCode&) const = default;
};

/// Why a store or database operation failed.
struct Error {
  enum class Kind : std::uint8_t {
    Database,
    Connection,
    CredentialStore,
    Config,
    Timeout,
    NotFound,
    Io,
  };

  Kind kind;
  /// Without the kind's prefix or the code; empty for a timeout. The database's own words may
  /// quote protected values.
  std::string message = {};
  /// The limit that a timeout ran into.
  std::uint32_t timeout_ms = 0;
  /// Set only when the database reported the error with a code of its own.
  std::optional<EngineCode> code = {};
  /// The database's detail line, for the developer only: it may quote protected values.
  std::string detail = {};
  /// A commit that may or may not have happened, such as one whose connection was lost; the
  /// message says so too.
  bool outcome_unknown = false;
  /// Raised by a statement once the server had read it, while it was planned or ran, so that the
  /// values of the rows it met can have raised it (`DriverError::while_running`).
  bool while_running = false;

  /// The full text, as the developer sees it: "database error: … [SQLSTATE 23505]".
  std::string display() const;

  bool operator==(const Error&) const = default;
};

/// What is said of a commit whose outcome is unknown.
inline constexpr std::string_view outcome_unknown_note =
    "the changes may or may not have been committed";

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error::Kind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

}  // namespace quillet_core
