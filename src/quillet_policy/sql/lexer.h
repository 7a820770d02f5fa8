// Splitting an agent's text into tokens as the connection's server would, under its dialect
// settings (quotes, escapes, comments, name folding). What the lexer can't read as the server
// would, it refuses, so that the parser never guesses at a token.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "quillet_policy/model.h"
#include "quillet_policy/sql/arena.h"

namespace quillet_policy::sql {

struct Token {
  enum class Kind : std::uint8_t {
    Word,  ///< A keyword or an unquoted name.
    QuotedName,
    String,
    Number,  ///< Also bit and hexadecimal literals, which print as they were written.
    Symbol,  ///< An operator or punctuation.
    End,
  };

  /// Without quotes or escapes, and for names folded as the engine folds them.
  std::string_view value;
  /// Where the token stands in the text, as written: its first byte and its length. Kept as
  /// offsets so that a token is 24 bytes, since a mebibyte statement makes half a million.
  std::uint32_t at = 0;
  std::uint32_t size : 24 = 0;
  Kind kind = Kind::End;

  std::string_view source(std::string_view text) const { return text.substr(at, size); }
  std::size_t end() const { return std::size_t(at) + size; }
};
static_assert(sizeof(Token) == 24);

/// Splits `text` as a guarded session of the server would, and drops the comments. The last token
/// is `End`. Refuses variables, placeholders, whatever else it can't read, and a token of 16 MiB
/// or more.
std::vector<Token> tokenize(std::string_view text, const model::DialectSettings& settings,
                            Arena& arena);

/// The same, kept in `arena`, which holds room for a token per byte of `text` from then on
/// (untouched past the last token, so it costs no memory of its own).
std::span<const Token> tokenize_into(std::string_view text, const model::DialectSettings& settings,
                                     Arena& arena);

/// The same, handed to `each` one at a time and kept nowhere, until `each` answers false.
void each_token(std::string_view text, const model::DialectSettings& settings, Arena& arena,
                const std::function<bool(const Token&)>& each);

}  // namespace quillet_policy::sql
