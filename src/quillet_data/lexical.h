// How each dialect's text divides into blanks, comments, quoted things and words, as its server
// reads it. The guard's lexer, the script splitter and the demo's reader all follow this one
// table, so that they can't cut one text in two ways.
#pragma once

#include <cstddef>
#include <string_view>

#include "quillet_data/dialect.h"

namespace quillet_data {

struct LexicalTraits {
  /// `#` starts a line comment.
  bool hash_comments = false;
  /// `--` starts one only before a blank, a control character or the end of the text.
  bool dashes_need_blank = false;
  /// Besides the end of the text, what ends a line comment.
  std::string_view line_comment_ends = "\n";
  /// `/*` inside a block comment opens another, which must be closed too.
  bool nested_block_comments = false;
  /// A block comment left open runs to the end of the text, where others are an error.
  bool open_block_comment_ends_text = false;
  /// `/*!` and `/*M!` hold SQL that the server runs.
  bool executable_comments = false;
  /// `` `name` `` quotes a name.
  bool backtick_names = false;
  /// `[name]` quotes a name.
  bool bracket_names = false;
  /// `$tag$…$tag$` quotes a string.
  bool dollar_strings = false;
  /// `E'…'` is a string with backslash escapes.
  bool escape_strings = false;
  /// `"…"` quotes a string; otherwise a name.
  bool double_quoted_strings = false;
  /// A backslash escapes the next character in any string.
  bool backslash_escapes = false;
};

/// As a session under `settings` reads text. A MySQL session can change how its strings read with
/// `SET sql_mode`; a reader that follows it sets `backslash_escapes` from the session.
constexpr LexicalTraits lexical_traits(const DialectSettings& settings) {
  switch (settings.dialect) {
    case Dialect::Postgres:
      return {.line_comment_ends = "\r\n",
              .nested_block_comments = true,
              .dollar_strings = true,
              .escape_strings = true};
    case Dialect::MySql:
      return {.hash_comments = true,
              .dashes_need_blank = true,
              .executable_comments = true,
              .backtick_names = true,
              .double_quoted_strings = !settings.ansi_quotes,
              .backslash_escapes = !settings.no_backslash_escapes};
    case Dialect::Sqlite:
      return {.open_block_comment_ends_text = true, .backtick_names = true, .bracket_names = true};
  }
  return {};
}

/// A letter, `_` or any byte of a character beyond ASCII.
constexpr bool starts_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
/// Also a digit or `$`.
constexpr bool continues_name(char c) {
  return starts_name(c) || (c >= '0' && c <= '9') || c == '$';
}

/// The length of the line comment at the start of `text`, without the line break that ends it;
/// 0 if none starts there.
std::size_t line_comment_size(const LexicalTraits& traits, std::string_view text);

/// Whether `text` starts with a comment whose SQL the server runs.
bool starts_executable_comment(const LexicalTraits& traits, std::string_view text);

/// The length of the block comment at the start of `text`, which starts with "/*", with its
/// closing "*/"; `npos` if it is never closed.
std::size_t block_comment_size(const LexicalTraits& traits, std::string_view text);

/// The length of the white space or the comment at the start of `text`; 0 where a token starts
/// there, as an executable comment does, and `npos` for a block comment that is never closed.
std::size_t blank_size(const LexicalTraits& traits, std::string_view text);

/// The length of the token at the start of `text`, which isn't empty and starts with no blank: a
/// word, a whole quoted string or name, an executable comment, or one other character. Strings
/// escape by backslashes as `traits.backslash_escapes` says. `npos` for a quote or comment that is
/// never closed.
std::size_t token_size(const LexicalTraits& traits, std::string_view text);

}  // namespace quillet_data
