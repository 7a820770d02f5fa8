// Expressions by precedence in each dialect: operators, literals, CASE, subqueries, arrays and
// rows, IN lists, and PostgreSQL's casts, subscripts and composite fields.
#include <array>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "base/debug_quoted.h"
#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

using Form = Phrase::Form;
using Kind = Token::Kind;

const WordSet& binary_operators(const Cursor& in) {
  constexpr std::string_view shared =
      "+ - * / % = <> != < <= > >= & | << >> || -> ->> AND OR BETWEEN LIKE ESCAPE";
  static const WordSet postgres{
      shared,
      "ILIKE OVERLAPS ^ # ~ ~* !~ !~* ~~ ~~* !~~ !~~* ^@ #> #>> #- @> <@ ? ?| ?& @? @@ && "
      "&< &> -|- <-> <=> <#> <<= >>="};
  static const WordSet mysql{shared, "^ && <=> DIV MOD XOR REGEXP RLIKE"};
  static const WordSet sqlite{shared, "== GLOB REGEXP MATCH"};
  return in.is_postgres() ? postgres : in.is_mysql() ? mysql : sqlite;
}

// PostgreSQL's `OPERATOR(pg_catalog.+)`, which binds as tightly as any operator outside the
// grammar's own, whatever the operator is: it stays one word, so that it prints as it was written.
// Only the catalog's operators are taken, since another schema's would call its own functions.
}  // namespace

Word accept_named_operator(Cursor& in) {
  constexpr WordList kSymbols =
      "+ - * / % = <> != < <= > >= & | << >> || -> ->> ^ # ~ ~* !~ !~* ~~ ~~* !~~ !~~* ^@ #> #>> "
      "#- @> <@ ? ?| ?& @? @@ && &< &> -|- <-> <=> <#> <<= >>= @ |/ ||/";
  // In parentheses, since braces would make one list of the prefix, the symbols and the suffix.
  static const WordSet bare{kSymbols}, plain("OPERATOR(", {kSymbols}, ")"),
      in_catalog("OPERATOR(pg_catalog.", {kSymbols}, ")");
  const bool names_schema = in.at_name(2) && in.at(".", 3);
  if (!in.is_postgres() || !in.at("OPERATOR (") || !in.at(Kind::Symbol, names_schema ? 4 : 2))
    return {};
  in.expect("OPERATOR (");
  if (names_schema) {
    const Name schema = in.name();
    in.expect(".");
    if (schema != "pg_catalog") {
      refuse(fmt::format("operators of schema {} are not allowed", base::debug_quoted(schema)),
             "Use the built-in operator, written on its own or as OPERATOR(pg_catalog.op).");
    }
  }
  const Word symbol = in.accept_any(bare);
  if (symbol.empty()) in.fail("an operator");
  in.expect(")");
  const WordSet& spellings = names_schema ? in_catalog : plain;
  return *spellings.find(
      fmt::format("OPERATOR({}{})", names_schema ? "pg_catalog." : "", symbol.text()));
}

namespace {

Word accept_prefix_operator(Cursor& in) {
  static const WordSet postgres{"NOT - + ~ @ |/ ||/ !!"}, mysql{"NOT - + ~ ! BINARY"},
      sqlite{"NOT - + ~"};
  if (in.at("-") && in.at(Kind::Number, 1)) return {};  // Part of the literal.
  if (Word named = accept_named_operator(in); !named.empty()) return named;
  return in.accept_any(in.is_postgres() ? postgres : in.is_mysql() ? mysql : sqlite);
}

Word accept_binary_operator(Cursor& in) {
  if (Word named = accept_named_operator(in); !named.empty()) return named;
  if (in.at(Kind::Symbol)) return in.accept_any(binary_operators(in));
  Word words;
  if (in.is_postgres()) {
    words = in.accept_any({"IS DISTINCT FROM", "IS NOT DISTINCT FROM", "BETWEEN SYMMETRIC",
                           "NOT BETWEEN SYMMETRIC", "NOT ILIKE", "SIMILAR TO", "NOT SIMILAR TO",
                           "AT TIME ZONE"});
  } else if (in.is_mysql()) {
    words = in.accept_any({"NOT REGEXP", "NOT RLIKE", "SOUNDS LIKE", "MEMBER OF"});
  } else {
    words = in.accept_any({"IS DISTINCT FROM", "IS NOT DISTINCT FROM", "IS NOT", "IS", "NOT GLOB",
                           "NOT REGEXP", "NOT MATCH"});
  }
  if (words.empty()) words = in.accept_any({"NOT BETWEEN", "NOT LIKE"});
  return words.empty() ? in.accept_any(binary_operators(in)) : words;
}

Word accept_postfix_test(Cursor& in) {
  if (in.is_sqlite()) return in.accept_any({"ISNULL", "NOTNULL", "NOT NULL"});
  if (!in.at("IS")) return in.is_postgres() ? in.accept_any({"ISNULL", "NOTNULL"}) : Word();
  const Word test = in.accept_any({"IS NULL", "IS NOT NULL", "IS TRUE", "IS NOT TRUE", "IS FALSE",
                                   "IS NOT FALSE", "IS UNKNOWN", "IS NOT UNKNOWN"});
  if (!test.empty() || !in.is_postgres()) return test;
  return in.accept_any({"IS NORMALIZED", "IS NFC NORMALIZED", "IS NFD NORMALIZED",
                        "IS NFKC NORMALIZED", "IS NFKD NORMALIZED", "IS NOT NORMALIZED",
                        "IS NOT NFC NORMALIZED", "IS NOT NFD NORMALIZED", "IS NOT NFKC NORMALIZED",
                        "IS NOT NFKD NORMALIZED"});
}

// `COLLATE name`, which PostgreSQL also takes in a schema, as in `COLLATE pg_catalog."C"`. A
// collation runs no code of its own, whatever schema holds it.
void add_collation(Cursor& in, Phrase& run) {
  run.add(Word("COLLATE"), Label{in.any_name()});
  if (in.is_postgres() && in.accept(".")) run.add(Word("."), Label{in.any_name()});
}

// `(query)`, `(a)` or `(a, b)`. Which one `((SELECT 1) ...` starts shows only after the inner part.
Expr* parse_parenthesised(Cursor& in) {
  const std::size_t commas = in.commas_inside();
  in.expect("(");
  if (at_query(in)) {
    Query* query = parse_query(in);
    in.expect(")");
    return in.expr(Subquery{query});
  }
  Expr* first = parse_expression(in);
  if (auto* subquery = without_parentheses(first)->as<Subquery>();
      subquery && continues_query(in)) {
    Query* query = continue_query(in, subquery->query);
    in.expect(")");
    return in.expr(Subquery{query});
  }
  Phrase phrase = in.phrase(Form::Parentheses);
  // A long list is sized once: a comma and an item for each comma, and the two parentheses.
  phrase.pieces.reserve(2 * commas + 3);
  phrase.add(Word("("), first);
  while (in.accept(",")) {
    phrase.form = Form::Row;
    phrase.add(Word(","), parse_expression(in));
  }
  phrase.add(in.expect(")"));
  return in.expr(std::move(phrase));
}

Expr* parse_case(Cursor& in) {
  Phrase phrase = in.phrase(Form::Case);
  phrase.add(Word("CASE"));
  if (!in.at("WHEN")) phrase.add(parse_expression(in));
  do {
    for (const Word word : {Word("WHEN"), Word("THEN")}) {
      phrase.add(in.expect(word));
      phrase.add(parse_expression(in));
    }
  } while (in.at("WHEN"));
  if (in.accept("ELSE")) phrase.add(Word("ELSE"), parse_expression(in));
  phrase.add(in.expect("END"));
  return in.expr(std::move(phrase));
}

void parse_array_elements(Cursor& in, Phrase& array) {
  const auto nesting = in.nest();
  array.add(in.expect("["));
  for (bool more = !in.at("]"); more;) {
    in.at("[") ? parse_array_elements(in, array) : array.add(parse_expression(in));
    more = in.accept(",");
    if (more) array.add(Word(","));
  }
  array.add(in.expect("]"));
}

// EXISTS, ANY, ARRAY or ROW, and what it takes in parentheses.
Expr* parse_keyword_with_operand(Cursor& in, Word keyword, Form form) {
  Phrase phrase{form};
  phrase.add(keyword, parse_parenthesised(in));
  return in.expr(std::move(phrase));
}

Expr* parse_full_text_match(Cursor& in) {
  Phrase phrase;
  phrase.add(Word("MATCH"), parse_parenthesised(in));
  in.expect("AGAINST (");
  phrase.add(Word("AGAINST"), Word("("), in.string());
  const Word mode = in.accept_any({"IN NATURAL LANGUAGE MODE", "IN BOOLEAN MODE"});
  phrase.add(mode, in.expect(")"));
  return in.expr(std::move(phrase));
}

Expr* parse_keyword_literal(Cursor& in) {
  using enum Literal::Kind;
  static const WordSet booleans{"TRUE FALSE"};
  constexpr std::string_view clocks = "CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP";
  // PostgreSQL's functions that are called without parentheses. It reserves their names.
  static const WordSet postgres{clocks,
                                "DEFAULT LOCALTIME LOCALTIMESTAMP CURRENT_CATALOG CURRENT_ROLE "
                                "CURRENT_SCHEMA CURRENT_USER SESSION_USER USER"},
      sqlite{clocks};
  static const WordSet mysql{clocks,
                             "DEFAULT LOCALTIME LOCALTIMESTAMP UTC_DATE UTC_TIME UTC_TIMESTAMP"};

  if (in.accept("NULL")) return in.expr(Literal{Null, "NULL"});
  if (Word word = in.accept_any(booleans); !word.empty())
    return in.expr(Literal{Boolean, word.text()});
  if (in.at("(", 1)) return nullptr;
  const Word word = in.accept_any(in.is_postgres() ? postgres : in.is_mysql() ? mysql : sqlite);
  return word.empty() ? nullptr : in.expr(Literal{Keyword, word.text()});
}

// MySQL's INTERVAL(n, n1, n2...), which counts the bounds that n reaches, against INTERVAL 1 DAY
// and INTERVAL (1 + 1) DAY: only the function has a comma inside its parentheses.
bool is_interval_function(const Cursor& in) {
  if (!in.at(Kind::Word) || !in.at("INTERVAL (")) return false;
  int depth = 0;
  for (std::size_t ahead = 1;; ++ahead) {
    const Token& token = in.peek(ahead);
    if (token.kind == Kind::End) return false;
    if (token.kind != Kind::Symbol) continue;
    if (token.value == "(") ++depth;
    if (token.value == ")" && --depth == 0) return false;
    if (token.value == "," && depth == 1) return true;
  }
}

Expr* parse_keyword_operand(Cursor& in) {
  if (Expr* literal = parse_keyword_literal(in)) return literal;
  if (in.accept("CASE")) return parse_case(in);
  if (in.accept("EXISTS")) return parse_keyword_with_operand(in, "EXISTS", Form::Exists);
  if (in.is_sqlite()) return nullptr;

  if (in.at("(", 1)) {
    if (Word word = in.accept_any({"ANY", "SOME", "ALL"}); !word.empty()) {
      return parse_keyword_with_operand(in, word, Form::Operators);
    }
    if (in.accept("ROW")) return parse_keyword_with_operand(in, "ROW", Form::Row);
    if (in.is_postgres() && in.accept("ARRAY"))
      return parse_keyword_with_operand(in, "ARRAY", Form::Array);
    if (in.is_mysql() && in.accept("MATCH")) return parse_full_text_match(in);
    // MySQL's DEFAULT(column), the column's default value.
    if (in.is_mysql() && in.accept("DEFAULT"))
      return parse_keyword_with_operand(in, "DEFAULT", Form::Operators);
  }
  // PostgreSQL's COLLATION FOR (value) is its call of pg_collation_for, named so.
  if (in.is_postgres() && in.accept("COLLATION FOR"))
    return in.expr(parse_call(in, {.name = "pg_collation_for"}));
  if (in.is_postgres() && in.at("ARRAY [")) {
    Phrase array{Form::Array};
    array.add(in.expect("ARRAY"));
    parse_array_elements(in, array);
    return in.expr(std::move(array));
  }
  if (in.is_mysql() && is_interval_function(in)) {
    in.take();
    // Only as a keyword: a quoted INTERVAL names a stored function.
    Call* call = parse_call(in, {.name = "interval"});
    call->built_in = "INTERVAL";
    return in.expr(call);
  }
  if (in.is_mysql() && in.accept("INTERVAL")) {
    Phrase interval;
    interval.add(Word("INTERVAL"), parse_expression(in));
    interval.add(parse_time_unit(in));
    return in.expr(std::move(interval));
  }
  return parse_typed_literal(in);
}

Expr* parse_named_operand(Cursor& in) {
  if (!in.at_name()) in.fail("an expression");
  const bool is_double_quoted =
      in.is_sqlite() && in.at(Kind::QuotedName) && in.peek_source().starts_with('"');
  ColumnRef column{.name = in.name(), .may_be_string = is_double_quoted && !in.at(".")};
  while (column.table.schema.empty() && in.accept(".")) {
    column.table = {column.table.name, column.name};
    if (in.accept("*")) return in.expr(Star{column.table});
    // A query's column may have the empty name, which only a qualified reference reaches.
    const bool is_empty =
        in.at(Kind::QuotedName) && in.peek().value.empty() && !in.at(".", 1) && !in.at("(", 1);
    column.name = is_empty ? in.take().value : in.any_name();
  }
  if (in.at("(") && column.table.schema.empty())
    return in.expr(parse_call(in, {column.table.name, column.name}));
  return in.expr(column);
}

Expr* parse_primary(Cursor& in) {
  const auto nesting = in.nest();
  if (in.at(Kind::String)) return in.string();
  if (in.at(Kind::Number)) return in.number();
  if (in.accept("-")) {
    return in.expr(
        Literal{Literal::Kind::Number, in.arena().text('-' + std::string(in.take().value))});
  }
  if (in.at("(")) return parse_parenthesised(in);
  Expr* keyword_operand = in.at(Kind::Word) && !in.at(".", 1) ? parse_keyword_operand(in) : nullptr;
  if (in.at(Kind::QuotedName) && in.is_postgres()) keyword_operand = parse_typed_literal(in);
  return keyword_operand ? keyword_operand : parse_named_operand(in);
}

// PostgreSQL's `::type`, `[subscript]` and `(composite).field`. The analyzer lets a field through
// only where it knows the composite, since the engine reads `(value).name` as `name(value)` too.
Expr* parse_casts_and_subscripts(Cursor& in, Expr* operand) {
  const auto* parenthesised = operand->as<Phrase>();
  // A field follows parentheses, or an element of an array: `c[2].f`.
  const bool takes_field = parenthesised &&
                           (parenthesised->form == Form::Parentheses ||
                            (parenthesised->form == Form::Subscript && in.is_postgres())) &&
                           in.at(".");
  if (!in.at("::") && !in.at("[") && !takes_field) return operand;
  const auto nesting = in.nest();
  Phrase phrase{in.at("[") ? Form::Subscript : in.at(".") ? Form::Field : Form::Cast};
  if (in.accept(".")) {
    in.accept("*") ? phrase.add(operand, Word("."), Word("*"))
                   : phrase.add(operand, Word("."), Label{in.any_name()});
  } else if (in.accept("::")) {
    phrase.add(operand, Word("::"), parse_type(in));
  } else {
    phrase.add(operand, in.expect("["));
    if (!in.at(":")) phrase.add(parse_expression(in));
    if (in.accept(":")) {
      phrase.add(Word(":"));
      if (!in.at("]")) phrase.add(parse_expression(in));
    }
    phrase.add(in.expect("]"));
  }
  return parse_casts_and_subscripts(in, in.expr(std::move(phrase)));
}

// What follows IN. SQLite also takes an empty list, and a table or a table-valued function, which
// it reads as `(SELECT * FROM name)`, and which is written so here.
void add_in_operand(Cursor& in, Phrase& run) {
  const auto nesting = in.nest();
  if (!in.is_sqlite() || (in.at("(") && !in.at("( )"))) return run.add(parse_parenthesised(in));
  if (in.accept("( )")) return run.add(Word("("), Word(")"));
  TableRef table;
  if (const ObjectName name = in.object_name(); in.at("(")) {
    table.source = TableRef::Function{parse_call(in, name)};
  } else {
    table.source = name;
  }
  Select select{.items = {{in.expr(Star{})}}, .from = {{std::move(table)}}};
  Query query{.terms = {{{}, in.arena().keep(std::move(select))}}};
  run.add(in.expr(Subquery{in.arena().keep(std::move(query))}));
}

// Adds the operand's prefix operators to the run, and gives the operand itself.
Expr* take_operand(Cursor& in, Phrase& run) {
  const bool after_pipes = !run.pieces.empty() && run.has_word(run.pieces.size() - 1, "||");
  for (Word word; !(word = accept_prefix_operator(in)).empty();) run.add(word);
  if (after_pipes && in.at("(")) in.note_parenthesised_operand();
  Expr* operand = parse_primary(in);
  return in.is_postgres() ? parse_casts_and_subscripts(in, operand) : operand;
}

void add_operand(Cursor& in, Phrase& run) {
  run.add(take_operand(in, run));
}

// SQLite refuses an expression whose tree is deeper than this.
constexpr std::size_t sqlite_deepest_expression = 1000;

// How tightly SQLite binds a binary operator, from OR at 1 to `||` at 9; 3 is NOT's. 0 for the
// words that stand beside an operator, as BETWEEN's AND and ESCAPE do.
int sqlite_binding(Word word) {
  static const struct {
    WordSet words;
    int level;
  } levels[] = {
      {{"OR"}, 1},
      {{"AND"}, 2},
      {{"= == <> != IS GLOB LIKE REGEXP MATCH BETWEEN IN"}, 4},
      {{"< <= > >="}, 5},
      {{"& | << >>"}, 6},
      {{"+ -"}, 7},
      {{"* / %"}, 8},
      {{"|| -> ->>"}, 9},
  };
  const std::string_view text = word.text();
  // `IS NOT DISTINCT FROM`, `NOT LIKE` and the like bind as their first or last word does.
  if (text.starts_with("IS ") || text.starts_with("NOT ")) return 4;
  for (const auto& [words, level] : levels) {
    if (words.contains(text)) return level;
  }
  return 0;
}

// SQLite's tree of a run is at least one level deeper than the operators of one binding that
// follow each other with none that binds more loosely between them, since each takes the one
// before it as its left operand. Refused here, before the rest of the check, as the engine would
// refuse it. Only a lower bound: what lies inside the operands is left out.
void refuse_deeper_than_sqlite(const Phrase& run) {
  static const WordSet tight_prefixes{"- + ~"};
  std::array<std::size_t, 10> chained{};
  // BETWEEN's own AND, which binds as BETWEEN does.
  std::size_t betweens = 0;
  const auto bind = [&](int level, bool chains) {
    std::fill(chained.begin() + level + 1, chained.end(), 0);
    if (chains && ++chained[level] + 1 > sqlite_deepest_expression) {
      refuse(fmt::format("the expression is deeper than SQLite allows ({} levels)",
                         sqlite_deepest_expression),
             "Give a list of values to IN (...), or split the expression into smaller ones.");
    }
  };
  bool expects_operand = true;
  for (const Phrase::Piece& piece : run.pieces) {
    const Word* word = std::get_if<Word>(&piece);
    if (!word) {
      expects_operand = false;
    } else if (expects_operand) {
      if (!tight_prefixes.contains(*word)) bind(3, false);
    } else if (*word == "COLLATE") {
      continue;
    } else if (*word == "ISNULL" || *word == "NOTNULL" || *word == "NOT NULL" ||
               *word == "ESCAPE") {
      bind(4, false);
    } else if (*word == "AND" && betweens > 0) {
      --betweens;
      bind(4, false);
      expects_operand = true;
    } else {
      betweens += word->contains("BETWEEN");
      const int level = sqlite_binding(*word);
      bind(level, level != 0 && !word->contains("BETWEEN"));
      expects_operand = true;
    }
  }
}

Expr* finish(Cursor& in, Phrase run) {
  if (in.is_sqlite()) refuse_deeper_than_sqlite(run);
  spell_out_mysql_pipes(in, run);
  return run.pieces.size() == 1 ? std::get<Expr*>(run.pieces[0]) : in.expr(std::move(run));
}

Expr* parse_operator_run(Cursor& in, bool takes_in) {
  // MySQL's ANSI mode prints a run with `||` as CONCAT(), whose arguments lie a level deeper than
  // the run's operands, so the run is read as deep as it will be printed; but for a run that is
  // itself an operand of `||` in parentheses, which its CONCAT() takes the place of.
  const bool concatenates =
      in.is_mysql() && in.settings().pipes_as_concat && !in.at_parenthesised_operand();
  const int deepest_outside = concatenates ? in.exchange_deepest(in.depth()) : 0;
  std::optional<Nesting> concatenation;
  Phrase run = in.phrase();
  // The first operand joins the run only once something follows it: most runs are one operand,
  // which is then the whole expression, and a run of it alone would cost an allocation.
  Expr* first = take_operand(in, run);
  const auto add = [&](auto... pieces) {
    if (first) run.add(std::exchange(first, nullptr));
    run.add(pieces...);
  };
  while (in.at(Kind::Word) || in.at(Kind::Symbol)) {
    if (Word word = accept_postfix_test(in); !word.empty()) {
      add(word);
    } else if (word = accept_binary_operator(in); !word.empty()) {
      if (concatenates && word == "||" && !concatenation) in.deepen(concatenation, in.deepest());
      add(word);
      add_operand(in, run);
    } else if (takes_in && !(word = in.accept_any({"IN", "NOT IN"})).empty()) {
      add(word);
      add_in_operand(in, run);
    } else if (in.accept("COLLATE")) {
      if (first) run.add(std::exchange(first, nullptr));
      add_collation(in, run);
    } else {
      break;
    }
  }
  if (concatenates) in.exchange_deepest(std::max(deepest_outside, in.deepest()));
  if (first && run.pieces.empty()) return first;
  if (first) run.add(first);
  return finish(in, std::move(run));
}

}  // namespace

Expr* parse_expression(Cursor& in) {
  return parse_operator_run(in, true);
}

Expr* parse_expression_before_in(Cursor& in) {
  return parse_operator_run(in, false);
}

Expr* parse_operand(Cursor& in) {
  Phrase run;
  add_operand(in, run);
  return finish(in, std::move(run));
}

void parse_expressions_into(Cursor& in, Phrase& phrase) {
  phrase.add(parse_expression(in));
  while (in.accept(",")) phrase.add(Word(","), parse_expression(in));
}

Word parse_time_unit(Cursor& in) {
  constexpr std::string_view shared = "YEAR QUARTER MONTH WEEK DAY HOUR MINUTE SECOND MICROSECOND";
  static const WordSet postgres{
      shared,
      "CENTURY DECADE DOW DOY EPOCH ISODOW ISOYEAR JULIAN MILLENNIUM MILLISECOND MILLISECONDS "
      "MICROSECONDS TIMEZONE TIMEZONE_HOUR TIMEZONE_MINUTE YEARS MONTHS WEEKS DAYS HOURS MINUTES "
      "SECONDS"};
  static const WordSet mysql{
      shared,
      "YEAR_MONTH DAY_HOUR DAY_MINUTE DAY_SECOND DAY_MICROSECOND HOUR_MINUTE HOUR_SECOND "
      "HOUR_MICROSECOND MINUTE_SECOND MINUTE_MICROSECOND SECOND_MICROSECOND"};
  // MySQL's ODBC names for its units, printed as the units they stand for.
  static const WordSet odbc{
      "SQL_TSI_YEAR SQL_TSI_QUARTER SQL_TSI_MONTH SQL_TSI_WEEK SQL_TSI_DAY SQL_TSI_HOUR "
      "SQL_TSI_MINUTE SQL_TSI_SECOND"};
  if (in.is_mysql()) {
    if (const Word synonym = in.accept_any(odbc); !synonym.empty())
      return *mysql.find(synonym.text().substr(std::string_view("SQL_TSI_").size()));
  }
  const Word unit = in.accept_any(in.is_postgres() ? postgres : mysql);
  if (unit.empty()) in.fail("a unit of time");
  return unit;
}

}  // namespace quillet_policy::sql
