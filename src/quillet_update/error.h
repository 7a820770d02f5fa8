// The updater's one error type: every step of checking, downloading, verifying and installing
// returns it, and the user sees its text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quillet_update {

class Error {
 public:
  enum class Kind : std::uint8_t {
    Key,
    Signature,
    Manifest,
    Download,
    Archive,
    Bundle,
    Install,
    Io
  };

  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  /// From an `errno`, with the system's message.
  static Error io(int code);
  static Error io(const std::string& context, int code);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  /// As the user sees it: "update key: …", "manifest: …", "download: …", else the message alone.
  std::string text() const;

 private:
  Kind kind_;
  std::string message_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error::Kind kind, std::string message) {
  return std::unexpected(Error(kind, std::move(message)));
}

}  // namespace quillet_update
