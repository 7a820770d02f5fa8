// Queries: SELECT with its clauses, set operations, WITH, and the FROM clause's tables, joins,
// table functions and index hints, as each dialect writes them.
#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

using Kind = Token::Kind;

JoinChain parse_join_chain(Cursor& in);
void parse_joins(Cursor& in, JoinChain& chain);

Name parse_alias(Cursor& in) {
  const bool has_as = in.accept("AS");
  if (in.at(Kind::String) && !in.is_postgres()) {
    if (in.peek().value.empty() || in.peek().value.contains('\0')) in.fail("a name");
    return in.take().value;
  }
  return has_as ? in.any_name() : in.at_bare_alias() ? in.name() : Name();
}

std::vector<ColumnAlias> parse_column_aliases(Cursor& in) {
  if (!in.accept("(")) return {};
  auto columns = in.list([](Cursor& in) {
    const Name name = in.name();
    return ColumnAlias{name, in.is_postgres() && in.at_name() ? parse_type(in) : nullptr};
  });
  in.expect(")");
  return columns;
}

// What a path column of JSON_TABLE gives where its path finds nothing, and then where the value
// won't convert: `NULL ON EMPTY`, `ERROR ON ERROR`, `DEFAULT '0' ON EMPTY`.
void parse_json_table_fallbacks(Cursor& in, Phrase& arguments) {
  for (const Word condition : {Word("ON EMPTY"), Word("ON ERROR")}) {
    if (in.at("DEFAULT") && in.at(condition, 2)) {
      in.take();
      arguments.add(Word("DEFAULT"), in.at(Token::Kind::Number) ? in.number() : in.string());
      arguments.add(in.expect(condition));
    } else if (Word response = in.at(condition, 1) ? in.accept_any({"NULL", "ERROR"}) : Word();
               !response.empty()) {
      arguments.add(response, in.expect(condition));
    }
  }
}

// `COLUMNS (...)`, whose NESTED PATH columns add theirs to the same row.
void parse_json_table_columns(Cursor& in, TableRef::Function& function, Phrase& arguments) {
  const auto nesting = in.nest();
  arguments.add(Word("COLUMNS"), Word("("));
  in.expect("COLUMNS (");
  for (Word separator; separator.empty() || in.accept(","); separator = ",") {
    arguments.add(separator);
    if (in.accept("NESTED PATH")) {
      arguments.add(Word("NESTED PATH"), in.string());
      parse_json_table_columns(in, function, arguments);
      continue;
    }
    arguments.add(Label{function.declared_columns.emplace_back(in.name())});
    if (in.accept("FOR ORDINALITY")) {
      arguments.add(Word("FOR ORDINALITY"));
    } else {
      arguments.add(parse_type(in));
      arguments.add(in.accept("EXISTS PATH") ? Word("EXISTS PATH") : in.expect("PATH"));
      arguments.add(in.string());
      parse_json_table_fallbacks(in, arguments);
    }
  }
  arguments.add(in.expect(")"));
}

TableRef::Function parse_json_table(Cursor& in) {
  TableRef::Function function{
      in.arena().keep(Call{.function = {.name = "json_table"}, .built_in = "JSON_TABLE"})};
  Phrase& arguments = function.call->arguments;
  arguments.add(parse_expression(in));
  in.expect(",");
  arguments.add(Word(","), in.string());
  parse_json_table_columns(in, function, arguments);
  in.expect(")");
  return function;
}

// `(query)` or `(a JOIN b)`. Which one `((SELECT 1) ...` starts shows only after the inner part.
void parse_parenthesised_source(Cursor& in, TableRef& table) {
  if (at_query(in)) {
    table.source = parse_query(in);
  } else {
    JoinChain chain = parse_join_chain(in);
    // MySQL's `(a, b JOIN c)`, in which the comma binds least.
    while (in.is_mysql() && in.accept(",")) {
      JoinChain next = parse_join_chain(in);
      chain.joins.push_back({Join::Kind::Comma, false,
                             next.joins.empty() ? std::move(next.first)
                                                : TableRef{in.arena().keep(std::move(next))}});
    }
    Query** query = std::get_if<Query*>(&chain.first.source);
    if (query && chain.joins.empty() && chain.first.alias.empty()) {
      table.source = continue_query(in, *query);
    } else {
      table.source = in.arena().keep(std::move(chain));
    }
  }
  in.expect(")");
}

}  // namespace

// A table's index hints. SQLite's INDEXED BY and NOT INDEXED are kept, since the engine refuses a
// statement whose index is missing, and a scan without the index gives its rows in another order.
// MySQL's USE, FORCE and IGNORE INDEX only steer the plan, so they are read and left out; the
// names they give stay unprinted, whatever they name.
void parse_index_hints(Cursor& in, TableRef& table) {
  if (in.is_sqlite()) {
    if (in.accept("INDEXED BY")) {
      table.index_hint = "INDEXED BY";
      table.index = in.name();
    } else if (in.accept("NOT INDEXED")) {
      table.index_hint = "NOT INDEXED";
    }
    return;
  }
  if (!in.is_mysql()) return;
  while (!in.accept_any({"USE", "FORCE", "IGNORE"}).empty()) {
    if (in.accept_any({"INDEX", "KEY"}).empty()) in.fail("INDEX or KEY");
    if (in.accept("FOR")) {
      if (in.accept_any({"JOIN", "ORDER BY", "GROUP BY"}).empty())
        in.fail("JOIN, ORDER BY or GROUP BY");
    }
    in.expect("(");
    if (!in.at(")")) in.list([](Cursor& in) { return in.any_name(); });
    in.expect(")");
  }
}

namespace {

TableRef parse_table(Cursor& in) {
  const auto nesting = in.nest();
  TableRef table;
  table.lateral = !in.is_sqlite() && in.accept("LATERAL");
  table.only = in.is_postgres() && in.accept("ONLY");
  if (in.accept("(")) {
    parse_parenthesised_source(in, table);
    // Only PostgreSQL gives a join a name of its own.
    if (std::holds_alternative<JoinChain*>(table.source) && !in.is_postgres())
      return {table.source};
  } else if (in.is_mysql() && in.accept("JSON_TABLE (")) {
    table.source = parse_json_table(in);
  } else if (in.is_postgres() && in.accept("ROWS FROM (")) {
    TableRef::Function function{.rows_from = in.list([](Cursor& in) {
      TableRef::Member member{parse_call(in, in.object_name())};
      if (in.accept("AS")) member.columns = parse_column_aliases(in);
      return member;
    })};
    in.expect(")");
    function.call = function.rows_from[0].call;
    function.with_ordinality = in.accept("WITH ORDINALITY");
    table.source = std::move(function);
  } else if (const ObjectName name = in.object_name(); in.at("(")) {
    Call* call = parse_call(in, name);
    table.source = TableRef::Function{call, in.is_postgres() && in.accept("WITH ORDINALITY")};
  } else {
    table.source = name;
    // PostgreSQL reads a table's descendants as well with `t*`, as it does without the star.
    if (in.is_postgres() && !table.only) in.accept("*");
  }
  // PostgreSQL's record functions take a column definition list without an alias too.
  const bool is_function = std::holds_alternative<TableRef::Function>(table.source);
  if (in.is_postgres() && is_function && in.accept("AS") && in.at("(")) {
    table.columns = parse_column_aliases(in);
    return table;
  }
  table.alias = parse_alias(in);
  if (!table.alias.empty() && !in.is_sqlite()) table.columns = parse_column_aliases(in);
  if (std::holds_alternative<ObjectName>(table.source)) parse_index_hints(in, table);
  return table;
}

std::optional<Join::Kind> accept_join_kind(Cursor& in) {
  using enum Join::Kind;
  static constexpr std::pair<Word, Join::Kind> spellings[] = {{Word("JOIN"), Inner},
                                                              {Word("INNER JOIN"), Inner},
                                                              {Word("CROSS JOIN"), Cross},
                                                              {Word("LEFT JOIN"), Left},
                                                              {Word("LEFT OUTER JOIN"), Left},
                                                              {Word("RIGHT JOIN"), Right},
                                                              {Word("RIGHT OUTER JOIN"), Right},
                                                              {Word("FULL JOIN"), Full},
                                                              {Word("FULL OUTER JOIN"), Full}};
  for (auto [words, kind] : spellings) {
    // To MySQL, FULL is an alias.
    if (!(kind == Full && in.is_mysql()) && in.accept(words)) return kind;
  }
  if (in.is_mysql() && in.accept("STRAIGHT_JOIN")) return Straight;
  if (in.is_sqlite() && in.accept(",")) return Comma;  // There it binds like any other join.
  return std::nullopt;
}

// In PostgreSQL's `a JOIN b JOIN c ON x ON y`, the inner join takes the first condition.
void parse_inner_joins(Cursor& in, Join& join) {
  const auto nesting = in.nest();
  JoinChain inner{std::move(join.table)};
  parse_joins(in, inner);
  join.table =
      inner.joins.empty() ? std::move(inner.first) : TableRef{in.arena().keep(std::move(inner))};
}

// Reads ON or USING into the join, and says whether there was one.
bool parse_join_condition(Cursor& in, Join& join) {
  if (!in.at("ON DUPLICATE KEY") && in.accept("ON")) {
    join.on = parse_expression(in);
  } else if (in.accept("USING")) {
    join.using_columns = in.name_list();
    if (in.is_postgres() && in.accept("AS")) join.using_alias = in.any_name();
  } else {
    return false;
  }
  return true;
}

// In MySQL's `a JOIN b JOIN c ON x ON y` a condition goes to the innermost join that lacks one, and
// the joins after that one are its table: `a JOIN (b JOIN c ON x) ON y`.
bool nest_for_condition(Cursor& in, JoinChain& chain) {
  if (!in.is_mysql() || in.at("ON DUPLICATE KEY") || (!in.at("ON") && !in.at("USING")))
    return false;
  const auto open = std::find_if(chain.joins.rbegin(), chain.joins.rend(), [](const Join& join) {
    return !join.on && join.using_columns.empty() && !join.natural &&
           join.kind != Join::Kind::Comma;
  });
  if (open == chain.joins.rend()) return false;
  const auto nesting = in.nest();
  Join& join = *open;
  const auto after = open.base();
  JoinChain inner{std::move(join.table)};
  inner.joins.assign(std::make_move_iterator(after), std::make_move_iterator(chain.joins.end()));
  chain.joins.erase(after, chain.joins.end());
  join.table = TableRef{in.arena().keep(std::move(inner))};
  return parse_join_condition(in, join);
}

void parse_joins(Cursor& in, JoinChain& chain) {
  while (true) {
    const bool natural = in.accept("NATURAL");
    const auto kind = accept_join_kind(in);
    if (!kind && natural) in.fail("JOIN");
    if (!kind) {
      if (nest_for_condition(in, chain)) continue;
      return;
    }
    Join join{*kind, natural, parse_table(in)};
    if (!natural && !(in.is_postgres() && kind == Join::Kind::Cross)) {
      if (in.is_postgres()) parse_inner_joins(in, join);
      if (!parse_join_condition(in, join) && in.is_postgres()) in.fail("ON or USING");
    }
    chain.joins.push_back(std::move(join));
  }
}

JoinChain parse_join_chain(Cursor& in) {
  JoinChain chain{parse_table(in)};
  parse_joins(in, chain);
  return chain;
}

Expr* parse_grouping_element(Cursor& in) {
  if (!in.is_postgres()) return parse_expression(in);
  const auto nesting = in.nest();
  Phrase grouping{Phrase::Form::Grouping};
  if (in.accept("( )")) {
    grouping.add(Word("("), Word(")"));
    return in.expr(std::move(grouping));
  }
  if (!in.at("ROLLUP (") && !in.at("CUBE (") && !in.at("GROUPING SETS"))
    return parse_expression(in);
  grouping.add(in.accept_any({Word("ROLLUP"), Word("CUBE"), Word("GROUPING SETS")}));
  for (Word separator = in.expect("("); separator == "(" || in.accept(","); separator = ",") {
    grouping.add(separator, parse_grouping_element(in));
  }
  grouping.add(in.expect(")"));
  return in.expr(std::move(grouping));
}

void refuse_into_and_locks(const Cursor& in) {
  if (in.at("INTO"))
    refuse("SELECT INTO is not allowed", "Select the rows, or use INSERT ... SELECT.");
  if (in.at("FOR UPDATE") || in.at("FOR SHARE") || in.at("FOR NO") || in.at("FOR KEY") ||
      in.at("LOCK IN")) {
    refuse("locking clauses are not allowed",
           "Leave the clause out; each call is one short transaction.");
  }
}

// MySQL's options after SELECT, in any order. Besides DISTINCT, they only steer how the server
// plans and caches the query, and SQL_CALC_FOUND_ROWS what a later FOUND_ROWS() would count, so
// they are read and left out.
void accept_mysql_select_options(Cursor& in, Select& select) {
  static const WordSet options{
      "DISTINCTROW DISTINCT ALL HIGH_PRIORITY STRAIGHT_JOIN SQL_SMALL_RESULT SQL_BIG_RESULT "
      "SQL_BUFFER_RESULT SQL_CACHE SQL_NO_CACHE SQL_CALC_FOUND_ROWS"};
  for (Word option; !(option = in.accept_any(options)).empty();) {
    select.distinct = select.distinct || option == "DISTINCT" || option == "DISTINCTROW";
  }
}

// PostgreSQL's select list may be empty.
bool at_end_of_select_list(const Cursor& in) {
  static const WordSet next{
      "FROM WHERE GROUP HAVING WINDOW UNION INTERSECT EXCEPT ORDER LIMIT OFFSET FETCH FOR INTO ) "
      ";"};
  return in.at(Kind::End) ||
         ((in.at(Kind::Word) || in.at(Kind::Symbol)) && next.contains(in.peek().value));
}

Select* parse_select(Cursor& in) {
  // Each clause that may follow is looked for, and most are not there.
  in.spend(8);
  Select select;
  if (in.is_postgres() && in.accept("DISTINCT ON (")) {
    select.distinct_on = in.list(parse_expression);
    in.expect(")");
  } else if (in.is_mysql()) {
    accept_mysql_select_options(in, select);
  } else {
    select.distinct = in.accept_any({"DISTINCT", "ALL"}) == "DISTINCT";
  }
  if (!(in.is_postgres() && at_end_of_select_list(in))) select.items = parse_select_items(in);
  refuse_into_and_locks(in);
  select.from_dual = in.is_mysql() && in.accept("FROM DUAL");
  if (!select.from_dual && in.accept("FROM")) select.from = parse_from(in);
  select.where = parse_where(in);
  if (in.accept("GROUP BY")) {
    if (in.is_postgres())
      select.group_by_distinct = in.accept_any({"DISTINCT", "ALL"}) == "DISTINCT";
    select.group_by = in.list(parse_grouping_element);
    select.with_rollup = in.is_mysql() && in.accept("WITH ROLLUP");
  }
  if (in.accept("HAVING")) select.having = parse_expression(in);
  if (in.accept("WINDOW")) {
    select.windows = in.list([](Cursor& in) {
      const bool is_bare = in.at(Kind::Word);
      const Name name = in.name();
      in.expect("AS");
      return NamedWindow{name, parse_window(in), is_bare};
    });
  }
  return in.arena().keep(std::move(select));
}

Values* parse_values(Cursor& in) {
  Values values;
  values.rows = in.list([&](Cursor& in) {
    if (in.is_mysql() && in.accept("ROW")) values.row_keyword = "ROW";
    in.expect("(");
    auto row = in.list(parse_expression);
    in.expect(")");
    return row;
  });
  return in.arena().keep(std::move(values));
}

Query::Term parse_term(Cursor& in, Word set_operator) {
  if (in.accept("SELECT")) return {set_operator, parse_select(in)};
  if (in.accept("VALUES") || (in.is_mysql() && in.accept("VALUE")))
    return {set_operator, parse_values(in)};
  if (in.accept("TABLE")) {
    Select select{.items = {{in.expr(Star{})}}, .from = {{TableRef{in.object_name()}}}};
    return {set_operator, in.arena().keep(std::move(select))};
  }
  if (!in.accept("(")) in.fail("a statement");
  Query* query = parse_query(in);
  in.expect(")");
  return {set_operator, query};
}

Word accept_set_operator(Cursor& in) {
  const Word words =
      in.accept_any({"UNION ALL", "UNION", "INTERSECT ALL", "INTERSECT", "EXCEPT ALL", "EXCEPT"});
  if (!words.empty() && !words.ends_with("ALL")) in.accept("DISTINCT");
  return words;
}

Query* finish_query(Cursor& in, Query query) {
  for (Word word; !(word = accept_set_operator(in)).empty();)
    query.terms.push_back(parse_term(in, word));
  query.order_by = parse_order_by(in);
  query.limit = parse_limit(in);
  refuse_into_and_locks(in);

  // Parentheses around a whole query don't hide its tables from an ORDER BY after them.
  if (Query** inner = std::get_if<Query*>(&query.terms[0].body); inner && query.terms.size() == 1) {
    if (query.with.ctes.empty() && query.order_by.empty() && query.limit.pieces.empty())
      return *inner;
    if ((*inner)->with.ctes.empty() && (*inner)->order_by.empty() &&
        (*inner)->limit.pieces.empty()) {
      query.terms = std::vector((*inner)->terms);
    }
  }
  return in.arena().keep(std::move(query));
}

Cte parse_cte(Cursor& in) {
  const auto nesting = in.nest();
  Cte cte{in.name(), parse_column_aliases(in)};
  in.expect("AS");
  cte.materialization = in.accept_any({"MATERIALIZED", "NOT MATERIALIZED"});
  in.expect("(");
  cte.body = in.is_postgres() ? parse_data_statement(in) : parse_query(in);
  in.expect(")");
  if (!in.is_postgres()) return cte;
  if (const Word order = in.accept_any({"SEARCH DEPTH FIRST BY", "SEARCH BREADTH FIRST BY"});
      !order.empty()) {
    cte.search = Search{order, in.list([](Cursor& in) { return in.name(); })};
    in.expect("SET");
    cte.search->set = in.name();
  }
  if (in.accept("CYCLE")) {
    Cycle& cycle = cte.cycle.emplace();
    cycle.columns = in.list([](Cursor& in) { return in.name(); });
    in.expect("SET");
    cycle.set = in.name();
    if (in.accept("TO")) {
      cycle.mark = parse_expression(in);
      in.expect("DEFAULT");
      cycle.no_mark = parse_expression(in);
    }
    in.expect("USING");
    cycle.path = in.name();
  }
  return cte;
}

}  // namespace

bool at_query(const Cursor& in, std::size_t ahead) {
  return in.at("SELECT", ahead) || in.at("WITH", ahead) || in.at("TABLE", ahead) ||
         // On MySQL, `VALUES(name)` is the value that an upsert was to insert.
         (in.at("VALUES", ahead) && !(in.is_mysql() && in.at_name(ahead + 2) &&
                                      (in.at(")", ahead + 3) || in.at(".", ahead + 3))));
}

bool continues_query(const Cursor& in) {
  return in.at("UNION") || in.at("INTERSECT") || in.at("EXCEPT") || in.at("ORDER") ||
         in.at("LIMIT");
}

Query* continue_query(Cursor& in, Query* first) {
  return finish_query(in, {.terms = {{{}, first}}});
}

Query* parse_query(Cursor& in) {
  return parse_query(in, parse_with(in));
}

Query* parse_query(Cursor& in, With with) {
  const auto nesting = in.nest();
  return finish_query(in, {std::move(with), {parse_term(in, {})}});
}

With parse_with(Cursor& in) {
  if (!in.accept("WITH")) return {};
  return {in.accept("RECURSIVE"), in.list(parse_cte)};
}

// Whether the alias ahead is the empty name, quoted or, on MySQL and SQLite, a string.
bool at_empty_alias(const Cursor& in) {
  const std::size_t ahead = in.at("AS") ? 1 : 0;
  const bool is_name =
      in.at(Kind::QuotedName, ahead) || (in.at(Kind::String, ahead) && !in.is_postgres());
  return is_name && in.peek(ahead).value.empty();
}

std::vector<SelectItem> parse_select_items(Cursor& in) {
  return in.list([](Cursor& in) -> SelectItem {
    if (in.accept("*")) return {in.expr(Star{})};
    const std::size_t start = in.position();
    Expr* expr = parse_expression(in);
    const std::string_view source = in.source_since(start);
    if (expr->as<Star>()) return {expr, {}, source};
    if (at_empty_alias(in)) {
      in.accept("AS");
      in.take();
      return {expr, {}, source, true};
    }
    return {expr, parse_alias(in), source};
  });
}

From parse_from(Cursor& in) {
  return in.list([](Cursor& in) {
    // MySQL's ODBC escape `{ OJ a LEFT OUTER JOIN b ON x }`, which is the join in parentheses. It
    // stands only between the commas of FROM, and joins nothing more.
    if (!in.is_mysql() || !in.accept("{ OJ")) return parse_join_chain(in);
    JoinChain chain = parse_join_chain(in);
    in.expect("}");
    return JoinChain{TableRef{in.arena().keep(std::move(chain))}};
  });
}

Expr* parse_where(Cursor& in) {
  return in.accept("WHERE") ? parse_expression(in) : nullptr;
}

Phrase parse_limit(Cursor& in) {
  Phrase limit;
  while (true) {
    if (in.is_postgres() && in.accept("LIMIT ALL")) {
      limit.add(Word("LIMIT ALL"));
    } else if (in.accept("LIMIT")) {
      limit.add(Word("LIMIT"));
      if (!in.is_mysql() || !in.at("ROWS EXAMINED")) parse_expressions_into(in, limit);
      // MariaDB's bound on the rows that the statement may read before it stops, with a warning.
      if (in.is_mysql() && in.accept("ROWS EXAMINED"))
        limit.add(Word("ROWS EXAMINED"), parse_operand(in));
    } else if (in.accept("OFFSET")) {
      limit.add(Word("OFFSET"), parse_expression(in));
      limit.add(in.accept_any({Word("ROWS"), Word("ROW")}));
    } else if (Word word = in.accept_any({"FETCH FIRST", "FETCH NEXT"}); !word.empty()) {
      limit.add(word);
      if (!in.at("ROW") && !in.at("ROWS")) limit.add(parse_operand(in));
      limit.add(in.accept("ROW") ? Word("ROW") : in.expect("ROWS"));
      limit.add(in.accept("WITH TIES") ? Word("WITH TIES") : in.expect("ONLY"));
    } else {
      return limit;
    }
  }
}

}  // namespace quillet_policy::sql
