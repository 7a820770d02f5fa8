// The words that scanners and their users share: the kinds of coloured text, the languages, and a
// token of a text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace weft_kit::syntax {

enum class Syntax : std::uint8_t {
  Keyword,
  String,
  Constant,
  Comment,
  Type,
  Function,
  Property,
  Punctuation,
  Inserted,
  Deleted,
};

inline constexpr std::size_t kMaxTokens = 8192;

namespace scan {

enum class Lang : std::uint8_t {
  JavaScript,
  TypeScript,
  Tsx,
  Json,
  Rust,
  Swift,
  Go,
  Python,
  Css,
  Shell,
  Markup,
  Sql,
  Yaml,
  Diff,
};

/// A range of bytes.
struct Token {
  std::uint32_t start;
  std::uint32_t end;
  Syntax kind;

  bool operator==(const Token&) const = default;
};

}  // namespace scan
}  // namespace weft_kit::syntax
