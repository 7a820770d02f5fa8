// The cursor's steps over the tokens: matching keyword phrases case-blind, telling names from
// the few words the grammar reserves, and failing with the place and what was expected.
#include "quillet_policy/sql/cursor.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/utf8.h"

namespace quillet_policy::sql {
namespace {

using Kind = Token::Kind;

// Only the words that the grammar here needs to tell from names. An engine reserves more, but every
// name is printed in quotes.
constexpr std::string_view reserved_words =
    "ALL AND AS CASE CHECK COLLATE CONSTRAINT CREATE DEFAULT DISTINCT ELSE EXCEPT FOREIGN FROM "
    "GROUP "
    "HAVING IN INTERSECT INTO IS JOIN LIMIT NOT NULL ON OR ORDER PRIMARY REFERENCES RETURNING "
    "SELECT "
    "TABLE THEN UNION UNIQUE USING WHEN WHERE";
// Words that may follow a table or an expression. Only at_bare_alias refuses them: in `FROM t LEFT
// JOIN u`, LEFT must not become the alias of t, yet at_name still takes it as a name.
constexpr std::string_view clause_words =
    "CROSS END FETCH FOR FORCE FULL IGNORE INDEXED INNER LEFT LOCK NATURAL OFFSET PARTITION "
    "PROCEDURE "
    "RIGHT SET STRAIGHT_JOIN TABLESAMPLE USE VALUES WINDOW WITH";

}  // namespace

const Token& Cursor::take() {
  const Token& token = peek();
  // The end is never stepped past or charged, so at_ stays on a real token however often this is
  // called.
  if (token.kind == Kind::End) return token;
  ++at_;
  if (budget_) budget_->spend(1);
  return token;
}

// Walks the phrase one token at a time. For "ORDER BY", the token ORDER must be followed by a
// blank in the phrase; those six characters are dropped, BY then uses up the rest, and the result
// is 2. A token ORD fails, as the phrase goes on with E.
std::size_t Cursor::match_whole(Word word, std::size_t ahead) const {
  std::string_view words = word.text();
  for (std::size_t count = 1;; ++count) {
    const Token& token = peek(ahead + count - 1);
    const std::size_t size = token.value.size();
    // A quoted name never matches a keyword, whatever it spells, and the end token stops the loop
    // here.
    if (token.kind != Kind::Word && token.kind != Kind::Symbol) return 0;
    if (size > words.size() || (size < words.size() && words[size] != ' ')) return 0;
    if (!base::ascii::equal_ignoring_case(token.value, words.substr(0, size))) return 0;
    if (size == words.size()) return count;
    words.remove_prefix(size + 1);
  }
}

// The first match wins, so a phrase must be listed before any shorter one that it starts with.
Word Cursor::accept_any(std::initializer_list<Word> choices) {
  for (Word words : choices) {
    if (accept(words)) return words;
  }
  return {};
}

Word Cursor::accept_any(const WordSet& choices) {
  if (!at(Kind::Word) && !at(Kind::Symbol)) return {};
  // Looks up one token's value, so unlike the list form above it can't match a phrase of several
  // tokens.
  const auto word = choices.find(peek().value);
  if (word) take();
  return word.value_or(Word());
}

Word Cursor::expect(Word words) {
  // A failed accept takes nothing, so the error points at the token that didn't fit.
  if (!accept(words)) fail(base::debug_quoted(words.text()));
  return words;
}

bool Cursor::at_name(std::size_t ahead) const {
  static const WordSet reserved{reserved_words};
  return at(Kind::QuotedName, ahead) ||
         (at(Kind::Word, ahead) && !reserved.contains(peek(ahead).value));
}

bool Cursor::at_bare_alias() const {
  static const WordSet not_aliases{reserved_words, clause_words};
  return at(Kind::QuotedName) || (at(Kind::Word) && !not_aliases.contains(peek().value));
}

// An empty name in the tree stands for none.
Name Cursor::name() {
  if (!at_name() || peek().value.empty()) fail("a name");
  return take().value;
}

// Unlike name(), takes reserved words too, since after a dot or AS they can't start a clause.
Name Cursor::any_name() {
  if ((!at(Kind::Word) && !at(Kind::QuotedName)) || peek().value.empty()) fail("a name");
  return take().value;
}

ObjectName Cursor::object_name() {
  const Name first = name();
  if (!accept(".")) return {.name = first};
  const Name second = any_name();
  if (!accept(".")) return {first, second};
  // Three parts are always refused. The third is still read first, so that the message can show
  // the whole name and a missing part fails as a syntax error.
  const std::string name = fmt::format("{}.{}.{}", first, second, any_name());
  refuse("unknown table " + base::debug_quoted(name), "Leave the database out of the name.");
}

std::vector<Name> Cursor::name_list() {
  expect("(");
  auto names = list([](Cursor& in) { return in.name(); });
  expect(")");
  return names;
}

Expr* Cursor::string() {
  if (!at(Kind::String)) fail("a string");
  // Read from the source before take() moves on: N'abc' starts with N, 'abc' with its quote.
  const bool is_national = base::ascii::to_upper(peek_source().front()) == 'N';
  return expr(Literal{Literal::Kind::String, take().value, is_national});
}

Expr* Cursor::number() {
  if (!at(Kind::Number)) fail("a number");
  return expr(Literal{Literal::Kind::Number, take().value});
}

// One pass with a stack of the parentheses still open, each an index into commas_. In `f(a, (b,
// c), d)` the outer one, token 1, gets 2 commas and the inner one, token 4, gets 1. Entries are
// added as parentheses open, so they are sorted by token index, which commas_inside relies on.
void Cursor::count_commas() {
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const Token& token = tokens_[i];
    if (token.kind != Kind::Symbol || token.size != 1) continue;
    if (token.value == "(") {
      open.push_back(commas_.size());
      commas_.emplace_back(std::uint32_t(i), 0);
    } else if (token.value == ")" && !open.empty()) {
      open.pop_back();
    } else if (token.value == "," && !open.empty()) {
      ++commas_[open.back()].second;
    }
  }
}

std::size_t Cursor::commas_inside() const {
  const auto found =
      std::ranges::lower_bound(commas_, at_, {}, &decltype(commas_)::value_type::first);
  // The search may land on a later parenthesis, so the index must be equal: in that example, token
  // 2 finds the entry for 4 and gives 0.
  return found != commas_.end() && found->first == at_ ? found->second : 0;
}

// At least one token must have been taken since `position`, as the end comes from the token before
// the cursor. Blanks between the tokens are kept as written.
std::string_view Cursor::source_since(std::size_t position) const {
  return text_.substr(tokens_[position].at, tokens_[at_ - 1].end() - tokens_[position].at);
}

void Cursor::fail(std::string_view expected) const {
  // The end has no text to quote, so it is named; a long token is cut short to keep the message
  // readable.
  const std::string found = at(Kind::End)
                                ? "the end of the text"
                                : base::debug_quoted(base::utf8::prefix(peek().source(text_), 40));
  refuse_syntax(text_, peek().at, fmt::format("expected {}, found {}", expected, found));
}

}  // namespace quillet_policy::sql
