/*
 * Colours SQL token by token, choosing by the next byte or two and carrying no state from one step
 * to the next. That lets a rescan stop at a line feed between tokens and reuse what an earlier
 * scan found after it. Full scans and rescans go through the same `step`, so the same bytes give
 * the same tokens in both.
 */
#include "weft_kit/syntax/scan/scanners.h"
#include "weft_kit/syntax/scan/word_set.h"

namespace weft_kit::syntax::scan {
namespace {

constexpr WordSet kKeywords(
    "add all alter analyze and any as asc begin between by cascade case check column commit "
    "conflict constraint create cross database declare default delete desc distinct do drop else "
    "end except exists explain fetch filter first for foreign from full function grant group "
    "having if ilike in index inner insert intersect into is join key language lateral left like "
    "limit materialized next not nothing offset on only or order outer over partition primary "
    "procedure recursive references rename replace return returning returns revoke right rollback "
    "rows schema select set some table temp temporary then to transaction trigger truncate union "
    "unique update using vacuum values view when where window with");
constexpr WordSet kTypes(
    "bigint bigserial blob bool boolean bytea char character date decimal double float int integer "
    "interval json jsonb money numeric precision real serial smallint text time timestamp "
    "timestamptz tinyint uuid varchar");
constexpr WordSet kConstants("true false null");

void word(Scan& in) {
  const std::size_t start = in.position();
  const std::string_view name = in.skip_while(is_word).since(start);
  // Keywords win over calls: "left(" stays a keyword, while "count(" is in no list and becomes a
  // function.
  if (kKeywords.has_ignoring_case(name)) return in.mark(start, Syntax::Keyword);
  if (kConstants.has_ignoring_case(name)) return in.mark(start, Syntax::Constant);
  if (kTypes.has_ignoring_case(name)) return in.mark(start, Syntax::Type);
  if (in.after_blanks() == '(') in.mark(start, Syntax::Function);
}

/// Takes one token, or one byte of space.
void step(Scan& in) {
  const char c = in.peek();
  if (is_space(c)) {
    // Goes byte by byte so that `sql_until` gets to look at each line feed between tokens.
    in.advance();
  } else if (is_word_start(c)) {
    word(in);
  } else if (is_digit(c)) {
    in.take(in.look().skip_number(), Syntax::Constant);
  } else if (c == '\'') {
    // A doubled quote ends one string and begins the next, and the two join.
    in.take(in.ahead(1).skip_past("'"), Syntax::String);
  } else if (c == '"' || c == '`') {
    // These quotes enclose names in SQL, not string values, hence the different kind.
    in.take(in.look().skip_quoted(Lines::Many), Syntax::Property);
  } else if (in.at("--")) {
    // Stops before the line feed, which thus stays outside the comment and can serve as a place to
    // stop or restart.
    in.take(in.look().skip_line(), Syntax::Comment);
  } else if (in.at("/*")) {
    in.take(in.ahead(2).skip_past("*/"), Syntax::Comment);
  } else if (c == '?') {
    in.take(in.ahead(1), Syntax::Property);
  } else if ((c == '$' || c == ':' || c == '@') && is_word(in.peek(1))) {
    // Covers parameters such as "$1", ":id" and "@name"; a sign with no word after it is
    // punctuation.
    in.take(in.ahead(1).skip_word(), Syntax::Property);
  } else {
    in.punctuation();
  }
}

}  // namespace

void sql(Scan in) {
  while (in.more()) step(in);
}

std::size_t sql_until(Scan in, const Earlier& earlier) {
  while (in.more()) {
    // Tested before the step, so the line feed itself is not yet taken when the caller joins the
    // earlier tokens on.
    if (in.peek() == '\n' && earlier.was_between_tokens(in.position())) return in.position();
    step(in);
  }
  // Here the position is the end of the range, which tells the caller that no earlier tokens are
  // to be added.
  return in.position();
}

}  // namespace weft_kit::syntax::scan
