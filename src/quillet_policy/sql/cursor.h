// The parser's cursor over one statement's tokens: what each parse step peeks at, takes and
// expects, in keywords written as the source's own `Word`s, and the nesting that bounds how
// deep a text may go. Every parse file works through it.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "base/ascii.h"
#include "quillet_policy/sql/budget.h"
#include "quillet_policy/sql/lexer.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/sql/tree.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::sql {

/// The parser's place in the tokens. Wherever it takes `words`, they are keywords or symbols
/// between single blanks, such as "ORDER BY" or "( * )".
class Cursor {
 public:
  /// Charges `budget`, where there is one, a step for each token taken.
  Cursor(std::string_view text, const model::DialectSettings& settings, Arena& arena,
         Budget* budget = nullptr)
      : text_(text),
        settings_(settings),
        dialect_(settings.dialect),
        arena_(arena),
        budget_(budget),
        tokens_(tokenize_into(text, settings, arena)) {
    count_commas();
  }

  model::Dialect dialect() const { return dialect_; }
  const model::DialectSettings& settings() const { return settings_; }
  bool is_postgres() const { return dialect_ == model::Dialect::Postgres; }
  bool is_mysql() const { return dialect_ == model::Dialect::MySql; }
  bool is_sqlite() const { return dialect_ == model::Dialect::Sqlite; }

  Arena& arena() { return arena_; }
  Expr* expr(Expr node) { return arena_.keep(std::move(node)); }
  /// A phrase whose pieces are kept in the arena, for one that may be long.
  Phrase phrase(Phrase::Form form = Phrase::Form::Operators) {
    return {form, std::pmr::vector<Phrase::Piece>(arena_.resource())};
  }
  [[nodiscard]] Nesting nest() {
    deepest_ = std::max(deepest_, depth_ + 1);
    return {depth_, max_depth};
  }
  /// For the rest of a part of the text that is printed a level deeper than it is written, whose
  /// start already went as deep as `deepest_read`: nests the rest a level deeper for as long as
  /// `level` holds it, and refuses the text if its start would be too deep printed.
  void deepen(std::optional<Nesting>& level, int deepest_read) {
    if (deepest_read + 1 > max_depth) refuse_as_too_complex();
    deepest_ = std::max(deepest_, depth_ + 1);
    level.emplace(depth_, max_depth);
  }
  int depth() const { return depth_; }
  /// Notes that the parenthesis here holds an operand of `||` in MySQL's ANSI mode, which a
  /// concatenation inside it leaves out when printed as CONCAT().
  void note_parenthesised_operand() { parenthesised_operand_ = at_; }
  /// Whether the cursor is just inside such a parenthesis.
  bool at_parenthesised_operand() const { return at_ == parenthesised_operand_ + 1; }
  /// The deepest that nesting went since it was last set.
  int deepest() const { return deepest_; }
  /// Gives that, and counts from `value` on.
  int exchange_deepest(int value) { return std::exchange(deepest_, value); }

  const Token& peek(std::size_t ahead = 0) const {
    return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
  }
  /// How many commas stand directly inside the parenthesis that is the next token (0 for any
  /// other token): what a list there holds, less one, known before it is read.
  std::size_t commas_inside() const;
  /// The next token as written.
  std::string_view peek_source() const { return peek().source(text_); }
  const Token& take();
  /// Charges work that takes no token, such as looking for each clause that a SELECT may have.
  void spend(std::size_t steps) {
    if (budget_) budget_->spend(steps);
  }
  bool at(Token::Kind kind, std::size_t ahead = 0) const { return peek(ahead).kind == kind; }
  bool at(Word words, std::size_t ahead = 0) const { return match(words, ahead) > 0; }

  bool accept(Word words) {
    const std::size_t count = match(words, 0);
    at_ += count;
    if (budget_) budget_->spend(count);
    return count > 0;
  }
  /// The first choice that is there, consumed; or an empty word.
  Word accept_any(std::initializer_list<Word> choices);
  Word accept_any(const WordSet& choices);
  Word expect(Word words);

  /// Whether a token can be a table or column name, or an alias that has no AS before it.
  bool at_name(std::size_t ahead = 0) const;
  bool at_bare_alias() const;
  Name name();
  /// After AS or a dot, where keywords are names too.
  Name any_name();
  ObjectName object_name();
  /// `(a, b)`
  std::vector<Name> name_list();
  Expr* string();
  Expr* number();

  /// Calls `parse` for each element of a list between commas, and collects what it returns.
  template <class Parse>
  auto list(Parse parse) {
    std::vector<decltype(parse(*this))> elements;
    do elements.push_back(parse(*this));
    while (accept(","));
    return elements;
  }

  std::size_t position() const { return at_; }
  /// The text from the token at `position` to the last one taken.
  std::string_view source_since(std::size_t position) const;

  [[noreturn]] void fail(std::string_view expected) const;

 private:
  static constexpr int max_depth = 160;

  /// How many tokens `words` covers here, or 0. The parser tries many phrases at each token, and
  /// most differ from it in their first letter, which is looked at here, where it inlines.
  std::size_t match(Word words, std::size_t ahead) const {
    const std::string_view value = peek(ahead).value;
    if (words.empty() || value.empty() ||
        base::ascii::to_lower(value.front()) != base::ascii::to_lower(words.text().front()))
      return 0;
    return match_whole(words, ahead);
  }
  std::size_t match_whole(Word words, std::size_t ahead) const;
  void count_commas();

  const std::string_view text_;
  const model::DialectSettings& settings_;
  const model::Dialect dialect_;
  Arena& arena_;
  Budget* const budget_;
  /// In the arena, read while it lives.
  const std::span<const Token> tokens_;
  /// Each opening parenthesis, by its token's index, with the commas directly inside it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> commas_;
  std::size_t at_ = 0;
  int depth_ = 0;
  int deepest_ = 0;
  std::size_t parenthesised_operand_ = -1;
};

}  // namespace quillet_policy::sql
