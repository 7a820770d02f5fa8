// What the developer does: connect, look, edit and run scripts.
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "engine_test.h"
#include "quillet_core/db/connection.h"
#include "quillet_core/db/cue.h"
#include "quillet_core/db/mysql/introspect.h"
#include "quillet_core/db/pool.h"
#include "quillet_core/db/postgres/introspect.h"
#include "quillet_core/db/sqlite/introspect.h"
#include "quillet_core/db/sqlite_file.h"
#include "quillet_data/quote.h"

namespace quillet_core::db {
namespace {

/// A column that writes fill, not the engine.
constexpr auto written = quillet_data::ColumnInfo::Made::ByWrites;

using namespace testing;
using namespace test;
using quillet_data::TableKind;
using value::Value;
using enum quillet_policy::model::Dialect;

// Fixture for the tests that run once per dialect. The tests tell the engines apart with on(), and
// pick() takes its choices in the order PostgreSQL, MySQL, SQLite: pick("integer", "int(11)",
// "INTEGER") gives "int(11)" on MySQL. A new choice must keep that order, as nothing at the call
// names the engine.
class DbTest : public EngineTest {
 protected:
  // Quotes a name by the rules of the dialect under test, so that the same script text works with
  // double quotes on one engine and backticks on another.
  std::string quoted(std::string_view name) { return quillet_data::quote_ident(GetParam(), name); }
  // Reads a page of the odd table, so create_odd_table() has to run first. A row comes back as its
  // cells joined by "|", with a null cell shown as NULL, as in "4|z|NULL".
  std::vector<std::string> browse(const Page& page) {
    return row_texts(must(db.browse(odd, page)));
  }
  // The key's columns stand in key order, b before a, while the table declares a before b. Callers
  // write the values in the same order: key("x", 2) is the row shown as "2|x|none".
  static ColumnValues key(const char* b, int a) { return {{"b", b}, {"a", a}}; }

  // The primary key (b, a) runs against the column order (a, b), so code that confuses the two
  // orders gives a wrong result here. The INSERT leaves out the third column, whose default then
  // shows as "none" in the three rows.
  void create_odd_table() {
    scratch.run("CREATE TABLE " + quoted(odd.name) +
                " (a INTEGER NOT NULL, b VARCHAR(9) NOT NULL, " + quoted(note) +
                " VARCHAR(30) DEFAULT 'none', PRIMARY KEY (b, a));" + "INSERT INTO " +
                quoted(odd.name) + " (a, b) VALUES (1, 'x'), (2, 'x'), (3, 'y')");
  }

  // The name holds a dot, a double quote, a backtick and a single quote. An unquoted dot would
  // split it into schema and table, and the quote characters end an identifier or a string early
  // unless they are doubled.
  const TableId odd = scratch.table("o.d\"d`'s");
  const std::string note = "n.o\"t`e";
};
INSTANTIATE_TEST_SUITE_P(Engines, DbTest, ValuesIn(all_dialects), PrintToStringParamName());

// The snapshot's tables are checked by position, so the test also relies on their order: the odd
// table, then v, then v_kept on MySQL.
TEST_P(DbTest, IntrospectsTablesViewsAndKeyOrder) {
  create_odd_table();
  scratch.run("CREATE VIEW v AS SELECT 1 AS one");
  // A TEMPTABLE view can't be merged into the query that reads it. It stands beside v so that the
  // presence of mergeable_query can be checked both ways.
  if (on(MySql)) scratch.run("CREATE ALGORITHM = TEMPTABLE VIEW v_kept AS SELECT 1 AS one");
  const auto schema = must(db.schema());
  EXPECT_EQ(schema.default_schema(), odd.schema);
  // This has to be an ASSERT: the lines below index into the list, and a shorter list would be
  // read past its end.
  ASSERT_EQ(schema.tables().size(), on(MySql) ? 3 : 2);

  const auto& table = schema.tables()[0];
  EXPECT_EQ(table.id, odd);
  // The key's columns come in the order of PRIMARY KEY (b, a), not in the order in which the table
  // declares them.
  EXPECT_THAT(table.primary_key, ElementsAre("b", "a"));
  // After name and type, the third field tells whether the column takes NULL and the fourth holds
  // its default as SQL text. That is why the third column's default is expected with its quotes,
  // as 'none', and matched by its start, which leaves room for a cast that the server adds.
  EXPECT_THAT(table.columns,
              ElementsAre(FieldsAre("a", pick("integer", "int(11)", "INTEGER"), false, std::nullopt,
                                    IsEmpty(), written, "", false, false),
                          FieldsAre("b", HasSubstr("(9)"), false, std::nullopt, IsEmpty(), written,
                                    "", false, false),
                          FieldsAre(note, _, true, Optional(StartsWith("'none'")), IsEmpty(),
                                    written, "", false, false)));
  // MySQL's view that may merge into its readers keeps its query, as the server prints it.
  const auto& view = schema.tables()[1];
  EXPECT_THAT(view, FieldsAre(scratch.table("v"), TableKind::View, SizeIs(1), IsEmpty(),
                              std::nullopt, std::nullopt, _, false, IsEmpty(), IsEmpty(), IsEmpty(),
                              Conditional(on(MySql), Optional(HasSubstr("AS `one`")), std::nullopt),
                              std::nullopt));
  if (on(MySql)) {
    EXPECT_EQ(schema.tables()[2].id, scratch.table("v_kept"));
    EXPECT_EQ(schema.tables()[2].mergeable_query, std::nullopt);
  }
}

// MariaDB reports a nullable column's default of NULL as the word, which is no default; a text
// that reads NULL is quoted.
TEST_P(DbTest, AColumnWhoseDefaultIsNullHasNone) {
  // The two columns differ in whether a default was declared. "plain" has none, and "word" has the
  // four-letter text NULL, which is told apart by the quotes around it in the reported default.
  scratch.run(
      "CREATE TABLE d (id INTEGER PRIMARY KEY, plain VARCHAR(9), "
      "word VARCHAR(9) DEFAULT 'NULL')");
  const auto schema = must(db.schema());
  const auto* table = schema.table(scratch.table("d"));
  // The pointer is checked before it is used below, since table() gives null for a table that the
  // snapshot doesn't hold.
  ASSERT_NE(table, nullptr);
  EXPECT_THAT(
      table->columns,
      ElementsAre(
          _, FieldsAre("plain", _, true, std::nullopt, IsEmpty(), written, "", _, _),
          FieldsAre("word", _, true, Optional(HasSubstr("'NULL'")), IsEmpty(), written, "", _, _)));
}

// Builds one table with a foreign key, a check and two indexes of several columns, then looks up
// each by kind and name. Tables beside it cover what a single engine adds: a check that skipped
// the old rows on PostgreSQL, and JSON checks on MariaDB.
TEST_P(DbTest, IntrospectsIndexesAndConstraintsWithTheirColumns) {
  using quillet_data::IndexInfo;
  using enum IndexInfo::Kind;
  // Table t holds one CHECK and one foreign key, and must keep it so: the lookup below ignores the
  // name for these two kinds and takes the first it finds. Table e has nothing but its key, to
  // show what the key alone brings.
  scratch.run(R"(CREATE TABLE p (id INTEGER PRIMARY KEY);
      CREATE TABLE t (id INTEGER PRIMARY KEY, a VARCHAR(9), b VARCHAR(9), c INTEGER,
                      CONSTRAINT fk FOREIGN KEY (c) REFERENCES p (id) ON DELETE CASCADE,
                      CONSTRAINT ck CHECK (c > 0));
      CREATE INDEX t_ab ON t (a, b); CREATE UNIQUE INDEX t_u ON t (b, c);
      CREATE TABLE e (id INTEGER PRIMARY KEY, a VARCHAR(9)))");
  // MariaDB indexes no expression.
  if (!on(MySql)) scratch.run("CREATE INDEX t_lower ON t ((lower(a)))");
  // NOT VALID adds the check without testing the rows already in the table. New writes are still
  // held to it, so the snapshot has to list it and mark it as sparing the old rows.
  if (on(Postgres)) {
    scratch.run(
        "CREATE TABLE n (id INTEGER PRIMARY KEY, a VARCHAR(9));"
        "ALTER TABLE n ADD CONSTRAINT n_later CHECK (a <> '') NOT VALID");
  }
  const auto schema = must(db.schema());
  // This refers into the snapshot, so `schema` has to stay alive as long as `indexes` and the
  // lookup below are used.
  const auto& indexes = schema.table(scratch.table("t"))->indexes;
  // SQLite names no foreign key, nor MySQL's checks in the way they were written.
  const auto named = [&](std::string_view name, IndexInfo::Kind kind = Index) -> const IndexInfo& {
    // A check or foreign key matches by its kind whatever its name, while an index or unique index
    // has to match both. Hence named("fk", ForeignKey) also finds the nameless key on SQLite.
    const auto found = std::ranges::find_if(indexes, [&](const IndexInfo& index) {
      return index.kind == kind && (index.name == name || kind == Check || kind == ForeignKey);
    });
    EXPECT_NE(found, indexes.end()) << name;
    // The lambda returns a reference, and the failed EXPECT above doesn't end the test. The static
    // empty entry gives that reference something to point to, so that the later checks report a
    // mismatch instead of reading past the list.
    static const IndexInfo none;
    return found == indexes.end() ? none : *found;
  };
  // The fourth field is reads_any_column. The last three flags tell whether rows may share the
  // values of a unique index, whether it takes nulls for equal, and whether a check spares the old
  // rows. The tests of PostgreSQL's indexes further down set the first two of these.
  EXPECT_THAT(named("t_ab"), FieldsAre("t_ab", Index, ElementsAre("a", "b"), false, std::nullopt,
                                       IsEmpty(), "", false, false, false));
  EXPECT_THAT(named("t_u", Unique), FieldsAre("t_u", Unique, ElementsAre("b", "c"), false,
                                              std::nullopt, IsEmpty(), "", false, false, false));
  if (!on(MySql)) {
    // lower(a) is an expression, so the index is marked as depending on any column rather than
    // listed under "a" alone.
    EXPECT_TRUE(named("t_lower").reads_any_column);
  }
  // The third field holds this table's own columns and the sixth those of the table referred to.
  // The action, ON DELETE CASCADE, is kept as SQL text.
  EXPECT_THAT(named("fk", ForeignKey),
              FieldsAre(on(Sqlite) ? "" : "fk", ForeignKey, ElementsAre("c"), false,
                        Optional(scratch.table("p")), ElementsAre("id"), "ON DELETE CASCADE", false,
                        false, false));
  // The condition as the server writes it; SQLite keeps only the table's text.
  if (!on(Sqlite)) {
    EXPECT_THAT(named("ck", Check).definition, AllOf(HasSubstr("c"), HasSubstr("> 0")));
  }
  // Only PostgreSQL says which columns a check reads.
  EXPECT_EQ(named("ck", Check).reads_any_column, !on(Postgres));
  if (on(Postgres)) {
    // PostgreSQL gives the columns of the check, so reads_any_column stays false there. On the
    // other engines the flag stands in for a list that isn't known.
    EXPECT_THAT(named("ck", Check).columns, ElementsAre("c"));
  }
  // And which it took without testing the rows already there.
  EXPECT_FALSE(named("ck", Check).spares_old_rows);
  // The check on n names its column, "a", and has the last flag set. The check on t was made with
  // its table and so has it unset, as the line above expects on all three engines.
  if (on(Postgres)) {
    EXPECT_THAT(schema.table(scratch.table("n"))->indexes,
                Contains(FieldsAre("n_later", Check, ElementsAre("a"), false, _, _, _, false, false,
                                   true)));
  }
  // But a check that only tests a column for valid JSON, as MariaDB's own of a JSON column does,
  // reads that column alone.
  if (on(MySql)) {
    // The column `a``j` is declared JSON, for which MariaDB adds a json_valid check by itself. jb
    // writes the same form by hand, and jc adds OR c = 'x', which makes it more than a plain
    // validity test, so it falls back to reading any column.
    scratch.run(
        "CREATE TABLE j (id INTEGER PRIMARY KEY, `a``j` JSON, b TEXT, c TEXT, "
        "CONSTRAINT jb CHECK (json_valid(b)), CONSTRAINT jc CHECK (json_valid(c) OR c = 'x'))");
    // The schema is read again because j was created after the first snapshot. The list is taken
    // by value, as the snapshot it comes from is a temporary that ends with this statement.
    const auto checks = must(db.schema()).table(scratch.table("j"))->indexes;
    EXPECT_THAT(
        checks,
        UnorderedElementsAre(
            Field(&IndexInfo::kind, Unique),
            FieldsAre("a`j", Check, ElementsAre("a`j"), false, _, _, _, false, false, false),
            FieldsAre("jb", Check, ElementsAre("b"), false, _, _, _, false, false, false),
            FieldsAre("jc", Check, IsEmpty(), true, _, _, _, false, false, false)));
  }
  // The unique index t_u counts on all three engines. PostgreSQL and MySQL also list the primary
  // key's index, which makes 2, while SQLite has none for an INTEGER PRIMARY KEY.
  EXPECT_THAT(indexes, Contains(Field(&IndexInfo::kind, Unique)).Times(on(Sqlite) ? 1 : 2));
  // SQLite's INTEGER PRIMARY KEY is the row's own number, and needs no index.
  EXPECT_THAT(schema.table(scratch.table("e"))->indexes,
              Each(FieldsAre(_, Unique, ElementsAre("id"), false, _, _, _, false, false, false)));
  // Each() above also passes for an empty list, so the size is checked on its own: no index on
  // SQLite, the key's one elsewhere.
  EXPECT_THAT(schema.table(scratch.table("e"))->indexes, SizeIs(on(Sqlite) ? 0 : 1));
}

// A generated column is computed again whenever a column that it reads is written. Only
// PostgreSQL says which those are; elsewhere it is computed from any other column, and on SQLite
// an index over it is over an expression.
TEST_P(DbTest, IntrospectsWhatAGeneratedColumnIsComputedFrom) {
  using quillet_data::IndexInfo;
  // The engines spell a stored generated column differently, but s depends on a alone in each.
  // Column b is there as one that the expression doesn't read. The index at the end is the same
  // text for all three and covers the generated column.
  scratch.run(pick("CREATE TABLE g (id INTEGER PRIMARY KEY, a VARCHAR(9), b VARCHAR(9), "
                   "s VARCHAR(20) GENERATED ALWAYS AS (a || '-') STORED)",
                   "CREATE TABLE g (id INTEGER PRIMARY KEY, a VARCHAR(9), b VARCHAR(9), "
                   "s VARCHAR(20) AS (concat(a, '-')) PERSISTENT)",
                   "CREATE TABLE g (id INTEGER PRIMARY KEY, a VARCHAR(9), b VARCHAR(9), "
                   "s TEXT GENERATED ALWAYS AS (a || '-') STORED)") +
              "; CREATE INDEX g_s ON g (s)");
  const auto schema = must(db.schema());
  const quillet_data::TableInfo& table = *schema.table(scratch.table("g"));
  // A column that the snapshot lacks gives the list {"(none)"}, which fails the comparison in a
  // readable way where a null pointer would crash the test.
  const auto computed_from = [&](const char* name) {
    const quillet_data::ColumnInfo* column = table.column(name);
    return column ? column->computed_from : std::vector<std::string>{"(none)"};
  };
  // An ordinary column is computed from nothing, which is how the snapshot tells it from a
  // generated one.
  EXPECT_THAT(computed_from("a"), IsEmpty());
  if (on(Postgres)) {
    EXPECT_THAT(computed_from("s"), ElementsAre("a"));
  }
  if (!on(Postgres)) {
    // Without the engine's word on what the expression reads, the other columns all count, in
    // table order and without s itself. Listing too many is the careful choice: a reader that
    // refreshes s after any write can't miss one that matters.
    EXPECT_THAT(computed_from("s"), ElementsAre("id", "a", "b"));
  }
  if (on(Sqlite)) {
    // SQLite's index over the generated column is expected to read any column, like an index over
    // an expression, because a write to a changes the indexed value although a isn't in the index.
    EXPECT_THAT(table.indexes, Contains(AllOf(Field(&IndexInfo::name, "g_s"),
                                              Field(&IndexInfo::reads_any_column, true))));
    // The table declares no CHECK of its own, yet the SQLite snapshot is expected to list one that
    // reads any column.
    EXPECT_THAT(table.indexes, Contains(AllOf(Field(&IndexInfo::kind, IndexInfo::Kind::Check),
                                              Field(&IndexInfo::reads_any_column, true))));
  }
}

// A column whose numbers the engine counts: PostgreSQL's identity takes a value written to it
// only BY DEFAULT, never where it is GENERATED ALWAYS.
TEST_P(DbTest, IntrospectsWhichColumnsTheEngineCounts) {
  using Made = quillet_data::ColumnInfo::Made;
  // Column n exists on PostgreSQL alone, as the second kind of identity. Its checks below are
  // therefore guarded by the dialect.
  scratch.run(
      pick("CREATE TABLE c (id INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
           "n INTEGER GENERATED BY DEFAULT AS IDENTITY, v INTEGER)",
           "CREATE TABLE c (id INTEGER AUTO_INCREMENT PRIMARY KEY, v INTEGER)",
           "CREATE TABLE c (id INTEGER PRIMARY KEY, v INTEGER)"));
  const auto schema = must(db.schema());
  const quillet_data::TableInfo& table = *schema.table(scratch.table("c"));
  // The column is used without a null check, so this may be asked only for names that the current
  // dialect's table has. made("n") on MySQL or SQLite would follow a null pointer.
  const auto made = [&](const char* name) { return table.column(name)->made; };
  EXPECT_EQ(made("id"), on(Postgres) ? Made::CountedAlways : Made::Counted);
  EXPECT_EQ(made("v"), Made::ByWrites);
  if (on(Postgres)) {
    EXPECT_EQ(made("n"), Made::Counted);
  }
  // The three engines' counted columns take a value given by the writer, except PostgreSQL's
  // GENERATED ALWAYS, which is the kind that id has here.
  EXPECT_EQ(table.column("id")->takes_values(), !on(Postgres));
}

// Runs the filter, sort and paging options over the three rows (1, x), (2, x) and (3, y), then
// checks that a filter can't bring a second statement along.
TEST_P(DbTest, BrowsesFiltersSortsAndPages) {
  create_odd_table();
  // The second member is `ascending`, so false gives the highest value of a first.
  const Page::Sort descending{"a", false};
  // A filter of nothing but white space counts as no filter. Put into a WHERE as it stands, it
  // would be a syntax error.
  EXPECT_THAT(browse({.filter = " \n"}), SizeIs(3));
  // The filter ends in a comment that runs to the end of its line. The rows still come sorted, 2
  // before 1, which shows that the comment doesn't swallow the ORDER BY and the limit that follow
  // the filter.
  EXPECT_THAT(browse({descending, "b = 'x' -- why not"}), ElementsAre("2|x|none", "1|x|none"));
  // The last two numbers are offset 1 and limit 1: of the rows 1, 2, 3 sorted by a, the first is
  // skipped and one is read, which leaves "2|x|none".
  EXPECT_THAT(browse({Page::Sort{"a"}, {}, 1, 1}), ElementsAre("2|x|none"));
  // `truncated` tells that rows were left unread. With three rows in the table, a limit of 2
  // leaves one, and a limit of exactly 3 leaves none, so a full page by itself doesn't count as
  // cut.
  EXPECT_TRUE(must(db.browse(odd, {.limit = 2})).truncated);
  EXPECT_FALSE(must(db.browse(odd, {.limit = 3})).truncated);
  // A filter that matches no row still gives the three columns, so that an empty result can be
  // shown with its headings.
  EXPECT_THAT(must(db.browse(odd, {.filter = "a = 9"})).columns, SizeIs(3));

  // The text closes the parenthesis around the filter and opens a DELETE, with parentheses that
  // would balance again. It has to fail as a whole, and the count below shows that the three rows
  // are still there.
  EXPECT_FALSE(
      db.browse(odd, {.filter = "1 = 1); DELETE FROM " + quoted(odd.name) + " WHERE (1 = 1"}));
  EXPECT_THAT(browse({}), SizeIs(3));
}

// Reads 40 rows in pages of 7 by offset, once without a sort and once by a column with two
// distinct values. Twenty rows then share a sort value, so pages could repeat or skip rows unless
// the tiebreak column fixes their order.
TEST_P(DbTest, PagesThroughTiesByTheKey) {
  scratch.run("CREATE TABLE t (id INTEGER PRIMARY KEY, tie INTEGER)");
  // Stored against the key's order, so that only the key can put them in it.
  for (int id = 40; id > 0; --id) {
    // The tie is 1 for an odd id and 0 for an even one, which the expected order below is built
    // from.
    scratch.run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 2) +
                ")");
  }
  for (const bool sorted : {false, true}) {
    std::vector<std::string> seen;
    // The offsets 0, 7, 14, 21, 28 and 35 make six pages, and the last of them has 5 rows.
    for (std::uint64_t offset = 0; offset < 40; offset += 7) {
      Page page{.offset = offset, .limit = 7, .tiebreak = {"id"}};
      if (sorted) page.sort = Page::Sort{"tie", false};
      for (const std::string& row : row_texts(must(db.browse(scratch.table("t"), page)))) {
        // The id is the row's text up to the first "|", as id is the table's first column.
        seen.push_back(row.substr(0, row.find('|')));
      }
    }
    std::vector<std::string> expected;
    // Sorted by tie downwards, the odd ids come first and then the even ones, with ids rising
    // within each half. Unsorted, the first pass already adds the 40 ids and the break below
    // leaves out the second.
    for (int parity : {1, 0}) {
      for (int id = 1; id <= 40; ++id) {
        if (!sorted || id % 2 == parity) expected.push_back(std::to_string(id));
      }
      if (!sorted) break;
    }
    EXPECT_EQ(seen, expected) << (sorted ? "sorted" : "unsorted");
  }
}

// Pages of a table full of ties and NULLs, each sought by the row beside it as the grid does:
// forward from the first page and backward from the last, every row comes exactly once and in the
// order of one read of the whole table. A single-precision column is sought by the value that its
// row shows, which is not the one that it holds widened.
TEST_P(DbTest, SeeksPagesByTheRowBesideThemBothWays) {
  // PostgreSQL's FLOAT is double precision, so its single-precision type has to be named "real".
  // The shown digits and the stored value of a single-precision number differ once widened, which
  // is the case that the sort by ratio needs.
  const char* single = GetParam() == Dialect::Postgres ? "real" : "FLOAT";
  scratch.run(fmt::format(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, tie INTEGER, name VARCHAR(9), ratio {})", single));
  // The rows go in from the highest id down, so an order that merely follows the storage doesn't
  // pass for the key's order.
  for (int id = 31; id > 0; --id) {
    // The NULLs of the three columns fall on different ids: every 4th for tie, every 5th for name,
    // every 6th for ratio. Row 12, for example, has a NULL tie, the name 'b' and a NULL ratio.
    const std::string tie = id % 4 == 0 ? "NULL" : std::to_string(id % 3);
    const std::string name = id % 5 == 0 ? "NULL" : id % 2 == 0 ? "'b'" : "'a'";
    scratch.run(fmt::format("INSERT INTO t VALUES ({}, {}, {}, {})", id, tie, name,
                            id % 6 == 0 ? "NULL" : fmt::format("1.{}", id % 4)));
  }
  const TableId table = scratch.table("t");
  const auto ids = [](const value::QueryResult& result) {
    std::vector<std::string> ids;
    for (const std::string& row : row_texts(result)) ids.push_back(row.substr(0, row.find('|')));
    return ids;
  };
  // The values of a row in the order's columns: the sort column's, then the key's.
  const auto place = [](const value::QueryResult& result, std::size_t row, const Page& page) {
    std::vector<Value> values;
    // The list has to follow the order of the table's columns, because the position found in it is
    // used as the index into the row. A case that sorts by another column needs that column added
    // here and in the table.
    const std::vector<std::string> columns = {"id", "tie", "name", "ratio"};
    if (page.sort) {
      const auto column = std::ranges::find(columns, page.sort->column) - columns.begin();
      values.push_back(result.rows[row][static_cast<std::size_t>(column)]);
    }
    // The id is the tiebreak of these pages and comes last, after the sort column's value if there
    // is one. A seek needs one value per column of the order, and in the order's sequence.
    values.push_back(result.rows[row][0]);
    return values;
  };
  // One order to page through. never_null names columns that the page may take to hold no NULL.
  // The cases give it with id or leave it empty, and the rows must be the same either way.
  struct Case {
    std::optional<Page::Sort> sort;
    std::optional<std::string> filter;
    std::vector<std::string> never_null;
  };
  const Case cases[] = {{{}, {}, {"id"}},
                        {Page::Sort{"tie"}, {}, {"id"}},
                        {Page::Sort{"tie", false}, {}, {}},
                        {Page::Sort{"name", false}, "id <> 7", {"id"}},
                        {Page::Sort{"name"}, "tie IS NOT NULL", {}},
                        {Page::Sort{"ratio"}, {}, {"id"}},
                        {Page::Sort{"ratio", false}, {}, {}}};
  for (const Case& test : cases) {
    // One read of the whole table, with a limit far above its 31 rows, gives the order that the
    // two paged reads are measured against.
    const Page whole{.sort = test.sort,
                     .filter = test.filter,
                     .limit = 1000,
                     .tiebreak = {"id"},
                     .never_null = test.never_null};
    const std::vector<std::string> all = ids(must(db.browse(table, whole)));
    const std::string name =
        test.sort ? test.sort->column + (test.sort->ascending ? "+" : "-") : std::string("key");

    // The copy keeps the sort, filter and tiebreak of the whole read. Only the limit changes, as
    // pages in another order couldn't be compared with it.
    Page page = whole;
    page.limit = 4;
    std::vector<std::string> forward;
    // Four rows at a time, 31 rows take eight pages. The bound of 20 ends the loop if a seek
    // doesn't move on, and the comparison below then fails instead of the test hanging.
    for (int pages = 0; pages < 20; ++pages) {
      const auto result = must(db.browse(table, page));
      std::ranges::copy(ids(result), std::back_inserter(forward));
      // The end is known from `truncated`, not from a short page. With the filter "tie IS NOT
      // NULL" 24 rows remain, so the sixth page is full and still the last.
      if (!result.truncated) break;
      // The next page starts after the last row of this one, named by its values and not by an
      // offset.
      page.seek = place(result, result.rows.size() - 1, page);
    }
    EXPECT_EQ(forward, all) << name;

    // The seek left by the forward read has to go. An empty seek with `backward` set means the
    // last page of the order.
    page.seek.clear();
    page.backward = true;
    std::vector<std::string> backward;
    for (int pages = 0; pages < 20; ++pages) {
      const auto result = must(db.browse(table, page));
      const std::vector<std::string> read = ids(result);
      // A page read backward still lists its rows in the forward order, so the whole page goes in
      // front of what was collected before it.
      backward.insert(backward.begin(), read.begin(), read.end());
      if (!result.truncated) break;
      // Going back, the next page ends before the first row of this one, so the place is taken
      // from row 0 and not from the last row.
      page.seek = place(result, 0, page);
    }
    EXPECT_EQ(backward, all) << name;
  }

  // The row sought may have gone, and rows may have come before it and after it.
  Page page{.limit = 5, .tiebreak = {"id"}};
  // The first page holds the ids 1 to 5, and the seek below is set to its last row, 5.
  const auto first = must(db.browse(table, page));
  page.seek = place(first, 4, page);
  // Row 5, the one sought by, is deleted, and 0 comes in before it and 40 after the rest. The seek
  // goes by value, so the page still starts at 6. An offset of 5 would start at 7 after other such
  // changes, say an insert without the delete reversed.
  scratch.run("DELETE FROM t WHERE id = 5; INSERT INTO t (id) VALUES (0), (40)");
  EXPECT_THAT(ids(must(db.browse(table, page))), ElementsAre("6", "7", "8", "9", "10"));
  page.seek = {Value(30)};
  EXPECT_THAT(ids(must(db.browse(table, page))), ElementsAre("31", "40"));

  // The 31 rows lost one and gained two, which makes 32.
  EXPECT_EQ(must(db.count_rows(table, {})), 32);
  // The ids 4 to 28 in steps of 4 give seven NULL ties, and the new rows 0 and 40 were inserted
  // without one, which makes 9. The filter's trailing comment must not reach past the filter here
  // either.
  EXPECT_EQ(must(db.count_rows(table, " tie IS NULL -- a note")), 9);
  EXPECT_FALSE(db.count_rows(table, "no_such_column = 1"));
  // The order has one column, the id, so a seek of two values can't be matched with it and is
  // refused before it is read as something else.
  page.seek = {Value(1), Value(2)};
  EXPECT_EQ(error_of(db.browse(table, page)),
            "config error: a page can't follow a row by 2 values in an order of 1 columns");
  // Without a sort or a tiebreak the rows have no order, and so no end to read back from. The page
  // is refused rather than given in whatever order the engine chose.
  EXPECT_EQ(error_of(db.browse(table, {.backward = true})),
            "config error: rows in no order can't be read from their end");
}

TEST_P(DbTest, EditsRowsByKey) {
  create_odd_table();
  // Quotes, a backslash, both styles of parameter marker and a character of four bytes in UTF-8.
  // The value has to come back unchanged, as the browse below checks, so none of it may be read as
  // SQL on the way.
  const std::string hostile = "'); \\' ? $1 😀";
  // A write answers with counts: `rows` were written and `gone` had no row under their key.
  EXPECT_EQ(db.update_cell(odd, key("x", 2), note, hostile), Written{.rows = 1});
  EXPECT_EQ(db.update_cell(odd, key("x", 2), note, hostile), Written{.rows = 1})
      << "unchanged, but matched";
  // No row has the key ("x", 9). This is not an error but is counted as gone, so that a caller can
  // tell it from a write that matched a row and changed nothing.
  EXPECT_EQ(db.update_cell(odd, key("x", 9), note, "absent"), Written{.gone = 1});
  // An empty Value is an explicit NULL. It is written as such and doesn't bring in the column's
  // default, which is why the row shows as "4|z|NULL" and not with "none".
  EXPECT_EQ(db.insert_row(odd, {{"a", 4}, {"b", "z"}, {note, Value()}}), Written{.rows = 1});
  EXPECT_EQ(db.delete_rows(odd, {key("x", 1), key("y", 3)}), Written{.rows = 2});
  EXPECT_THAT(browse({Page::Sort{"a"}}), ElementsAre("2|x|" + hostile, "4|z|NULL"));

  // An edit with no key values would have no condition and so reach the whole table. It is refused
  // with an error.
  EXPECT_EQ(error_of(db.update_cell(odd, {}, note, "all")),
            "config error: the row has no primary key to identify it by");
}

TEST_P(DbTest, EditsEveryKindOfValueAndFindsRowsByWhatItShowed) {
  // The time is the primary key and has a fraction of 250 milliseconds, so the edits find their
  // row only if the fraction survives being read and sent back. MySQL needs the (3), as its plain
  // TIMESTAMP keeps whole seconds.
  scratch.run("CREATE TABLE t (at " + pick("TIMESTAMPTZ", "TIMESTAMP(3)", "TIMESTAMP") +
              " DEFAULT '2024-03-09 14:05:00.250' PRIMARY KEY, flag BOOLEAN, " +
              "ratio DOUBLE PRECISION, data " + pick("BYTEA", "BLOB", "BLOB") + ")");
  const TableId table = scratch.table("t");
  // An insert with no values at all is valid and takes the defaults, among them the key.
  EXPECT_EQ(db.insert_row(table, {}), Written{.rows = 1});
  // The key is taken from the read and not written out by hand, since the point is that a row can
  // be found by the value that was shown for it.
  const Value at = must(db.browse(table, {})).rows.at(0)[0];
  // The bytes start with a zero byte, a byte that is no valid UTF-8 and a quote. Code that treats
  // them as a C string, as text or as part of a literal would lose or change them.
  const value::Row row{at, true, 0.1,
                       value::Bytes{std::string("\0\xff'", 3) + std::string(999, 'x')}};
  // The index is the cell's place in `row`, where 0 is the key. The three cells are written one by
  // one, each by a separate edit.
  for (const auto& [column, index] : {std::pair{"flag", 1}, {"ratio", 2}, {"data", 3}}) {
    EXPECT_EQ(db.update_cell(table, {{"at", at}}, column, row[index]), Written{.rows = 1})
        << column;
  }
  // MySQL's BOOLEAN is a TINYINT, which reads back as the number it stores.
  value::Row shown = row;
  if (GetParam() == MySql) shown[1] = std::int64_t{1};
  EXPECT_THAT(must(db.browse(table, {})).rows, ElementsAre(shown));
}

TEST_P(DbTest, AFailingOrAmbiguousEditChangesNothing) {
  // Child refers to parent 2, so parent 1 could be deleted alone while 2 can't. Both parents have
  // the kind 7, which makes that column ambiguous as a key.
  scratch.run(R"(CREATE TABLE parent (id INTEGER PRIMARY KEY, kind INTEGER);
                 CREATE TABLE child (id INTEGER, FOREIGN KEY (id) REFERENCES parent (id));
                 INSERT INTO parent VALUES (1, 7), (2, 7); INSERT INTO child VALUES (2))");
  const TableId parent = scratch.table("parent");
  // PostgreSQL's detail names the row, on a line of its own.
  EXPECT_THAT(error_of(db.delete_rows(parent, {{{"id", 1}}, {{"id", 2}}})),
              AllOf(ContainsRegex("foreign key|FOREIGN KEY"), Not(EndsWith("]")),
                    GetParam() == Postgres
                        ? Matcher<std::string>(HasSubstr("\nKey (id)=(2) is still referenced"))
                        : Matcher<std::string>(Not(HasSubstr("\n")))));
  // A key that matches two rows is refused after the fact as well as in its effect: the error
  // gives the count, and the read below shows both rows still at 7.
  EXPECT_THAT(error_of(db.update_cell(parent, {{"kind", 7}}, "kind", 8)), HasSubstr("2 rows"));
  // Parent 1 is still there, although nothing refers to it. The deletes of one call stand or fall
  // together.
  EXPECT_THAT(scratch.run("SELECT * FROM parent ORDER BY id"), ElementsAre("1|7", "2|7"));
}

TEST_P(DbTest, AScriptGivesOneResultPerStatement) {
  // Six statements give six results. The empty statement between the two semicolons and the
  // comment "-- done;" give none, and the semicolon inside the comment doesn't end a statement.
  const auto results = must(db.query(R"(CREATE TABLE t (n INTEGER);
      INSERT INTO t VALUES (1), (2), (3);; CREATE TABLE u (n INTEGER); -- done;
      SELECT n FROM t ORDER BY n; SELECT n FROM t WHERE n > 1; SELECT n FROM u)",
                                     2));
  // Matches a result that returns rows: one column, the given number of rows and no count of
  // affected rows.
  const auto rows = [](std::size_t count, bool truncated) {
    return FieldsAre(SizeIs(1), SizeIs(count), std::nullopt, truncated, _, IsEmpty(), 0);
  };
  // Matches a result without rows or columns. A count of nullopt means that the statement counts
  // nothing, which differs from a write that touched 0 rows.
  const auto affected = [](std::optional<std::uint64_t> count) {
    return FieldsAre(IsEmpty(), IsEmpty(), count, false, _, IsEmpty(), 0);
  };
  // A schema change counts no rows, and says none.
  EXPECT_THAT(results, ElementsAre(affected(std::nullopt), affected(3), affected(std::nullopt),
                                   rows(2, true), rows(2, false), rows(0, false)));
  // The script has a zero byte before its WHERE. Read as a C string it would end there and become
  // a DELETE of the whole table, so it has to be refused.
  EXPECT_FALSE(db.query(std::string("DELETE FROM t") + '\0' + " WHERE n = 1", 1));
}

TEST_P(DbTest, AScriptsCommentsAreTheServersOwn) {
  if (!on(MySql)) return;  // Only its dashes need what follows them.
  for (const char* dashes : {"SELECT 1 --\x7F+ 1", "SELECT 1 --\x01+ 1", "SELECT 1 -- + 1"})
    EXPECT_THAT(row_texts(must(db.query(dashes, 1))[0]), ElementsAre("1")) << dashes;
  scratch.run("CREATE TABLE t (n INTEGER)");
  // The semicolon stands inside the comment that the dashes open. If the splitter and the server
  // disagreed about where the comment begins, the DROP would run as a statement of its own.
  must(db.query("SELECT 1 --\x7F; DROP TABLE t\n", 1));
  EXPECT_TRUE(db.query("SELECT n FROM t", 1)) << "the server read the DROP as a comment";
}

TEST_P(DbTest, AnErrorAtAnyRowGivesItsMessageAndNoRows) {
  scratch.run("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (0), (0), (1)");
  // For n = 1 the argument is -9223372036854775808, whose absolute value doesn't fit 64 bits. The
  // second query reaches that row after two that succeed, so the error comes when rows have been
  // read already, and the answer has to be the error all the same.
  for (const std::string sql : {"SELECT abs(-9223372036854775807 - n) FROM t WHERE n = 1",
                                "SELECT abs(-9223372036854775807 - n) FROM t"}) {
    EXPECT_THAT(error_of(db.query(sql, 9)), ContainsRegex("out of range( in|$)|overflow")) << sql;
  }
}

TEST_P(DbTest, AScriptMayDefineBodiesWithSemicolons) {
  // Each text nests BEGIN, CASE, IF or loops with semicolons inside, where the splitter must not
  // cut. The PostgreSQL and MySQL texts also change how a backslash in a string is read, and the
  // string after that ends in the right place only if the splitter follows the new setting.
  const std::string definitions = pick(
      R"(CREATE FUNCTION twice(n int) RETURNS int LANGUAGE sql
           BEGIN ATOMIC SELECT 1; SELECT CASE WHEN n > 0 THEN n * 2 END; END;
         CREATE FUNCTION note() RETURNS trigger LANGUAGE plpgsql
           AS $body$ BEGIN INSERT INTO log VALUES (twice(NEW.n)); RETURN NEW; END $body$;
         CREATE TRIGGER noted AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION note();
         SET standard_conforming_strings = off; SELECT '\';';)",
      R"(CREATE DEFINER = CURRENT_USER PROCEDURE note(n INT) outer_block: BEGIN
           DECLARE total INT DEFAULT 0;
           DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
           WHILE total < n DO SET total = total + IF(n > 0, 1, 0); END WHILE;
           REPEAT SET total = total + 1; UNTIL total >= 2 * n END REPEAT;
           once: LOOP LEAVE once; END LOOP once;
           CASE WHEN EXISTS (SELECT 1) THEN INSERT INTO log VALUES (total); END CASE;
         END outer_block;
         CREATE TRIGGER noted AFTER INSERT ON t FOR EACH ROW
           IF (NEW.n > 0) THEN CALL note(NEW.n); END IF;
         CREATE PROCEDURE two_sets() BEGIN SELECT 1; SELECT 2, 3; END; CALL two_sets();
         PREPARE p FROM 'SELECT 1'; EXECUTE p;
         SET sql_mode = 'NO_BACKSLASH_ESCAPES'; SELECT '\';)",
      R"(CREATE TRIGGER noted AFTER INSERT ON t WHEN CASE WHEN 1 THEN 1 END BEGIN
           SELECT 1; INSERT INTO log VALUES (CASE WHEN NEW.n > 0 THEN NEW.n * 2 END); END;)");
  // Inserting 21 fires the trigger, which logs 42 on the three engines. On MySQL the WHILE loop
  // counts up to 21 and the REPEAT loop on to 2 * 21. A body cut in the wrong place would fail to
  // be created or log something else.
  EXPECT_THAT(scratch.run("CREATE TABLE t (n INTEGER); CREATE TABLE log (n INTEGER);" +
                          definitions + "INSERT INTO t VALUES (21); SELECT n FROM log"),
              ElementsAre("42"));
}

TEST_P(DbTest, AScriptLeavesNoTransactionAndNoSettingBehind) {
  scratch.run("CREATE TABLE t (n INTEGER)");
  // The script ends with its transaction open. That is reported as an error and the insert is
  // undone, since the connection goes back for others to use.
  EXPECT_THAT(error_of(db.query("BEGIN; INSERT INTO t VALUES (1)", 1)), HasSubstr("rolled back"));
  // The error has to give both facts: which statement failed, and that the insert before it is
  // gone too. The COMMIT at the end isn't reached.
  EXPECT_THAT(error_of(db.query("BEGIN; INSERT INTO t VALUES (2); SELECT nope; COMMIT", 1)),
              AllOf(HasSubstr("nope"), HasSubstr("rolled back")));
  // The SELECT has two rows and the cap is 1, so its read is cut short in the middle of a
  // transaction. The script still goes on to its COMMIT, and the 3 is kept.
  must(db.query("BEGIN; INSERT INTO t VALUES (3); SELECT 1 UNION SELECT 2; COMMIT", 1));
  // Each engine's way of making a session read-only. The insert below goes through the same `db`
  // and has to succeed, so the setting must not reach the next user of the connection.
  must(db.query(pick("SELECT set_config('default_transaction_read_only', 'on', false)",
                     "SET SESSION TRANSACTION READ ONLY", "PRAGMA query_only = ON"),
                1));
  EXPECT_EQ(db.insert_row(scratch.table("t"), {{"n", 4}}), Written{.rows = 1});
  // 1 and 2 were rolled back, 3 was committed by its script and 4 was written after the read-only
  // one.
  EXPECT_THAT(scratch.run("SELECT n FROM t ORDER BY n"), ElementsAre("3", "4"));
}

TEST_P(DbTest, AFailingStatementSaysWhichAndThatThoseBeforeItRan) {
  scratch.run("CREATE TABLE t (n INTEGER)");
  // The third statement fails. Without a transaction the first one's insert stays, and the fourth
  // doesn't run, as the table shows with its single 1.
  EXPECT_THAT(error_of(db.query("INSERT INTO t VALUES (1); SELECT 1; SELECT nope FROM t; "
                                "INSERT INTO t VALUES (2)",
                                1)),
              AllOf(HasSubstr("nope"), EndsWith("(statement 3; the 2 before it ran)")));
  EXPECT_THAT(scratch.run("SELECT n FROM t"), ElementsAre("1"));
  // With one statement there is nothing to tell apart, so the message leaves out the number.
  EXPECT_THAT(error_of(db.query("SELECT nope FROM t", 1)), Not(HasSubstr("statement")));

  // Their results stay, unless a transaction that held them was rolled back.
  const ScriptRun run = db.run_script("SELECT 7; SELECT nope FROM t; SELECT 8", 1);
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_THAT(row_texts(run.results[0]), ElementsAre("7"));
  EXPECT_THAT(run.error.value().message, EndsWith("(statement 2; the 1 before it ran)"));
  // The SELECT 7 succeeded, but inside the transaction that the failure undid. Its result is
  // dropped, since it may show what no longer holds.
  const ScriptRun undone = db.run_script("BEGIN; SELECT 7; SELECT nope FROM t", 1);
  EXPECT_TRUE(undone.results.empty());
  EXPECT_THAT(undone.error.value().message, EndsWith("(the open transaction was rolled back)"));
}

TEST_P(DbTest, AStopCutsTheStatementUnderWayAndKeepsThoseBefore) {
  scratch.run("CREATE TABLE t (n INTEGER)");
  // The sleeps last ten minutes and SQLite, which has no such function here, counts an endless
  // recursion. The statement can't end by itself within the waits below, so an end within them is
  // the stop's doing.
  const std::string endless =
      GetParam() == Postgres ? "SELECT pg_sleep(600)"
      : GetParam() == MySql  ? "SELECT SLEEP(600)"
                             : "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s) "
                               "SELECT count(*) FROM s";
  // The stop and the statement's text are declared before the future, because the task refers to
  // both. The future of std::async waits for its task when it is destroyed, so they outlive the
  // task even if an ASSERT leaves the test early.
  Stop stop;
  std::future<ScriptRun> running = std::async(std::launch::async, [&] {
    return db.run_script("INSERT INTO t VALUES (1); " + endless + "; INSERT INTO t VALUES (2)", 1,
                         &stop);
  });
  // Once the first statement has taken effect, and the second is under way.
  while (scratch.run("SELECT count(*) FROM t") != std::vector<std::string>{"1"}) continue;
  // The script is still running after 200 milliseconds, which shows that it waits in its second
  // statement and didn't end for some other reason.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  stop.request();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const ScriptRun run = running.get();
  // The INSERT finished before the stop and keeps its result. The cut statement gives none.
  EXPECT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.error.value().message,
            "stopped before it ended (statement 2; the 1 before it ran)");
  // Neither the third statement ran nor was the first undone.
  EXPECT_THAT(scratch.run("SELECT n FROM t"), ElementsAre("1"));
  // The pool goes on with another connection.
  EXPECT_THAT(row_texts(must(db.query("SELECT 3", 1)).at(0)), ElementsAre("3"));

  // A stop that was requested before the script starts keeps even its first statement from
  // running. No statement is numbered in the message, and the count below is unchanged.
  Stop early;
  early.request();
  EXPECT_EQ(db.run_script("INSERT INTO t VALUES (4)", 1, &early).error.value().message,
            "stopped before it ended");
  EXPECT_THAT(scratch.run("SELECT count(*) FROM t"), ElementsAre("1"));
}

TEST_P(DbTest, AScriptStopsAHugeReadAtTheCapButFinishesAWrite) {
  // The recursion fills t with the numbers 1 to 999, one per row.
  scratch.run(R"(CREATE TABLE t (n INTEGER); INSERT INTO t
      WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 999) SELECT n FROM s)");
  // The first query joins t with itself four times, about a million million rows, and can only end
  // in time if reading stops at the cap of 3. The second returns rows as well but is a write:
  // stopping it at the cap would lose part of the insert.
  const auto results = must(db.query(R"(SELECT * FROM t a, t b, t c, t d;
      INSERT INTO t SELECT a.n FROM t a, t b WHERE b.n <= 50 RETURNING n; SELECT count(*) FROM t)",
                                     3));
  EXPECT_TRUE(results[0].truncated && results[1].truncated);
  // The insert adds 999 times 50 rows to the 999 already there, which makes 999 * 51, or 50,949. A
  // smaller count would mean that the write was cut with its rows.
  EXPECT_THAT(row_texts(results[2]), ElementsAre(std::to_string(999 * 51)));
}

TEST(PostgresDb, ErrorsCarryTheServersDetailForTheDeveloper) {
  const ScratchDatabase scratch(Postgres);
  scratch.run("CREATE TABLE t (id integer PRIMARY KEY); INSERT INTO t VALUES (1)");
  const Db db = must(Db::connect(scratch.config(), scratch.password()));
  // The detail starts on a line of its own after the message. It is expected both from a script
  // and from an insert by the editor, which reach the server by different methods.
  const auto detailed = HasSubstr("\nKey (id)=(1) already exists.");
  EXPECT_THAT(db.run_script("INSERT INTO t VALUES (1)", 1).error.value().display(), detailed);
  EXPECT_THAT(db.insert_row(scratch.table("t"), {{"id", 1}}).error().display(), detailed);
}

// An array shows as a JSON list, which the editor starts from; that form saves, as the server's
// own does.
TEST(PostgresDb, AnArrayEditTakesTheFormItIsShownIn) {
  const ScratchDatabase scratch(Postgres);
  scratch.run(R"(CREATE TABLE t (id int PRIMARY KEY, tags varchar(9)[], ns int4[], flags bool[]);
      INSERT INTO t VALUES (1, '{a,b}', '{1,2}', '{t}'))");
  const TableId table = scratch.table("t");
  // `at` is the column's place in the row, counted from 0 for id. `typed` is what the user enters
  // and `shown` the JSON form expected when the cell is read again.
  const struct {
    const char* column;
    std::size_t at;
    const char* typed;
    const char* shown;
  } cases[] = {
      {"tags", 1, R"(["t1","t 2","q\"uote",null])", R"(["t1","t 2","q\"uote",null])"},
      {"tags", 1, "{t3,t9}", R"(["t3","t9"])"},
      {"tags", 1, "[]", "[]"},
      {"ns", 2, "[3,null,1]", "[3,null,1]"},
      {"flags", 3, " [true,false]", "[true,false]"},
  };
  // The cases write to the same row one after another, so each one starts from the value that the
  // case before it left.
  for (const auto& [column, at, typed, shown] : cases) {
    const auto updated = scratch.db().update_cell(table, {{"id", 1}}, column, std::string(typed));
    // A failed update is turned into zero counts, which differ from one written row. The
    // comparison then fails and prints the error, where reading the value directly would end the
    // test.
    EXPECT_EQ(updated.value_or(Written()), Written{.rows = 1})
        << typed << ": " << (updated ? "" : updated.error().display());
    const auto page = must(scratch.db().browse(table, {}));
    EXPECT_EQ(page.rows.at(0).at(at).display(), std::optional<std::string>(shown)) << typed;
  }
  // Text in a JSON list is fine for tags but is no integer, so the write to ns has to fail and not
  // store something near it.
  EXPECT_FALSE(scratch.db().update_cell(table, {{"id", 1}}, "ns", std::string(R"(["x"])")));
}

// A trigger or rule that skips a row's write leaves the row, still found by its key: that row is
// told apart from one that is gone, within the write's transaction, also among a delete's rows.
TEST(Db, TellsARowThatATriggerOrRuleSkippedFromOneThatIsGone) {
  const struct {
    Dialect dialect;
    std::string_view skipping;
  } cases[] = {
      {Postgres,
       "CREATE FUNCTION keep() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
       "IF OLD.id = 1 THEN RETURN NULL; END IF; "
       "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END$$;"
       "CREATE TRIGGER keeping BEFORE UPDATE OR DELETE ON kept FOR EACH ROW EXECUTE FUNCTION "
       "keep()"},
      {Postgres,
       "CREATE RULE keep_on_update AS ON UPDATE TO kept WHERE OLD.id = 1 DO INSTEAD NOTHING;"
       "CREATE RULE keep_on_delete AS ON DELETE TO kept WHERE OLD.id = 1 DO INSTEAD NOTHING"},
      {Sqlite,
       "CREATE TRIGGER keep_on_update BEFORE UPDATE ON kept WHEN OLD.id = 1 "
       "BEGIN SELECT RAISE(IGNORE); END;"
       "CREATE TRIGGER keep_on_delete BEFORE DELETE ON kept WHEN OLD.id = 1 "
       "BEGIN SELECT RAISE(IGNORE); END"},
  };
  for (const auto& [dialect, skipping] : cases) {
    SCOPED_TRACE(skipping);
    const ScratchDatabase scratch(dialect);
    // Row 1 is the one that the triggers and rules protect. Row 2 takes edits as usual, row 3
    // isn't touched, and the id 9 used below doesn't exist.
    scratch.run(
        "CREATE TABLE kept (id INTEGER PRIMARY KEY, name VARCHAR(20));"
        "INSERT INTO kept VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    scratch.run(std::string(skipping));
    const TableId table = scratch.table("kept");
    const auto id = [](std::int64_t number) { return ColumnValues{{"id", number}}; };
    // The update reaches row 1, but the trigger or rule drops it. The engine reports no row
    // written, exactly as for id 9 below, and only a look at the key tells `left` from `gone`.
    EXPECT_EQ(scratch.db().update_cell(table, id(1), "name", "uno"), Written{.left = 1});
    EXPECT_EQ(scratch.db().update_cell(table, id(2), "name", "dos"), Written{.rows = 1});
    EXPECT_EQ(scratch.db().update_cell(table, id(9), "name", "nueve"), Written{.gone = 1});
    // One delete meets all three outcomes. The skipped and the missing row don't undo the delete
    // of row 2, unlike a failing one would.
    EXPECT_EQ(scratch.db().delete_rows(table, {id(1), id(2), id(9)}),
              (Written{.rows = 1, .left = 1, .gone = 1}));
    EXPECT_THAT(scratch.run("SELECT id, name FROM kept ORDER BY id"),
                ElementsAre("1|one", "3|three"));
  }
}

// A saved cell is read again as the write left it: a trigger that puts the old value back or
// writes another, or a server that cuts the value to fit, is told apart from a value typed in
// another spelling of what the column stores, which is saved as meant.
TEST(Db, TellsACellThatHoldsAnotherValueThanTheOneSaved) {
  // The environment variable that names the port of a second MariaDB. The cases that use it expect
  // the server to cut or replace a value that doesn't fit, as "nineteen" becomes "ninet" in a
  // VARCHAR(5), and not to refuse it.
  constexpr const char* modes = "QUILLET_TEST_MARIADB_MODES_PORT";
  // One save into the row with id 1. Without a port the usual server is used, and an empty trigger
  // means none is created. as_meant tells whether the stored value counts as the typed one: "1.5"
  // kept as "1.50" does, while 16777217 kept as 16777216 in a single-precision column doesn't.
  const struct {
    Dialect dialect;
    const char* port = nullptr;
    std::string_view trigger;
    const char* column;
    Value typed;
    bool as_meant;
    const char* stored;
  } cases[] = {
      {.dialect = Postgres,
       .trigger = "CREATE FUNCTION back() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                  "NEW.name := OLD.name; RETURN NEW; END$$;"
                  "CREATE TRIGGER backing BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION back()",
       .column = "name",
       .typed = "uno",
       .as_meant = false,
       .stored = "one"},
      {.dialect = Postgres,
       .trigger = "CREATE FUNCTION loud() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                  "NEW.name := upper(NEW.name); RETURN NEW; END$$;"
                  "CREATE TRIGGER louder BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION loud()",
       .column = "name",
       .typed = "uno",
       .as_meant = false,
       .stored = "UNO"},
      {.dialect = MySql,
       .trigger = "CREATE TRIGGER backing BEFORE UPDATE ON t FOR EACH ROW SET NEW.name = OLD.name",
       .column = "name",
       .typed = "uno",
       .as_meant = false,
       .stored = "one"},
      // A collation that overlooks case holds the two equal.
      {.dialect = Postgres,
       .trigger = "CREATE COLLATION caseless (provider = icu, locale = 'und-u-ks-level2', "
                  "deterministic = false);"
                  "ALTER TABLE t ALTER COLUMN name TYPE varchar(5) COLLATE caseless;"
                  "CREATE FUNCTION loud() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                  "NEW.name := upper(NEW.name); RETURN NEW; END$$;"
                  "CREATE TRIGGER louder BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION loud()",
       .column = "name",
       .typed = "uno",
       .as_meant = false,
       .stored = "UNO"},
      {.dialect = Sqlite,
       .trigger = "CREATE TRIGGER louder AFTER UPDATE OF label ON t BEGIN "
                  "UPDATE t SET label = upper(label) WHERE id = NEW.id; END",
       .column = "label",
       .typed = "uno",
       .as_meant = false,
       .stored = "UNO"},
      // A PAD SPACE collation holds the two equal.
      {.dialect = MySql,
       .trigger = "CREATE TRIGGER trimming BEFORE UPDATE ON t FOR EACH ROW "
                  "SET NEW.name = TRIM(NEW.name)",
       .column = "name",
       .typed = "uno  ",
       .as_meant = false,
       .stored = "uno"},
      {.dialect = MySql, .column = "name", .typed = "uno  ", .as_meant = true, .stored = "uno  "},
      // The column's collation holds the two equal.
      {.dialect = MySql,
       .trigger = "CREATE TRIGGER louder BEFORE UPDATE ON t FOR EACH ROW "
                  "SET NEW.name = UPPER(NEW.name)",
       .column = "name",
       .typed = "uno",
       .as_meant = false,
       .stored = "UNO"},
      {.dialect = MySql,
       .port = modes,
       .column = "name",
       .typed = "nineteen",
       .as_meant = false,
       .stored = "ninet"},
      {.dialect = Sqlite,
       .trigger = "CREATE TRIGGER louder AFTER UPDATE OF name ON t BEGIN "
                  "UPDATE t SET name = upper(name) WHERE id = NEW.id; END",
       .column = "name",
       .typed = "uno",
       .as_meant = false,
       .stored = "UNO"},
      {.dialect = Postgres, .column = "amount", .typed = "1.5", .as_meant = true, .stored = "1.50"},
      {.dialect = Postgres,
       .column = "day",
       .typed = "2026-1-5",
       .as_meant = true,
       .stored = "2026-01-05"},
      {.dialect = Postgres, .column = "id", .typed = 5, .as_meant = true, .stored = "5"},
      {.dialect = Postgres,
       .column = "shape",
       .typed = "{\"b\": 1,  \"a\": 2}",
       .as_meant = true,
       .stored = "{\"b\": 1,  \"a\": 2}"},
      // No equality that the server could compare with: the save stands as written.
      {.dialect = Postgres,
       .column = "route",
       .typed = "$.a",
       .as_meant = true,
       .stored = "$.\"a\""},
      {.dialect = MySql, .column = "amount", .typed = "1.5", .as_meant = true, .stored = "1.50"},
      {.dialect = MySql,
       .column = "day",
       .typed = "2026-1-5",
       .as_meant = true,
       .stored = "2026-01-05"},
      {.dialect = MySql, .column = "id", .typed = 5, .as_meant = true, .stored = "5"},
      // A BIT column's bits are read as bytes, and compared as such.
      {.dialect = MySql,
       .column = "flags",
       .typed = value::Bytes{"\x03"},
       .as_meant = true,
       .stored = "\\x03"},
      {.dialect = Sqlite, .column = "amount", .typed = "1.50", .as_meant = true, .stored = "1.5"},
      {.dialect = Sqlite, .column = "id", .typed = "5.0", .as_meant = true, .stored = "5"},
      // A single-precision column holds the number that its digits name, and so does the value.
      {.dialect = Postgres, .column = "ratio", .typed = 1.1, .as_meant = true, .stored = "1.1"},
      {.dialect = MySql, .column = "ratio", .typed = 1.1, .as_meant = true, .stored = "1.1"},
      {.dialect = MySql, .column = "ratio", .typed = "0.1", .as_meant = true, .stored = "0.1"},
      {.dialect = MySql,
       .port = modes,
       .column = "ratio",
       .typed = "1.1x",
       .as_meant = false,
       .stored = "1.1"},
      // A number that the column keeps only as the nearest that it can name, compared in the
      // column's own type, read as the one typed.
      {.dialect = Postgres,
       .column = "ratio",
       .typed = 16777217.0,
       .as_meant = false,
       .stored = "16777216"},
      {.dialect = MySql,
       .column = "ratio",
       .typed = 16777217.0,
       .as_meant = false,
       .stored = "16777216"},
      {.dialect = Postgres,
       .column = "measure",
       .typed = "12345678901234567890",
       .as_meant = false,
       .stored = "12345678901234567000"},
      {.dialect = MySql,
       .column = "measure",
       .typed = "12345678901234567890",
       .as_meant = false,
       .stored = "12345678901234567000"},
      {.dialect = Sqlite,
       .column = "amount",
       .typed = "12345678901234567890",
       .as_meant = false,
       .stored = "12345678901234567000"},
      {.dialect = Postgres,
       .column = "measure",
       .typed = "0.30000000000000004",
       .as_meant = true,
       .stored = "0.30000000000000004"},
      // A column that drops part of what it reads: a time of day typed with a date, a zone with
      // a time, cents past the second.
      {.dialect = Postgres,
       .column = "day",
       .typed = "2026-01-05 10:00",
       .as_meant = false,
       .stored = "2026-01-05"},
      {.dialect = MySql,
       .column = "day",
       .typed = "2026-01-05 10:00",
       .as_meant = false,
       .stored = "2026-01-05"},
      {.dialect = Sqlite,
       .column = "day",
       .typed = "2026-01-05 10:00",
       .as_meant = true,
       .stored = "2026-01-05 10:00"},
      {.dialect = Postgres,
       .column = "at",
       .typed = "2026-01-05 10:00+05",
       .as_meant = false,
       .stored = "2026-01-05T10:00:00"},
      {.dialect = Postgres,
       .column = "at",
       .typed = "2026-01-05 10:00",
       .as_meant = true,
       .stored = "2026-01-05T10:00:00"},
      {.dialect = Postgres,
       .column = "clock",
       .typed = "10:00+05",
       .as_meant = false,
       .stored = "10:00:00"},
      {.dialect = Postgres,
       .column = "clock",
       .typed = "10:00",
       .as_meant = true,
       .stored = "10:00:00"},
      {.dialect = Postgres,
       .column = "price",
       .typed = "12.345",
       .as_meant = false,
       .stored = "12.35"},
      {.dialect = Postgres,
       .column = "price",
       .typed = "12.3",
       .as_meant = true,
       .stored = "12.30"},
      {.dialect = Sqlite,
       .column = "measure",
       .typed = "0.30000000000000004",
       .as_meant = true,
       .stored = "0.30000000000000004"},
      // What the server makes of the text, compared in the column's own type, would be made of
      // the value compared as well: a year of two digits, a text's bytes taken as bits, a label
      // in another case, a time past the type's range, a date that doesn't exist.
      {.dialect = MySql, .column = "year", .typed = "99", .as_meant = false, .stored = "1999"},
      {.dialect = MySql, .column = "year", .typed = "1999", .as_meant = true, .stored = "1999"},
      {.dialect = MySql, .column = "year", .typed = 1999, .as_meant = true, .stored = "1999"},
      {.dialect = MySql, .column = "flags", .typed = "5", .as_meant = false, .stored = "\\x35"},
      {.dialect = MySql, .column = "colour", .typed = "red", .as_meant = false, .stored = "Red"},
      {.dialect = MySql, .column = "colour", .typed = "Red", .as_meant = true, .stored = "Red"},
      {.dialect = MySql, .column = "sizes", .typed = "A", .as_meant = false, .stored = "a"},
      {.dialect = MySql, .column = "sizes", .typed = "a,b", .as_meant = true, .stored = "a,b"},
      {.dialect = MySql,
       .column = "clock",
       .typed = "1 01:00:00",
       .as_meant = true,
       .stored = "25:00:00"},
      {.dialect = MySql,
       .port = modes,
       .column = "clock",
       .typed = "900:00:00",
       .as_meant = false,
       .stored = "838:59:59"},
      {.dialect = MySql,
       .port = modes,
       .column = "day",
       .typed = "2026-02-30",
       .as_meant = false,
       .stored = "0000-00-00"},
      {.dialect = MySql,
       .port = modes,
       .column = "year",
       .typed = "later",
       .as_meant = false,
       .stored = "0"},
      {.dialect = MySql,
       .column = "at",
       .typed = "2026-01-05 10:00:00.6Z",
       .as_meant = false,
       .stored = "2026-01-05T10:00:00Z"},
      {.dialect = MySql,
       .column = "at",
       .typed = "2026-01-05 10:00:00Z",
       .as_meant = true,
       .stored = "2026-01-05T10:00:00Z"},
      // An interval, which holds a day as 24 hours equal, and a time that keeps fewer digits of
      // the second than were typed.
      {.dialect = Postgres,
       .trigger = "CREATE FUNCTION just() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                  "NEW.span := justify_hours(NEW.span); RETURN NEW; END$$;"
                  "CREATE TRIGGER justly BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION just()",
       .column = "span",
       .typed = "25 hours",
       .as_meant = false,
       .stored = "1 day 01:00:00"},
      {.dialect = Postgres,
       .column = "span",
       .typed = "25 hours",
       .as_meant = true,
       .stored = "25:00:00"},
      {.dialect = Postgres, .column = "span", .typed = "P1D", .as_meant = true, .stored = "1 day"},
      {.dialect = Postgres,
       .column = "hours",
       .typed = "1 day 02:30",
       .as_meant = false,
       .stored = "1 day 02:00:00"},
      {.dialect = Postgres,
       .column = "stamp",
       .typed = "2026-01-05 10:00:00.6",
       .as_meant = false,
       .stored = "2026-01-05T10:00:01"},
      {.dialect = Postgres,
       .column = "stamp",
       .typed = "January 5, 2026 10:00",
       .as_meant = true,
       .stored = "2026-01-05T10:00:00"},
      {.dialect = Postgres,
       .column = "instant",
       .typed = "2026-01-05 10:00+05",
       .as_meant = true,
       .stored = "2026-01-05T05:00:00Z"},
  };
  for (const auto& [dialect, port, trigger, column, typed, as_meant, stored] : cases) {
    // The trace names the dialect, column and trigger, which is what tells the many cases apart
    // when one fails.
    SCOPED_TRACE(fmt::format("{} {} {}", PrintToString(dialect), column, trigger));
    // Each case gets a database of its own, so a trigger or a changed column type can't affect the
    // case after it.
    const ScratchDatabase scratch(dialect, port);
    // The first columns are common to the three engines, and the rest exist only where a case
    // needs the type, such as money, YEAR or ENUM. The row starts with the name 'one', so a
    // trigger that puts the old value back is seen as "one".
    scratch.run(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(5), amount NUMERIC(6, 2), day DATE, "
        "ratio " +
        std::string(dialect == Postgres ? "real" : "FLOAT") + ", measure DOUBLE PRECISION" +
        std::string(dialect == Postgres
                        ? ", shape json, route jsonpath, price money, at timestamp, clock time, "
                          "span interval, hours interval hour, stamp timestamp(0), "
                          "instant timestamptz"
                        : "") +
        std::string(dialect == Sqlite ? ", label TEXT COLLATE NOCASE" : "") +
        std::string(dialect == MySql ? ", flags BIT(8), `year` YEAR, colour ENUM('Red', 'Green'), "
                                       "sizes SET('a', 'b'), clock TIME, at TIMESTAMP NULL"
                                     : "") +
        ");INSERT INTO t (id, name, amount, day) VALUES (1, 'one', 1.25, '2026-01-01')");
    if (!trigger.empty()) scratch.run(std::string(trigger));
    // The cases on the id change the key itself, from 1 to 5. The cell can then be read again only
    // under the new key, and reading by the old one would find no row.
    const auto written = scratch.db().update_cell(scratch.table("t"), {{"id", 1}}, column, typed);
    // The row counts as written in either case. `altered` says on top of that whether it holds
    // something other than the value meant, so a changed value is not an error.
    EXPECT_EQ(written.value_or(Written()), (Written{.rows = 1, .altered = as_meant ? 0U : 1U}))
        << (written ? "" : written.error().display());
    // The stored text is read from the table by a separate query, so the expected value doesn't
    // depend on what the save reported about itself.
    EXPECT_THAT(scratch.run(fmt::format("SELECT {} FROM t", column)), ElementsAre(stored));
  }
}

// An insert reads its row back by the key it gave or the one the database counted, after a row
// that holds other values, and tells as a save does when the row holds another value than given.
TEST(Db, TellsARowAddedThatHoldsAnotherValueThanTheOneGiven) {
  // One insert into a table that already holds a row. `counted` is the type of the id column,
  // `values` is what the caller gives, with or without the id, and `stored` is the new row as
  // text.
  const struct {
    Dialect dialect;
    const char* port = nullptr;
    const char* counted;
    std::string_view trigger;
    ColumnValues values;
    bool as_meant;
    const char* stored;
    /// Without the key, only the server's warning can tell.
    bool keyed = true;
  } cases[] = {
      {.dialect = Postgres,
       .counted = "INTEGER GENERATED BY DEFAULT AS IDENTITY",
       .trigger = "CREATE FUNCTION loud() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                  "NEW.name := upper(NEW.name); RETURN NEW; END$$;"
                  "CREATE TRIGGER louder BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION loud()",
       .values = {{"name", "uno"}},
       .as_meant = false,
       .stored = "2|UNO|NULL"},
      {.dialect = Postgres,
       .counted = "serial",
       .values = {{"name", "uno"}, {"ratio", 1.1}},
       .as_meant = true,
       .stored = "2|uno|1.1"},
      {.dialect = Postgres,
       .counted = "serial",
       .values = {{"id", 7}, {"name", "uno"}, {"amount", "1.5"}},
       .as_meant = true,
       .stored = "7|uno|NULL"},
      {.dialect = MySql,
       .counted = "INTEGER AUTO_INCREMENT",
       .trigger = "CREATE TRIGGER louder BEFORE INSERT ON t FOR EACH ROW "
                  "SET NEW.name = UPPER(NEW.name)",
       .values = {{"name", "uno"}},
       .as_meant = false,
       .stored = "2|UNO|NULL"},
      {.dialect = MySql,
       .port = "QUILLET_TEST_MARIADB_MODES_PORT",
       .counted = "INTEGER AUTO_INCREMENT",
       .values = {{"name", "nineteen"}},
       .as_meant = false,
       .stored = "2|ninet|NULL"},
      {.dialect = MySql,
       .port = "QUILLET_TEST_MARIADB_MODES_PORT",
       .counted = "INTEGER AUTO_INCREMENT",
       .values = {{"name", "nineteen"}},
       .as_meant = false,
       .stored = "2|ninet|NULL",
       .keyed = false},
      {.dialect = MySql,
       .counted = "INTEGER AUTO_INCREMENT",
       .values = {{"name", "uno"}, {"ratio", 1.1}},
       .as_meant = true,
       .stored = "2|uno|1.1"},
      {.dialect = Sqlite,
       .counted = "INTEGER",
       .trigger = "CREATE TRIGGER louder AFTER INSERT ON t BEGIN "
                  "UPDATE t SET name = upper(name) WHERE id = NEW.id; END",
       .values = {{"name", "uno"}},
       .as_meant = false,
       .stored = "2|UNO|NULL"},
      {.dialect = Sqlite,
       .counted = "INTEGER",
       .values = {{"name", "uno"}, {"amount", "1.50"}},
       .as_meant = true,
       .stored = "2|uno|NULL"},
  };
  for (const auto& [dialect, port, counted, trigger, values, as_meant, stored, keyed] : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", PrintToString(dialect), counted, trigger));
    const ScratchDatabase scratch(dialect, port);
    // The first row takes the id 1, so a new row gets 2 unless it brings its own, like the 7 in
    // one case. It holds other values than those inserted, so reading back the wrong row would
    // show as a difference.
    scratch.run(
        fmt::format("CREATE TABLE t (id {} PRIMARY KEY, name VARCHAR(5), "
                    "amount NUMERIC(6, 2), ratio {});"
                    "INSERT INTO t (name, amount) VALUES ('one', 1.25)",
                    counted, dialect == Postgres ? "real" : "FLOAT"));
    if (!trigger.empty()) scratch.run(std::string(trigger));
    // The key tells insert_row which columns find the new row and which of them the database
    // counts. An empty one leaves it no way to read the row back.
    const NewRowKey key = keyed ? NewRowKey{.columns = {"id"}, .counted = "id"} : NewRowKey{};
    const auto written = scratch.db().insert_row(scratch.table("t"), values, key);
    // As for a save, a failed insert becomes zero counts and fails the comparison with its error
    // printed.
    EXPECT_EQ(written.value_or(Written()), (Written{.rows = 1, .altered = as_meant ? 0U : 1U}))
        << (written ? "" : written.error().display());
    // The condition leaves out the first row, which has the id 1. The amount isn't selected, so
    // for the cases that give one the check is the `altered` count above.
    EXPECT_THAT(scratch.run("SELECT id, name, ratio FROM t WHERE id > 1"), ElementsAre(stored));
  }
}

TEST(PostgresDb, AnOverlongEditIsRefusedNotCut) {
  const ScratchDatabase scratch(Postgres);
  // The limit of 3 characters sits two domains deep, under "shorter" and "short". An explicit cast
  // to a type with a length cuts the value silently in PostgreSQL, which is what an edit must not
  // do.
  scratch.run(R"(CREATE DOMAIN short AS varchar(3); CREATE DOMAIN shorter AS short;
      CREATE TABLE t (c char(2), b bit(4), d shorter, PRIMARY KEY (c, b, d));
      INSERT INTO t VALUES ('ab', '1010', 'abc'))");
  const TableId table = scratch.table("t");
  const ColumnValues key{{"c", "ab"}, {"b", "1010"}, {"d", "abc"}};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto& [column, value] = key[i];
    ColumnValues longer = key;
    // Lengthens one key value by one character and leaves the other two: "ab1", "10101" or "abc1"
    // in turn, one past what each column holds.
    longer[i].second = *value.display() + "1";
    // The value written is the one already there, so the row keeps its key for the next turns of
    // the loop.
    EXPECT_EQ(scratch.db().update_cell(table, key, column, value), Written{.rows = 1}) << column;
    EXPECT_FALSE(scratch.db().update_cell(table, key, column, longer[i].second)) << column;
    // A key that is too long names no row. If the value were cut to the column's length it would
    // match the existing row and delete it.
    EXPECT_EQ(scratch.db().delete_rows(table, {longer}), Written{.gone = 1}) << column;
  }
  // Text with a zero byte can't be stored by PostgreSQL. It has to be refused and not end at that
  // byte, which would save "a".
  EXPECT_FALSE(scratch.db().update_cell(table, key, "d", std::string("a\0b", 3)));
  EXPECT_THAT(scratch.run("SELECT * FROM t"), ElementsAre("ab|1010|abc"));
}

TEST(PostgresDb, IntrospectionKnowsItsSpecialRelations) {
  const ScratchDatabase scratch(Postgres);
  // The name pgtoast resembles that of a system schema but belongs to the user, so it must be
  // listed. Its table has no columns at all. INCLUDE adds a column to the key's index that isn't
  // part of the key, and ANALYZE gives the row count expected for "covered".
  scratch.run(R"(CREATE SCHEMA pgtoast; CREATE TABLE pgtoast.bare ();
      CREATE TABLE covered (id int, extra int, PRIMARY KEY (id) INCLUDE (extra));
      INSERT INTO covered VALUES (1), (2); ANALYZE covered;
      CREATE MATERIALIZED VIEW kept AS SELECT 1;
      CREATE TABLE split (id int PRIMARY KEY) PARTITION BY HASH (id);
      CREATE TABLE part PARTITION OF split FOR VALUES WITH (MODULUS 1, REMAINDER 0))");
  // The list is complete and in order, so it also shows what is missing: "part" belongs to "split"
  // and isn't a table by itself. The materialized view counts as a view, and the key of "covered"
  // is id without the included column.
  EXPECT_THAT(
      must(scratch.db().schema()).tables(),
      ElementsAre(
          FieldsAre(TableId{"pgtoast", "bare"}, TableKind::Table, IsEmpty(), _, std::nullopt,
                    std::nullopt, _, false, IsEmpty(), IsEmpty(), IsEmpty(), std::nullopt,
                    std::nullopt),
          FieldsAre(scratch.table("covered"), _, SizeIs(2), ElementsAre("id"), std::nullopt, 2, _,
                    false, IsEmpty(), IsEmpty(), IsEmpty(), std::nullopt, std::nullopt),
          FieldsAre(scratch.table("kept"), TableKind::View, _, _, std::nullopt, std::nullopt, _,
                    false, IsEmpty(), IsEmpty(), IsEmpty(), std::nullopt, std::nullopt),
          FieldsAre(scratch.table("split"), TableKind::Table, _, ElementsAre("id"), std::nullopt, _,
                    _, false, IsEmpty(), IsEmpty(), IsEmpty(), std::nullopt, std::nullopt)));
  // COPY FROM STDIN makes the server wait for data from the client. The query has to end in an
  // error that names the statement, and not wait.
  EXPECT_THAT(error_of(scratch.db().query("COPY covered FROM STDIN", 1)), HasSubstr("COPY"));
  EXPECT_THAT(scratch.run("SHOW application_name"), ElementsAre("Quillet"));
}

// Exclusion constraints, and unique indexes that are checked only at commit or were never
// finished, hold writes back like unique ones, but rows can share their values. One that takes
// nulls for equal holds back a null beside another.
TEST(PostgresDb, IntrospectionKnowsWhichUniqueIndexesLetRowsTie) {
  using quillet_data::IndexInfo;
  const ScratchDatabase scratch(Postgres);
  // Four of the five are made by ordinary statements. An index left unfinished is hard to get that
  // way, so the last statement marks it invalid in the catalog directly, which takes a superuser.
  scratch.run(R"(CREATE TABLE t (id int, r int4range, k int, d int, n int,
                                 CONSTRAINT t_r EXCLUDE USING gist (r WITH &&),
                                 CONSTRAINT t_d UNIQUE (d) DEFERRABLE);
      CREATE UNIQUE INDEX t_k ON t (k); CREATE UNIQUE INDEX t_unfinished ON t (id);
      CREATE UNIQUE INDEX t_n ON t (n) NULLS NOT DISTINCT;
      UPDATE pg_index SET indisvalid = false WHERE indexrelid = 't_unfinished'::regclass)");
  const auto schema = must(scratch.db().schema());
  // The eighth field is true for the three that let rows tie: the exclusion constraint, the
  // deferrable one and the unfinished index. t_k is the plain unique index beside them, and t_n
  // alone has the ninth field set, for its nulls that count as equal.
  EXPECT_THAT(
      schema.table(scratch.table("t"))->indexes,
      UnorderedElementsAre(FieldsAre("t_r", IndexInfo::Kind::Unique, ElementsAre("r"), false, _, _,
                                     _, true, false, false),
                           FieldsAre("t_d", IndexInfo::Kind::Unique, ElementsAre("d"), false, _, _,
                                     _, true, false, false),
                           FieldsAre("t_k", IndexInfo::Kind::Unique, ElementsAre("k"), false, _, _,
                                     _, false, false, false),
                           FieldsAre("t_n", IndexInfo::Kind::Unique, ElementsAre("n"), false, _, _,
                                     _, false, true, false),
                           FieldsAre("t_unfinished", IndexInfo::Kind::Unique, ElementsAre("id"),
                                     false, _, _, _, true, false, false)));
}

// A partition's own indexes and constraints, and its NOT NULL, hold back writes of its table where
// its keys send a row, so the table lists them over those keys too; what the partition took from
// the table above it comes once, as the table's. Partitions aren't tables of their own, but
// inheriting tables are.
TEST(PostgresDb, IntrospectionGivesATableItsPartitionsRulesAndTheTablesThatInheritFromIt) {
  using quillet_data::IndexInfo;
  using enum IndexInfo::Kind;
  const ScratchDatabase scratch(Postgres);
  // t has two parts by r. t_a is split again by the expression s + 1, and t_b has rules of its
  // own: a check, a unique index, a NOT NULL and a foreign key. The last three tables form a chain
  // of inheritance, base to heir to grand.
  scratch.run(R"(
      CREATE TABLE t (id int, r text, s int, a text) PARTITION BY LIST (r);
      CREATE INDEX t_by_s ON t (s);
      CREATE TABLE t_a PARTITION OF t FOR VALUES IN ('a') PARTITION BY RANGE ((s + 1));
      CREATE TABLE t_a1 PARTITION OF t_a FOR VALUES FROM (0) TO (10);
      CREATE TABLE t_b PARTITION OF t FOR VALUES IN ('b');
      ALTER TABLE t ADD CONSTRAINT t_s CHECK (s > 0);
      ALTER TABLE t_b ADD CONSTRAINT t_b_a CHECK (a <> 'x');
      CREATE UNIQUE INDEX t_b_by_a ON t_b (a);
      CREATE INDEX t_a1_by_a ON t_a1 (a);
      ALTER TABLE t_b ALTER COLUMN id SET NOT NULL;
      CREATE TABLE tags (name text PRIMARY KEY);
      ALTER TABLE t_b ADD CONSTRAINT t_b_tag FOREIGN KEY (a) REFERENCES tags (name);
      CREATE TABLE base (id int PRIMARY KEY);
      CREATE TABLE heir (x int CHECK (x > 0)) INHERITS (base);
      CREATE TABLE grand () INHERITS (heir);)");
  const auto schema = must(scratch.db().schema());
  // A unique index on a in part t_b holds only among the rows that r sends there, so it is listed
  // over a and r. The index below t_a is also marked as reading any column, because that part's
  // key is an expression. t_by_s and t_s belong to t and come once.
  EXPECT_THAT(
      schema.table(scratch.table("t"))->indexes,
      UnorderedElementsAre(
          FieldsAre("t_by_s", Index, ElementsAre("s"), false, _, _, _, false, false, false),
          FieldsAre("t_b_by_a", Unique, ElementsAre("a", "r"), false, _, _, _, false, false, false),
          // Below a part whose key is an expression.
          FieldsAre("t_a1_by_a", Index, UnorderedElementsAre("a", "r"), true, _, _, _, _, _, _),
          FieldsAre("t_s", Check, ElementsAre("s"), false, _, _, _, _, _, _),
          FieldsAre("t_b_a", Check, ElementsAre("a", "r"), false, _, _, _, _, _, _),
          FieldsAre(_, Check, ElementsAre("id", "r"), false, _, _, HasSubstr("NOT NULL"), _, _, _),
          // A foreign key refers by its own columns, and holds back rows by the keys too.
          FieldsAre("t_b_tag", ForeignKey, ElementsAre("a"), false, Optional(scratch.table("tags")),
                    ElementsAre("name"), _, _, _, _),
          FieldsAre("t_b_tag in t_b", Check, ElementsAre("a", "r"), false, _, _, _, _, _, _)));
  // A part isn't listed as a table, so looking it up gives null.
  EXPECT_EQ(schema.table(scratch.table("t_b")), nullptr);
  // The list reaches through the levels: grand inherits from heir and so from base too. It is
  // ordered by name, not by depth.
  EXPECT_THAT(schema.table(scratch.table("base"))->inherited_by,
              ElementsAre(scratch.table("grand"), scratch.table("heir")));
  EXPECT_THAT(schema.table(scratch.table("heir"))->inherited_by,
              ElementsAre(scratch.table("grand")));
  // grand takes over heir's check on x but not base's primary key, as PostgreSQL doesn't pass keys
  // and indexes on to inheriting tables. The check is thus its one entry.
  EXPECT_THAT(schema.table(scratch.table("grand"))->indexes,
              ElementsAre(Field(&IndexInfo::columns, ElementsAre("x"))));
  EXPECT_THAT(schema.table(scratch.table("t"))->inherited_by, IsEmpty());
}

// A read of the schema that is given a limit ends there, even while a catalog is locked.
TEST(PostgresDb, ASchemaReadWithALimitEndsAtIt) {
  using namespace std::chrono_literals;
  const ScratchDatabase scratch(Postgres);
  // A connection that opens needs the catalog too, so the pool keeps one open from here.
  ASSERT_TRUE(scratch.db().schema());
  // The lock is taken over a connection outside the pool. It has to stay open while the pool
  // reads, and the test decides when it ends.
  const Endpoint endpoint{store::Coordinates::of(scratch.config()), scratch.password(),
                          store::SslMode::Disable};
  const auto locker = must(db_result(connect_postgres(endpoint)));
  // The lock is held from the moment LOCK answers, and until the read has ended.
  ASSERT_TRUE(locker->run("BEGIN"));
  // ACCESS EXCLUSIVE holds back even plain reads of the catalog's table of relations, so the
  // schema read has to wait for the lock until its limit ends it.
  ASSERT_TRUE(locker->run("LOCK TABLE pg_catalog.pg_class IN ACCESS EXCLUSIVE MODE"));
  const auto read = scratch.db().schema(200ms);
  ASSERT_FALSE(read);
  // The kind is checked too, because the caller has to tell a read that ran out of time from one
  // that failed.
  EXPECT_EQ(read.error().kind, Error::Kind::Timeout);
  // The lock has to be released before the next read, which then succeeds and shows that the
  // timeout left the pool usable.
  ASSERT_TRUE(locker->run("ROLLBACK"));
  EXPECT_TRUE(scratch.db().schema(5s));
}

// A view whose table lost a column that it reads can't be resolved; SQLite and MariaDB let that
// happen. The view is listed without columns and with the engine's words, reading it fails as the
// engine fails it, and the rest of the database reads as ever.
TEST(Db, AViewTheEngineCantResolveCostsOnlyItsOwnReads) {
  // Each engine puts the broken view in words of its own, and the same words are expected twice:
  // in the snapshot and in the error of a read.
  for (const auto& [dialect, why] : {std::pair{Sqlite, "no such column: a"},
                                     {MySql, "references invalid table(s) or column(s)"}}) {
    const ScratchDatabase scratch(dialect);
    // b1 is dropped and created again with x in place of a. The view's table exists once more, but
    // the column that the view names doesn't.
    scratch.run(
        "CREATE TABLE b1 (a INTEGER); CREATE VIEW bv AS SELECT a FROM b1; "
        "CREATE VIEW good AS SELECT 1 AS one; DROP TABLE b1; CREATE TABLE b1 (x INTEGER)");
    const auto schema = scratch.db().schema();
    // One view that can't be resolved must not fail the snapshot, so this is checked first and
    // prints the error if it does.
    ASSERT_TRUE(schema) << error_of(schema);
    const auto* stale = schema->table(scratch.table("bv"));
    ASSERT_NE(stale, nullptr);
    EXPECT_THAT(stale->columns, IsEmpty());
    // The view stays in the list with the reason in `unresolved`. The two relations beside it have
    // none, which shows that the reason isn't spread to others.
    EXPECT_THAT(stale->unresolved, Optional(HasSubstr(why)));
    const auto* table = schema->table(scratch.table("b1"));
    ASSERT_NE(table, nullptr);
    EXPECT_THAT(table->columns, ElementsAre(Field(&quillet_data::ColumnInfo::name, "x")));
    EXPECT_EQ(table->unresolved, std::nullopt);
    EXPECT_EQ(schema->table(scratch.table("good"))->unresolved, std::nullopt);
    // The same split holds for reads: the view fails with the engine's message, and its table can
    // be read.
    EXPECT_THAT(error_of(scratch.db().browse(scratch.table("bv"), {})), HasSubstr(why));
    EXPECT_TRUE(scratch.db().browse(scratch.table("b1"), {}));
  }
}

TEST(MySqlDb, NeverSendsALocalFileAndNeedsNoDatabase) {
  const ScratchDatabase scratch(MySql);
  scratch.run("CREATE TABLE t (line TEXT)");
  // With LOCAL the server asks the client to send a file from the client's own machine. The
  // statement has to fail, whatever the file is.
  EXPECT_FALSE(scratch.db().query("LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE t", 1));
  auto config = scratch.config();
  // MySQL lets a client connect without choosing a database. The schema can still be read then,
  // but it has no default.
  config.database = "";
  EXPECT_EQ(must(must(Db::connect(config, scratch.password())).schema()).default_schema(),
            std::nullopt);
}

// MariaDB 10.11 can die while it fills the catalog's tables for a read that another session's
// tables come and go under. The reads never stop the server, however many such changes they meet.
TEST(MySqlDb, SchemaReadsUnderTablesThatComeAndGoKeepTheServerUp) {
  // Four threads read the schema while 400 tables are created and dropped. At least three reads
  // per thread are made even if the changes end sooner.
  constexpr int changes = 400, readers = 4, least_reads = 3;
  const ScratchDatabase scratch(MySql);
  // The reads go through a Db of their own with one pooled session per reader, so that they run at
  // the same time and don't wait for each other or for the changes.
  const Db reading =
      must(Db::connect_with_pool_size(scratch.config(), scratch.password(), readers));
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  // Guards `failures`, which the reader threads append to. The two counters beside it are atomic
  // and need no lock.
  std::mutex failing;
  std::vector<std::string> failures;
  // Declared after the things that the threads refer to, so the threads are joined before those
  // are destroyed.
  std::vector<std::jthread> threads;
  for (int reader = 0; reader < readers; ++reader) {
    threads.emplace_back([&] {
      // A reader goes on until the changes are done and it has made its least number of reads.
      // Both have to hold, so a slow start can't leave it with none.
      for (int read = 0; !done || read < least_reads; ++read) {
        const auto schema = reading.schema();
        ++reads;
        if (schema) continue;
        const std::scoped_lock lock(failing);
        failures.push_back(schema.error().display());
      }
    });
  }
  for (int change = 0; change < changes; ++change) {
    // Eight names are used in turn, so the readers meet a table that has the name of one just
    // dropped. Its default, key, check and foreign key to itself make the catalog fill several of
    // its tables for it.
    const std::string name = fmt::format("c{}", change % 8);
    (void)scratch.db().query(
        fmt::format("CREATE TABLE {0} (id INT PRIMARY KEY, up INT, note TEXT DEFAULT 'x', "
                    "KEY (note(4)), CHECK (up > 0), FOREIGN KEY (up) REFERENCES {0} (id)); "
                    "DROP TABLE {0}",
                    name),
        0);
  }
  // This has to come before the threads are cleared. Clearing joins them, and the flag is what
  // ends their loops, as they take no stop token.
  done = true;
  threads.clear();
  // Four readers with three reads each make at least 12. The threads have ended by now, so
  // `failures` can be read below without the lock.
  EXPECT_GE(reads, readers * least_reads);
  EXPECT_THAT(failures, IsEmpty());
  // A server that died answers no new connection.
  EXPECT_TRUE(Db::connect(scratch.config(), scratch.password())) << "the server went down";
}

// A BOOLEAN column holds any TINYINT; the grid shows each number and finds its row by it.
// MariaDB scans a partitioned table one part after another, so the columns that its partition
// and subpartition expressions read decide the order of its rows; a name that only resembles one,
// as within another's, is no such column.
TEST(MySqlDb, IntrospectionKnowsWhichColumnsSendRowsToTheirParts) {
  const ScratchDatabase scratch(MySql);
  // The column names test the search within the partition's expression: one holds a space and a
  // backtick, and zone is the start of zone2, so finding "zone" in "zone2 + 1" would be wrong.
  scratch.run(R"(
      CREATE TABLE listed (id int, `odd ``name` varchar(5), zone int)
        PARTITION BY LIST COLUMNS (`odd ``name`) (PARTITION p VALUES IN ('a'));
      CREATE TABLE hashed (id int, zone int, zone2 int) PARTITION BY HASH (zone2 + 1) PARTITIONS 2;
      CREATE TABLE keyed (id int PRIMARY KEY, zone int) PARTITION BY KEY () PARTITIONS 2;
      CREATE TABLE split (id int, zone int, d date)
        PARTITION BY RANGE (id) SUBPARTITION BY HASH (year(d)) SUBPARTITIONS 2
        (PARTITION p VALUES LESS THAN MAXVALUE);
      CREATE TABLE whole (id int, zone int);)");
  const auto schema = must(scratch.db().schema());
  // Gives a copy of the list for a table that must exist in the snapshot, as the pointer isn't
  // checked.
  const auto routed_by = [&](const char* table) {
    return schema.table(scratch.table(table))->partitioned_by;
  };
  EXPECT_THAT(routed_by("listed"), ElementsAre("odd `name"));
  EXPECT_THAT(routed_by("hashed"), ElementsAre("zone2"));
  // By the primary key, which orders its rows anyway.
  EXPECT_THAT(routed_by("keyed"), IsEmpty());
  // The column of the partitions comes first and the one of the subpartitions after it, taken out
  // of its call to year().
  EXPECT_THAT(routed_by("split"), ElementsAre("id", "d"));
  EXPECT_THAT(routed_by("whole"), IsEmpty());
}

TEST(MySqlDb, EditsByABooleanKeyThatHoldsOtherNumbers) {
  const ScratchDatabase scratch(MySql);
  // The keys -1, 1 and 2 would all read as true if the column were treated as a boolean, and an
  // edit would then reach the wrong row or several.
  scratch.run(
      "CREATE TABLE t (b BOOLEAN PRIMARY KEY, n INT); "
      "INSERT INTO t VALUES (-1, 0), (0, 0), (1, 0), (2, 0)");
  const TableId table = scratch.table("t");
  const auto page = must(scratch.db().browse(table, {}));
  ASSERT_THAT(row_texts(page), ElementsAre("-1|0", "0|0", "1|0", "2|0"));
  // The keys come from the page: row 3 is the one shown as 2, and row 0 the one shown as -1. The
  // second edit changes the key itself to another number that isn't 0 or 1.
  EXPECT_EQ(scratch.db().update_cell(table, {{"b", page.rows[3][0]}}, "n", 7), Written{.rows = 1});
  EXPECT_EQ(scratch.db().update_cell(table, {{"b", page.rows[0][0]}}, "b", std::int64_t{-2}),
            Written{.rows = 1});
  EXPECT_THAT(scratch.run("SELECT b, n FROM t ORDER BY b"),
              ElementsAre("-2|0", "0|0", "1|0", "2|7"));
}

// SQLite lets a key of several columns hold NULL: its row is found by it, not taken for one that
// another session took away.
TEST(SqliteDb, EditsAndDeletesARowWhoseKeyHoldsNull) {
  const ScratchDatabase scratch(Sqlite);
  scratch.run(
      "CREATE TABLE pair (a INTEGER, b TEXT, v TEXT, PRIMARY KEY (a, b));"
      "INSERT INTO pair VALUES (1, NULL, 'one'), (1, 'x', 'two')");
  auto& db = scratch.db();
  const TableId pair = scratch.table("pair");
  // In SQL, b = NULL is true for no row, so a key with a null part needs a comparison that treats
  // two nulls as the same. The other row shares a = 1, so a search that dropped the null part
  // would match both.
  const ColumnValues key{{"a", 1}, {"b", Value()}};
  EXPECT_EQ(db.update_cell(pair, key, "v", "uno"), Written{.rows = 1});
  // SQLite sorts NULL first, so the edited row comes before the one with 'x', which still says
  // "two".
  EXPECT_THAT(scratch.run("SELECT v FROM pair ORDER BY b"), ElementsAre("uno", "two"));
  EXPECT_EQ(db.delete_rows(pair, {key}), Written{.rows = 1});
  EXPECT_THAT(scratch.run("SELECT v FROM pair"), ElementsAre("two"));
}

// A BIT column is read as bytes, which the server compares with it as the digits of a number: the
// row an edit names by them, and the page past them, are found by the number the bytes spell.
TEST(MySqlDb, EditsAndSeeksByABitKey) {
  const ScratchDatabase scratch(MySql);
  // Ten bits take two bytes when read. The values are 0, 3, 682 and 1023, which the bytes and
  // numbers below stand for.
  scratch.run(
      "CREATE TABLE t (b BIT(10) PRIMARY KEY, n INT); "
      "INSERT INTO t VALUES (b'0', 0), (b'11', 0), (b'1010101010', 0), (b'1111111111', 0)");
  const TableId table = scratch.table("t");
  const auto page = must(scratch.db().browse(table, {.limit = 2, .tiebreak = {"b"}}));
  ASSERT_EQ(page.rows.size(), 2U);
  // The second row of the first page is b'11', the number 3, read as the bytes 00 03. Its leading
  // zero byte is kept.
  EXPECT_EQ(page.rows[1][0], Value(value::Bytes{std::string("\x00\x03", 2)}));
  // The page after it is sought by exactly the bytes that the row showed.
  const auto next =
      must(scratch.db().browse(table, {.limit = 2, .tiebreak = {"b"}, .seek = {page.rows[1][0]}}));
  // The rows after 3 are 682 and 1023, shown in hexadecimal as 02aa and 03ff.
  EXPECT_THAT(row_texts(next), ElementsAre("\\x02aa|0", "\\x03ff|0"));

  EXPECT_EQ(scratch.db().update_cell(table, {{"b", next.rows[0][0]}}, "n", 7), Written{.rows = 1});
  // The new value is given as the bytes 01 00, which is the number 256, and takes the place of 3.
  // Read as digits or as text, the bytes would give another number or none.
  EXPECT_EQ(scratch.db().update_cell(table, {{"b", page.rows[1][0]}}, "b",
                                     value::Bytes{std::string("\x01\x00", 2)}),
            Written{.rows = 1});
  EXPECT_EQ(scratch.db().delete_rows(table, {{{"b", next.rows[1][0]}}}), Written{.rows = 1});
  // Adding 0 makes the server give the bits as a number. 0 is untouched, 3 became 256, 682 has its
  // new n, and 1023 was deleted.
  EXPECT_THAT(scratch.run("SELECT b + 0, n FROM t ORDER BY b"),
              ElementsAre("0|0", "256|0", "682|7"));
}

TEST(SqliteDb, KnowsWhichKeyTheRowidNames) {
  const ScratchDatabase scratch(Sqlite);
  // SQLite makes a key another name for the rowid if it is one column of the exact type INTEGER.
  // The first three tables have such a key in different spellings, and the rest each miss it by
  // something. DESC matters only in the column's own definition: in "later", where it is in a
  // table constraint, the alias stays.
  scratch.run(R"(
      CREATE TABLE plain (x INTEGER PRIMARY KEY, y);
      CREATE TABLE later (y, x integer, PRIMARY KEY (x DESC));
      CREATE TABLE quoted (x "INTEGER" PRIMARY KEY ASC, rowid TEXT);
      CREATE TABLE short (x INT PRIMARY KEY, y);
      CREATE TABLE sized (x INTEGER(10) PRIMARY KEY, y);
      CREATE TABLE unsigned (x UNSIGNED INTEGER PRIMARY KEY, y);
      CREATE TABLE descending (x INTEGER PRIMARY KEY DESC, y);
      CREATE TABLE pair (x INTEGER, y INTEGER, PRIMARY KEY (x, y));
      CREATE TABLE clustered (x INTEGER PRIMARY KEY, y) WITHOUT ROWID;
      CREATE TABLE keyless (x INTEGER, y);
      CREATE VIEW seen AS SELECT x FROM plain;)");
  const auto schema = must(scratch.db().schema());
  const auto alias = [&](const char* table) {
    return schema.table(scratch.table(table))->rowid_alias;
  };
  // A NULL written to the rowid gets a number instead, so only its alias can't hold one; a key of
  // another type takes NULL unless the table has no rowid.
  const auto nullable = [&](const char* table) {
    // The comparison gives 0 or 1 as the index: in "later" the column x is the second, in the
    // other tables it is the first.
    return schema.table(scratch.table(table))->columns.at(table == std::string("later")).nullable;
  };
  for (const char* table : {"plain", "later", "quoted"}) {
    EXPECT_EQ(alias(table), "x") << table;
    EXPECT_FALSE(nullable(table)) << table;
  }
  for (const char* table :
       {"short", "sized", "unsigned", "descending", "pair", "clustered", "keyless", "seen"}) {
    EXPECT_EQ(alias(table), std::nullopt) << table;
    // "clustered" has no rowid, and SQLite refuses a NULL in the key of such a table. The other
    // columns x here can hold one, keys included.
    EXPECT_EQ(nullable(table), table != std::string("clustered")) << table;
  }
}

// A write that meets a row in the way of such a constraint deletes that row, unless it says
// otherwise.
TEST(SqliteDb, KnowsWhichTablesReplaceTheRowInTheWay) {
  const ScratchDatabase scratch(Sqlite);
  // The REPLACE clause stands on a primary key, on a unique constraint over two columns and on a
  // NOT NULL, one per table. "failing" names another action and has a unique column without a
  // clause, so it must not be reported.
  scratch.run(R"(
      CREATE TABLE keyed (x INTEGER PRIMARY KEY ON CONFLICT REPLACE);
      CREATE TABLE paired (x, y, UNIQUE (x, y) ON CONFLICT REPLACE);
      CREATE TABLE filled (x NOT NULL ON CONFLICT REPLACE DEFAULT 0);
      CREATE TABLE failing (x INTEGER PRIMARY KEY ON CONFLICT ABORT, y UNIQUE);)");
  const auto schema = must(scratch.db().schema());
  for (const char* table : {"keyed", "paired", "filled", "failing"}) {
    EXPECT_EQ(schema.table(scratch.table(table))->replaces_on_conflict,
              table != std::string("failing"))
        << table;
  }
}

TEST(SqliteDb, AWriterWaitsForAnotherToFinish) {
  const ScratchDatabase scratch(Sqlite);
  scratch.run("CREATE TABLE t (n INTEGER)");
  auto other = connect_sqlite(*scratch.config().path);
  // BEGIN IMMEDIATE takes the write lock at once, before any row is written, so the insert below
  // meets it from the start.
  ASSERT_TRUE(other && (*other)->run("BEGIN IMMEDIATE"));
  // The other connection is used by this task alone from here until it has finished. It holds the
  // lock for 300 milliseconds more, then writes and commits.
  auto finishing = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return (*other)->run("INSERT INTO t VALUES (1)") && (*other)->run("COMMIT");
  });
  // The insert has to wait for the lock and then succeed, where an engine without a wait would
  // report that the database is busy. error_of() gives "no error" for a success.
  EXPECT_EQ(error_of(scratch.db().insert_row(scratch.table("t"), {{"n", 2}})), "no error");
  // Collects the other writer's outcome before the table is read. Both rows must be there, so
  // neither writer was lost.
  EXPECT_TRUE(finishing.get());
  EXPECT_THAT(scratch.run("SELECT n FROM t ORDER BY n"), ElementsAre("1", "2"));
}

/// A query of each sum over `values`, taken in their order, with an answer per row as text.
std::vector<std::string> sum_queries(const std::vector<std::string>& values) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < values.size(); ++i)
    rows.push_back(fmt::format("({}, {})", i, values[i]));
  // The values are numbered by i, so that the window queries below can fix the order in which they
  // are added.
  const std::string from = fmt::format("FROM (SELECT column1 AS i, column2 AS x FROM (VALUES {}))",
                                       fmt::join(rows, ", "));
  // A real number is printed with 17 significant digits, enough to tell any two doubles apart.
  // Anything else goes through quote(), which keeps the type visible: NULL shows as a word and
  // text would show in quotes.
  const auto shown = [&](std::string_view sum, std::string_view where) {
    return fmt::format(
        "SELECT CASE typeof(s) WHEN 'real' THEN printf('%!.17g', s) ELSE quote(s) END FROM "
        "(SELECT {} AS s {} {})",
        sum, from, where);
  };
  // Callers pick queries by position, so the order must stay: 0 is the plain total, 3 a frame of
  // two rows that moves along, 4 a frame that shrinks from the whole list to its last row. The
  // third, at 2, sums no rows at all.
  return {shown("sum(x)", ""),
          shown("sum(DISTINCT x)", ""),
          shown("sum(x)", "WHERE i < 0"),
          shown("sum(x) OVER (ORDER BY i ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)", ""),
          shown("sum(x) OVER (ORDER BY i ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING)", ""),
          shown("sum(x) OVER (ORDER BY i ROWS BETWEEN 2 PRECEDING AND 1 PRECEDING)", "")};
}

// Writes a result as one line, so that an error and an answer can be compared as text. A statement
// without rows gives an empty string.
std::string joined_answer(const DriverResult<value::QueryResult>& result) {
  if (!result) return "error: " + result.error().message;
  return fmt::format("{}", fmt::join(row_texts(*result), ", "));
}

// Runs the same queries on a plain connection of the library and on one from connect_sqlite().
// They must agree except where the library's sum fails because of the order of the values while
// the total itself fits 64 bits.
TEST(SqliteDb, SumAnswersAsTheEnginesDoesButFailsOnlyByItsTotal) {
  using Engine = std::unique_ptr<sqlite3, decltype([](sqlite3* handle) { sqlite3_close(handle); })>;
  // A connection opened straight from the library, which has its own sum. The deleter closes it
  // when the test ends.
  const Engine engine([] {
    sqlite3* handle = nullptr;
    sqlite3_open(":memory:", &handle);
    return handle;
  }());
  ASSERT_TRUE(engine);
  const auto engines_answer = [&](const std::string& sql) -> std::string {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(engine.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return fmt::format("error: {}", sqlite3_errmsg(engine.get()));
    }
    std::vector<std::string> rows;
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
      // The library may reuse this text at the next step, so it is copied into the list at once.
      // It isn't null, since the queries turn a NULL into the word.
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    // The loop also ends on an error in the middle of the rows. The rows read so far are then
    // dropped and the message is given instead.
    if (status != SQLITE_DONE) return fmt::format("error: {}", sqlite3_errmsg(engine.get()));
    return fmt::format("{}", fmt::join(rows, ", "));
  };
  const ScratchDatabase scratch(Sqlite);
  auto ours = connect_sqlite(*scratch.config().path);
  ASSERT_TRUE(ours);
  const auto our_answer = [&](const std::string& sql) { return joined_answer((*ours)->run(sql)); };

  // Where the engine's running total stays in range, whatever the order; and totals out of it.
  const std::string max = "9223372036854775807", min = "-9223372036854775808";
  // Lists on which both must answer the same: integers, nulls, reals, text that does or doesn't
  // read as a number, blobs, and sums at the edge of 64 bits. The last one, twice 2^62, gives
  // 2^63, one more than the largest integer, and fails on both.
  const std::vector<std::vector<std::string>> alike = {
      {"1", "2", "3"},
      {"-5", "NULL", "7", "NULL"},
      {"NULL"},
      {"1", "2.5", "3", "4"},
      {"0.1", "0.2", "0.3"},
      {"1e308", "1e308", "-1e308"},
      {"9007199254740993", "0.5", "0.5"},
      {"2", "2", "3", "3.0", "2.0"},
      {"1", "'2'", "' 3 '", "'1e3'"},
      {"1", "'2abc'", "'abc'", "'9223372036854775808'"},
      {"x'3132'", "x''", "1"},
      {"'abc'"},
      {max, "-1", "-1"},
      {min, "5"},
      {max, "1.0", max},
      {"4611686018427387904", "4611686018427387904"},
  };
  for (const auto& values : alike) {
    for (const std::string& sql : sum_queries(values)) {
      EXPECT_EQ(our_answer(sql), engines_answer(sql)) << sql;
    }
  }

  // Where only the order decided whether the engine's failed.
  struct Case {
    std::vector<std::string> values;
    const char* sum;
    const char* window_shrinking;
  };
  // Each list is tried in every order and must give the one answer stated. The largest integer
  // plus 1 minus 1 fits again, so it is no error, while the same without the -1 is. With a real
  // among the values the total is a real and can't overflow as an integer does.
  const std::vector<Case> by_total = {
      {{max, "1", "-1"}, max.c_str(), nullptr},
      {{min, "-1", "1"}, min.c_str(), nullptr},
      {{max, "1"}, "error: integer overflow", "error: integer overflow"},
      {{min, "-1"}, "error: integer overflow", "error: integer overflow"},
      {{max, max, "1.0"}, "1.8446744073709552e+19", nullptr},
  };
  // The case is copied, because its values are reordered in place.
  for (Case c : by_total) {
    // next_permutation() goes upwards from where it starts, so only a sorted list leads through
    // all the orders.
    std::ranges::sort(c.values);
    do {
      const std::vector<std::string> queries = sum_queries(c.values);
      EXPECT_EQ(our_answer(queries[0]), c.sum) << queries[0];
      if (c.window_shrinking) {
        // The first frame of query 4 spans the whole list, so its overflow is the total's own,
        // whatever the order.
        EXPECT_EQ(our_answer(queries[4]), c.window_shrinking) << queries[4];
      }
    } while (std::ranges::next_permutation(c.values).found);
  }
  // A frame fails only by its own total.
  EXPECT_EQ(our_answer(sum_queries({"1", max, "-1"})[4]), max + ", 9223372036854775806, -1");
  EXPECT_EQ(our_answer(sum_queries({max, "1", "-1"})[3]), "error: integer overflow");
  EXPECT_EQ(engines_answer(sum_queries({max, "1", "-1"})[0]), "error: integer overflow");
  EXPECT_EQ(engines_answer(sum_queries({"-1", max, "1"})[0]), max);

  // A view may call it also where the schema isn't trusted.
  for (const char* sql :
       {"PRAGMA trusted_schema = OFF", "CREATE TABLE t (x INTEGER)",
        "INSERT INTO t VALUES (1), (2)", "CREATE VIEW v AS SELECT sum(x) FROM t"}) {
    ASSERT_EQ(our_answer(sql), "") << sql;
  }
  EXPECT_EQ(our_answer("SELECT * FROM v"), "3");
}

// A server's sessions are few and shared by every client: one left idle in a pool for the pool's
// idle time is closed, by the pool's own clock, and one in use meanwhile is kept.
TEST(Connect, APooledSessionLeftIdleIsClosed) {
  using namespace std::chrono_literals;
  for (const Dialect dialect : {Postgres, MySql}) {
    SCOPED_TRACE(dialect == Postgres ? "PostgreSQL" : "MariaDB");
    const ScratchDatabase scratch(dialect);
    const Endpoint endpoint{store::Coordinates::of(scratch.config()), scratch.password(),
                            store::SslMode::Disable};
    std::atomic<Clock::duration> moved{Clock::duration::zero()};
    const Clock::time_point start = Clock::now();
    Pool pool(
        [&] { return dialect == Postgres ? connect_postgres(endpoint) : connect_mysql(endpoint); },
        {}, [&] { return start + moved.load(); });
    const auto use = [&] {
      auto lease = must(db_result(pool.acquire()));
      const auto session = row_texts(must(db_result(
          lease->run(dialect == Postgres ? "SELECT pg_backend_pid()" : "SELECT CONNECTION_ID()"))));
      lease.mark_clean();
      return session.at(0);
    };
    const auto is_open = [&](const std::string& session) {
      return scratch.run(dialect == Postgres
                             ? "SELECT count(*) FROM pg_stat_activity WHERE pid = " + session
                             : "SELECT count(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                   session) == std::vector<std::string>{"1"};
    };
    const auto wait = [&](Clock::duration by) {
      moved = moved.load() + by;
      pool.clock_changed();
    };

    const std::string session = use();
    wait(9min);
    EXPECT_EQ(use(), session);
    wait(9min);
    EXPECT_TRUE(is_open(session)) << "closed while it was in use";
    wait(1min);
    // Its close is sent; the server ends the session soon after.
    bool closed = false;
    for (int tries = 0; tries < 10'000 && !closed; ++tries) {
      closed = !is_open(session);
      if (!closed) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(closed) << "an idle session was kept";
    EXPECT_NE(use(), session);
  }
}

TEST(Connect, TlsModesAndRefusals) {
  using store::SslMode;
  for (const auto& [dialect, variable, uses_tls] :
       {std::tuple{Postgres, "QUILLET_TEST_POSTGRES",
                   "SELECT ssl::int FROM pg_stat_ssl WHERE pid = pg_backend_pid()"},
        {MySql, "QUILLET_TEST_MARIADB",
         "SELECT variable_value <> '' FROM information_schema.session_status "
         "WHERE variable_name = 'ssl_cipher'"}}) {
    const auto attempt = [&](std::string port, SslMode ssl, const char* password = "secret") {
      const auto number = std::stoi(service_variable((variable + port).c_str()));
      const auto db = Db::connect({.dialect = dialect,
                                   .host = "  ",
                                   .port = static_cast<std::uint16_t>(number),
                                   .user = "quillet",
                                   .database = dialect == Postgres ? "postgres" : "",
                                   .ssl = ssl},
                                  password);
      return db ? row_texts(must(db->query(uses_tls, 1))[0])[0] : db.error().display();
    };
    EXPECT_EQ(attempt("_TLS_PORT", SslMode::Require), "1");
    EXPECT_EQ(attempt("_TLS_PORT", SslMode::Prefer), "1");
    EXPECT_EQ(attempt("_TLS_PORT", SslMode::Disable), "0");
    EXPECT_EQ(attempt("_PORT", SslMode::Prefer), "0");
    EXPECT_THAT(attempt("_PORT", SslMode::Require),
                ContainsRegex("^connection error: .*(SSL|TLS)"));
    EXPECT_THAT(attempt("_PORT", SslMode::Prefer, "wrong"),
                ContainsRegex("^connection error: (password authentication|Access denied)"));
  }
}

/// What a MySQL server without TLS that asks for the password in clear hears from a connection
/// with these settings, and the connection's error.
std::pair<std::string, std::string> asked_in_clear(store::SslMode ssl, bool allowed) {
  using namespace std::string_literals;
  const base::UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  EXPECT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  listen(listener.get(), 1);

  auto heard = std::async(std::launch::async, [&] {
    const base::UniqueFd client(accept(listener.get(), nullptr, nullptr));
    const auto exchange = [&](char sequence, const std::string& packet) {
      const std::string header{static_cast<char>(packet.size()), 0, 0, sequence};
      EXPECT_TRUE(base::write_all(client.get(), header + packet));
      std::string reply(999, '\0');
      EXPECT_GE(read(client.get(), reply.data(), reply.size()), 0);
      return reply;
    };
    // A greeting with every capability but TLS.
    exchange(0, "\n8.0.1\0\1\0\0\0saltsalt\0\xff\xf7-\2\0\xff\1\x15"s + std::string(10, '\0') +
                    "saltsaltsalt\0mysql_native_password\0"s);
    return exchange(2, "\xfemysql_clear_password\0"s);
  });
  const auto db = Db::connect({.dialect = MySql,
                               .host = "127.0.0.1",
                               .port = ntohs(address.sin_port),
                               .ssl = ssl,
                               .clear_text_password = allowed},
                              "hunter2");
  return {heard.get(), error_of(db)};
}

TEST(Connect, RequiredTlsKeepsThePasswordFromAPlainServerThatAsksForIt) {
  const auto [heard, error] = asked_in_clear(store::SslMode::Require, false);
  EXPECT_THAT(error, HasSubstr("TLS"));
  EXPECT_FALSE(heard.contains("hunter2"));
}

// Only a connection whose record allows it sends the password in clear without TLS.
TEST(Connect, APasswordGoesInClearOnlyWhereTheRecordAllowsIt) {
  using store::SslMode;
  const struct {
    SslMode ssl;
    bool allowed, sent;
  } cases[] = {
      {SslMode::Disable, false, false}, {SslMode::Prefer, false, false},
      {SslMode::Require, true, false},  {SslMode::Disable, true, true},
      {SslMode::Prefer, true, true},
  };
  for (const auto& [ssl, allowed, sent] : cases) {
    const auto [heard, error] = asked_in_clear(ssl, allowed);
    EXPECT_EQ(heard.contains("hunter2"), sent) << stored_name(ssl) << ", allowed: " << allowed;
    if (!allowed && ssl != SslMode::Require) {
      EXPECT_THAT(error, HasSubstr("didn't send it")) << stored_name(ssl);
    }
  }
}

// The same against real servers whose user logs in through PAM, one asking for the password in
// clear text and one by PAM's dialog: without TLS the password goes only where the record allows
// it, and with TLS it always goes.
TEST(Connect, APamLoginSendsThePasswordInClearOnlyOverTlsOrWhereTheRecordAllowsIt) {
  using store::SslMode;
  const struct {
    SslMode ssl;
    bool allowed;
    const char* answer;
  } cases[] = {
      {SslMode::Disable, false, "didn't send it"},
      {SslMode::Disable, true, "0"},
      {SslMode::Prefer, false, "1"},
      {SslMode::Require, false, "1"},
  };
  for (const char* variable :
       {"QUILLET_TEST_MARIADB_PAM_PORT", "QUILLET_TEST_MARIADB_PAM_CLEAR_PORT"}) {
    for (const auto& [ssl, allowed, answer] : cases) {
      const auto db =
          Db::connect({.dialect = MySql,
                       .host = "127.0.0.1",
                       .port = static_cast<std::uint16_t>(std::stoi(service_variable(variable))),
                       .user = "quillet_pam",
                       .ssl = ssl,
                       .clear_text_password = allowed},
                      "secret");
      const std::string seen =
          db ? row_texts(must(db->query("SELECT (SELECT variable_value <> '' FROM "
                                        "information_schema.session_status WHERE variable_name "
                                        "= 'ssl_cipher') AS tls",
                                        1))[0])[0]
             : db.error().display();
      EXPECT_THAT(seen, HasSubstr(answer))
          << variable << ", " << stored_name(ssl) << ", allowed: " << allowed;
    }
  }
}

TEST(Connect, SqliteNeedsAnExistingDatabaseFile) {
  const test::TempDir dir;
  const auto attempt = [](std::string path) {
    return error_of(Db::connect({.dialect = Sqlite, .path = path}, std::nullopt));
  };
  EXPECT_EQ(attempt(""), "config error: SQLite connection has no file path");
  EXPECT_EQ(attempt(dir / "missing"), "connection error: there is no file at " + dir / "missing");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(attempt(source_path("README.md")),
            "connection error: " + source_path("README.md") + " is not a SQLite database");
  EXPECT_EQ(attempt(dir.path()),
            "connection error: " + dir.path() + " is a folder, not a SQLite database");

  // An empty file is a new database, which the engine opens.
  ASSERT_TRUE(base::write_file(dir / "new.db", ""));
  EXPECT_EQ(examine_sqlite_file(dir / "new.db"), SqliteFile::Empty);
  EXPECT_TRUE(Db::connect({.dialect = Sqlite, .path = dir / "new.db"}, std::nullopt));
  ASSERT_TRUE(base::write_file(dir / "short.db", "SQLite"));
  EXPECT_EQ(attempt(dir / "short.db"),
            "connection error: " + dir / "short.db" + " is not a SQLite database");
}

/// What `look` finds when somebody else calls it: the superuser may read and write any file, so a
/// test run as the superuser looks as nobody.
template <typename Look>
auto as_somebody_else(const Look& look) {
  const bool superuser = ::geteuid() == 0;
  if (superuser) {
    EXPECT_EQ(::seteuid(65534), 0);
  }
  auto found = look();
  if (superuser) {
    EXPECT_EQ(::seteuid(0), 0);
  }
  return found;
}

TEST(Connect, SqliteSaysWhenItCantReadTheFile) {
  const test::TempDir dir;
  const std::string path = dir / "locked.db";
  ASSERT_TRUE(base::write_file(path, std::string("SQLite format 3", 16)));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EQ(as_somebody_else([&] { return examine_sqlite_file(path); }),
            std::unexpected(path + " can't be read: permission denied"));
}

TEST(Connect, SqliteTellsAFileThatCanOnlyBeRead) {
  const test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // A write needs the file, and the folder for its journal.
  const auto writable = [&](mode_t folder_mode, mode_t file_mode) {
    const std::string folder = dir / fmt::format("{:o}-{:o}", folder_mode, file_mode);
    const std::string path = folder + "/file.db";
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_TRUE(base::write_file(path, ""));
    EXPECT_EQ(::chmod(path.c_str(), file_mode), 0);
    EXPECT_EQ(::chmod(folder.c_str(), folder_mode), 0);
    return as_somebody_else([&] { return sqlite_file_writable(path); });
  };
  EXPECT_TRUE(writable(0777, 0666));
  EXPECT_FALSE(writable(0777, 0444));
  EXPECT_FALSE(writable(0555, 0666));
}

// A driver grows its buffer to the longest row it has read and never gives that back: such a
// session is closed once returned, rather than idle in the pool holding the memory.
TEST_P(DbTest, ASessionThatReadALongRowIsNotKept) {
  if (on(Sqlite)) return;  // Its values are read where the engine holds them.
  const auto read = [&](std::string sql) {
    return must(db.execute_plan({{{std::move(sql)}}},
                                {.access = quillet_policy::model::AgentAccess::ReadOnly}))
        .at(0);
  };
  const auto id = [&] {
    return row_texts(read(pick("SELECT pg_backend_pid()", "SELECT CONNECTION_ID()", "")));
  };
  const auto first = id();
  EXPECT_EQ(id(), first);
  const auto long_row =
      read(pick("SELECT repeat('x', 9000000)", "SELECT REPEAT('x', 9000000)", ""));
  EXPECT_EQ(long_row.rows.at(0).at(0).get_if<std::string>()->size(), 9'000'000);
  EXPECT_NE(id(), first);
}

/// A real session whose results can be altered on cue: in the `query`-th statement's rows, the
/// cell in `column` becomes one of another kind.
class AlteredConnection final : public ForwardingConnection {
 public:
  AlteredConnection(std::unique_ptr<Connection> real, Dialect dialect)
      : ForwardingConnection(std::move(real)), dialect_(dialect) {}

  /// How many statements ran, and how wide each one's first row was.
  std::vector<std::size_t> widths;
  std::size_t query = SIZE_MAX;
  std::size_t column = 0;
  bool as_bytes = false;

  DriverResult<quillet_data::SchemaInfo> schema() override {
    widths.clear();
    return dialect_ == Postgres ? introspect::postgres(*this)
           : dialect_ == MySql
               ? introspect::mysql([this](const std::string& sql) { return run(sql); })
               : introspect::sqlite(*this);
  }

 private:
  DriverResult<value::QueryResult> execute(const std::string& sql, std::span<const Value> params,
                                           RowCap cap) override {
    auto result = real().run(sql, params, cap);
    if (result) {
      widths.push_back(result->rows.empty() ? 0 : result->rows[0].size());
      if (widths.size() - 1 != query) return result;
      for (value::Row& row : result->rows) {
        Value& cell = row.at(column);
        const bool is_text = cell.get_if<std::string>();
        cell = as_bytes         ? Value(value::Bytes{"x"})
               : is_text        ? Value(std::int64_t{7})
               : cell.is_null() ? Value(true)
                                : Value(std::string("7"));
      }
    }
    return result;
  }

  Dialect dialect_;
};

// Every cell that the catalog queries give, turned into a value of another kind, fails the
// snapshot with a database error, rather than becoming an empty name, a default or a guess.
TEST_P(DbTest, ACatalogValueOfTheWrongKindFailsTheSchema) {
  create_odd_table();
  scratch.run(pick(
      "CREATE TABLE child (id INTEGER PRIMARY KEY, b VARCHAR(9), a INTEGER CHECK (a > 0), "
      "g INTEGER GENERATED ALWAYS AS (a * 2) STORED, "
      "FOREIGN KEY (b, a) REFERENCES \"o.d\"\"d`'s\" (b, a)); CREATE INDEX e ON child ((a + 1));"
      "CREATE TABLE heir () INHERITS (child)",
      "CREATE TABLE child (id INTEGER PRIMARY KEY, b VARCHAR(9), a INTEGER CHECK (a > 0), "
      "FOREIGN KEY (b, a) REFERENCES `o.d\"d``'s` (b, a)); CREATE INDEX e ON child (a);"
      "CREATE TABLE parted (id INTEGER, d INTEGER) PARTITION BY RANGE (id) SUBPARTITION BY "
      "HASH (d) SUBPARTITIONS 2 (PARTITION p VALUES LESS THAN MAXVALUE);"
      "CREATE VIEW seen AS SELECT id FROM child",
      "CREATE TABLE child (id INTEGER PRIMARY KEY ON CONFLICT REPLACE, b VARCHAR(9), "
      "a INTEGER CHECK (a > 0), FOREIGN KEY (b, a) REFERENCES \"o.d\"\"d`'s\" (b, a)); "
      "CREATE INDEX e ON child (a + 1)"));
  // On MySQL a table of another database refers to one here, which the catalog reads apart. It goes
  // before the scratch database, whose drop it would hold back.
  struct Elsewhere {
    const test::ScratchDatabase& scratch;
    std::string name;
    ~Elsewhere() {
      if (!name.empty()) scratch.run("DROP DATABASE " + name);
    }
  } elsewhere{scratch, on(MySql) ? scratch.config().database + "_elsewhere" : ""};
  if (on(MySql)) {
    scratch.run(
        fmt::format("CREATE DATABASE {0}; CREATE TABLE {0}.holds (a INTEGER, b VARCHAR(9), "
                    "FOREIGN KEY (b, a) REFERENCES {1}.`o.d\"d``'s` (b, a))",
                    elsewhere.name, scratch.config().database));
    const auto schema = must(db.schema());
    EXPECT_THAT(schema.table(odd)->referenced_from_outside, ElementsAre(ElementsAre("b", "a")));
  }
  const auto real = [&] {
    const auto where = store::Coordinates::of(scratch.config());
    if (on(Sqlite)) return must(db_result(connect_sqlite(where.path)));
    const Endpoint endpoint{where, scratch.password(), store::SslMode::Disable};
    return must(db_result(on(Postgres) ? connect_postgres(endpoint) : connect_mysql(endpoint)));
  };
  AlteredConnection connection(real(), GetParam());
  ASSERT_TRUE(connection.schema());
  const std::vector<std::size_t> widths = connection.widths;
  ASSERT_GE(widths.size(), 4);
  int altered = 0;
  for (std::size_t query = 0; query < widths.size(); ++query) {
    EXPECT_GT(widths[query], 0) << "the fixture gives no rows to query " << query;
    for (std::size_t column = 0; column < widths[query]; ++column) {
      connection.query = query;
      connection.column = column;
      for (const bool as_bytes : {false, true}) {
        connection.as_bytes = as_bytes;
        const auto schema = connection.schema();
        ASSERT_FALSE(schema) << "query " << query << ", column " << column;
        EXPECT_THAT(schema.error().message, StartsWith("couldn't read the schema: the catalog's "))
            << "query " << query << ", column " << column;
        ++altered;
      }
    }
  }
  EXPECT_GT(altered, 20);
}

}  // namespace
}  // namespace quillet_core::db
