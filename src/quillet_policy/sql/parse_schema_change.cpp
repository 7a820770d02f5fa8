// Schema changes (CREATE, ALTER, DROP, RENAME, TRUNCATE) copied into the tree piece by piece,
// each name marked with its role, so the analyzer can judge every table they touch.
#include "quillet_policy/sql/grammar.h"

namespace quillet_policy::sql {
namespace {

using Table = SchemaChange::Table;
using Column = SchemaChange::Column;

/// Copies a schema change into its tree piece by piece, marking each name with its role.
class SchemaChangeParser {
 public:
  explicit SchemaChangeParser(Cursor& in) : in_(in) {}

  // Moves the tree out at the end, so one parser serves one statement. Anything that opens with
  // none of the other verbs goes to truncate(), which expects its own verb.
  SchemaChange run() {
    // Accepted without being copied: create() prints the verb itself once it knows whether OR
    // REPLACE follows.
    if (in_.accept("CREATE")) {
      create();
    } else if (copy({"ALTER"})) {
      alter();
    } else if (copy({"DROP"})) {
      drop();
    } else if (in_.accept("RENAME TABLE")) {
      // MySQL's `RENAME TABLE a TO b` is stored as `ALTER TABLE a RENAME TO b`. TO is read but not
      // copied, because rename_table() adds the whole `RENAME TO`.
      out_.add(Word("ALTER TABLE"), Table{Table::Role::Altered, in_.object_name()});
      in_.expect("TO");
      rename_table();
    } else {
      truncate();
    }
    return std::move(out_);
  }

 private:
  // Copies the first of the choices that comes next.
  bool copy(std::initializer_list<Word> choices) {
    const Word words = in_.accept_any(choices);
    if (!words.empty()) out_.add(words);
    return !words.empty();
  }
  void copy_expected(Word words) { out_.add(in_.expect(words)); }
  void label() { out_.add(Label{in_.any_name()}); }
  void column(Column::Role role) { out_.add(Column{role, in_.name()}); }

  // Needs at least one element, and another after each comma. The element callback must read its
  // own tokens and add them to the tree.
  void parenthesised_list(auto element) {
    copy_expected("(");
    do element();
    while (copy({","}));
    copy_expected(")");
  }

  void parenthesised_expression() {
    copy_expected("(");
    out_.add(parse_expression(in_));
    copy_expected(")");
  }

  void refuse_cascade() {
    if (in_.at("CASCADE")) {
      refuse("CASCADE is not allowed",
             "Change each table by name, so that its rules can be checked.");
    }
  }

  void drop_behaviour() {
    refuse_cascade();
    copy({"RESTRICT"});
  }

  [[noreturn]] void refuse_other_object() {
    refuse("only tables, views and indexes can be created, altered or dropped",
           "Ask the developer to make this change.");
  }

  // Only a view may follow OR REPLACE: the table and index branches test `!replaces`, so `CREATE
  // OR REPLACE TABLE t` ends in the refusal.
  void create() {
    const bool replaces = in_.accept("OR REPLACE");
    out_.add(replaces ? Word("CREATE OR REPLACE") : Word("CREATE"));
    if (!in_.accept_any({"TEMP", "TEMPORARY", "LOCAL", "GLOBAL"}).empty()) {
      refuse("temporary objects are not allowed", "Use a WITH clause or a subquery.");
    }
    if (copy({"VIEW"}) || (in_.is_postgres() && copy({"MATERIALIZED VIEW"})))
      return create_view(replaces);
    if (!replaces && copy({"TABLE"})) return create_table();
    if (!replaces && copy({"INDEX", "UNIQUE INDEX", "FULLTEXT INDEX"})) return create_index();
    refuse_other_object();
  }

  // IF NOT EXISTS is held as a flag of the table instead of being copied as words before it.
  void created_table(Table::Role role) {
    const bool if_not_exists = in_.accept("IF NOT EXISTS");
    out_.add(Table{role, in_.object_name(), if_not_exists});
  }

  // Also reached from alter() for MySQL's ALTER VIEW, with `replaces` true, since that statement
  // restates the whole view and so gives the name the role Replaced.
  void create_view(bool replaces) {
    created_table(replaces ? Table::Role::Replaced : Table::Role::Created);
    if (in_.at("(")) parenthesised_list([&] { column(Column::Role::Added); });
    copy_expected("AS");
    out_.add(SchemaChange::Definition{parse_query(in_), true});
  }

  void create_table() {
    created_table(Table::Role::Created);
    // AS may be left out before a query but is always printed: `CREATE TABLE t SELECT 1` becomes
    // `CREATE TABLE t AS SELECT 1`. This form returns before any column list or table option is
    // read.
    if (in_.accept("AS") || at_query(in_))
      return out_.add(Word("AS"), SchemaChange::Definition{parse_query(in_), false});
    // The constraint is tried first, since table_constraint() returns false only when it has read
    // nothing. Otherwise a word such as CHECK would be taken for a column's name.
    parenthesised_list([&] {
      if (!table_constraint()) column_definition(Column::Role::Added);
    });
    while (table_option()) copy({","});
  }

  // Reads one option and returns false when none comes next, which ends the loop in
  // create_table(). PostgreSQL has none here.
  bool table_option() {
    if (in_.is_sqlite()) return copy({"STRICT", "WITHOUT ROWID"});
    if (!in_.is_mysql()) return false;
    // The equals sign is optional and copied only where it was written.
    auto option = [&](std::initializer_list<Word> names) {
      const bool found = copy(names);
      if (found) copy({"="});
      return found;
    };
    if (option({"ENGINE"})) {
      // Other engines read files, other servers or other tables.
      if (!copy({"InnoDB", "MyISAM", "Aria", "MEMORY"})) in_.fail("InnoDB, MyISAM, Aria or MEMORY");
    } else if (option({"DEFAULT CHARACTER SET", "DEFAULT CHARSET", "DEFAULT COLLATE",
                       "CHARACTER SET", "CHARSET", "COLLATE"})) {
      label();
    } else if (option({"COMMENT"})) {
      out_.add(in_.string());
    } else if (option({"AUTO_INCREMENT"})) {
      out_.add(in_.number());
    } else {
      return false;
    }
    return true;
  }

  void create_index() {
    copy({"IF NOT EXISTS"});
    // The index name may be left out, as in `CREATE INDEX ON t (a)`.
    if (!in_.at("ON")) label();
    copy_expected("ON");
    // The indexed table counts as altered, so the analyzer judges it like one in ALTER TABLE.
    // SQLite's grammar takes only a bare table name after ON, hence `unqualified`.
    out_.add(Table{
        .role = Table::Role::Altered, .name = in_.object_name(), .unqualified = in_.is_sqlite()});
    if (in_.is_postgres() && copy({"USING"})) label();
    index_keys();
    if (in_.is_postgres() && copy({"INCLUDE"})) altered_columns();
    if (!in_.is_mysql() && copy({"WHERE"})) out_.add(parse_expression(in_));
  }

  void altered_columns() {
    parenthesised_list([&] { column(Column::Role::Altered); });
  }

  void index_keys() {
    parenthesised_list([&] {
      // A MySQL key that starts with a name is a plain column, perhaps with a prefix length, as in
      // `title(10)`. Read as an expression, that would look like a function call.
      if (in_.is_mysql() && in_.at_name()) {
        column(Column::Role::Altered);
        if (in_.at("(")) parenthesised_list([&] { out_.add(in_.number()); });
      } else {
        out_.add(SchemaChange::IndexKey{parse_expression(in_)});
      }
      // A name after the key is its operator class, as in `email text_pattern_ops DESC`. The sort
      // words are excluded so that DESC is left for the lines below.
      if (in_.is_postgres() && in_.at_name() && !in_.at("ASC") && !in_.at("DESC") &&
          !in_.at("NULLS"))
        label();
      copy({"ASC", "DESC"});
      copy({"NULLS FIRST", "NULLS LAST"});
    });
  }

  void column_definition(Column::Role role) {
    column(role);
    // A SQLite column may have no type: in `(a, b)` a comma follows `a`, so no type is read.
    const bool is_untyped = in_.is_sqlite() && !in_.at_name();
    if (!is_untyped) out_.add(parse_type(in_));
    while (column_constraint()) continue;
    // The column after AFTER already exists, so it is marked Altered, whatever the role of the one
    // being defined.
    if (in_.is_mysql() && !copy({"FIRST"}) && copy({"AFTER"})) column(Column::Role::Altered);
  }

  bool column_constraint() {
    if (copy({"CONSTRAINT", "COLLATE"})) {
      // Reads only the name. The constraint that follows `CONSTRAINT c` is read on the next turn
      // of the loop in column_definition().
      label();
    } else if (copy({"DEFAULT"}) || (in_.is_mysql() && copy({"ON UPDATE", "COMMENT"}))) {
      // An operand, not a full expression, so that in `DEFAULT 0 NOT NULL` the loop still finds
      // NOT NULL as a constraint of its own.
      out_.add(parse_operand(in_));
    } else if (copy({"GENERATED ALWAYS AS IDENTITY", "GENERATED BY DEFAULT AS IDENTITY"})) {
      return true;
    } else if (copy({"CHECK", "GENERATED ALWAYS AS", "AS"})) {
      // Must stay after the identity phrases: GENERATED ALWAYS AS is the start of GENERATED ALWAYS
      // AS IDENTITY, and matching it first would demand a parenthesis where IDENTITY stands.
      parenthesised_expression();
    } else if (in_.at("REFERENCES")) {
      references();
    } else {
      // Choices are tried in order, so UNIQUE KEY stands before UNIQUE, which would leave KEY
      // behind.
      return copy({"NOT NULL", "NULL", "PRIMARY KEY", "UNIQUE KEY", "UNIQUE", "ASC", "DESC",
                   "AUTO_INCREMENT", "AUTOINCREMENT", "STORED", "VIRTUAL"});
    }
    return true;
  }

  // Shared by column and table constraints. Without a column list, `key.columns` stays empty.
  void references() {
    copy_expected("REFERENCES");
    SchemaChange::ForeignKey key{in_.object_name()};
    if (in_.at("(")) key.columns = in_.name_list();
    out_.add(std::move(key));
    while (copy({"ON DELETE", "ON UPDATE"})) {
      // A cascading key would let a change to the referenced table reach rows of this one, which
      // the later statement never names.
      refuse_cascade();
      if (!copy({"RESTRICT", "NO ACTION", "SET NULL", "SET DEFAULT"})) in_.fail("an action");
    }
    copy({"DEFERRABLE INITIALLY DEFERRED", "DEFERRABLE INITIALLY IMMEDIATE", "DEFERRABLE",
          "NOT DEFERRABLE"});
  }

  bool table_constraint() {
    const bool is_named = copy({"CONSTRAINT"});
    if (is_named) label();
    if (copy({"CHECK"})) {
      parenthesised_expression();
    } else if (copy({"FOREIGN KEY"})) {
      altered_columns();
      // Comes before the shared branch because MySQL allows a name before the keys, as in `UNIQUE
      // KEY k (a)`.
      references();
    } else if (in_.is_mysql() && copy({"UNIQUE KEY", "UNIQUE INDEX", "UNIQUE", "FULLTEXT KEY",
                                       "FULLTEXT INDEX", "KEY", "INDEX"})) {
      if (in_.at_name()) label();
      index_keys();
    } else if (copy({"PRIMARY KEY", "UNIQUE"})) {
      index_keys();
    } else {
      // CONSTRAINT and its name are already copied by now, so returning false would make the
      // caller read on as if a column began here.
      if (is_named) in_.fail("a constraint");
      return false;
    }
    return true;
  }

  void alter() {
    // Renaming is the one change to an index accepted here, and the statement names no table.
    if (in_.is_postgres() && copy({"INDEX"})) {
      out_.add(SchemaChange::Index{in_.object_name()});
      copy_expected("RENAME TO");
      return label();
    }
    if (in_.is_mysql() && copy({"VIEW"})) return create_view(true);
    if (!copy({"TABLE", "VIEW", "MATERIALIZED VIEW"})) refuse_other_object();
    copy({"IF EXISTS"});
    if (in_.is_postgres()) copy({"ONLY"});
    out_.add(Table{Table::Role::Altered, in_.object_name()});
    // Must come before alter_action(), whose RENAME branch would take TO for a column. No further
    // actions may follow it.
    if (in_.accept("RENAME TO")) return rename_table();
    do alter_action();
    while (copy({","}));
  }

  void rename_table() {
    // MySQL can move a table to another database by renaming it, so only there may the new name be
    // qualified.
    out_.add(Word("RENAME TO"), Table{.role = Table::Role::NewName,
                                      .name = in_.object_name(),
                                      .unqualified = !in_.is_mysql()});
  }

  // COLUMN is optional after a verb, and always printed.
  bool column_action(Word verb) {
    if (!copy({verb})) return false;
    in_.accept("COLUMN");
    out_.add(Word("COLUMN"));
    return true;
  }

  void alter_action() {
    if (copy({"ADD"})) {
      if (table_constraint()) return;
      in_.accept("COLUMN");
      out_.add(Word("COLUMN"));
      copy({"IF NOT EXISTS"});
      // Reached only when no table constraint followed ADD. `ADD a INT` is printed as `ADD COLUMN
      // a INT`.
      column_definition(Column::Role::Added);
    } else if (copy({"DROP CONSTRAINT"}) ||
               (in_.is_mysql() &&
                copy({"DROP INDEX", "DROP KEY", "DROP FOREIGN KEY", "DROP CHECK"}))) {
      // These phrases are tested before plain DROP, which would read the INDEX of `DROP INDEX k`
      // as a column.
      copy({"IF EXISTS"});
      out_.add(SchemaChange::Constraint{in_.name()});
      drop_behaviour();
    } else if (column_action("DROP")) {
      copy({"IF EXISTS"});
      column(Column::Role::Dropped);
      drop_behaviour();
    } else if (column_action("RENAME")) {
      column(Column::Role::Renamed);
      copy_expected("TO");
      column(Column::Role::NewName);
    } else if (column_action("ALTER")) {
      alter_column();
    } else if (in_.is_mysql() && column_action("MODIFY")) {
      column_definition(Column::Role::Altered);
    } else if (in_.is_mysql() && column_action("CHANGE")) {
      column(Column::Role::Renamed);
      // `CHANGE a b INT` marks `a` as Renamed, then reads `b INT` as a full definition with `b` as
      // NewName.
      column_definition(Column::Role::NewName);
    } else {
      in_.fail("ADD, DROP, RENAME or ALTER");
    }
  }

  void alter_column() {
    column(Column::Role::Altered);
    if (copy({"SET NOT NULL", "DROP NOT NULL", "DROP DEFAULT"})) return;
    if (copy({"SET DEFAULT"})) return out_.add(parse_expression(in_));
    if (!copy({"SET DATA TYPE", "TYPE"})) in_.fail("SET, DROP or TYPE");
    out_.add(parse_type(in_));
    if (copy({"COLLATE"})) label();
    if (copy({"USING"})) out_.add(parse_expression(in_));
  }

  void drop() {
    if (copy({"INDEX"})) {
      drop_index();
    } else {
      if (!copy({"TABLE", "VIEW", "MATERIALIZED VIEW"})) refuse_other_object();
      copy({"IF EXISTS"});
      tables(Table::Role::Dropped);
    }
    drop_behaviour();
  }

  // In MySQL an index name belongs to its table, so `DROP INDEX k ON t` also records `t` as
  // altered. Elsewhere the index is named alone.
  void drop_index() {
    copy({"IF EXISTS"});
    if (!in_.is_mysql()) return out_.add(SchemaChange::Index{in_.object_name()});
    out_.add(SchemaChange::Constraint{in_.name()});
    copy_expected("ON");
    out_.add(Table{Table::Role::Altered, in_.object_name()});
  }

  void truncate() {
    in_.expect("TRUNCATE");
    in_.accept("TABLE");
    out_.add(Word("TRUNCATE TABLE"));
    tables(Table::Role::Emptied);
    copy({"RESTART IDENTITY", "CONTINUE IDENTITY"});
    drop_behaviour();
  }

  // Gives each name of the list the same role: `DROP TABLE a, b` adds two dropped tables.
  void tables(Table::Role role) {
    do out_.add(Table{role, in_.object_name()});
    while (copy({","}));
  }

  Cursor& in_;
  SchemaChange out_;
};

}  // namespace

// Only looks ahead and reads nothing. The dialect test for RENAME TABLE is made here, not in
// run().
bool at_schema_change(const Cursor& in) {
  return in.at("CREATE") || in.at("ALTER") || in.at("DROP") || in.at("TRUNCATE") ||
         (in.is_mysql() && in.at("RENAME TABLE"));
}

// The tree is handed to the cursor's arena, so the caller must not delete the pointer.
SchemaChange* parse_schema_change(Cursor& in) {
  return in.arena().keep(SchemaChangeParser(in).run());
}

}  // namespace quillet_policy::sql
