// Function calls: their arguments, the forms whose arguments have a grammar of their own (CAST,
// EXTRACT, TRIM and their kin), aggregates' ORDER BY and FILTER, and windows with their frames.
#include "base/ascii.h"
#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

// Adds `keyword expression` for each of the keywords that comes next.
void parse_keyword_arguments(Cursor& in, Phrase& arguments, std::initializer_list<Word> keywords) {
  // Keywords are taken in whatever order they are written, until none of them is next and
  // accept_any() answers an empty word.
  for (Word word; !(word = in.accept_any(keywords)).empty();)
    arguments.add(word, parse_expression(in));
}

void parse_cast(Cursor& in, Phrase& arguments) {
  arguments.add(parse_expression(in));
  arguments.add(in.expect("AS"));
  arguments.add(parse_type(in));
}

void parse_convert(Cursor& in, Phrase& arguments) {
  arguments.add(parse_expression(in));
  // `CONVERT(name USING utf8mb4)` ends here, its character set kept as a label. The other form,
  // `CONVERT(price, CHAR)`, goes on with a comma and a type.
  if (in.accept("USING")) return arguments.add(Word("USING"), Label{in.any_name()});
  arguments.add(in.expect(","));
  arguments.add(parse_type(in));
}

// MySQL's `CHAR(codes USING set)`.
void parse_char(Cursor& in, Phrase& arguments) {
  parse_expressions_into(in, arguments);
  if (in.accept("USING")) arguments.add(Word("USING"), Label{in.any_name()});
}

// MySQL's `GET_FORMAT(DATE, 'EUR')`, whose first argument is a type's keyword.
void parse_get_format(Cursor& in, Phrase& arguments) {
  const Word type = in.accept_any({"DATETIME", "DATE", "TIMESTAMP", "TIME"});
  if (type.empty()) in.fail("DATE, TIME, DATETIME or TIMESTAMP");
  arguments.add(type, in.expect(","));
  arguments.add(parse_expression(in));
}

// MySQL's `WEIGHT_STRING(text AS CHAR(n))`.
void parse_weight_string(Cursor& in, Phrase& arguments) {
  arguments.add(parse_expression(in));
  if (!in.accept("AS")) return;
  arguments.add(Word("AS"));
  arguments.add(parse_type(in));
}

void parse_extract(Cursor& in, Phrase& arguments) {
  // The field is a string in `EXTRACT('year' FROM day)` and a bare unit in `EXTRACT(YEAR FROM
  // day)`. Read as an expression, the unit would pass for a column.
  in.at(Token::Kind::String) ? arguments.add(in.string()) : arguments.add(parse_time_unit(in));
  arguments.add(in.expect("FROM"));
  arguments.add(parse_expression(in));
}

void parse_position(Cursor& in, Phrase& arguments) {
  // A full expression would take `'b' IN 'abc'` for a membership test and leave no IN for the next
  // line.
  arguments.add(parse_expression_before_in(in));
  arguments.add(in.expect("IN"));
  arguments.add(parse_expression(in));
}

void parse_substring(Cursor& in, Phrase& arguments) {
  // Both spellings pass through here. `SUBSTRING(a, 2, 3)` is wholly read by the list, while in
  // `SUBSTRING(a FROM 2 FOR 3)` the list stops after `a` and the keywords bring the rest.
  parse_expressions_into(in, arguments);
  parse_keyword_arguments(in, arguments, {"PLACING", "FROM", "FOR", "SIMILAR"});
}

void parse_trim(Cursor& in, Phrase& arguments) {
  arguments.add(in.accept_any({Word("LEADING"), Word("TRAILING"), Word("BOTH")}));
  // `TRIM(BOTH FROM a)` names no characters to strip, so FROM may come at once. `TRIM(a)` ends
  // after this list, with no FROM at all.
  if (!in.at("FROM")) parse_expressions_into(in, arguments);
  parse_keyword_arguments(in, arguments, {"FROM"});
}

// PostgreSQL's `NORMALIZE(text, NFKC)`, whose form is a keyword.
void parse_normalize(Cursor& in, Phrase& arguments) {
  arguments.add(parse_expression(in));
  if (!in.accept(",")) return;
  const Word form = in.accept_any({"NFC", "NFD", "NFKC", "NFKD"});
  if (form.empty()) in.fail("NFC, NFD, NFKC or NFKD");
  // The form is kept as a keyword, since an expression would make a column of it. Without a comma
  // the function has returned already, and the phrase holds the text alone.
  arguments.add(Word(","), form);
}

void parse_unit_first(Cursor& in, Phrase& arguments) {
  // The unit, such as MONTH in `TIMESTAMPDIFF(MONTH, a, b)`, has to be read as a keyword before
  // the ordinary arguments.
  arguments.add(parse_time_unit(in));
  arguments.add(in.expect(","));
  parse_expressions_into(in, arguments);
}

/// A function whose arguments have a grammar of their own.
struct SpecialForm {
  Word name;
  void (*parse)(Cursor&, Phrase&);
  // An entry of the table states only where it departs from these defaults: a form exists on
  // PostgreSQL and MySQL, and not on SQLite.
  bool on_postgres = true;
  bool on_mysql = true;
  bool on_sqlite = false;
};

// Answers null for a function with ordinary arguments. The table is static because the caller
// keeps using the entry after this returns.
const SpecialForm* find_special_form(const Cursor& in, ObjectName function) {
  static constexpr SpecialForm forms[] = {
      {.name = "CAST", .parse = parse_cast, .on_sqlite = true},
      {.name = "EXTRACT", .parse = parse_extract},
      {.name = "POSITION", .parse = parse_position},
      {.name = "SUBSTRING", .parse = parse_substring},
      {.name = "TRIM", .parse = parse_trim},
      {.name = "OVERLAY", .parse = parse_substring, .on_mysql = false},
      {.name = "NORMALIZE", .parse = parse_normalize, .on_mysql = false},
      {.name = "SUBSTR", .parse = parse_substring, .on_postgres = false},
      {.name = "CONVERT", .parse = parse_convert, .on_postgres = false},
      {.name = "CHAR", .parse = parse_char, .on_postgres = false},
      {.name = "GET_FORMAT", .parse = parse_get_format, .on_postgres = false},
      {.name = "WEIGHT_STRING", .parse = parse_weight_string, .on_postgres = false},
      {.name = "TIMESTAMPADD", .parse = parse_unit_first, .on_postgres = false},
      {.name = "TIMESTAMPDIFF", .parse = parse_unit_first, .on_postgres = false},
  };
  // A name with a schema is an ordinary call, even if its last part is in the table.
  if (!function.schema.empty()) return nullptr;
  for (const SpecialForm& form : forms) {
    const bool exists = in.is_postgres() ? form.on_postgres
                        : in.is_mysql()  ? form.on_mysql
                                         : form.on_sqlite;
    // The table is in capitals, while a PostgreSQL name arrives folded to lower case and a MySQL
    // or SQLite one as it was written.
    if (exists && base::ascii::equal_ignoring_case(form.name.text(), function.name)) return &form;
  }
  return nullptr;
}

// `:=`, which the lexer splits in two. PostgreSQL takes it only without a blank inside.
bool at_colon_equals(const Cursor& in, std::size_t ahead) {
  // In `a := 1` the colon ends at offset 3, where the equals sign starts. In `a : = 1` the sign
  // starts at 4, so the two don't count as one operator.
  return in.at(": =", ahead) && in.peek(ahead).end() == in.peek(ahead + 1).at;
}

// MariaDB's LIMIT inside GROUP_CONCAT, with an offset in either of the spellings that a query's
// own LIMIT takes: `LIMIT count OFFSET skipped` or `LIMIT skipped, count`.
void parse_values_limit(Cursor& in, Phrase& trailer) {
  trailer.add(Word("LIMIT"), in.number());
  // The separator is kept as written, because it decides which number is the count: `LIMIT 5
  // OFFSET 2` and `LIMIT 2, 5` both skip two values and keep five.
  if (Word word = in.accept_any({Word(","), Word("OFFSET")}); !word.empty())
    trailer.add(word, in.number());
}

void parse_arguments(Cursor& in, Call& call) {
  // The closing parenthesis is left for parse_call(), which expects it after either kind of
  // arguments.
  if (in.at(")")) return;
  if (in.accept("*")) return call.arguments.add(Word("*"));
  call.arguments.add(in.accept_any({Word("DISTINCT"), Word("ALL")}));
  // The separator is empty on the first pass, which therefore needs no comma; each later pass must
  // accept one. For `f(a, b)` the passes add `a`, then `,` and `b`, and the third finds no comma
  // and ends the loop.
  for (Word separator; separator.empty() || in.accept(","); separator = ",") {
    call.arguments.add(separator);
    if (in.is_postgres() && in.accept("VARIADIC")) call.arguments.add(Word("VARIADIC"));
    // The arrow is looked for one token ahead, before the name is read; otherwise `a` in `f(a =>
    // 1)` would be parsed as a column.
    if (in.is_postgres() && (in.at("=>", 1) || at_colon_equals(in, 1))) {
      call.arguments.add(Label{in.any_name()});
      if (!in.accept("=>")) in.expect(": =");
      call.arguments.add(Word("=>"));  // The older spelling `:=` means the same.
    }
    call.arguments.add(parse_expression(in));
  }
  // An ORDER BY belongs to the whole call, as in `string_agg(a, ',' ORDER BY b)`, so it is read
  // once, after the last argument. SEPARATOR and LIMIT can only follow it.
  call.order_by = parse_order_by(in);
  if (in.is_mysql() && in.accept("SEPARATOR")) call.trailer.add(Word("SEPARATOR"), in.string());
  if (in.is_mysql() && in.accept("LIMIT")) parse_values_limit(in, call.trailer);
}

void parse_frame_bound(Cursor& in, Phrase& frame) {
  // The fixed bounds are tried first, so that their words aren't taken for the start of an
  // expression such as the `1` of `1 PRECEDING`.
  if (Word word = in.accept_any({"UNBOUNDED PRECEDING", "UNBOUNDED FOLLOWING", "CURRENT ROW"});
      !word.empty()) {
    return frame.add(word);
  }
  frame.add(parse_expression(in));
  frame.add(in.accept("PRECEDING") ? Word("PRECEDING") : in.expect("FOLLOWING"));
}

void parse_frame(Cursor& in, Phrase& frame) {
  const Word unit = in.accept_any({"ROWS", "RANGE", "GROUPS"});
  // A window without a frame leaves the phrase empty.
  if (unit.empty()) return;
  frame.add(unit);
  if (in.accept("BETWEEN")) {
    frame.add(Word("BETWEEN"));
    parse_frame_bound(in, frame);
    frame.add(in.expect("AND"));
  }
  parse_frame_bound(in, frame);
  frame.add(in.accept_any({Word("EXCLUDE CURRENT ROW"), Word("EXCLUDE GROUP"), Word("EXCLUDE TIES"),
                           Word("EXCLUDE NO OTHERS")}));
}

}  // namespace

Call* parse_call(Cursor& in, ObjectName function) {
  Call call{function};
  in.expect("(");
  if (const SpecialForm* form = find_special_form(in, function)) {
    // Set only for a special form, and with the table's own spelling of the name.
    call.built_in = form->name;
    form->parse(in, call.arguments);
  } else {
    parse_arguments(in, call);
  }
  in.expect(")");

  // The clauses are tried once each and in this order, so FILTER after OVER is left unread. The
  // parenthesis is part of what is matched here.
  if (in.accept("WITHIN GROUP (")) {
    call.within_group = parse_order_by(in);
    in.expect(")");
  }
  if (in.accept("FILTER ( WHERE")) {
    call.filter = parse_expression(in);
    in.expect(")");
  }
  if (in.accept("OVER")) {
    if (in.at("(")) {
      call.over = parse_window(in);
    } else {
      // Asked before name() moves past the token, since a quoted and an unquoted name can have the
      // same value. `OVER w` is marked as a reference, which sets it apart from `OVER (w)`.
      const bool is_bare = in.at(Token::Kind::Word);
      call.over =
          in.arena().keep(Window{.base = in.name(), .is_reference = true, .is_base_bare = is_bare});
    }
  }
  return in.arena().keep(std::move(call));
}

namespace {

// PostgreSQL sorts by an ordering operator too, such as `USING >` or
// `USING OPERATOR(pg_catalog.>)`.
Word accept_ordering_operator(Cursor& in) {
  const Word bare = in.accept_any({"USING <", "USING >", "USING <=", "USING >=", "USING ~<~",
                                   "USING ~>~", "USING ~<=~", "USING ~>=~"});
  if (!bare.empty()) return bare;
  // Maps what accept_named_operator() returns to a single word that includes USING, as the bare
  // spellings do. An operator outside the table, such as `OPERATOR(pg_catalog.+)`, ends in the
  // failure below.
  static constexpr struct {
    Word named;
    Word spelled;
  } kNamed[] = {{"OPERATOR(<)", "USING OPERATOR(<)"},
                {"OPERATOR(>)", "USING OPERATOR(>)"},
                {"OPERATOR(<=)", "USING OPERATOR(<=)"},
                {"OPERATOR(>=)", "USING OPERATOR(>=)"},
                {"OPERATOR(pg_catalog.<)", "USING OPERATOR(pg_catalog.<)"},
                {"OPERATOR(pg_catalog.>)", "USING OPERATOR(pg_catalog.>)"},
                {"OPERATOR(pg_catalog.<=)", "USING OPERATOR(pg_catalog.<=)"},
                {"OPERATOR(pg_catalog.>=)", "USING OPERATOR(pg_catalog.>=)"}};
  in.expect("USING");
  const Word named = accept_named_operator(in);
  for (const auto& ordering : kNamed) {
    if (!named.empty() && named == ordering.named) return ordering.spelled;
  }
  in.fail("an ordering operator");
}

}  // namespace

Window* parse_window(Cursor& in) {
  Window window;
  in.expect("(");
  // A window may start from another's name, as in `(w ORDER BY a)`. The frame units are ruled out
  // first, or `(ROWS 1 PRECEDING)` would be read as building on a window called ROWS.
  if (in.at_bare_alias() && !in.at("ROWS") && !in.at("RANGE") && !in.at("GROUPS")) {
    window.is_base_bare = in.at(Token::Kind::Word);
    window.base = in.name();
  }
  if (in.accept("PARTITION BY")) window.partition_by = in.list(parse_expression);
  window.order_by = parse_order_by(in);
  parse_frame(in, window.frame);
  in.expect(")");
  return in.arena().keep(std::move(window));
}

std::vector<SortKey> parse_order_by(Cursor& in) {
  if (!in.accept("ORDER BY")) return {};
  return in.list([](Cursor& in) {
    Expr* key = parse_expression(in);
    // USING stands in the place of ASC or DESC, so a key has one or the other, or an empty word if
    // neither is written. NULLS FIRST or LAST may follow in each case.
    const Word direction = in.is_postgres() && in.at("USING") ? accept_ordering_operator(in)
                                                              : in.accept_any({"ASC", "DESC"});
    return SortKey{key, direction, in.accept_any({"NULLS FIRST", "NULLS LAST"})};
  });
}

}  // namespace quillet_policy::sql
