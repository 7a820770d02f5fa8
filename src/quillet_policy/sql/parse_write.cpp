// Writes: INSERT with its rows, query or upsert, UPDATE and DELETE with their tables and
// conditions, and RETURNING, in each dialect's forms.
#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

// On MySQL a target may be qualified, so names are read one by one and shifted left at each dot.
// For `db.t.a` the column starts as `db`, becomes table `db` with column `t`, then schema `db`,
// table `t` and column `a`. A filled schema ends the loop, so a fourth part stays unread.
ColumnRef parse_assigned_column(Cursor& in) {
  ColumnRef column{.name = in.name()};
  while (in.is_mysql() && column.table.schema.empty() && in.accept(".")) {
    column = {{column.table.name, column.name}, in.any_name()};
  }
  return column;
}

std::vector<Assignment> parse_assignments(Cursor& in) {
  return in.list([](Cursor& in) {
    // Outside MySQL an opening parenthesis starts the row form, `(a, b) = ...`, which puts several
    // targets on one value. The parenthesis is consumed here, so its closing half is expected
    // together with the equals sign below.
    Assignment assignment{.is_row = !in.is_mysql() && in.accept("(")};
    assignment.targets =
        assignment.is_row ? in.list(parse_assigned_column) : std::vector{parse_assigned_column(in)};
    in.expect(assignment.is_row ? Word(") =") : Word("="));
    assignment.value = parse_expression(in);
    return assignment;
  });
}

// The one table of a write on PostgreSQL and SQLite.
From parse_target(Cursor& in) {
  TableRef table{.only = in.is_postgres() && in.accept("ONLY")};
  table.source = in.object_name();
  if (in.accept("AS") || in.at_bare_alias()) table.alias = in.name();
  if (in.is_sqlite()) parse_index_hints(in, table);
  return {{table}};
}

void parse_returning(Cursor& in, Write& write) {
  if (in.accept("RETURNING")) write.returning = parse_select_items(in);
}

Upsert parse_on_conflict(Cursor& in) {
  Upsert upsert;
  if (in.accept("(")) {
    upsert.target = in.list(parse_expression);
    in.expect(")");
    // This condition belongs to the conflict target and comes before DO; the one read after the
    // assignments decides which conflicting rows are updated.
    upsert.target_where = parse_where(in);
  } else if (in.is_postgres() && in.accept("ON CONSTRAINT")) {
    upsert.constraint = in.name();
  }
  // An empty `set` is what stands for DO NOTHING: the printer chooses between the two actions by
  // it.
  if (in.accept("DO NOTHING")) return upsert;
  in.expect("DO UPDATE SET");
  upsert.set = parse_assignments(in);
  upsert.where = parse_where(in);
  return upsert;
}

// MySQL's `INSERT INTO t SET a = 1` becomes a column list and one row.
void parse_inserted_assignments(Cursor& in, Insert& insert) {
  std::vector<Expr*> row;
  for (const Assignment& assignment : parse_assignments(in)) {
    // `targets[0]` is the only target, since the row form is never taken on MySQL. `SET a = 1, b =
    // 2` gives the columns `a, b` and the row `1, 2`, in step with each other.
    insert.columns.push_back(assignment.targets[0].name);
    row.push_back(assignment.value);
  }
  insert.source = in.arena().keep(Query{.terms = {{{}, in.arena().keep(Values{.rows = {row}})}}});
}

// Leaves `insert.source` null when the statement gives no values at all, which the printer writes
// as `VALUES ()` on MySQL and `DEFAULT VALUES` elsewhere.
void parse_inserted_rows(Cursor& in, Insert& insert) {
  if (in.is_mysql()) {
    if (in.accept("SET")) return parse_inserted_assignments(in, insert);
    in.accept("( )");
    if (in.accept("VALUES ( )")) return;
  } else if (in.accept("DEFAULT VALUES")) {
    return;
  }
  // A parenthesis here may open a column list or a parenthesised query. It is a column list unless
  // a query or a second parenthesis follows, so `(a, b) VALUES ...` fills the columns while
  // `((SELECT ...` goes whole to parse_query.
  if (in.at("(") && !at_query(in, 1) && !in.at("(", 1)) insert.columns = in.name_list();
  insert.source = parse_query(in);
}

Insert* parse_insert(Cursor& in, Write write) {
  Insert insert{std::move(write)};
  if (!in.accept("INTO") && !in.is_mysql()) in.fail("INTO");
  insert.table.source = in.object_name();
  if (!in.is_mysql() && in.accept("AS")) insert.table.alias = in.name();
  parse_inserted_rows(in, insert);
  // MySQL names the new row after the values and takes one upsert clause, whereas the other
  // dialects put the alias straight after the table and may chain several ON CONFLICT clauses.
  if (in.is_mysql()) {
    if (in.accept("AS")) insert.row_alias = in.name();
    if (in.accept("ON DUPLICATE KEY UPDATE"))
      insert.upserts.push_back({.set = parse_assignments(in)});
  } else {
    while (in.accept("ON CONFLICT")) insert.upserts.push_back(parse_on_conflict(in));
  }
  parse_returning(in, insert);
  return in.arena().keep(std::move(insert));
}

// The order of clauses differs by dialect: RETURNING comes after ORDER BY and LIMIT on MySQL but
// before them on SQLite. PostgreSQL has neither of those two here, so they stay unread. The
// printer's row_selection keeps the same order.
void parse_row_selection(Cursor& in, Rows& rows, Write& write) {
  rows.where = parse_where(in);
  if (!in.is_mysql()) parse_returning(in, write);
  if (!in.is_postgres()) {
    rows.order_by = parse_order_by(in);
    rows.limit = parse_limit(in);
  }
  if (in.is_mysql()) parse_returning(in, write);
}

Update* parse_update(Cursor& in, Write write) {
  Update update{std::move(write)};
  update.rows.tables = in.is_mysql() ? parse_from(in) : parse_target(in);
  in.expect("SET");
  update.set = parse_assignments(in);
  // `tables` holds what stands before SET and `others` what FROM adds. MySQL lists all its tables
  // before SET, so `others` stays empty there.
  if (!in.is_mysql() && in.accept("FROM")) update.rows.others = parse_from(in);
  parse_row_selection(in, update.rows, update);
  return in.arena().keep(std::move(update));
}

ObjectName parse_deleted_table(Cursor& in) {
  // In `t.*` the name is read alone, so that its dot isn't taken for the one between schema and
  // table; `db.t.*` goes through object_name.
  const ObjectName name = in.at(". *", 1) ? ObjectName{.name = in.name()} : in.object_name();
  in.accept(". *");
  return name;
}

// `DELETE FROM t`, `DELETE a, b FROM tables` or `DELETE FROM a, b USING tables`.
void parse_mysql_deleted_tables(Cursor& in, Delete& deletion) {
  const bool has_from = in.accept("FROM");
  deletion.targets = in.list(parse_deleted_table);
  // Only what follows the list tells the forms apart. A single name after FROM without USING is
  // the table itself, so it moves to `rows.tables`, and the emptied `targets` marks the plain
  // form.
  if (has_from && deletion.targets.size() == 1 && !in.at("USING")) {
    TableRef table{deletion.targets[0]};
    if (in.accept("AS") || in.at_bare_alias()) table.alias = in.name();
    deletion.rows.tables = {{table}};
    deletion.targets.clear();
  } else {
    in.expect(has_from ? Word("USING") : Word("FROM"));
    deletion.rows.tables = parse_from(in);
  }
}

Delete* parse_delete(Cursor& in, Write write) {
  Delete deletion{std::move(write)};
  if (in.is_mysql()) {
    parse_mysql_deleted_tables(in, deletion);
  } else {
    in.expect("FROM");
    deletion.rows.tables = parse_target(in);
    if (in.is_postgres() && in.accept("USING")) deletion.rows.others = parse_from(in);
  }
  parse_row_selection(in, deletion.rows, deletion);
  return in.arena().keep(std::move(deletion));
}

Word accept_write_verb(Cursor& in) {
  Word verb;
  // The longer verbs are tried before the plain ones, since accepting INSERT first would leave
  // IGNORE or OR REPLACE behind as the start of the table's name.
  if (in.is_mysql()) {
    verb = in.accept_any({"INSERT IGNORE", "UPDATE IGNORE", "DELETE IGNORE", "REPLACE"});
  } else if (in.is_sqlite()) {
    verb = in.accept_any({"INSERT OR IGNORE", "INSERT OR REPLACE", "INSERT OR ABORT",
                          "INSERT OR FAIL", "UPDATE OR IGNORE", "UPDATE OR REPLACE",
                          "UPDATE OR ABORT", "UPDATE OR FAIL", "REPLACE"});
  }
  return verb.empty() ? in.accept_any({"INSERT", "UPDATE", "DELETE"}) : verb;
}

}  // namespace

Statement parse_data_statement(Cursor& in) {
  With with = parse_with(in);
  const Word verb = accept_write_verb(in);
  if (verb.empty()) return parse_query(in, std::move(with));
  // The last field is true for REPLACE, INSERT OR REPLACE and UPDATE OR REPLACE. REPLACE alone
  // starts with neither UPDATE nor DELETE, so it falls through to parse_insert.
  Write write{std::move(with), verb, verb.ends_with("REPLACE")};
  if (verb.starts_with("UPDATE")) return parse_update(in, std::move(write));
  if (verb.starts_with("DELETE")) return parse_delete(in, std::move(write));
  return parse_insert(in, std::move(write));
}

}  // namespace quillet_policy::sql
