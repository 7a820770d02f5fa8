/*
 * Colours Python in one pass, judging names by a small context that the token before them leaves
 * behind. Blanks and comments keep that context, a line feed marks the start of a line, and any
 * other token replaces it. Format strings are cut into string parts and replacement fields, and
 * the code of a field goes through this same scanner one level deeper.
 */
#include <optional>

#include "weft_kit/syntax/scan/scanners.h"
#include "weft_kit/syntax/scan/word_set.h"

namespace weft_kit::syntax::scan {
namespace {

// "match" and "case" are missing because they are ordinary names in many places; `classify`
// decides on them.
constexpr WordSet kKeywords(
    "and as assert async await break class cls continue def del elif else except finally for from "
    "global if import in is lambda nonlocal not or pass raise return self try while with yield");
constexpr WordSet kConstants("True False None Ellipsis NotImplemented");
constexpr WordSet kTypes(
    "bool bytearray bytes complex dict float frozenset int list object set str tuple type");

/// What a token tells about the next one.
struct Context {
  bool line_start = false;
  bool dot = false;
  /// The kind of a name that is being declared.
  std::optional<Syntax> declares{};
};

/// The opening quote of a string that begins here, after any prefix letters.
std::optional<Cursor> opening_quote(Cursor in) {
  // A name such as "buffer" also begins with these letters, but no quote follows the first two, so
  // it remains a name.
  for (int letters = 0; letters < 2 && is_any(in.peek(), "brufBRUF"); ++letters) in.advance();
  return is_quote(in.peek()) ? std::optional(in) : std::nullopt;
}

Cursor string_end(Cursor in) {
  const std::string_view triple = in.at("'") ? "'''" : R"(""")";
  // An empty string such as '' is not a triple quote and is handled here as a string of one line.
  if (!in.eat(triple)) return in.skip_quoted(Lines::One);
  while (!in.done() && !in.eat(triple)) in.advance(in.at("\\") ? 2 : 1);
  return in;
}

/// From the "{" of a replacement field to its "}", or to the end.
Cursor field_end(Cursor in, char outer_quote) {
  for (int open = 0; !in.done();) {
    const char c = in.peek();
    // In "{x:{w}}" the count goes 1, 2, 1, 0, so the cursor stops on the last brace, not past it.
    open += (c == '{') - (c == '}');
    if (open == 0) break;
    // Skipping inner strings whole keeps a brace inside them, as in d['}'], out of the count.
    is_quote(c) && c != outer_quote ? in.skip_quoted(Lines::One) : in.advance();
  }
  return in;
}

/// `in` spans exactly the string.
void format_string(Scan in, char quote) {
  // `ahead` looks for the next field while `in` waits at the first byte not yet coloured, so the
  // text between them becomes one string part.
  Cursor ahead = in;
  while (in.more() && !ahead.skip_to("{").done()) {
    // A doubled brace stands for a literal one and stays in the string part.
    if (ahead.eat("{{")) continue;
    const Cursor close = field_end(ahead, quote);
    // A field that never closes is coloured as string text with the rest.
    if (close.done()) break;
    in.take(ahead, Syntax::String);
    in.punctuation();
    in.embedded(Lang::Python, close);
    in.punctuation();
    ahead = in;
  }
  in.take(in.ahead(in.rest().size()), Syntax::String);
}

void string(Scan& in, const Cursor& quote) {
  const Cursor end = string_end(quote);
  const std::string_view prefix = quote.since(in.position());
  if (!in.may_nest() || prefix.find_first_of("fF") == prefix.npos) {
    return in.take(end, Syntax::String);
  }
  format_string({in.until(end.position()), in.out, in.depth}, quote.peek());
  // The format string was coloured through a separate scan with the same output, so this one still
  // has to move past it.
  in.advance_to(end.position());
}

/// Whether the rest of the line, comments aside, ends in a colon.
bool opens_block(const Cursor& in) {
  // True for "match x:  # note", false for "match = 1".
  const std::string_view code = Cursor(in).skip_to_any("#\n").since(in.position());
  return code.substr(0, code.find_last_not_of(" \t\r\f") + 1).ends_with(':');
}

std::optional<Syntax> classify(std::string_view word, const Cursor& after, const Context& last) {
  const auto if_called =
      after.after_blanks() == '(' ? std::optional(Syntax::Function) : std::nullopt;
  // After a dot the word lists do not count: in "x.list" the name stays uncoloured, and in
  // "x.list()" it is a function.
  if (last.dot) return if_called;
  if (kConstants.has(word)) return Syntax::Constant;
  if (kKeywords.has(word)) return Syntax::Keyword;
  if (last.line_start && (word == "match" || word == "case") && after.at(" ") &&
      opens_block(after)) {
    return Syntax::Keyword;
  }
  // Comes before the types, so that "def list" colours the name as a function.
  if (last.declares) return last.declares;
  if (kTypes.has(word)) return Syntax::Type;
  if (is_all_caps(word)) return Syntax::Constant;
  return base::ascii::is_upper(word[0]) ? Syntax::Type : if_called;
}

Context name(Scan& in, const Context& last) {
  const std::size_t start = in.position();
  const std::string_view word = in.skip_word().since(start);
  const std::optional<Syntax> kind = classify(word, in, last);
  if (kind) in.mark(start, *kind);
  if (kind && word == "def") return {.declares = Syntax::Function};
  if (kind && word == "class") return {.declares = Syntax::Type};
  return {};
}

Context token(Scan& in, const Context& last) {
  const char c = in.peek();
  // Has to be tried before names, since a prefix letter would also start a name.
  if (const auto quote = opening_quote(in)) {
    string(in, *quote);
  } else if (is_digit(c) || (c == '.' && is_digit(in.peek(1)))) {
    in.take(in.look().skip_number(), Syntax::Constant);
  } else if (c == '@' && last.line_start && is_word_start(in.peek(1))) {
    in.take(in.ahead(1).skip_word("."), Syntax::Keyword);
  } else if (is_word_start(c)) {
    return name(in, last);
  } else {
    in.punctuation();
    return {.dot = c == '.'};
  }
  return {};
}

}  // namespace

void python(Scan in) {
  // Nested code, such as a replacement field, does not begin a line, so "match" and "@" get no
  // special reading at its start.
  Context last{.line_start = in.depth == 0};
  while (in.more()) {
    if (in.eat("\n")) {
      last.line_start = true;
    } else if (is_any(in.peek(), " \t\r")) {
      in.advance();
    } else if (in.at("#")) {
      in.take(in.look().skip_line(), Syntax::Comment);
    } else {
      last = token(in, last);
    }
  }
}

}  // namespace weft_kit::syntax::scan
