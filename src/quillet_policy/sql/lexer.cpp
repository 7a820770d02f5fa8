// The lexer of the three dialects: quotes and escapes as the connection's settings have them,
// comments dropped, names folded as the engine folds them, numbers kept as written. Anything a
// server would read otherwise (variables, placeholders, odd escapes) is refused here.
#include "quillet_policy/sql/lexer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/one_of.h"
#include "base/utf8.h"
#include "quillet_data/lexical.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::sql {
namespace {

namespace ascii = base::ascii;
using base::is_one_of;
using enum model::Dialect;
using Kind = Token::Kind;

constexpr std::size_t postgres_name_bytes = 63;
// What a token's length can hold; its offset holds texts of up to 4 GiB, far past any limit.
constexpr std::size_t kMaxTokenBytes = std::size_t(1) << 24;

using quillet_data::continues_name;
using quillet_data::starts_name;
bool is_hex(char c) {
  return ascii::hex_value(c) >= 0;
}

class Lexer {
 public:
  Lexer(std::string_view text, const model::DialectSettings& settings, Arena& arena)
      : text_(text),
        dialect_(settings.dialect),
        traits_(quillet_data::lexical_traits(settings)),
        mysql_strings_in_double_quotes_(traits_.double_quoted_strings),
        mysql_backslash_escapes_(traits_.backslash_escapes),
        arena_(arena) {}

  /// Gives `each` the tokens one by one, the last being `End`, for as long as it answers true.
  void run(const auto& each) {
    if (text_.size() > UINT32_MAX) refuse_syntax(text_, 0, "the text is too long to check");
    // ASCII without a NUL, eight bytes at a time, and from the first other byte on, by character.
    std::size_t ascii = 0;
    for (std::uint64_t bytes = 0; ascii + 8 <= text_.size(); ascii += 8) {
      std::memcpy(&bytes, text_.data() + ascii, 8);
      constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = kOnes << 7;
      if ((bytes & kHighs) || ((bytes - kOnes) & ~bytes & kHighs)) break;
    }
    for (base::utf8::Char c : base::utf8::Chars(text_.substr(ascii))) {
      if (c.code == 0 || !c.is_valid())
        refuse_syntax(text_, ascii + c.offset, "the text holds a NUL or is not UTF-8");
    }
    Token last;
    do {
      skip_blanks_and_comments();
      start_ = at_;
      follows_name_ = last.kind <= Kind::QuotedName && last.end() == at_;
      last = next();
    } while (each(last) && last.kind != Kind::End);
  }

 private:
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  // Compared byte by byte: the texts are a few characters, and this runs for most tokens.
  bool looking_at(std::string_view text) const {
    if (text_.size() - at_ < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text_[at_ + i] != text[i]) return false;
    }
    return true;
  }
  void skip_while(auto test) {
    while (peek() && test(peek())) ++at_;
  }
  std::string_view lexeme() const { return text_.substr(start_, at_ - start_); }
  Token token(Kind kind, std::string_view value) const {
    if (at_ - start_ >= kMaxTokenBytes) fail("a token is too long to check");
    return {.value = value,
            .at = std::uint32_t(start_),
            .size = std::uint32_t(at_ - start_),
            .kind = kind};
  }
  [[noreturn]] void fail(std::string_view problem) const { refuse_syntax(text_, start_, problem); }

  void skip_blanks_and_comments() {
    while (true) {
      skip_while(ascii::is_space);
      // Only `--` and `#` start a line comment, so most tokens skip the full test.
      const char c = peek();
      const std::size_t comment =
          c == '-' || c == '#' ? quillet_data::line_comment_size(traits_, text_.substr(at_)) : 0;
      if (comment) {
        at_ += comment;
      } else if (c == '/' && peek(1) == '*') {
        skip_block_comment();
      } else {
        return;
      }
    }
  }

  void skip_block_comment() {
    start_ = at_;
    const std::string_view rest = text_.substr(at_);
    if (quillet_data::starts_executable_comment(traits_, rest)) {
      refuse("executable comments are not allowed", "Write the SQL outside the comment.");
    }
    const std::size_t size = quillet_data::block_comment_size(traits_, rest);
    if (size == std::string_view::npos && !traits_.open_block_comment_ends_text) {
      fail("unterminated comment");
    }
    at_ += std::min(size, rest.size());
  }

  Token next() {
    const char c = peek();
    if (!c) return token(Kind::End, {});
    if (c == '\'' || (c == '"' && mysql_strings_in_double_quotes_))
      return string(mysql_backslash_escapes_);
    if (c == '"' || (c == '`' && traits_.backtick_names)) return quoted_name(c);
    if (c == '[' && traits_.bracket_names) return quoted_name(']');
    if (peek(1) == '\'') {
      const char prefix = ascii::to_upper(c);
      if (prefix == 'X' || (prefix == 'B' && dialect_ != Sqlite)) return bit_string();
      if ((prefix == 'E' && traits_.escape_strings) || (prefix == 'N' && dialect_ != Sqlite)) {
        ++at_;
        return string(prefix == 'E' || mysql_backslash_escapes_);
      }
    }
    if (ascii::is_digit(c) ||
        (c == '.' && ascii::is_digit(peek(1)) && !(dialect_ == MySql && follows_name_)))
      return number();
    if (starts_name(c) || (c == '$' && dialect_ == MySql)) return word();
    if (c == '$' && traits_.dollar_strings && !ascii::is_digit(peek(1))) return dollar_string();
    if (c == '$' || (dialect_ != Postgres && is_one_of(c, "?:@"))) {
      refuse("variables and placeholders are not allowed",
             "Write the values into the statement as literals.");
    }
    return symbol();
  }

  std::string_view clipped(std::string_view name) const {
    return dialect_ == Postgres
               ? name.substr(0, base::utf8::floor_boundary(name, postgres_name_bytes))
               : name;
  }

  Token word() {
    skip_while(continues_name);
    std::string_view value = lexeme();
    if (dialect_ == Postgres) {
      if (ascii::equal_ignoring_case(value, "U") && (looking_at("&'") || looking_at("&\"")))
        return unicode_escaped();
      if (std::ranges::any_of(value, ascii::is_upper)) value = arena_.text(ascii::to_lower(value));
    }
    return token(Kind::Word, clipped(value));
  }

  // PostgreSQL's `U&'…'` and `U&"…"`, whose escape character, a backslash unless UESCAPE names
  // another, starts four hexadecimal digits, or "+" and six.
  Token unicode_escaped() {
    ++at_;
    const char quote = peek();
    const std::string_view written = quoted(quote, false);
    char escape = '\\';
    const std::size_t start = start_, end = at_;
    skip_blanks_and_comments();
    start_ = start;
    if (starts_name(peek()) && ascii::equal_ignoring_case(text_.substr(at_, 7), "UESCAPE") &&
        !continues_name(peek(7))) {
      at_ += 7;
      skip_blanks_and_comments();
      start_ = start;
      if (peek() != '\'' || peek(2) != '\'' || peek(3) == '\'' || is_hex(peek(1)) ||
          is_one_of(peek(1), "+'\" \t\n\r\f\v")) {
        fail(
            "UESCAPE takes one character in quotes, which is no hexadecimal digit, sign, quote "
            "or blank");
      }
      escape = peek(1);
      at_ += 3;
    } else {
      at_ = end;
    }
    std::string value;
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written[i] != escape) {
        value += written[i];
      } else if (i + 1 < written.size() && written[i + 1] == escape) {
        value += escape;
        ++i;
      } else {
        const bool is_long = i + 1 < written.size() && written[i + 1] == '+';
        char32_t code = unicode_code(written, i, is_long);
        if (code >> 10 == 0xD800 >> 10) {
          char32_t low = 0;
          if (i + 1 < written.size() && written[i + 1] == escape) {
            ++i;
            low = unicode_code(written, i, i + 1 < written.size() && written[i + 1] == '+');
          }
          if (low >> 10 != 0xDC00 >> 10) fail("invalid Unicode surrogate pair");
          code = 0x10000 + ((code & 0x3FF) << 10 | (low & 0x3FF));
        }
        if (code == 0 || code > 0x10FFFF || code >> 11 == 0xD800 >> 11)
          fail("invalid Unicode escape value");
        base::utf8::append(value, code);
      }
    }
    if (quote == '\'') return token(Kind::String, arena_.text(std::move(value)));
    if (value.empty()) fail("empty name");
    return token(Kind::QuotedName, clipped(arena_.text(std::move(value))));
  }

  // The code after the escape character at `at`, which moves to the code's last digit.
  char32_t unicode_code(std::string_view written, std::size_t& at, bool is_long) const {
    const std::size_t first = at + (is_long ? 2 : 1), count = is_long ? 6 : 4;
    if (first + count > written.size() ||
        !std::ranges::all_of(written.substr(first, count), is_hex))
      fail("invalid Unicode escape");
    char32_t code = 0;
    for (char c : written.substr(first, count)) code = code * 16 + ascii::hex_value(c);
    at = first + count - 1;
    return code;
  }

  Token quoted_name(char quote) {
    const std::string_view name = quoted(quote, false);
    // MySQL and SQLite take an empty name, which the parser lets stand only as a select item's
    // alias.
    if (name.empty() && dialect_ == Postgres) fail("empty name");
    return token(Kind::QuotedName, clipped(name));
  }

  // Reads from an opening quote to the closing one, which is doubled inside unless it is "]".
  std::string_view quoted(char quote, bool has_escapes) {
    const std::size_t first = ++at_;
    // Most quoted texts hold neither a doubled quote nor an escape, and are their own value.
    const char stops[] = {quote, '\\'};
    const std::size_t end =
        text_.find_first_of(std::string_view(stops, has_escapes ? 2 : 1), first);
    if (end != std::string_view::npos && text_[end] == quote &&
        (quote == ']' || end + 1 == text_.size() || text_[end + 1] != quote)) {
      at_ = end + 1;
      return text_.substr(first, end - first);
    }
    std::string value;
    while (peek() != quote || (peek(1) == quote && quote != ']')) {
      if (!peek()) fail("unterminated quote");
      if (has_escapes && peek() == '\\' && peek(1)) {
        ++at_;
        dialect_ == MySql ? mysql_escape(value) : postgres_escape(value);
      } else {
        value += peek();
        at_ += peek() == quote ? 2 : 1;
      }
    }
    const std::string_view written = text_.substr(first, at_++ - first);
    return value == written ? written : arena_.text(std::move(value));
  }

  Token string(bool has_escapes) {
    std::string_view value = quoted(peek(), has_escapes);
    if (continues_string()) {
      std::string joined(value);
      do joined += quoted(peek(), has_escapes);
      while (continues_string());
      value = arena_.text(std::move(joined));
    }
    if (!base::utf8::is_valid(value) || (dialect_ == Postgres && value.contains('\0'))) {
      fail("the string holds a NUL or is not UTF-8");
    }
    return token(Kind::String, value);
  }

  // MySQL joins neighbouring strings, and PostgreSQL those with a line break between them.
  bool continues_string() {
    if (dialect_ == Sqlite) return false;
    const std::size_t start = start_, end = at_;
    bool joins = false;
    if (dialect_ == MySql) {
      skip_blanks_and_comments();
      joins = peek() == '\'' || (peek() == '"' && mysql_strings_in_double_quotes_);
    } else {
      joins = skip_postgres_string_gap() && peek() == '\'';
    }
    start_ = start;
    if (!joins) at_ = end;
    return joins;
  }

  // Blanks and `--` comments, among them a line break. A block comment ends the string.
  bool skip_postgres_string_gap() {
    const std::size_t end = at_;
    while (true) {
      skip_while(ascii::is_space);
      if (!looking_at("--")) break;
      skip_while([](char c) { return c != '\n' && c != '\r'; });
    }
    return text_.substr(end, at_ - end).find_first_of("\n\r") != std::string_view::npos;
  }

  void mysql_escape(std::string& value) {
    constexpr std::string_view letters = "0bnrtZ", meanings{"\0\b\n\r\t\x1A", 6};
    const char c = text_[at_++];
    if (c == '%' || c == '_') value += '\\';  // These stay escaped, for LIKE.
    value += letters.contains(c) ? meanings[letters.find(c)] : c;
  }

  void postgres_escape(std::string& value) {
    constexpr std::string_view letters = "bfnrt", meanings = "\b\f\n\r\t";
    if (peek() >= '0' && peek() <= '7') {
      value += static_cast<char>(digits(8, 1, 3));
      return;
    }
    const char c = text_[at_++];
    if (c == 'x' && is_hex(peek())) {
      value += static_cast<char>(digits(16, 1, 2));
    } else if (c == 'u' || c == 'U') {
      char32_t code = c == 'u' ? digits(16, 4, 4) : digits(16, 8, 8);
      if (code >> 10 == 0xD800 >> 10 && looking_at("\\u")) {
        at_ += 2;
        const char32_t low = digits(16, 4, 4);
        if (low >> 10 == 0xDC00 >> 10) code = 0x10000 + ((code & 0x3FF) << 10 | (low & 0x3FF));
      }
      if (code > 0x10FFFF || code >> 11 == 0xD800 >> 11) fail("invalid Unicode escape");
      base::utf8::append(value, code);
    } else {
      value += letters.contains(c) ? meanings[letters.find(c)] : c;
    }
  }

  char32_t digits(int radix, int least, int most) {
    char32_t value = 0;
    int count = 0;
    for (; count < most && is_hex(peek()) && ascii::hex_value(peek()) < radix; ++count) {
      value = value * radix + ascii::hex_value(text_[at_++]);
    }
    if (count < least) fail("invalid escape");
    return value;
  }

  Token dollar_string() {
    ++at_;
    skip_while([](char c) { return continues_name(c) && c != '$'; });
    if (peek() != '$') fail("unexpected \"$\"");
    const std::size_t first = ++at_;
    const std::string_view tag = lexeme();
    const std::size_t end = text_.find(tag, first);
    if (end == std::string_view::npos) fail("unterminated dollar quote");
    at_ = end + tag.size();
    return token(Kind::String, text_.substr(first, end - first));
  }

  Token bit_string() {
    at_ += 2;
    skip_while(is_hex);
    if (peek() != '\'') fail("invalid bit or hexadecimal string");
    ++at_;
    return token(Kind::Number, lexeme());
  }

  // A hexadecimal number starts "0x" on MySQL, where "0X1A" is a name, and "0x" or "0X" on SQLite.
  bool at_hexadecimal() const {
    return dialect_ != Postgres && is_hex(peek(2)) &&
           (looking_at("0x") || (dialect_ == Sqlite && looking_at("0X")));
  }

  Token number() {
    if (at_hexadecimal()) {
      at_ += 2;
      skip_while(is_hex);
    } else if (dialect_ == MySql && looking_at("0b") && is_one_of(peek(2), "01")) {
      at_ += 2;
      skip_while([](char c) { return is_one_of(c, "01"); });
    } else {
      skip_decimal();
    }
    if (!continues_name(peek())) return token(Kind::Number, lexeme());
    if (dialect_ != MySql || !std::ranges::all_of(lexeme(), continues_name)) fail("invalid number");
    return word();  // A MySQL name may start with a digit.
  }

  void skip_decimal() {
    skip_while(ascii::is_digit);
    if (peek() == '.') {
      ++at_;
      skip_while(ascii::is_digit);
    }
    const std::size_t first_digit = is_one_of(peek(1), "+-") ? 2 : 1;
    if (is_one_of(peek(), "eE") && ascii::is_digit(peek(first_digit))) {
      at_ += first_digit;
      skip_while(ascii::is_digit);
    }
  }

  Token symbol() {
    if (dialect_ == Postgres && is_one_of(peek(), postgres_operator_characters))
      return postgres_operator();
    static constexpr std::string_view kLonger[] = {"<=>", "->>", "->", "::", "<=", ">=", "<>",
                                                   "!=",  "==",  "<<", ">>", "||", "&&"};
    // Each of those goes on with one of these, which most punctuation doesn't.
    if (is_one_of(peek(1), "=>-:<|&")) {
      for (std::string_view symbol : kLonger) {
        if (!looking_at(symbol)) continue;
        at_ += symbol.size();
        return token(Kind::Symbol, lexeme());
      }
    }
    ++at_;
    return token(Kind::Symbol, lexeme());
  }

  // The longest run of operator characters, except that "*-" is two operators while "@-" is one.
  Token postgres_operator() {
    do {
      if (++at_ - start_ > postgres_name_bytes) fail("operator too long");
    } while (is_one_of(peek(), postgres_operator_characters) && !looking_at("--") &&
             !looking_at("/*"));
    if (lexeme().find_first_of("~!@#%^&|`?") == std::string_view::npos) {
      while (at_ - start_ > 1 && is_one_of(text_[at_ - 1], "+-")) --at_;
    }
    return token(Kind::Symbol, lexeme());
  }

  static constexpr std::string_view postgres_operator_characters = "+-*/<>=~!@#%^&|`?";

  const std::string_view text_;
  const model::Dialect dialect_;
  const quillet_data::LexicalTraits traits_;
  const bool mysql_strings_in_double_quotes_;
  const bool mysql_backslash_escapes_;
  Arena& arena_;
  std::size_t at_ = 0;
  std::size_t start_ = 0;
  bool follows_name_ = false;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text, const model::DialectSettings& settings,
                            Arena& arena) {
  std::vector<Token> tokens;
  // Every token but the last takes a byte at least, so this reserve is never outgrown, which
  // would copy every token made so far; the pages no token reaches are never touched.
  tokens.reserve(text.size() + 1);
  Lexer(text, settings, arena).run([&](const Token& token) {
    tokens.push_back(token);
    return true;
  });
  return tokens;
}

std::span<const Token> tokenize_into(std::string_view text, const model::DialectSettings& settings,
                                     Arena& arena) {
  Token* const first = arena.uninitialized<Token>(text.size() + 1);
  Token* last = first;
  Lexer(text, settings, arena).run([&](const Token& token) {
    std::construct_at(last++, token);
    return true;
  });
  return {first, last};
}

void each_token(std::string_view text, const model::DialectSettings& settings, Arena& arena,
                const std::function<bool(const Token&)>& each) {
  Lexer(text, settings, arena).run(each);
}

}  // namespace quillet_policy::sql
