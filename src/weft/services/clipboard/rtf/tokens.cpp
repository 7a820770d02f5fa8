#include "weft/services/clipboard/rtf/tokens.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"

namespace weft::clipboard::rtf {
namespace ascii = base::ascii;

Token Tokens::next() {
  if (rest_.empty()) return {};
  switch (rest_.front()) {
    case '{': rest_.remove_prefix(1); return {.kind = Token::Open};
    case '}': rest_.remove_prefix(1); return {.kind = Token::Close};
    case '\\': rest_.remove_prefix(1); return control();
  }
  const std::size_t end = std::min(rest_.find_first_of("{}\\"), rest_.size());
  const Token text{.kind = Token::Text, .name = rest_.substr(0, end)};
  rest_.remove_prefix(end);
  return text;
}

Token Tokens::control() {
  if (rest_.empty()) return {};
  if (ascii::is_alpha(rest_.front())) return word();
  const std::string_view symbol = rest_.substr(0, 1);
  rest_.remove_prefix(1);
  // A backslash before a line end is a paragraph mark.
  if (symbol == "\n" || symbol == "\r") return {.kind = Token::Word, .name = "par"};
  const int high = rest_.size() >= 2 ? ascii::hex_value(rest_[0]) : -1;
  const int low = rest_.size() >= 2 ? ascii::hex_value(rest_[1]) : -1;
  // "\'" without its two digits is a symbol that means nothing.
  if (symbol != "'" || high < 0 || low < 0) return {.kind = Token::Symbol, .name = symbol};
  rest_.remove_prefix(2);
  return {.kind = Token::Byte, .byte = static_cast<unsigned char>(high << 4 | low)};
}

Token Tokens::word() {
  Token token{.kind = Token::Word};
  std::size_t at = 0;
  while (at < rest_.size() && ascii::is_alpha(rest_[at])) ++at;
  token.name = rest_.substr(0, at);

  const bool negative = at + 1 < rest_.size() && rest_[at] == '-' && ascii::is_digit(rest_[at + 1]);
  if (negative) ++at;
  if (at < rest_.size() && ascii::is_digit(rest_[at])) {
    constexpr std::int64_t kBound = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; at < rest_.size() && ascii::is_digit(rest_[at]); ++at) {
      value = std::min(value * 10 + (rest_[at] - '0'), kBound);
    }
    token.parameter = static_cast<std::int32_t>(negative ? -value : value);
  }
  // One space ends a word and belongs to it.
  if (at < rest_.size() && rest_[at] == ' ') ++at;
  rest_.remove_prefix(at);

  if (token.name == "bin" && token.parameter.value_or(0) > 0) {
    const std::size_t size = std::min<std::size_t>(*token.parameter, rest_.size());
    token = {.kind = Token::Binary, .name = rest_.substr(0, size)};
    rest_.remove_prefix(size);
  }
  return token;
}

}  // namespace weft::clipboard::rtf
