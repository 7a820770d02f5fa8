#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace weft::clipboard::rtf {

/// One piece of RTF source, viewing the bytes it came from.
struct Token {
  enum Kind : std::uint8_t {
    /// "{" and "}".
    Open,
    Close,
    /// A backslash and letters, with an optional signed number: `name` is the letters.
    Word,
    /// A backslash and one other character, which is `name`.
    Symbol,
    /// "\'" and two hexadecimal digits: `byte`.
    Byte,
    /// A run of ordinary bytes, line ends included.
    Text,
    /// The bytes that "\binN" announces, in `name`.
    Binary,
    End,
  };

  Kind kind = End;
  std::string_view name;
  std::optional<std::int32_t> parameter;
  unsigned char byte = 0;
};

/// Cuts RTF source into tokens, in one pass. Any sequence of bytes is read without failing: a
/// backslash that ends the input ends it, and a number too large for 32 bits is held at the bound.
class Tokens {
 public:
  explicit Tokens(std::string_view source) : rest_(source) {}

  Token next();

 private:
  Token control();
  Token word();

  std::string_view rest_;
};

}  // namespace weft::clipboard::rtf
