/*
 * Pins down what the demo answers: its generated data, its small SQL interpreter and its list of
 * approvals. Most SQL cases are pairs of a statement and the text that `answer` makes of its
 * outcome, so one string covers rows, counts, truncation and errors. The expected values are exact
 * because the data comes from fixed seeds. The tests share one shop, which is possible since
 * running a statement, even a write, leaves the data as it was.
 */
#include <gmock/gmock.h>

#include "quillet/backend/demo/demo_backend.h"
#include "quillet/backend/demo/sql.h"
#include "quillet/model/sample_query.h"
#include "scratch_database/scratch_database.h"

namespace quillet::backend {
namespace {

using quillet_data::Dialect;
using testing::ElementsAre;
using testing::HasSubstr;

// Built on the first call and then shared by the tests. The seed and the divisor 1 determine the
// expected ids, names and counts below, so changing either means changing those too.
const demo::DemoDb& production() {
  static const demo::DemoDb db = demo::shop("public", 0x2545f4914f6cdd1d, 1);
  return db;
}

// The last result's rows between semicolons, its count of rows affected, or the error.
std::string answer(std::string_view sql, const demo::DemoDb& db = production(),
                   Dialect dialect = Dialect::Postgres) {
  // The cap of 3 rows keeps expected texts short and makes truncation easy to reach: a table with
  // more rows reads as "1;2;3…".
  const SqlRun run = demo::run(db, sql, 3, dialect);
  // An error hides the results before it. A refusal starts with a long account of what the demo
  // can run; skipping the 5 characters of "; it " leaves the text from "can't run" on. Other
  // errors are kept whole.
  if (run.error) {
    const std::size_t refused = run.error->find("; it can't run ");
    return refused == std::string::npos ? *run.error : run.error->substr(refused + 5);
  }
  // Text with nothing but separators gives no result at all, which differs from a SELECT that
  // matched no rows and reads as an empty string.
  if (run.results.empty()) return "no results";
  const QueryResult& last = run.results.back();
  // Checked before the rows, since a write has a count to show instead of rows.
  if (last.rows_affected) return std::to_string(*last.rows_affected) + " affected";
  std::string text;
  for (const std::string& row : test::row_texts(last)) text += (text.empty() ? "" : ";") + row;

  // The mark means that the cap cut rows off, so its absence in an expected text is a check as
  // well.
  return text + (last.truncated ? "…" : "");
}

// Checks the size of each table as well as single rows, since a generator could keep its counts
// and still produce other values.
TEST(DemoData, EachSeedGivesItsShop) {
  // Sizes follow the schema's order of tables. On the way, each row must be as wide as its table
  // has columns, and `at` throws when a table has no rows entry.
  auto counts = [](const demo::DemoDb& db) {
    std::vector<std::size_t> sizes;
    for (const auto& table : db.schema.tables()) {
      const auto& rows = db.rows.at(table.id.name);
      for (const auto& row : rows) EXPECT_EQ(row.size(), table.columns.size());
      sizes.push_back(rows.size());
    }
    return sizes;
  };
  // api_keys, invoices, order_items, orders, products, users, active_users, order_summaries
  EXPECT_THAT(counts(production()), ElementsAre(18, 802, 2589, 1284, 48, 240, 82, 238));
  // The last argument divides the shop's size: 240 users become 120 with 2 and 60 with 4. Tables
  // derived from others, such as orders, follow only roughly.
  EXPECT_THAT(counts(demo::shop("public", 0x123456789abcdef1, 2)),
              ElementsAre(9, 402, 1293, 642, 24, 120, 41, 119));
  EXPECT_THAT(counts(demo::shop({}, 0xf0f1234aaaa5555, 4)),
              ElementsAre(6, 208, 644, 321, 12, 60, 20, 59));

  // Fixes single rows, so a change in how the seed is used shows even when the counts stay equal.
  EXPECT_EQ(answer("select user_id, status, total_cents from orders where id = 10000"),
            "215|refunded|64694");
  EXPECT_EQ(answer("select sku, name, price_cents, stock, active from products where id = 1"),
            "SKU-10000|Mechanical Keyboard|31399|80|true");
  // This database takes no seed. Its times are compared as exact text, so they can't depend on the
  // clock.
  const demo::DemoDb analytics = demo::analytics();
  EXPECT_EQ(answer("select * from events where id = 1", analytics),
            "1|search|55|/|2026-10-26 23:40:00+00");
  EXPECT_EQ(answer("select * from sessions where id = 1", analytics),
            "1|3|Firefox|736|2026-10-26 23:40:00+00");
}

// Pairs of a statement and the text `answer` gives for it. Comparisons follow SQL: a NULL meets
// neither `=` nor `<>`, so `last_login_at <> 'x'` drops a user who has no login. LIKE ignores
// case, and the parts around `%` can't share characters, so one "mat" doesn't satisfy both ends of
// 'desk mat%mat'.
TEST(DemoSql, AnswersItsStatements) {
  // NULL sorts as the largest value and ties keep their stored order: with logins NULL, a time and
  // NULL for users 1 to 3, ascending gives 2, 1, 3 and descending 1, 3, 2. The cap of 3 decides
  // the mark: `limit 3` is complete, `limit 4` is cut, `id < 4` has just three rows and `id < 5`
  // has one too many.
  const std::pair<const char*, const char*> cases[] = {
      {"select 1; ; SELECT 'a;b'", "a;b"},
      {"SELECT u.ID\n FROM \"public\".\"users\" u WHERE id <= 9 AND id <> 8 ORDER BY id DESC LIMIT "
       "2",
       "9;7"},
      {"select id from users limit 100", "1;2;3…"},
      // A LIMIT other than one number leaves the row cap.
      {"select id from users where id < 4 limit ten", "1;2;3"},
      {"select id from users where id < 9 limit 5 offset 10", "1;2;3…"},
      {"select id from users where id < 9 offset 1", "can't run OFFSET without LIMIT"},
      {"select id, id from users where id = '5'", "5|5"},
      {"select id from users where id > 239.5", "240"},
      {"select id from users where is_admin = true and last_login_at is null limit 1", "1"},
      {"select id from users where id = 1 and last_login_at is not null", ""},
      {"select id from users where id = 1 and last_login_at <> 'x'", ""},
      {"select last_login_at from users order by last_login_at desc limit 1", "NULL"},
      {"select id from users where name = 'O''Brien where and; x'", ""},
      {"select id from products where name like 'usb%HUB'", "3"},
      {"select id from products where name like '%e' and id < 17", "2;16"},
      {"select id from products where name like 'desk mat%mat'", ""},
      // Writes and other statements change nothing, and say how many rows they would have.
      {"update users set name = 'X' where id = 1; select name from users where id = 1",
       "Pablo Ito"},
      {"update users set plan = 'team'", "1 affected"},
      {"create table t (x int)", "0 affected"},
      {"select * from Users", "relation \"Users\" does not exist"},
      {"select 1; select count(*) from users",
       "can't run `count(*)` in the select list (statement 2; the 1 before it ran)"},
      {"select id from users where id <= 3 limit 3", "1;2;3"},
      {"select id from users where ssn like '%' and id < 30 and ssn is null", ""},
      {"select id, last_login_at from users where id <= 3 order by last_login_at",
       "2|2026-10-19 02:40:00+00;1|NULL;3|NULL"},
      {"select id from users where id <= 3 order by last_login_at desc", "1;3;2"},
      {" ; ;", "no results"},
      // The statement's own LIMIT never reads as the row cap having cut it short.
      {"select id from users limit 3", "1;2;3"},
      {"select id from users limit 4", "1;2;3…"},
      {"select id from users where id < 4", "1;2;3"},
      {"select id from users where id < 5", "1;2;3…"},
      // The sort key may be an alias of the list or a position in it.
      {"select id as n from users where id < 5 order by n desc", "4;3;2…"},
      {"select name who, id from users where id < 3 order by 2 desc", "Vera Tanaka|2;Pablo Ito|1"},
      {"select id from users u where u.id < 3 order by u.id desc limit 9", "2;1"},
      {"select id from users order by 3", "ORDER BY position 3 is not in select list"},
      // What it can't run exactly, it refuses.
      {"select id from users group by id", "can't run GROUP BY"},
      {"select distinct id from users", "can't run DISTINCT"},
      {"select id + 1 from users", "can't run `id + 1` in the select list"},
      {"select id from users order by id, name", "can't run ORDER BY id, name"},
      {"select id from users, orders", "can't run FROM users, orders"},
      // Punctuation, quotes and comments separate words, as in SQL.
      {"select id,name from\"users\"where id<3 order by\"id\"desc", "2|Vera Tanaka;1|Pablo Ito"},
      {"select id from users where name='O''Brien'and id>1", ""},
      {"select id from users-- the first\nwhere id<2/* ; */limit 1;", "1"},
      {"select \"a;b\" from users", "can't run `\"a;b\"` in the select list"},
      {"select 'it''s", "unterminated quoted string at or near \"'it''s\""},
      {"select 1 /* open", "unterminated /* comment"},
      {"select 'a', 2, null, true", "a|2|NULL|true"},
      // Without FROM, anything but literals answers 1.
      {"select 1; select 2", "2"},
      {"select now()", "1"},
      {"select", "1"},
      {"delete from orders", "1 affected"},
      {"insert into orders (id) values (1)", "1 affected"},
      {"explain select 1", "0 affected"},
      {"begin", "0 affected"},
      {"(select 1)", "0 affected"},
      {"with t as (select 1) select * from t", "can't run WITH"},
  };
  for (auto [sql, expected] : cases) EXPECT_EQ(answer(sql), expected) << sql;
  // The refusal quotes the condition as it was written, so the user can find it in a longer
  // statement.
  EXPECT_THAT(answer("select * from users where id in (1,2)"), HasSubstr("not `id in (1,2)`"));
  // Asserted first, because the comparison after it would also hold if both spellings failed with
  // the same error.
  ASSERT_FALSE(demo::run(production(), "select*from products where id=1", 3).error);
  EXPECT_EQ(answer("select*from products where id=1"),
            answer("select * from products where id = 1"));
  // A column is headed by the table's own spelling of its name, not the query's, while a quoted
  // alias keeps its case.
  EXPECT_EQ(demo::run(production(), "select EMAIL from users", 1).results.front().columns[0].name,
            "email");
  EXPECT_EQ(demo::run(production(), "select email AS \"Mail\" from users", 1)
                .results.front()
                .columns[0]
                .name,
            "Mail");
  // Takes the first result without a check, so it suits statements that are known to run.
  const auto constant = [](std::string_view sql) {
    return demo::run(production(), sql, 1).results.front();
  };
  // The whole result is compared, including `elapsed_ms`: the demo reports a fixed time for each
  // kind of statement, here 1 for a SELECT, 3 for a write and 5 for the rest.
  EXPECT_EQ(constant("select 1"),
            (QueryResult{
                .columns = {{"?column?", "INT4"}}, .rows = {{std::int64_t{1}}}, .elapsed_ms = 1}));
  // One item that isn't a literal turns the whole list into a single 1, so two items still give
  // one cell.
  EXPECT_EQ(constant("select now(), 1").rows, constant("select 1").rows);
  // 4294967296 is 2 to the power of 32, too large for a 4-byte integer, so the type becomes the
  // 8-byte one.
  EXPECT_EQ(constant("select 4294967296").columns[0].type_name, "INT8");
  EXPECT_EQ(constant("update users set plan = 'team'"),
            (QueryResult{.rows_affected = 1, .elapsed_ms = 3}));
  EXPECT_EQ(constant("drop table users"), (QueryResult{.rows_affected = 0, .elapsed_ms = 5}));
  // The full refusal is spelled out here because `answer` cuts off its first part.
  EXPECT_EQ(demo::run(production(), "select 1 from users", 1).error,
            "the demo runs a SELECT of columns from one table, with WHERE, ORDER BY one column and "
            "LIMIT; it can't run `1` in the select list");
}

// As on a server, the statements before a failing one have run: their results stay, and the
// error says which statement failed.
TEST(DemoSql, AFailingStatementKeepsTheResultsBeforeIt) {
  // Each case gives the script, the count of results kept and the error. Empty statements aren't
  // counted: after a lone `;`, a failing first statement gets no "(statement …)" note. An open
  // quote swallows the semicolons behind it, so `'open; select 1` is one statement.
  const std::tuple<const char*, std::size_t, const char*> cases[] = {
      {"select 1; update users set plan = 'team'; select * from nope", 2,
       "relation \"nope\" does not exist (statement 3; the 2 before it ran)"},
      // Text that can't be read fails its own statement, not the script.
      {"select 1;\nselect 'open", 1,
       "unterminated quoted string at or near \"'open\" (statement 2; the 1 before it ran)"},
      {"select 1; select 2 /* open", 1,
       "unterminated /* comment (statement 2; the 1 before it ran)"},
      {" ; select * from nope; select 1", 0, "relation \"nope\" does not exist"},
      {"select 'open; select 1", 0, "unterminated quoted string at or near \"'open; select 1\""},
  };
  for (const auto& [sql, kept, error] : cases) {
    const SqlRun run = demo::run(production(), sql, 3);
    EXPECT_EQ(run.results.size(), kept) << sql;
    EXPECT_EQ(run.error, error) << sql;
  }
  // The kept result must equal the one from running that statement alone, not merely be present.
  EXPECT_EQ(demo::run(production(), "select 7; select * from nope", 3).results,
            demo::run(production(), "select 7", 3).results);
}

// Comments, quotes and names are read as the connection's server reads them.
TEST(DemoSql, ReadsItsTextAsTheServerDoes) {
  // The MySQL cases run on this database because they read `events`; the other dialects use the
  // shop.
  const demo::DemoDb analytics = demo::analytics();
  const std::tuple<Dialect, const char*, const char*> cases[] = {
      // PostgreSQL's block comments nest, and its strings may be dollar quoted or escaped.
      {Dialect::Postgres, "select id from users /* a /* b */ c */ where id < 2", "1"},
      {Dialect::Postgres, "select $$a;b$$", "a;b"},
      {Dialect::Postgres, "select $q$it's$q$, e'x'", "it's|x"},
      {Dialect::Postgres, "select id from users where name = $x$Pablo Ito$x$", "1"},
      {Dialect::Postgres, "select id from users where name = $$O'Brien$$ and id > 1", ""},
      {Dialect::Postgres, "select id from users where name = '\\' and id < 9", ""},
      {Dialect::Postgres, "select 1 /* a /* b */", "unterminated /* comment"},
      {Dialect::Postgres, "select $$a", "unterminated quoted string at or near \"$$a\""},
      // A string whose backslashes escape, the demo doesn't read: it refuses rather than guess.
      {Dialect::Postgres, "select E'it\\'s; x'", "can't run a string with backslash escapes"},
      {Dialect::MySql, "select id from events where path = 'a\\nb'",
       "can't run a string with backslash escapes"},
      {Dialect::MySql, "update events set path = 'a\\'b'", "1 affected"},
      // MySQL's names in backticks, strings in double quotes and # comments.
      {Dialect::MySql, "select `id` from `events` where id = 1 # the first", "1"},
      {Dialect::MySql, "select \"a;b\", 'c'", "a;b|c"},
      {Dialect::MySql, "select id from events where path = \"/\" and id = 1 # ;", "1"},
      // SQLite's names in brackets, and its comments that run to the end of the text.
      {Dialect::Sqlite, "select [id] from \"users\" where id = 1", "1"},
      {Dialect::Sqlite, "select 2 /* open", "2"},
  };
  for (const auto& [dialect, sql, expected] : cases)
    EXPECT_EQ(answer(sql, dialect == Dialect::MySql ? analytics : production(), dialect), expected)
        << sql;
  // The sample join, however its strings are quoted.
  std::string sample(model::sample_query);
  // Runs the sample once as it is and once with its string in dollar quotes. Equal results show
  // that the join is recognised by what its words mean and not by its exact text.
  const QueryResult paid = demo::run(production(), sample, 9).results.front();
  // The 6 covers `'paid'` with both of its quotes.
  sample.replace(sample.find("'paid'"), 6, "$$paid$$");
  EXPECT_EQ(demo::run(production(), sample, 9).results.front(), paid);
  // Nine rows fill the cap, so the equality above didn't compare two empty results.
  EXPECT_EQ(paid.rows.size(), 9u);
}

TEST(DemoSql, AJoinRanksCustomersByRevenue) {
  // Swaps the closing `50;` of the sample for `2;`, so its LIMIT becomes 2 and the rest of its
  // text stays as the program has it.
  const std::string sample =
      std::string(model::sample_query.substr(0, model::sample_query.rfind("50;"))) + "2;";
  const QueryResult result = demo::run(production(), sample, 9).results.front();
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.columns[3].name, "revenue");
  // Revenue is the fourth column and a double, since the sum of cents is divided by 100.0. The
  // larger one must come first.
  EXPECT_GT(*result.rows[0][3].get_if<double>(), *result.rows[1][3].get_if<double>());
  // The statement's own LIMIT of 2 ended the rows below the cap of 9, which isn't truncation.
  EXPECT_FALSE(result.truncated);

  // The three best customers, as many as the cap in `answer` lets through. Cases below add the
  // mark or drop the last row.
  const std::string top =
      "Olivia Rossi|olivia.rossi@post.example|9|9837.59;Sami Weber|sami.weber@letters.example|4|"
      "6545.76;Vera Garcia|vera.garcia@mail.example|5|6464.76";
  const std::string refused = "can't run JOIN, other than the sample query's revenue per customer";
  // Removing the LIMIT leaves the cap, hence the three rows with a mark; LIMIT 3 gives them
  // without one, and the sample's LIMIT 2 gives the first two. `LIMIT 3 OFFSET 1` isn't a single
  // number, so it too falls back to the cap and starts at the first row. Changing 'paid' to
  // 'refunded' already makes it another join, which is refused.
  const std::pair<std::string, std::string> cases[] = {
      // The sample query however it is spaced, cased or quoted, with or without its LIMIT.
      {"select U.NAME,u.email,COUNT(o.id)as orders,sum(o.total_cents)/100.0 as revenue from "
       "\"users\" u join orders o on o.user_id=u.id where o.status='paid' group by u.id order by "
       "revenue desc limit 50",
       top + "…"},
      {sample.substr(0, sample.rfind(" LIMIT")), top + "…"},
      {sample.substr(0, sample.rfind(" LIMIT")) + " LIMIT 3", top},
      {sample, top.substr(0, top.rfind(';'))},
      {sample.substr(0, sample.rfind(" LIMIT")) + " LIMIT 3 OFFSET 1", top + "…"},
      // Any other join of the same tables, or one that merely names them, is refused.
      {"select u.name, o.id from users u join orders o on o.user_id = u.id", refused},
      {"SELECT u.name, u.email, count(o.id) AS orders, sum(o.total_cents) / 100.0 AS revenue "
       "FROM users u JOIN orders o ON o.user_id = u.id WHERE o.status = 'refunded' GROUP BY u.id "
       "ORDER BY revenue DESC",
       refused},
      {"select p.name from products p join order_items i on i.product_id = p.id where p.name = "
       "'users orders'",
       refused},
      {"select u.name from users u left join orders o on o.user_id = u.id", refused},
      // A join's words inside a string are no join.
      {"select id from users where name = 'users join orders'", ""},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(answer(sql), expected) << sql;
  // The join is recognised, but this database has no `users`, so the missing table is reported as
  // it would be for a plain SELECT.
  EXPECT_EQ(answer(sample, demo::analytics()), "relation \"users\" does not exist");
}

// A table that the sample holds no rows for browses empty, and one without columns takes an
// insert of an empty row.
TEST(DemoData, TablesWithoutRowsOrColumnsAreReadAndWritten) {
  using quillet_policy::schema::TableInfo;
  // Built by hand with a schema and no entries in `rows`, unlike the generated databases, whose
  // tables each have one.
  demo::DemoDb db;
  db.schema = {{TableInfo{.id = {"public", "unfilled"}, .columns = {{"id"}, {"name"}}},
                TableInfo{.id = {"public", "bare"}}},
               "public"};
  const auto browsed = demo::select(db, "unfilled", {}, {});
  ASSERT_TRUE(browsed) << browsed.error();
  // The columns come from the schema, so a grid can still show its headings over no rows.
  EXPECT_EQ(browsed->columns.size(), 2U);
  EXPECT_TRUE(browsed->rows.empty());

  const TableInfo& unfilled = *db.table("unfilled");
  // A value for a column that the table doesn't have is left out, so the row stays as wide as the
  // table: empty.
  EXPECT_TRUE(demo::inserted_row(*db.table("bare"), {}, {{"id", std::int64_t{5}}}).empty());
  // No id is given, so it is filled in, starting at 1 when there are no rows yet.
  const quillet_core::value::Row first = demo::inserted_row(unfilled, {}, {{"name", "a"}});
  EXPECT_EQ(first, (quillet_core::value::Row{std::int64_t{1}, "a"}));
  // The second existing row has no cells, so its id can't be read and must be passed over. The
  // next id is 2, one past the 1 in `first`; counting rows would give 3.
  EXPECT_EQ(demo::inserted_row(unfilled, {first, {}}, {})[0],
            quillet_core::value::Value(std::int64_t{2}));
}

// Follows one denial through the lists and the counters that tell the window to reload them.
TEST(DemoBackend, ADecisionMovesTheRequestIntoTheActivity) {
  const auto demo = make_demo_backend();
  // A copy, so the requests can still be compared after the decision has taken one off the list.
  const auto waiting = demo->approvals();
  ASSERT_EQ(waiting.size(), 2u);
  // An id that no request has is ignored, and both counters stay at 1, so nothing is reloaded in
  // vain.
  demo->decide(base::Uuid::random(), Decision::approve());
  EXPECT_EQ(demo->generations(), (Generations{1, 1}));

  demo->decide(waiting[0].id, Decision::deny("no"));
  // A real decision raises both counters, since it changes the list of approvals and the activity
  // alike.
  EXPECT_EQ(demo->generations(), (Generations{2, 2}));
  EXPECT_THAT(demo->approvals(), ElementsAre(waiting[1]));
  const auto audit = *demo->audit(500);
  ASSERT_EQ(audit.size(), 19u);
  // The decided request comes first in the activity with its SQL, and the reason given for the
  // denial becomes the detail of its outcome.
  EXPECT_EQ(audit[0].sql, waiting[0].sql);
  EXPECT_EQ(audit[0].outcome.detail, "no");
}

}  // namespace
}  // namespace quillet::backend
