/*
 * Measures the comment, blank or token at the start of a piece of SQL by one engine's lexical
 * traits, keeping no state. Sizes are in bytes; npos means that the closing mark is missing, and 0
 * that no comment or blank starts here. blank_size and token_size read the first character
 * unchecked, so the text must not be empty. Executable comments count as tokens, not blanks, since
 * the server runs what they hold.
 */
#include "quillet_data/lexical.h"

#include <algorithm>

#include "base/ascii.h"

namespace quillet_data {
namespace {

constexpr std::size_t npos = std::string_view::npos;

/// Past the first `closer` from `from` on.
std::size_t past(std::string_view text, std::string_view closer, std::size_t from) {
  const std::size_t found = text.find(closer, from);
  return found == npos ? npos : found + closer.size();
}

/// The quote at `opening` with all it holds, a doubled quote standing for itself.
std::size_t quoted_size(std::string_view text, std::size_t opening, bool backslash_escapes) {
  const char quote = text[opening];
  for (std::size_t i = opening + 1; i < text.size(); ++i) {
    if (text[i] == '\\' && backslash_escapes) {
      ++i;
    } else if (text[i] == quote) {
      // Steps past the quote and ends there unless another follows. In 'a''b' the quotes at 2 and
      // 3 are passed as a pair, and the one at 5 gives the size 6.
      if (++i == text.size() || text[i] != quote) return i;
    }
  }
  return npos;
}

/// `$tag$…$tag$`; 1 where the `$` opens none.
std::size_t dollar_quoted_size(std::string_view text) {
  std::size_t end = 1;
  while (end < text.size() && text[end] != '$' && continues_name(text[end])) ++end;
  // A digit after the "$" makes it a parameter such as $1, not a tag. For "$a$x$a$" the tag ends
  // at 2 and the size is 7.
  if (end == text.size() || text[end] != '$' || base::ascii::is_digit(text[1])) return 1;
  return past(text, text.substr(0, end + 1), end + 1);
}

}  // namespace

std::size_t line_comment_size(const LexicalTraits& traits, std::string_view text) {
  const auto is_blank_or_control = [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
  };
  // Where dashes need a blank, "--1" is two minus signs, while "--" at the end of the text is
  // still a comment.
  const bool starts = (traits.hash_comments && text.starts_with('#')) ||
                      (text.starts_with("--") && (!traits.dashes_need_blank || text.size() == 2 ||
                                                  is_blank_or_control(text[2])));
  if (!starts) return 0;
  return std::min(text.find_first_of(traits.line_comment_ends), text.size());
}

bool starts_executable_comment(const LexicalTraits& traits, std::string_view text) {
  return traits.executable_comments && (text.starts_with("/*!") || text.starts_with("/*M!"));
}

std::size_t block_comment_size(const LexicalTraits& traits, std::string_view text) {
  int depth = 1;
  for (std::size_t at = 2; at + 1 < text.size(); ++at) {
    const std::string_view pair = text.substr(at, 2);
    if (pair == "*/") {
      if (--depth == 0) return at + 2;
      ++at;
    } else if (pair == "/*" && traits.nested_block_comments) {
      ++depth;
      ++at;
    }
  }
  return std::string_view::npos;
}

std::size_t blank_size(const LexicalTraits& traits, std::string_view text) {
  if (base::ascii::is_space(text[0])) return 1;
  if (text.starts_with("/*"))
    return starts_executable_comment(traits, text) ? 0 : block_comment_size(traits, text);
  return line_comment_size(traits, text);
}

std::size_t token_size(const LexicalTraits& traits, std::string_view text) {
  const char first = text[0];
  if (starts_executable_comment(traits, text)) return block_comment_size(traits, text);
  if (first == '\'' || (first == '"' && traits.double_quoted_strings))
    return quoted_size(text, 0, traits.backslash_escapes);
  // The quotes hold a name here, in which a backslash is an ordinary character.
  if (first == '"') return quoted_size(text, 0, false);
  if (first == '`' && traits.backtick_names) return quoted_size(text, 0, false);
  if (first == '[' && traits.bracket_names) return past(text, "]", 1);
  if (traits.escape_strings && (text.starts_with("E'") || text.starts_with("e'")))
    return quoted_size(text, 1, true);
  if (traits.dollar_strings && first == '$') return dollar_quoted_size(text);
  // Takes a run of name characters, or else one character, so a caller always moves on: 2 for
  // "a1+b", 1 for "+b".
  return std::max<std::size_t>(std::ranges::find_if_not(text, continues_name) - text.begin(), 1);
}

}  // namespace quillet_data
