#include "quillet_core/db/script.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "quillet_data/lexical.h"
#include "quillet_policy/harmless.h"

namespace quillet_core::db {
namespace {

namespace ascii = base::ascii;
using quillet_data::Dialect;

/// A word, a whole quoted thing or one other character; empty at the end of the script.
struct Token {
  std::string_view text;

  explicit operator bool() const { return !text.empty(); }
  bool is(std::string_view word) const { return ascii::equal_ignoring_case(text, word); }
  bool is_any(std::initializer_list<std::string_view> words) const {
    return std::ranges::any_of(words, [&](std::string_view word) { return is(word); });
  }
};

using quillet_data::continues_name;
using quillet_data::starts_name;

/// Copy it to look ahead. Whatever is left unclosed runs to the end, for the server to complain of.
class Scanner {
 public:
  /// Strings escape by backslashes as `backslash_escapes` says, which the session tells.
  Scanner(const quillet_data::DialectSettings& settings, bool backslash_escapes,
          std::string_view text)
      : traits_(quillet_data::lexical_traits(settings)), rest_(text) {
    traits_.backslash_escapes = backslash_escapes;
  }

  std::string_view rest() const { return rest_; }
  Token peek() const { return Scanner(*this).next(); }

  Token next() {
    while (const std::size_t size = rest_.empty() ? 0 : quillet_data::blank_size(traits_, rest_))
      take(size);
    return {rest_.empty() ? rest_ : take(quillet_data::token_size(traits_, rest_))};
  }

 private:
  std::string_view take(std::size_t size) {
    const std::string_view taken = rest_.substr(0, size);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  quillet_data::LexicalTraits traits_;
  std::string_view rest_;
};

/// Follows the parentheses and blocks of one statement, inside which a semicolon doesn't end it.
class Nesting {
 public:
  explicit Nesting(Dialect dialect) : dialect_(dialect) {}

  bool is_open() const { return !blocks_.empty() || (dialect_ == Dialect::Postgres && depth_ > 0); }

  void see(Token previous, Token token, const Scanner& ahead) {
    if (!previous) may_have_body_ = starts_statement_with_body(token, ahead);
    if (token.is("(")) ++depth_;
    if (token.is(")")) --depth_;
    if (!may_have_body_ || depth_ > 0 || previous.is_any({".", "@", ","})) return;
    if (previous.is("END") && !token.is_any({"BEGIN", "END"})) return;  // As in "END IF".

    if (token.is("END")) {
      // Elsewhere "end" is a column's name.
      const bool closes = previous.is_any({";", "BEGIN", "ATOMIC"}) ||
                          (!blocks_.empty() && blocks_.back().is_any({"CASE", "REPEAT"}));
      if (closes && !blocks_.empty()) blocks_.pop_back();
    } else if (opens_block(token, ahead)) {
      blocks_.push_back(token);
    }
  }

 private:
  bool starts_statement_with_body(Token first, Scanner ahead) const {
    if (dialect_ == Dialect::MySql) {  // MariaDB runs compound statements by themselves.
      if (first.is("BEGIN")) return ahead.peek().is("NOT");
      if (first.is_any({"IF", "CASE", "LOOP", "WHILE", "REPEAT", "FOR"})) return true;
    }
    if (!first.is_any({"CREATE", "ALTER", "EXPLAIN"})) return false;
    for (Token token = ahead.next(); token; token = ahead.next()) {
      if (token.is_any({"TRIGGER", "FUNCTION", "PROCEDURE", "EVENT"})) return true;
      if (token.is_any({";", "TABLE", "VIEW", "INDEX", "SELECT"})) break;
    }
    return false;
  }

  bool opens_block(Token token, Scanner ahead) const {
    if (token.is("CASE")) return true;
    if (token.is("BEGIN")) {
      const Token next = ahead.next();
      if (dialect_ == Dialect::Postgres) return next.is("ATOMIC");
      if (dialect_ == Dialect::Sqlite) return blocks_.empty();
      return !next.is_any({",", ";", "=", "<", ">", "FROM", "AS", "IS", "INTO", "AND", "OR"});
    }
    if (dialect_ != Dialect::MySql) return false;
    if (token.is_any({"LOOP", "WHILE"})) return true;
    if (token.is("FOR")) return ahead.next() && ahead.next().is("IN");
    if (token.is("REPEAT")) return !at_argument_list(ahead);
    return token.is("IF") && !at_argument_list(ahead) && !at_existence_clause(ahead);
  }

  /// Tells the functions IF(a, b, c) and REPEAT(a, b) from the statements.
  static bool at_argument_list(Scanner ahead) {
    if (!ahead.next().is("(")) return false;
    for (int depth = 1; depth > 0;) {
      const Token token = ahead.next();
      if (!token || token.is("SELECT")) break;
      if (depth == 1 && token.is(",")) return true;
      depth += token.is("(") - token.is(")");
    }
    return false;
  }

  /// Tells "DROP TABLE IF EXISTS t" from "IF EXISTS (SELECT …) THEN".
  static bool at_existence_clause(Scanner ahead) {
    if (ahead.peek().is("NOT")) ahead.next();
    return ahead.next().is("EXISTS") && !ahead.next().is("(");
  }

  Dialect dialect_;
  bool may_have_body_ = false;
  int depth_ = 0;
  std::vector<Token> blocks_;
};

/// The last two tokens of a statement, and whether it has only read so far.
struct Reading {
  Token before_previous;
  Token previous;
  bool only_reads = true;
};

/// Whether a statement that has only read so far still does with this token.
bool keeps_reading(const quillet_data::DialectSettings& settings, const Reading& reading,
                   Token token) {
  const Token previous = reading.previous;
  if (!previous) return token.is_any({"SELECT", "WITH", "TABLE", "VALUES", "("});
  if (token.is_any({"INSERT", "UPDATE", "DELETE", "MERGE", "REPLACE", "INTO", "NEXT", "@"}) ||
      token.text.starts_with("/*")) {
    return false;
  }
  const bool is_call =
      token.is("(") && (continues_name(previous.text.back()) || previous.text.size() > 1);
  if (!is_call) return true;
  if (previous.is_any({"ALL",    "AND",     "ANY",     "AS",     "BY",   "CAST",   "ELSE",
                       "EXCEPT", "EXISTS",  "EXTRACT", "FILTER", "FROM", "HAVING", "IN",
                       "JOIN",   "LATERAL", "NOT",     "ON",     "OR",   "OVER",   "SELECT",
                       "THEN",   "UNION",   "USING",   "VALUES", "WHEN", "WHERE"})) {
    return true;
  }
  // A function that isn't known, or that lives in a schema, might do anything.
  return !reading.before_previous.is(".") && starts_name(previous.text[0]) &&
         std::ranges::all_of(previous.text, continues_name) &&
         quillet_policy::is_harmless_function(settings, previous.text);
}

}  // namespace

std::optional<ScriptStatement> ScriptReader::next(bool backslash_escapes) {
  Scanner scanner(settings_, backslash_escapes, rest_);
  Token first = scanner.next();
  while (first.is(";")) first = scanner.next();
  if (!first) return std::nullopt;

  Nesting nesting(settings_.dialect);
  Reading reading;
  for (Token token = first; token && (!token.is(";") || nesting.is_open());
       token = scanner.next()) {
    nesting.see(reading.previous, token, scanner);
    reading.only_reads = reading.only_reads && keeps_reading(settings_, reading, token);
    reading.before_previous = std::exchange(reading.previous, token);
  }
  rest_ = scanner.rest();
  return ScriptStatement{{first.text.begin(), reading.previous.text.end()}, reading.only_reads};
}

std::string where_script_stopped(ScriptStop stop) {
  if (stop.ran == 0) return {};
  return stop.in_transaction
             ? fmt::format(" (statement {})", stop.ran + 1)
             : fmt::format(" (statement {}; the {} before it ran)", stop.ran + 1, stop.ran);
}

std::string first_keyword(Dialect dialect, std::string_view statement) {
  return ascii::to_upper(Scanner(dialect, false, statement).next().text);
}

}  // namespace quillet_core::db
