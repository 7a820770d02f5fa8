// MySQL's `||`, which is OR unless the session's mode makes it a concatenation. Printed as it is,
// its meaning would hang on a setting; printed as OR or as CONCAT(), it can mean only one thing.

#include <algorithm>
#include <optional>
#include <span>

#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

using Piece = Phrase::Piece;

bool is_word(const Piece& piece, Word word) {
  const Word* found = std::get_if<Word>(&piece);
  return found && *found == word;
}

// The parentheses that an operand of `||` needed are none that an argument of CONCAT() needs,
// and a concatenation in them is a call once spelled out. Kept, they would nest the printed text
// a level deeper than the text for each concatenation. Beside a prefix or a collation, only a
// call or a column goes without them (`- (1)` would be read again as the number -1).
Piece without_parentheses(const Piece& piece, bool is_whole_argument) {
  Expr* const* operand = std::get_if<Expr*>(&piece);
  const Phrase* phrase = operand ? (*operand)->as<Phrase>() : nullptr;
  if (!phrase || phrase->form != Phrase::Form::Parentheses) return piece;
  Expr* inner = std::get<Expr*>(phrase->pieces[1]);
  const bool is_single = inner->as<Call*>() || inner->as<ColumnRef>();
  return is_whole_argument || is_single ? Piece(inner) : piece;
}

/// The pieces of one operand of a concatenation: the prefix operators that bind tighter than `||`,
/// the operand, and its collations.
struct Unit {
  std::size_t begin;
  std::size_t end;
  /// The parentheses after IN or MEMBER OF, which belong to the operator.
  bool is_list = false;
};

class Pipes {
 public:
  Pipes(Cursor& in, Phrase& run) : in_(in), run_(run) {}

  void concatenate() {
    find_units();
    std::pmr::vector<Piece> pieces(run_.pieces.get_allocator());
    std::size_t at = 0;
    for (std::size_t first = 0; first < units_.size();) {
      std::size_t last = first;
      while (last + 1 < units_.size() && joined(last)) ++last;
      const Unit& head = units_[first];
      pieces.insert(pieces.end(), run_.pieces.begin() + at, run_.pieces.begin() + head.begin);
      if (last == first) {
        pieces.insert(pieces.end(), run_.pieces.begin() + head.begin,
                      run_.pieces.begin() + head.end);
      } else {
        pieces.emplace_back(concat(first, last));
      }
      at = units_[last].end;
      first = last + 1;
    }
    pieces.insert(pieces.end(), run_.pieces.begin() + at, run_.pieces.end());
    run_.pieces = std::move(pieces);
  }

 private:
  bool is_tight_prefix(Word word) const {
    return word == "-" || word == "+" || word == "~" || word == "!" || word == "BINARY" ||
           (word == "NOT" && in_.settings().high_not_precedence);
  }

  // Each operand is where the engine's grammar would start one: after the run's start or a binary
  // operator, and before the next binary operator or postfix test.
  void find_units() {
    const auto& pieces = run_.pieces;
    std::optional<std::size_t> begin;
    bool expects_operand = true;
    bool after_list = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Word* word = std::get_if<Word>(&pieces[i]);
      if (!word && !expects_operand) continue;
      if (expects_operand) {
        if (!word) {
          units_.push_back({begin.value_or(i), i + 1, after_list});
          begin.reset();
          expects_operand = after_list = false;
        } else if (is_tight_prefix(*word)) {
          if (!begin) begin = i;
        } else {
          // NOT binds more loosely than `||`, and the engine refuses it between prefixes that
          // bind more tightly, or right after `||`.
          if (begin || (i > 0 && is_word(pieces[i - 1], "||"))) refuse_mixture();
        }
      } else if (*word == "COLLATE") {
        units_.back().end = ++i + 1;  // With its name.
      } else if (!word->starts_with("IS ")) {
        expects_operand = true;
        after_list = *word == "IN" || *word == "NOT IN" || *word == "MEMBER OF";
      }
    }
  }

  // Whether `||` alone stands between a unit and the next.
  bool joined(std::size_t unit) const {
    const Unit& left = units_[unit];
    const Unit& right = units_[unit + 1];
    const auto between = std::span(run_.pieces).subspan(left.end, right.begin - left.end);
    const bool has_pipes =
        std::ranges::any_of(between, [](const Piece& p) { return is_word(p, "||"); });
    if (!has_pipes) return false;
    if (between.size() != 1 || left.is_list || right.is_list) refuse_mixture();
    return true;
  }

  Expr* concat(std::size_t first, std::size_t last) {
    Call call{.function = {{}, "CONCAT"}};
    for (std::size_t unit = first; unit <= last; ++unit) {
      if (unit != first) call.arguments.add(Word(","));
      const Unit& part = units_[unit];
      const auto pieces = std::span(run_.pieces).subspan(part.begin, part.end - part.begin);
      if (pieces.size() == 1) {
        call.arguments.add(std::get<Expr*>(without_parentheses(pieces[0], true)));
      } else {
        Phrase operand;
        for (const Piece& piece : pieces)
          operand.pieces.push_back(without_parentheses(piece, false));
        call.arguments.add(in_.expr(std::move(operand)));
      }
    }
    return in_.expr(in_.arena().keep(std::move(call)));
  }

  [[noreturn]] static void refuse_mixture() {
    refuse("`||` can't be read here", "Write CONCAT() with parentheses around its arguments.");
  }

  Cursor& in_;
  Phrase& run_;
  std::vector<Unit> units_;
};

}  // namespace

void spell_out_mysql_pipes(Cursor& in, Phrase& run) {
  if (!in.is_mysql()) return;
  const auto pipes = [](const Piece& piece) { return is_word(piece, "||"); };
  if (std::ranges::none_of(run.pieces, pipes)) return;
  if (in.settings().pipes_as_concat) return Pipes(in, run).concatenate();
  std::ranges::replace_if(run.pieces, pipes, Piece(Word("OR")));
}

}  // namespace quillet_policy::sql
