// The names that each engine gives a result column that has no alias, from the expression as it
// was written, so that an agent sees the names the engine would have given.
#include "quillet_policy/analyze/column_names.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::analyze {
namespace {

using sql::Expr;
using sql::Name;
using Form = sql::Phrase::Form;

/// PostgreSQL looks through casts and CASE for a name, and settles for a weak one without.
struct Guess {
  Name name = "?column?";
  bool is_strong = false;
};

Guess postgres_name(Context& context, const Expr& expr);

// For a cast, which has a type among its pieces, or a CASE.
Guess inner_name_or(Context& context, const sql::Phrase& phrase, const Expr* inner, Name fallback) {
  if (const Guess guess = inner ? postgres_name(context, *inner) : Guess(); guess.is_strong)
    return guess;
  for (const auto& piece : phrase.pieces) {
    if (auto* type = std::get_if<sql::TypeName*>(&piece)) return {(*type)->result_name};
  }
  return {fallback};
}

const Expr* operand(const sql::Phrase& phrase, std::size_t index) {
  auto* expr = std::get_if<Expr*>(&phrase.pieces[index]);
  return expr ? *expr : nullptr;
}

// `text IS NFC NORMALIZED` and its kin, which the engine reads as a call of is_normalized(); the
// test negated is a NOT of that call, and has no name.
bool is_normalized_test(const sql::Phrase& phrase) {
  const auto* last = std::get_if<sql::Word>(&phrase.pieces.back());
  if (!last || !last->ends_with(" NORMALIZED") || last->starts_with("IS NOT")) return false;
  // Anything that binds more loosely than IS takes the test as its operand.
  static const sql::WordSet looser{"= <> != < > <= >= AND OR NOT LIKE ILIKE BETWEEN IN"};
  return std::ranges::none_of(phrase.pieces, [&](const sql::Phrase::Piece& piece) {
    const auto* word = std::get_if<sql::Word>(&piece);
    return word && word != last &&
           (looser.contains(*word) || word->starts_with("IS ") || word->starts_with("NOT ") ||
            word->contains("BETWEEN") || word->contains("SIMILAR") || word->contains("LIKE"));
  });
}

Guess phrase_name(Context& context, const sql::Phrase& phrase) {
  const auto& pieces = phrase.pieces;
  switch (phrase.form) {
    case Form::Parentheses: return postgres_name(context, *operand(phrase, 1));
    case Form::Subscript: return postgres_name(context, *operand(phrase, 0));
    case Form::Field: return {std::get<sql::Label>(pieces[2]).name, true};
    case Form::Cast: return inner_name_or(context, phrase, operand(phrase, 0), {});
    case Form::Case:
      return inner_name_or(
          context, phrase,
          phrase.has_word(pieces.size() - 3, "ELSE") ? operand(phrase, pieces.size() - 2) : nullptr,
          "case");
    case Form::Row: return {"row", true};
    case Form::Array: return {"array", true};
    case Form::Exists: return {"exists", true};
    default:
      if (phrase.is_collation()) return postgres_name(context, *operand(phrase, 0));
      if (phrase.has_word(1, "AT TIME ZONE") && phrase.has_word(pieces.size() - 2, "AT TIME ZONE"))
        return {"timezone", true};
      if (pieces.size() == 3 && phrase.has_word(1, "OVERLAPS")) return {"overlaps", true};
      if (is_normalized_test(phrase)) return {"is_normalized", true};
      return {};
  }
}

Guess call_name(Context& context, const sql::Call& call) {
  if (call.built_in == "CAST")
    return inner_name_or(context, call.arguments, operand(call.arguments, 0), {});
  if (call.built_in != "TRIM") return {call.function.name, true};
  return {call.arguments.has_word(0, "LEADING")    ? "ltrim"
          : call.arguments.has_word(0, "TRAILING") ? "rtrim"
                                                   : "btrim",
          true};
}

Guess query_name(Context& context, const sql::Query& query) {
  if (auto* nested = std::get_if<sql::Query*>(&query.terms[0].body))
    return query_name(context, **nested);
  auto* select = std::get_if<sql::Select*>(&query.terms[0].body);
  if (!select || (*select)->items.empty()) return {"column1", true};
  const sql::SelectItem& item = (*select)->items[0];
  return {item.alias.empty() ? postgres_name(context, *item.expr).name : item.alias, true};
}

Guess postgres_name(Context& context, const Expr& expr) {
  if (auto* column = expr.as<sql::ColumnRef>()) return {column->name, true};
  if (auto* phrase = expr.as<sql::Phrase>()) return phrase_name(context, *phrase);
  if (auto* call = expr.as<sql::Call*>()) return call_name(context, **call);
  if (auto* subquery = expr.as<sql::Subquery>()) return query_name(context, *subquery->query);
  if (auto* star = expr.as<sql::Star>())
    return star->table.name.empty() ? Guess() : Guess{star->table.name, true};
  const sql::Literal& literal = *expr.as<sql::Literal>();
  // `N'x'` is read as the typed literal `NCHAR 'x'`, named after its type.
  if (literal.is_national) return {"bpchar"};
  if (literal.kind != sql::Literal::Kind::Keyword) return {};
  return {context.arena.text(base::ascii::to_lower(literal.text)), true};
}

// MySQL keeps 255 bytes of a name, without leading blanks and within the Basic Multilingual Plane.
Name mysql_name(Context& context, std::string_view text) {
  text.remove_prefix(std::ranges::find_if(text, [](unsigned char c) { return c > ' '; }) -
                     text.begin());
  std::string name;
  for (base::utf8::Char c : base::utf8::Chars(text)) {
    if (name.size() + c.size > 255) break;
    base::utf8::append(name, c.code == 0 || c.code > 0xFFFF ? '?' : c.code);
  }
  return context.arena.text(std::move(name));
}

/// MySQL's parser drops a unary plus and keeps the item that it stands before, which keeps its own
/// name where it has one: `+id` is named "id", and `+1` "1".
const Expr* without_unary_plus(Expr* expr) {
  for (expr = sql::without_parentheses(expr);;) {
    auto* phrase = expr->as<sql::Phrase>();
    if (!phrase || phrase->form != Form::Operators || phrase->pieces.size() != 2 ||
        !phrase->has_word(0, "+"))
      return expr;
    expr = sql::without_parentheses(std::get<Expr*>(phrase->pieces[1]));
  }
}

}  // namespace

Name default_column_name(Context& context, Expr* expr, std::string_view source) {
  if (context.is_postgres()) return postgres_name(context, *expr).name;
  if (context.is_sqlite()) {
    if (auto* column = sql::without_parentheses(expr)->as<sql::ColumnRef>()) return column->name;
    return source;
  }
  const Expr* inner = without_unary_plus(expr);
  if (auto* column = inner->as<sql::ColumnRef>()) return column->name;
  auto* literal = inner->as<sql::Literal>();
  // A minus before a number is an operator that the server folds into the number, but the item
  // keeps the name of all that was written, blanks, comments, parentheses and a plus included:
  // `- 1` is named "- 1", and `+(-1)` "+(-1)".
  if (literal && literal->kind == sql::Literal::Kind::Number && literal->text.starts_with('-'))
    return mysql_name(context, source);
  // A string after a character set introducer names its column as a plain one does.
  if (auto* phrase = inner->as<sql::Phrase>();
      phrase && phrase->form == Form::Cast && phrase->pieces.size() == 2 &&
      std::holds_alternative<sql::Word>(phrase->pieces[0])) {
    const auto* string = operand(*phrase, 1)->as<sql::Literal>();
    if (string->kind == sql::Literal::Kind::String) literal = string;
  }
  return mysql_name(
      context, literal && literal->kind != sql::Literal::Kind::Keyword ? literal->text : source);
}

}  // namespace quillet_policy::analyze
