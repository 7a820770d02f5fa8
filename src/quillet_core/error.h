#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quillet_core {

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
  /// Without the kind's prefix; empty for a timeout.
  std::string message = {};
  /// The limit that a timeout ran into.
  std::uint32_t timeout_ms = 0;

  /// The full text, as the developer sees it: "database error: …".
  std::string display() const;

  bool operator==(const Error&) const = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error::Kind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

}  // namespace quillet_core
