// The productions that the parser's files share.
//
// A keyword is accepted only in the dialects where it is one. Elsewhere the engine would read the
// printed word as a name, and could bind it to something protected.
#pragma once

#include "quillet_policy/sql/cursor.h"

namespace quillet_policy::sql {

// parse_expression.cpp
Expr* parse_expression(Cursor& in);
/// One operand with its signs and postfixes, but no binary operators.
Expr* parse_operand(Cursor& in);
/// An expression that ends before IN.
Expr* parse_expression_before_in(Cursor& in);
/// Adds `a, b, c` to a phrase.
void parse_expressions_into(Cursor& in, Phrase& phrase);
Word parse_time_unit(Cursor& in);
/// PostgreSQL's `OPERATOR(pg_catalog.op)` as one word, if one is next.
Word accept_named_operator(Cursor& in);

// mysql_pipes.cpp
/// Turns each `||` of an operator run into OR or, where the session concatenates, into CONCAT().
void spell_out_mysql_pipes(Cursor& in, Phrase& run);

// parse_call.cpp
Call* parse_call(Cursor& in, ObjectName function);
Window* parse_window(Cursor& in);
/// Nothing, unless an ORDER BY is next.
std::vector<SortKey> parse_order_by(Cursor& in);

// parse_type.cpp
TypeName* parse_type(Cursor& in);
/// `DATE '2024-01-01'` and its kin, if one is next.
Expr* parse_typed_literal(Cursor& in);

// parse_query.cpp
bool at_query(const Cursor& in, std::size_t ahead = 0);
Query* parse_query(Cursor& in);
Query* parse_query(Cursor& in, With with);
/// Parses the rest of a query whose first term was a parenthesised one.
Query* continue_query(Cursor& in, Query* first);
bool continues_query(const Cursor& in);
With parse_with(Cursor& in);
std::vector<SelectItem> parse_select_items(Cursor& in);
From parse_from(Cursor& in);
/// SQLite's INDEXED BY or NOT INDEXED after a table, and MySQL's index hints, which are dropped.
void parse_index_hints(Cursor& in, TableRef& table);
Phrase parse_limit(Cursor& in);
Expr* parse_where(Cursor& in);

// parse_write.cpp
/// A query, INSERT, UPDATE or DELETE, with its WITH clause.
Statement parse_data_statement(Cursor& in);

// parse_schema_change.cpp
bool at_schema_change(const Cursor& in);
SchemaChange* parse_schema_change(Cursor& in);

}  // namespace quillet_policy::sql
