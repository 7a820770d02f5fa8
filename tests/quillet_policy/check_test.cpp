#include "quillet_policy/check.h"

#include <algorithm>
#include <numeric>
#include <span>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "quillet_policy/shop/shop.h"
#include "quillet_policy/sql/parser.h"
#include "quillet_policy/sql/printer.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy {
namespace {

// Only text fixed at compile time makes a Word: a buffer that is filled while running, as an
// agent's text would be, fails the build even where its address is a constant.
template <const auto& text>
concept makes_word = requires { typename std::bool_constant<(sql::Word(text), true)>; };
template <const auto& text>
concept makes_word_list = requires { typename std::bool_constant<(sql::WordList(text), true)>; };
constexpr char keyword[] = "SELECT";
char buffer[32];
static_assert(makes_word<keyword> && makes_word_list<keyword>);
static_assert(!makes_word<buffer> && !makes_word_list<buffer>);

using model::Dialect;
using testing::HasSubstr;

struct Shop {
  Dialect dialect = Dialect::Postgres;
  schema::SchemaInfo schema = shop::snapshot(dialect);
  model::Policy policy = shop::policy(schema);

  verdict::Verdict check(std::string_view sql) const {
    return quillet_policy::check(sql, dialect, policy, schema);
  }
  std::string verdict(std::string_view sql) const { return shop::describe(check(sql)); }
  verdict::PlannedStatement planned(std::string_view sql) const {
    return std::get<verdict::Allow>(check(sql)).plan.statements.at(0);
  }
};

constexpr Dialect dialects[] = {Dialect::Postgres, Dialect::MySql, Dialect::Sqlite};

std::string repeated(std::string_view text, int count) {
  std::string result;
  while (count-- > 0) result += text;
  return result;
}

TEST(Check, EveryCaseGetsItsVerdict) {
  for (Dialect dialect : dialects) {
    const Shop shop{dialect};
    for (const shop::Case& c : shop::cases(dialect)) {
      const std::string verdict = shop.verdict(c.sql);
      const bool agrees = c.verdict.starts_with("deny ") ? verdict.starts_with("deny ") &&
                                                               verdict.contains(c.verdict.substr(5))
                                                         : verdict == c.verdict;
      EXPECT_TRUE(agrees) << c.where << " on " << stored_name(dialect) << ": " << verdict;
    }
  }
}

TEST(Check, HiddenThingsAreDeniedInTheWordsOfMissingOnes) {
  for (Dialect dialect : dialects) {
    const Shop hiding{dialect};
    Shop lacking{dialect};
    lacking.schema = visible_schema(hiding.schema, hiding.policy);
    for (const shop::Case& c : shop::cases(dialect)) {
      const verdict::Verdict a = hiding.check(c.sql), b = lacking.check(c.sql);
      if (shop::plan_of(a) && shop::plan_of(b)) {
        EXPECT_TRUE(*shop::plan_of(a) == *shop::plan_of(b)) << c.where;
      } else {
        EXPECT_TRUE(a.index() == b.index() &&
                    std::get<verdict::Denial>(a) == std::get<verdict::Denial>(b))
            << c.where;
      }
    }
  }
}

TEST(Check, APlanIsQualifiedAndListsItsTables) {
  const auto planned =
      Shop().planned("update orders set total=1 /* ! */ from users u where user_id=u.id");
  EXPECT_EQ(
      planned.sql,
      R"(UPDATE "public"."orders" SET "total" = 1 FROM (SELECT "u"."id" AS "id", "u"."name" AS "name", "u"."email" AS "email", "u"."plan" AS "plan", "u"."card" AS "card" FROM "public"."users" AS "u" ORDER BY "u"."id" OFFSET 0) AS "u" WHERE "orders"."user_id" = "u"."id")");
  EXPECT_THAT(planned.tables_read, testing::ElementsAre(model::TableId{"public", "users"}));
  EXPECT_THAT(planned.tables_written, testing::ElementsAre(model::TableId{"public", "orders"}));
}

TEST(Check, EveryOrderThatAnAgentCanSeeIsSettledByVisibleKeys) {
  struct Settled {
    Dialect dialect;
    const char* sql;
    const char* printed;
    /// Orders, too, have a column that agents don't see, which the statement never names.
    bool conceals_orders = false;
  };
  const auto concealing_orders = [](Dialect dialect) {
    Shop shop{dialect};
    shop.policy.rule_mut({shop.schema.default_schema(), "orders"}).columns = {
        {"placed", model::ColumnAccess::hidden()}};
    return shop;
  };
  const Settled cases[] = {
      {Dialect::Postgres, "SELECT name FROM users WHERE plan = 'pro'",
       R"(SELECT "users"."name" FROM (SELECT "users"."id" AS "id", "users"."name" AS "name", "users"."email" AS "email", "users"."plan" AS "plan", "users"."card" AS "card" FROM "public"."users" AS "users" WHERE "users"."plan" = 'pro' ORDER BY "users"."id" OFFSET 0) AS "users" WHERE "users"."plan" = 'pro' ORDER BY "users"."id")"},
      {Dialect::Postgres,
       "SELECT u.name, o.total FROM users u JOIN orders o ON o.user_id = u.id ORDER BY "
       "2 "
       "DESC "
       "LIMIT 2",
       R"(SELECT "u"."name", "o"."total" FROM "public"."orders" AS "o" JOIN LATERAL (SELECT "u"."id" AS "id", "u"."name" AS "name", "u"."email" AS "email", "u"."plan" AS "plan", "u"."card" AS "card" FROM "public"."users" AS "u" WHERE "u"."id" = "o"."user_id" ORDER BY "u"."id" OFFSET 0) AS "u" ON "o"."user_id" = "u"."id" ORDER BY "o"."total" DESC, "u"."id", "o"."id" LIMIT 2)"},
      {Dialect::Postgres, "SELECT DISTINCT ON (plan) plan, name FROM users",
       R"(SELECT DISTINCT ON ("users"."plan") "users"."plan", "users"."name" FROM (SELECT "users"."id" AS "id", "users"."name" AS "name", "users"."email" AS "email", "users"."plan" AS "plan", "users"."card" AS "card" FROM "public"."users" AS "users" ORDER BY "users"."id" OFFSET 0) AS "users" ORDER BY "users"."plan", "users"."id")"},
      {Dialect::Postgres, "SELECT plan, string_agg(name, ','), count(*) FROM users GROUP BY plan",
       R"(SELECT "users"."plan", STRING_AGG("users"."name", ',' ORDER BY "users"."name"::TEXT), COUNT(*) FROM (SELECT "users"."id" AS "id", "users"."name" AS "name", "users"."email" AS "email", "users"."plan" AS "plan", "users"."card" AS "card" FROM "public"."users" AS "users") AS "users" GROUP BY "users"."plan" ORDER BY "users"."plan")"},
      {Dialect::Postgres, "SELECT id, row_number() OVER (PARTITION BY status) FROM orders",
       R"(SELECT "orders"."id", ROW_NUMBER() OVER (PARTITION BY "orders"."status" ORDER BY "orders"."id") FROM (SELECT "orders"."id" AS "id", "orders"."user_id" AS "user_id", "orders"."product_id" AS "product_id", "orders"."total" AS "total", "orders"."status" AS "status", "orders"."meta" AS "meta" FROM "public"."orders" AS "orders" ORDER BY "orders"."id" OFFSET 0) AS "orders" ORDER BY "orders"."id")",
       true},
      {Dialect::Postgres,
       "SELECT last_value(id) OVER () FROM orders", R"(SELECT LAST_VALUE("orders"."id") OVER (ORDER BY "orders"."id" ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) FROM (SELECT "orders"."id" AS "id", "orders"."user_id" AS "user_id", "orders"."product_id" AS "product_id", "orders"."total" AS "total", "orders"."status" AS "status", "orders"."meta" AS "meta" FROM "public"."orders" AS "orders" ORDER BY "orders"."id" OFFSET 0) AS "orders" ORDER BY "orders"."id")",
       true},
      {Dialect::Postgres, "SELECT total FROM orders UNION SELECT price FROM products",
       R"(SELECT "orders"."total" FROM (SELECT "orders"."id" AS "id", "orders"."user_id" AS "user_id", "orders"."product_id" AS "product_id", "orders"."total" AS "total", "orders"."status" AS "status", "orders"."meta" AS "meta" FROM "public"."orders" AS "orders" ORDER BY "orders"."id" OFFSET 0) AS "orders" UNION SELECT "products"."price" FROM "public"."products" ORDER BY 1)",
       true},
      {Dialect::Postgres, "SELECT x FROM (SELECT meta AS x FROM orders) t",
       R"(SELECT "t"."x" FROM (SELECT "orders"."meta" AS "x" FROM (SELECT "orders"."id" AS "id", "orders"."user_id" AS "user_id", "orders"."product_id" AS "product_id", "orders"."total" AS "total", "orders"."status" AS "status", "orders"."meta" AS "meta" FROM "public"."orders" AS "orders" ORDER BY "orders"."id" OFFSET 0) AS "orders") AS "t" ORDER BY "t"."x"::TEXT)",
       true},
      {Dialect::MySql, "SELECT plan, name FROM users GROUP BY plan",
       "SELECT `users`.`plan`, MIN(`users`.`name`) AS `name` FROM `shop`.`users` USE "
       "INDEX "
       "(`PRIMARY`, `users_by_name`) GROUP BY `users`.`plan` ORDER BY `users`.`plan`"},
      {Dialect::MySql, "UPDATE orders SET total = 0 WHERE status = 'open' LIMIT 1",
       "UPDATE `shop`.`orders` USE INDEX (`PRIMARY`, `orders_by_status`) SET "
       "`orders`.`total` = 0 WHERE `orders`.`status` = 'open' ORDER BY `orders`.`id` "
       "LIMIT 1",
       true},
      // A scan that stops at its first answer meets rows through visible indexes alone.
      {Dialect::MySql,
       "SELECT id FROM orders o WHERE EXISTS (SELECT 1 FROM users u WHERE u.name = "
       "'Bo')",
       "SELECT `o`.`id` FROM `shop`.`orders` AS `o` WHERE EXISTS (SELECT 1 FROM "
       "`shop`.`users` "
       "AS `u` USE INDEX (`PRIMARY`, `users_by_name`) WHERE `u`.`name` = 'Bo') ORDER "
       "BY "
       "`o`.`id`"},
      {Dialect::MySql, "SELECT group_concat(name) FROM users",
       "SELECT GROUP_CONCAT(`users`.`name` ORDER BY `users`.`name`) AS "
       "`group_concat(name)` FROM "
       "`shop`.`users` USE INDEX (`PRIMARY`, `users_by_name`)"},
      {Dialect::Postgres, "SELECT ARRAY(SELECT name FROM users WHERE plan = 'pro')",
       R"(SELECT ARRAY (SELECT "users"."name" FROM (SELECT "users"."id" AS "id", "users"."name" AS "name", "users"."email" AS "email", "users"."plan" AS "plan", "users"."card" AS "card" FROM "public"."users" AS "users" WHERE "users"."plan" = 'pro' ORDER BY "users"."id" OFFSET 0) AS "users" WHERE "users"."plan" = 'pro' ORDER BY "users"."id"))"},
      {Dialect::Sqlite,
       "INSERT INTO refunds (total) SELECT total FROM orders WHERE status = 'paid'",
       R"(INSERT INTO "main"."refunds" ("total") SELECT "orders"."total" FROM "main"."orders" NOT INDEXED WHERE "orders"."status" = 'paid' ORDER BY "orders"."id")",
       true},
  };
  for (const Settled& c : cases) {
    const verdict::Verdict verdict =
        (c.conceals_orders ? concealing_orders(c.dialect) : Shop{c.dialect}).check(c.sql);
    const verdict::Plan* plan = shop::plan_of(verdict);
    ASSERT_TRUE(plan) << c.sql << ": " << shop::describe(verdict);
    EXPECT_EQ(plan->statements[0].sql, c.printed) << c.sql;
  }
  // A new table's rows lie in the order they came in.
  Shop ddl;
  ddl.policy.allow_ddl = true;
  EXPECT_EQ(
      ddl.planned("CREATE TABLE pro_names AS SELECT name FROM users WHERE plan = 'pro'").sql,
      R"(CREATE TABLE "public"."pro_names" AS SELECT "users"."name" FROM (SELECT "users"."id" AS "id", "users"."name" AS "name", "users"."email" AS "email", "users"."plan" AS "plan", "users"."card" AS "card" FROM "public"."users" AS "users" WHERE "users"."plan" = 'pro' ORDER BY "users"."id" OFFSET 0) AS "users" WHERE "users"."plan" = 'pro' ORDER BY "users"."id")");
  EXPECT_EQ(
      ddl.planned("CREATE VIEW paid AS SELECT id FROM orders WHERE status = 'paid'").sql,
      R"(CREATE VIEW "public"."paid" AS SELECT "orders"."id" FROM "public"."orders" WHERE "orders"."status" = 'paid')");
  // Which rows tie with the last one kept is the engine's choice where the agent sees them, and
  // no one's where it counts them.
  EXPECT_THAT(Shop().verdict("SELECT name FROM users ORDER BY plan FETCH FIRST 1 ROW WITH TIES"),
              HasSubstr("tied rows in the order they are stored in"));
  EXPECT_EQ(Shop().verdict("SELECT count(*) FROM (SELECT name FROM users ORDER BY plan FETCH "
                           "FIRST 1 ROW WITH TIES) AS t"),
            "read");
  // RETURNING gives the rows of an UPDATE or DELETE in the order they were changed.
  EXPECT_TRUE(concealing_orders(Dialect::Postgres)
                  .planned("UPDATE orders SET total = 1 RETURNING id")
                  .sorts_rows);
  EXPECT_FALSE(Shop().planned("UPDATE orders SET total = 1 RETURNING id").sorts_rows);
  EXPECT_FALSE(Shop().planned("INSERT INTO orders (id) VALUES (9), (8) RETURNING id").sorts_rows);
}

// On PostgreSQL a table with concealed columns is read through a query that hands its rows on by a
// visible key: its primary key, a unique index over columns that can't be null, or the text of
// every visible value. A join that pins that key looks the rows up by it.
TEST(Check, APostgresTableWithConcealedColumnsIsReadInTheOrderOfAVisibleKey) {
  using schema::IndexInfo;
  std::vector<schema::TableInfo> tables{
      {.id = {"public", "cards"},
       .columns = {{"id", "integer", false}, {"code", "text", false}, {"name", "text"}},
       .primary_key = {"id"},
       .indexes = {{"cards_name", IndexInfo::Kind::Unique, {"name"}},
                   {"cards_code", IndexInfo::Kind::Unique, {"code"}}}},
      {.id = {"public", "notes"}, .columns = {{"body", "text"}, {"n", "numeric"}, {"pin", "text"}}},
      {.id = {"public", "logs"}, .columns = {{"card", "integer"}}}};
  const schema::SchemaInfo schema(std::move(tables), "public");
  model::Policy policy{.access = model::AgentAccess::ReadOnly};
  policy.rule_mut({"public", "cards"}).columns = {{"id", model::ColumnAccess::hidden()}};
  policy.rule_mut({"public", "notes"}).columns = {
      {"pin", model::ColumnAccess::masked(model::MaskStyle::Last4)}};
  const auto printed = [&](std::string_view sql) {
    const verdict::Verdict verdict = check(sql, Dialect::Postgres, policy, schema);
    const verdict::Plan* plan = shop::plan_of(verdict);
    return plan ? plan->statements.at(0).sql : shop::describe(verdict);
  };
  EXPECT_EQ(
      printed("SELECT name FROM cards WHERE code = 'x'"),
      R"(SELECT "cards"."name" FROM (SELECT "cards"."code" AS "code", "cards"."name" AS "name" FROM "public"."cards" AS "cards" WHERE "cards"."code" = 'x' ORDER BY "cards"."code" OFFSET 0) AS "cards" WHERE "cards"."code" = 'x' ORDER BY "cards"."code")");
  EXPECT_EQ(
      printed("SELECT min(n) FROM notes"),
      R"(SELECT MIN("notes"."n" ORDER BY "notes"."n", "notes"."n"::TEXT) FROM (SELECT "notes"."body" AS "body", "notes"."n" AS "n", "notes"."pin" AS "pin" FROM "public"."notes" AS "notes" ORDER BY "notes"."body"::TEXT, "notes"."n"::TEXT, "notes"."pin" IS NULL OFFSET 0) AS "notes")");
  // An aggregate that no order can change reads the table in the server's own order.
  EXPECT_EQ(
      printed("SELECT count(*), max(body), count(pin) FROM notes WHERE n > 1"),
      R"(SELECT COUNT(*), MAX("notes"."body"), COUNT("notes"."pin") FROM (SELECT "notes"."body" AS "body", "notes"."n" AS "n", "notes"."pin" AS "pin" FROM "public"."notes" AS "notes" WHERE "notes"."n" > 1) AS "notes" WHERE "notes"."n" > 1)");
  EXPECT_THAT(printed("SELECT count(*), max(n) FROM notes"), HasSubstr("ORDER BY"));
  // Unless the server could stop at the first row that meets the condition, or the first group.
  EXPECT_THAT(printed("SELECT max(body) FROM notes WHERE n > 1"), HasSubstr("ORDER BY"));
  EXPECT_THAT(printed("SELECT body, count(*) FROM notes WHERE n > 1 GROUP BY body"),
              HasSubstr("IS NULL OFFSET 0) AS \"notes\" WHERE"));
  EXPECT_THAT(printed("SELECT min(body) FROM notes"), testing::Not(HasSubstr("IS NULL)")));
  EXPECT_THAT(printed("SELECT n, count(*) FROM notes GROUP BY n"),
              HasSubstr("IS NULL OFFSET 0) AS \"notes\" GROUP BY"));
  EXPECT_THAT(printed("SELECT body, count(*) FROM notes GROUP BY body"),
              HasSubstr("\"notes\") AS \"notes\" GROUP BY"));
  EXPECT_EQ(
      printed(
          "SELECT c.name FROM logs l LEFT JOIN cards c ON c.code = l.card::text AND c.name > ''"),
      R"(SELECT "c"."name" FROM "public"."logs" AS "l" LEFT JOIN LATERAL (SELECT "c"."code" AS "code", "c"."name" AS "name" FROM "public"."cards" AS "c" WHERE "c"."code" = "l"."card"::TEXT ORDER BY "c"."code" OFFSET 0) AS "c" ON "c"."code" = "l"."card"::TEXT AND "c"."name" > '' ORDER BY "l"."card", "c"."code")");
  EXPECT_EQ(
      printed("SELECT c.name FROM logs l, cards c WHERE c.code = l.card::text"),
      R"(SELECT "c"."name" FROM "public"."logs" AS "l", LATERAL (SELECT "c"."code" AS "code", "c"."name" AS "name" FROM "public"."cards" AS "c" WHERE "c"."code" = "l"."card"::TEXT ORDER BY "c"."code" OFFSET 0) AS "c" WHERE "c"."code" = "l"."card"::TEXT ORDER BY "l"."card", "c"."code")");
  EXPECT_THAT(printed("SELECT c.name FROM cards c, logs l WHERE c.code = l.card::text"),
              testing::Not(HasSubstr("LATERAL")));
  // Only the lookup that the guard itself would make may stand in a statement.
  EXPECT_THAT(
      printed(
          R"(SELECT c.name FROM logs l JOIN LATERAL (SELECT "c"."code" AS "code", "c"."name" AS "name" FROM "public"."cards" AS "c" WHERE "c"."code" > "l"."card"::TEXT ORDER BY "c"."code" OFFSET 0) AS "c" ON true)"),
      HasSubstr("could not be rewritten safely"));
  EXPECT_THAT(
      printed(
          R"(SELECT c.name FROM LATERAL (SELECT "c"."code" AS "code", "c"."name" AS "name" FROM "public"."cards" AS "c" WHERE "c"."code" = 'x' ORDER BY "c"."code" OFFSET 0) AS "c")"),
      HasSubstr("could not be rewritten safely"));
  EXPECT_THAT(
      printed("SELECT * FROM cards r1 JOIN cards r2 USING (code)"),
      HasSubstr(R"(WHERE "r2"."code" = "r1"."code" ORDER BY "r2"."code" OFFSET 0) AS "r2" ON)"));
  // Below the sort the server meets the rows in the order they lie, so only a condition that can't
  // fail goes there; the rest, and the arguments of an aggregate that could fail, meet them above.
  EXPECT_THAT(printed("SELECT name FROM cards WHERE code IN ('a', 'b') AND name > 'c' AND "
                      "CASE WHEN code = 'a' THEN 1 / 0 > 0 ELSE name::jsonpath IS NULL END"),
              HasSubstr(R"(WHERE "cards"."code" IN ('a', 'b') AND "cards"."name" > 'c' ORDER BY)"));
  EXPECT_THAT(printed("SELECT name FROM cards WHERE length(name) > 1 OR code = 'a'"),
              HasSubstr(R"("public"."cards" AS "cards" ORDER BY)"));
  EXPECT_THAT(printed("SELECT count(*), sum(1 / (n - 1)) FROM notes WHERE n > 1"),
              HasSubstr("IS NULL OFFSET 0)"));
  EXPECT_THAT(printed("SELECT count(*) FROM notes WHERE n::int > 1"),
              HasSubstr("IS NULL OFFSET 0)"));
  EXPECT_THAT(printed("SELECT count(*) FILTER (WHERE 1 / n > 0) FROM notes"),
              HasSubstr("IS NULL OFFSET 0)"));
  // Only the conditions that the guard itself would apply there may stand in its query.
  constexpr std::string_view written =
      R"(SELECT "cards"."name" FROM (SELECT "cards"."code" AS "code", "cards"."name" AS "name" FROM "public"."cards" AS "cards" WHERE "cards"."code" = {} ORDER BY "cards"."code" OFFSET 0) AS "cards" WHERE "cards"."code" = 'x')";
  EXPECT_EQ(printed(fmt::format(written, "'x'")),
            printed("SELECT name FROM cards WHERE code = 'x'"));
  EXPECT_THAT(printed(fmt::format(written, "'y'")), HasSubstr("could not be rewritten safely"));
  // A query of another order is the agent's own, and reads the table through the guard's.
  EXPECT_THAT(
      printed(
          R"(SELECT x.name FROM (SELECT "c"."code" AS "code", "c"."name" AS "name" FROM "public"."cards" AS "c" ORDER BY "c"."name") AS x)"),
      HasSubstr(
          R"(FROM (SELECT "c"."code", "c"."name" FROM (SELECT "c"."code" AS "code", "c"."name" AS "name" FROM "public"."cards" AS "c" ORDER BY "c"."code" OFFSET 0) AS "c" ORDER BY "c"."name", "c"."code"))"));
}

// Each of SQLite's clauses that the engine reads in its own way is printed as what it stands for.
TEST(Check, SqlitesOwnFormsPrintAsTheEngineReadsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1 IN json_each('[1]')",
       R"sql(SELECT 1 IN (SELECT "json_each"."key", "json_each"."value", "json_each"."type", "json_each"."atom", "json_each"."id", "json_each"."parent", "json_each"."fullkey", "json_each"."path" FROM json_each('[1]') AS "json_each") AS "1 IN json_each('[1]')")sql"},
      {"WITH t (x) AS (SELECT 1) SELECT 2 NOT IN t, 3 IN ()",
       R"sql(WITH "cte_t" ("x") AS (SELECT 1 AS "1") SELECT 2 NOT IN (SELECT "t"."x" FROM "cte_t" AS "t") AS "2 NOT IN t", 3 IN () AS "3 IN ()")sql"},
      {"SELECT o.id FROM orders o INDEXED BY orders_by_status",
       R"sql(SELECT "o"."id" FROM "main"."orders" AS "o" INDEXED BY "orders_by_status")sql"},
      {"SELECT id FROM products NOT INDEXED",
       R"sql(SELECT "products"."id" FROM "main"."products" NOT INDEXED)sql"},
      // A library without the function names it as the agent wrote it.
      {"SELECT Upper('a'), value FROM Generate_Series(1, 2)",
       R"sql(SELECT Upper('a') AS "Upper('a')", "Generate_Series"."value" FROM Generate_Series(1, 2) AS "Generate_Series")sql"},
  };
  for (const auto& [sql, printed] : cases) {
    const verdict::Verdict verdict = Shop{Dialect::Sqlite}.check(sql);
    const verdict::Plan* plan = shop::plan_of(verdict);
    ASSERT_TRUE(plan) << sql << ": " << shop::describe(verdict);
    EXPECT_EQ(plan->statements[0].sql, printed);
  }
}

TEST(Check, WhereNothingIsConcealedEveryOrderIsTheEngines) {
  // Only a hidden or masked value can be told through the engine's choice among tied rows, so a
  // connection that conceals nothing runs each statement as written, aggregates SQLite can't order
  // included.
  struct Unsettled {
    Dialect dialect;
    const char* sql;
    const char* printed;
  };
  const Unsettled cases[] = {
      {Dialect::Postgres, "SELECT name FROM users WHERE plan = 'pro'",
       R"(SELECT "users"."name" FROM "public"."users" WHERE "users"."plan" = 'pro')"},
      {Dialect::MySql, "SELECT plan, name FROM users GROUP BY plan",
       "SELECT `users`.`plan`, `users`.`name` FROM `shop`.`users` GROUP BY `users`.`plan`"},
      {Dialect::Sqlite, "SELECT group_concat(name) FROM users",
       R"sql(SELECT group_concat("users"."name") AS "group_concat(name)" FROM "main"."users")sql"},
  };
  for (const Unsettled& c : cases) {
    Shop shop{c.dialect};
    for (model::TableRule& rule : shop.policy.tables) rule.columns.clear();
    const verdict::Verdict verdict = shop.check(c.sql);
    const verdict::Plan* plan = shop::plan_of(verdict);
    ASSERT_TRUE(plan) << c.sql << ": " << shop::describe(verdict);
    EXPECT_EQ(plan->statements[0].sql, c.printed);
  }
  Shop open;
  for (model::TableRule& rule : open.policy.tables) rule.columns.clear();
  EXPECT_FALSE(open.planned("UPDATE orders SET total = 1 RETURNING id").sorts_rows);
}

TEST(Check, WritesThatCouldFailByAConcealedValueAreRefused) {
  Shop shop;
  std::vector<schema::TableInfo> tables = shop.schema.tables();
  using Kind = schema::IndexInfo::Kind;
  tables[0].indexes = {{"users_name_hash", Kind::Unique, {"name", "password_hash"}},
                       {"users_card", Kind::Index, {"card", "id"}}};
  tables[1].indexes = {{"orders_key",
                        Kind::ForeignKey,
                        {"product_id"},
                        false,
                        model::TableId{"public", "api_keys"}}};
  tables[2].indexes = {{"products_price", Kind::Check, {}, true}};
  shop.schema = {std::move(tables), shop.schema.default_schema()};

  for (const char* sql :
       {"UPDATE users SET name = 'x'", "INSERT INTO users (id, name) VALUES (9, 'x')",
        "UPDATE users SET id = 9 WHERE id = 1", "UPDATE orders SET product_id = 1",
        "INSERT INTO users (id) VALUES (9)"}) {
    EXPECT_THAT(shop.verdict(sql), HasSubstr("read-only")) << sql;
  }
  // Nor through a view, which could also delete what the table conceals.
  EXPECT_THAT(shop.verdict("CREATE VIEW v AS SELECT total FROM orders JOIN users USING (id)"),
              HasSubstr("protect what the view reads"));
  EXPECT_EQ(shop.verdict("INSERT INTO orders (id, total) VALUES (9, 1)"), "insert");
  EXPECT_EQ(shop.verdict("UPDATE orders SET total = 1"), "update");
  EXPECT_THAT(shop.verdict("DELETE FROM users WHERE id = 3"), HasSubstr("can't be deleted"));
  EXPECT_THAT(shop.verdict("TRUNCATE users"), HasSubstr("protect"));
  EXPECT_EQ(shop.verdict("DELETE FROM orders WHERE id = 3"), "delete");

  // A new object can't take the name of a hidden table or of an index over a hidden column.
  for (const char* sql : {"CREATE TABLE users_name_hash (n int)", "CREATE TABLE API_KEYS (n int)",
                          "CREATE INDEX api_keys ON orders (id)",
                          "ALTER TABLE orders ADD CONSTRAINT users_name_hash UNIQUE (total)"}) {
    EXPECT_THAT(shop.verdict(sql), HasSubstr("can't be used")) << sql;
  }
  EXPECT_EQ(shop.verdict("CREATE INDEX users_card_2 ON orders (id)"), "ddl");
}

// Each part of a schema change is checked against what all its parts declare, and against nothing
// that another part read, so where a part is written changes neither the verdict nor its reason.
TEST(Check, ASchemaChangesVerdictDoesNotDependOnTheOrderOfItsParts) {
  struct Parts {
    Dialect dialect;
    const char* head;
    std::vector<std::string> parts;
    const char* tail;
    const char* verdict;
  };
  const Parts cases[] = {
      {Dialect::Postgres,
       "ALTER TABLE orders ",
       {"ADD COLUMN x int", "ADD CHECK (x > total)", "ALTER COLUMN total SET DEFAULT 1"},
       "",
       "ddl"},
      {Dialect::Postgres,
       "CREATE TABLE t (",
       {"a int PRIMARY KEY", "CHECK (a > 0)", "b int REFERENCES t (a)"},
       ")",
       "ddl"},
      {Dialect::Postgres,
       "ALTER TABLE users ",
       {"ADD COLUMN x int", "ADD CHECK (plan <> 'pro')"},
       "",
       "deny the developer's rules protect a read-only column of table \"users\""},
      {Dialect::Sqlite,
       "ALTER TABLE users ",
       {"ALTER name SET DEFAULT 'x'", "DROP COLUMN plan"},
       "",
       "deny the developer's rules protect column \"plan\""},
      {Dialect::MySql,
       "ALTER TABLE orders ",
       {"ADD COLUMN x int", "ADD INDEX (x)", "MODIFY total bigint"},
       "",
       "ddl"},
      {Dialect::MySql,
       "ALTER TABLE users ",
       {"ADD COLUMN x int DEFAULT 1", "ADD INDEX (card)"},
       "",
       "deny the developer's rules protect column \"card\""},
  };
  for (const Parts& c : cases) {
    const Shop shop{c.dialect};
    std::vector<std::size_t> order(c.parts.size());
    std::iota(order.begin(), order.end(), 0);
    do {
      std::string sql = c.head + c.parts[order[0]];
      for (std::size_t i : std::span(order).subspan(1)) sql += ", " + c.parts[i];
      const std::string verdict = shop.verdict(sql + c.tail);
      EXPECT_TRUE(verdict.starts_with(c.verdict)) << sql << c.tail << ": " << verdict;
    } while (std::ranges::next_permutation(order).found);
  }
}

TEST(Check, TheConnectionsLevelCapsEveryTable) {
  Shop shop;
  const std::string writes = "DELETE FROM orders; DELETE FROM guesses; DELETE FROM orders";
  const verdict::Plan allowed = std::get<verdict::Allow>(shop.check(writes)).plan;
  EXPECT_FALSE(allowed.read_only);
  EXPECT_TRUE(std::get<verdict::Allow>(shop.check("SELECT 1")).plan.read_only);

  shop.policy.access = model::AgentAccess::AskForWrites;
  const auto asked = std::get<verdict::AskFirst>(shop.check(writes));
  EXPECT_TRUE(asked.plan == allowed);
  EXPECT_THAT(asked.tables, testing::ElementsAre("orders", "guesses"));
  EXPECT_EQ(shop.verdict("CREATE TABLE t (a int)"), "ddl ask");

  shop.policy.access = model::AgentAccess::ReadOnly;
  EXPECT_THAT(shop.verdict(writes), HasSubstr("read-only"));
  EXPECT_THAT(shop.verdict("CREATE TABLE t (a int)"), HasSubstr("not writable"));
  shop.policy.access = model::AgentAccess::Off;
  EXPECT_THAT(shop.verdict("SELECT 1"), HasSubstr("off"));
}

TEST(Check, SchemaChangesAndExtraFunctionsFollowThePolicy) {
  Shop shop;
  shop.policy.extra_functions = {"Similarity", "geo.distance"};
  EXPECT_EQ(shop.planned("SELECT similarity(1), geo.distance(2)").sql,
            R"(SELECT "similarity"(1), "geo"."distance"(2))");
  EXPECT_THAT(shop.verdict("SELECT other.similarity(1)"), HasSubstr("not allowed"));

  shop.policy.tables.clear();
  EXPECT_EQ(shop.planned("DROP INDEX i").sql, R"(DROP INDEX "public"."i")");
  // The name might be a sequence's, which no snapshot lists.
  EXPECT_THAT(shop.planned("CREATE TABLE IF NOT EXISTS seq (last_value int)").sql,
              testing::Not(HasSubstr("EXISTS")));
  shop.policy.allow_ddl = false;
  EXPECT_EQ(shop.verdict("DROP TABLE orders"),
            "deny schema changes (DDL) are off for this connection");
}

// A SQLite function that the library gained later is read once the library has it.
TEST(Check, SqlitesFunctionsFollowTheLibrarysVersion) {
  Shop shop{Dialect::Sqlite};
  // Without rules, so that no order of an aggregate's input needs settling.
  shop.policy.tables.clear();
  model::DialectSettings newer = Dialect::Sqlite;
  newer.sqlite_version = 3044000;
  for (const char* sql :
       {"SELECT concat(name, '!') FROM users", "SELECT string_agg(name, ',') FROM users"}) {
    EXPECT_THAT(shop.verdict(sql), HasSubstr("needs SQLite 3.44 or later"));
    EXPECT_EQ(shop::describe(check(sql, newer, shop.policy, shop.schema)), "read") << sql;
  }
  newer.sqlite_version = 3043002;
  EXPECT_THAT(shop::describe(
                  check("SELECT concat_ws(',', name) FROM users", newer, shop.policy, shop.schema)),
              HasSubstr("needs SQLite 3.44"));
  EXPECT_EQ(shop::describe(
                check("SELECT timediff('2024-01-02', '2024-01-01'), octet_length(name) FROM users",
                      newer, shop.policy, shop.schema)),
            "read");
}

// Two mask styles merged, or a hash beside values that the agent knows, which a guess among them
// would match, are redacted.
TEST(Check, AUnionRedactsWhatItsTermsWouldGiveAway) {
  Shop shop;
  auto& columns = shop.policy.rule_mut({"public", "users"}).columns;
  columns["email"] = model::ColumnAccess::masked(model::MaskStyle::Last4);
  columns["name"] = model::ColumnAccess::masked(model::MaskStyle::Hash);
  using enum model::MaskStyle;
  const std::pair<std::string_view, std::vector<verdict::OutputMask>> cases[] = {
      {"SELECT email, email FROM users UNION ALL SELECT plan, name FROM users",
       {{0, Last4}, {1, Redact}}},
      {"SELECT name FROM users UNION ALL SELECT 'Ada'", {{0, Redact}}},
      {"SELECT 'Ada' UNION ALL SELECT name FROM users", {{0, Redact}}},
      {"WITH RECURSIVE r (n, x) AS (SELECT 1, name FROM users UNION ALL SELECT n + 1, 'Ada' FROM r "
       "WHERE n < 2) SELECT x FROM r",
       {{0, Redact}}},
      {"SELECT name FROM users UNION ALL SELECT NULL UNION ALL SELECT name FROM users",
       {{0, Hash}}},
      {"SELECT NULL UNION ALL SELECT name FROM users", {{0, Hash}}},
  };
  for (const auto& [sql, masks] : cases) EXPECT_EQ(shop.planned(sql).masks, masks) << sql;
}

TEST(Check, HostileSizesAreRefusedAndLongFlatOnesAreNot) {
  std::string doubling = "WITH c0 AS (SELECT * FROM orders)", aliases = "SELECT 1 + id AS a0";
  for (int i = 1; i < 60; ++i) {
    const std::string n = std::to_string(i), previous = std::to_string(i - 1);
    doubling += ", c" + n + " AS (SELECT *, * FROM c" + previous + ")";
    aliases += ", rank() OVER (ORDER BY a" + previous + " + a" + previous + ") AS a" + n;
  }
  for (Dialect dialect : dialects) {
    const Shop shop{dialect};
    for (const std::string& sql :
         {"SELECT " + repeated("(", 100'000), "SELECT " + repeated("abs(", 100'000),
          repeated("(", 100'000), "SELECT " + repeated("CASE WHEN ", 50'000),
          "SELECT " + repeated("1 IN (", 50'000), "SELECT 1 FROM " + repeated("(", 100'000),
          repeated("WITH a AS (", 50'000), doubling + " SELECT 1",
          "SELECT 1 FROM orders" + repeated(" CROSS JOIN orders", 20'000),
          repeated(" ", 2 << 20)}) {
      EXPECT_THAT(shop.verdict(sql), HasSubstr("too large")) << sql.substr(0, 40);
    }
    // SQLite's own limit on an expression's depth refuses what passes the check's.
    EXPECT_EQ(shop.verdict("SELECT " + repeated("NOT ", 20'000) + "1" + repeated(" + 1", 20'000)),
              dialect == Dialect::Sqlite
                  ? "deny the expression is deeper than SQLite allows (1000 levels)"
                  : "read");
    EXPECT_EQ(shop.verdict("SELECT 1" + repeated(" UNION ALL SELECT 1", 5'000)), "read");
    EXPECT_EQ(shop.verdict("INSERT INTO guesses (id) VALUES (0)" + repeated(", (1)", 20'000)),
              "insert");
  }
  EXPECT_THAT(Shop().verdict("SELECT 1" + repeated("::int", 100'000)), HasSubstr("too large"));
  EXPECT_THAT(Shop{Dialect::MySql}.verdict(aliases + " FROM orders"), HasSubstr("too large"));
}

TEST(Check, MySqlsPipesArePrintedAsTheServersModeReadsThem) {
  const Shop shop{Dialect::MySql};
  const auto printed = [&](const model::DialectSettings& settings, std::string_view sql) {
    const auto verdict = check(sql, settings, shop.policy, shop.schema);
    const verdict::Plan* plan = shop::plan_of(verdict);
    return plan ? plan->statements.at(0).sql : shop::describe(verdict);
  };
  const char* sql = R"(SELECT 2 ^ - id || 'a\\' || 3 COLLATE utf8mb4_bin AS a FROM users)";
  EXPECT_EQ(
      printed(Dialect::MySql, sql),
      R"(SELECT 2 ^ - `users`.`id` OR 'a\\' OR 3 COLLATE `utf8mb4_bin` AS `a` FROM `shop`.`users` USE INDEX (`PRIMARY`, `users_by_name`) ORDER BY `users`.`id`)");
  const auto ansi = model::mysql_settings("PIPES_AS_CONCAT,ANSI_QUOTES,NO_BACKSLASH_ESCAPES", 2);
  EXPECT_EQ(
      printed(ansi, sql),
      R"(SELECT 2 ^ CONCAT(- `users`.`id`, 'a\\', 3 COLLATE `utf8mb4_bin`) AS `a` FROM `shop`.`users` USE INDEX (`PRIMARY`, `users_by_name`) ORDER BY `users`.`id`)");
  EXPECT_EQ(
      printed(ansi, R"(SELECT "id" || '\' FROM "USERS")"),
      R"(SELECT CONCAT(`users`.`id`, '\') AS `"id" || '\'` FROM `shop`.`users` USE INDEX (`PRIMARY`, `users_by_name`) ORDER BY `users`.`id`)");
  EXPECT_EQ(printed(ansi, "SELECT NOT 1 || 0"), "SELECT NOT CONCAT(1, 0) AS `NOT 1 || 0`");
  EXPECT_THAT(printed(model::mysql_settings("STRICT_ALL_TABLES,MSSQL", 0), "SELECT 1"),
              HasSubstr("SQL mode \"MSSQL\" is not supported"));
}

// The nesting that the parser takes is the nesting that the printed CONCAT() takes again, up to
// the deepest of it, where the printed text is a fixed point of parsing.
TEST(Check, MySqlsPipesPrintNoDeeperThanTheyWereWritten) {
  const Shop shop{Dialect::MySql};
  const auto ansi = model::mysql_settings("PIPES_AS_CONCAT,ANSI_QUOTES,NO_BACKSLASH_ESCAPES", 2);
  const auto reprinted = [&](std::string_view text) -> std::optional<std::string> {
    sql::Arena arena;
    try {
      return sql::print(sql::parse(text, ansi, arena).at(0), ansi, 1 << 20);
    } catch (const verdict::Denial&) {
      return std::nullopt;
    }
  };
  // Each level of the last costs three: its two parentheses, and the CONCAT() that keeps one.
  const std::pair<std::string_view, int> levels[] = {
      {"1||(", 150}, {"1||-(", 150}, {"1||1||(", 150}, {"1||((", 50}};
  for (const auto& [level, at_least] : levels) {
    const auto nested = [&](int depth) {
      std::string closing;
      for (char c : level) closing += c == '(' ? ")" : "";
      return "SELECT " + repeated(level, depth) + "1" + repeated(closing, depth);
    };
    int deepest = 0;
    while (reprinted(nested(deepest + 1))) ++deepest;

    EXPECT_GE(deepest, at_least) << level;
    const std::string once = *reprinted(nested(deepest));
    EXPECT_EQ(reprinted(once), once) << level;
    const auto verdict = check(nested(deepest), ansi, shop.policy, shop.schema);
    EXPECT_EQ(shop::describe(verdict), "read") << level;
  }
}

TEST(Check, SqliteExpressionsDeeperThanTheEnginesAreRefusedFirst) {
  const Shop shop{Dialect::Sqlite};
  const auto chain = [](std::string_view operand, std::string_view separator, int count) {
    std::string text = "SELECT 1 WHERE ";
    for (int i = 0; i < count; ++i) text += (i ? std::string(separator) : "") + operand.data();
    return text;
  };
  // The engine takes a thousand levels of a tree, and each operand of a chain is one; those that
  // pass here, the engine takes too.
  const struct {
    std::string sql;
    bool refused;
  } cases[] = {
      {chain("1", " + ", 1000), false},
      {chain("1", " + ", 1001), true},
      {chain("1 = 1", " AND ", 999), false},
      {chain("1 = 1", " AND ", 1001), true},
      {chain("-1", " OR ", 1001), true},
      {chain("1", " || ", 1001), true},
      {chain("1 * 1", " + ", 999), false},
      {chain("1", " + 1 - ", 500), false},
      {chain("1", " + 1 - ", 501), true},
      {chain("1 BETWEEN 0 AND 2", " AND ", 800), false},
      {"SELECT 1 WHERE 1 IN (" + chain("1", ", ", 5000).substr(15) + ")", false},
  };
  for (const auto& [sql, refused] : cases) {
    const std::string verdict = shop.verdict(sql);
    if (refused) {
      EXPECT_THAT(verdict, HasSubstr("deeper than SQLite allows (1000 levels)")) << sql.size();
    } else {
      EXPECT_EQ(verdict, "read") << sql.substr(0, 60);
    }
  }
  // The other engines read such chains otherwise, and decide for themselves.
  EXPECT_EQ(Shop{Dialect::Postgres}.verdict(chain("1", " + ", 1001)), "read");
}

// Each poll comes after a step here, so the polls count the steps that a check takes.
struct CountedLimits {
  std::size_t polls = 0;
  std::size_t interrupt_at = 0;
  Interruption interruption = Interruption::None;
  Limits limits{
      .poll = [this] { return ++polls == interrupt_at ? interruption : Interruption::None; },
      .poll_every = 1};
};

TEST(Check, AChecksLimitsEndItWhereTheySay) {
  const Shop shop;
  const std::string sql = "SELECT id FROM users WHERE " + repeated("id = 1 OR ", 2000) + "id = 2";
  CountedLimits whole;
  EXPECT_EQ(shop::describe(check(sql, Dialect::Postgres, shop.policy, shop.schema, whole.limits)),
            "read");
  const struct {
    std::size_t steps;
    Interruption interruption;
    std::string_view reason;
  } cases[] = {
      {whole.polls / 4, Interruption::None, "the SQL is too large or too deeply nested to check"},
      {whole.limits.steps, Interruption::Stopped,
       "the call was stopped before its SQL was checked"},
      {whole.limits.steps, Interruption::OutOfTime,
       "the SQL could not be checked within the connection's statement timeout"},
  };
  for (const auto& [steps, interruption, reason] : cases) {
    CountedLimits counted{.interrupt_at = whole.polls / 3, .interruption = interruption};
    counted.limits.steps = steps;
    const auto verdict = check(sql, Dialect::Postgres, shop.policy, shop.schema, counted.limits);
    EXPECT_EQ(std::get<verdict::Denial>(verdict).reason, reason);
    // Nothing more is done once the limit is reached, and a poll comes at most once a step.
    if (interruption == Interruption::None) {
      EXPECT_LE(counted.polls, steps + 1);
    } else {
      EXPECT_EQ(counted.polls, whole.polls / 3) << reason;
    }
  }
  // A call stopped before its check gets no step of it.
  CountedLimits early{.interrupt_at = 1, .interruption = Interruption::Stopped};
  check(sql, Dialect::Postgres, shop.policy, shop.schema, early.limits);
  EXPECT_EQ(early.polls, 1u);
}

// The least budget of steps, to within a sixty-fourth, that lets a check end otherwise than as too
// complex: the steps that the costlier of its two readings takes.
std::size_t steps_taken(std::string_view sql, Dialect dialect, const model::Policy& policy,
                        const schema::SchemaInfo& schema) {
  const auto ends = [&](std::size_t steps) {
    const auto verdict = check(sql, dialect, policy, schema, Limits{.steps = steps});
    const auto* denial = std::get_if<verdict::Denial>(&verdict);
    return !denial || denial->reason != "the SQL is too large or too deeply nested to check";
  };
  std::size_t enough = 1024;
  while (!ends(enough)) enough *= 2;
  for (std::size_t step = enough / 4; step >= enough / 64; step /= 2) {
    if (ends(enough - step)) enough -= step;
  }
  return enough;
}

// The work of a check, counted in its steps, grows with the length of each long construct that an
// agent may send, and a mebibyte of any of them stays well inside the step budget. A term may name
// its number as {0} and the one before as {1}; the tail names the last, and is followed by a term
// of its own for each number, such as a named window's. Joins, GROUP BY lists, HAVING chains,
// ORDER BY lists, chains of common tables and of named windows and a subquery's repeated columns,
// whose names are looked up and keys printed again for each order they may settle, are checked at
// a length that a guard looking through all those before each one would spend its budget on.
TEST(Check, ACheckTakesStepsInProportionToItsText) {
  const struct {
    Dialect dialect;
    std::string_view head, term, tail;
    int long_terms = 0;
    std::string_view tail_term = "";
    // No engine takes a mebibyte of it: MySQL joins at most 61 tables and SQLite 64, and a select
    // list has at most 1,664 entries on PostgreSQL, 2,000 on SQLite and 4,096 on MySQL.
    bool beyond_engines = false;
  } constructs[] = {
      {Dialect::Sqlite, "SELECT 0", " + 1", ""},
      {Dialect::Postgres, "SELECT id FROM users WHERE id = 0", " AND id = 1", ""},
      {Dialect::MySql, "SELECT id FROM users WHERE id = 0", " OR id IS NULL", ""},
      {Dialect::Postgres, "SELECT id FROM users WHERE id IN (0", ", 1", ")"},
      {Dialect::Postgres, "SELECT CASE id WHEN 0 THEN 0", " WHEN 1 THEN 2", " END FROM users"},
      {Dialect::Postgres, "SELECT name", " || name", " FROM users"},
      {Dialect::Sqlite, "SELECT id FROM users", " UNION SELECT id FROM users", ""},
      {Dialect::MySql, "SELECT id", ", name", " FROM users"},
      {Dialect::Postgres, "INSERT INTO guesses (id) VALUES (0)", ", (1)", ""},
      {Dialect::Postgres, "SELECT u0.name FROM users u0", " JOIN users u{0} ON u{0}.id = u{1}.id",
       "", 2000, "", true},
      {Dialect::MySql, "SELECT id FROM users GROUP BY id", ", id", " HAVING id > 0", 5000},
      {Dialect::Postgres, "SELECT id FROM users GROUP BY id", ", id", " HAVING id > 0", 5000},
      {Dialect::Sqlite, "SELECT id FROM users GROUP BY id", ", name", "", 5000},
      {Dialect::MySql, "SELECT id FROM users GROUP BY id HAVING id = 0", " OR id = 1", "", 5000},
      {Dialect::Postgres, "SELECT id, name FROM users ORDER BY name", ", name", "", 5000},
      {Dialect::Postgres, "WITH c0 AS (SELECT 1 AS x)", ", c{0} AS (SELECT x FROM c{1})",
       " SELECT x FROM c{0}", 2000},
      {Dialect::Postgres, "SELECT sum(id) OVER w0", ", sum(id) OVER w{0}",
       " FROM users WINDOW w0 AS (ORDER BY id)", 5000, ", w{0} AS (w{1})"},
      {Dialect::MySql, "SELECT 1 FROM (SELECT id", ", id", " FROM users) AS s", 5000, "", true},
      {Dialect::Sqlite, "SELECT 1 FROM (SELECT id", ", id", " FROM users) AS s", 5000, "", true},
  };
  for (const auto& [dialect, head, term, tail, long_terms, tail_term, beyond_engines] :
       constructs) {
    const Shop shop{dialect};
    const auto steps = [&](int terms) {
      std::string sql(head);
      for (int i = 1; i <= terms; ++i) sql += fmt::format(fmt::runtime(term), i, i - 1);
      sql += fmt::format(fmt::runtime(tail), terms, terms - 1);
      for (int i = 1; i <= terms; ++i) sql += fmt::format(fmt::runtime(tail_term), i, i - 1);
      const std::string verdict = shop::describe(check(sql, dialect, shop.policy, shop.schema));
      EXPECT_THAT(verdict, testing::AnyOf("read", "insert")) << head << term << " " << terms;
      return std::pair(steps_taken(sql, dialect, shop.policy, shop.schema), sql.size());
    };
    // Short of SQLite's deepest expression.
    const auto [few, few_bytes] = steps(240);
    const auto [many, many_bytes] = steps(960);
    EXPECT_LE(many, few * 5) << head << term;
    if (!beyond_engines) {
      EXPECT_LE(many * (1 << 20) / many_bytes, Limits().steps / 2) << head << term;
    }
    if (long_terms != 0) {
      const auto [longest, longest_bytes] = steps(long_terms);
      EXPECT_LE(longest * few_bytes, few * longest_bytes * 5) << head << term;
    }
  }
}

// A name is looked up in a table's columns, or in all those of a FROM clause, at a cost that does
// not grow with how many there are.
TEST(Check, ALookupCostsAlikeInANarrowAndAWideTable) {
  const auto steps = [](int width) {
    std::vector<schema::TableInfo> tables;
    schema::TableInfo& wide = tables.emplace_back(model::TableId{"public", "wide"});
    for (int i = 0; i < width; ++i) wide.columns.push_back({fmt::format("c{}", i), "integer"});
    const schema::SchemaInfo schema(std::move(tables), "public");
    const model::Policy policy{.access = model::AgentAccess::ReadWrite};
    std::vector<std::size_t> taken;
    for (std::string_view term : {"c1", "wide.c1"}) {
      std::string sql = "SELECT c0";
      for (int i = 0; i < 500; ++i) sql += fmt::format(", {}", term);
      taken.push_back(steps_taken(sql + " FROM wide", Dialect::Postgres, policy, schema));
    }
    return taken;
  };
  const std::vector<std::size_t> narrow = steps(20), wide = steps(2000);
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    // The wide table's columns are read a few times in all, not once a name.
    EXPECT_LE(wide[i], narrow[i] + 10 * 2000) << i;
  }
}

// Named windows are found by name, and a chain of them that comes back to itself, which the
// engine refuses, ends the check all the same.
TEST(Check, NamedWindowsThatBuildOnEachOtherInACircleEndTheCheck) {
  const Shop shop;
  EXPECT_EQ(shop.verdict("SELECT sum(id) OVER (w) FROM users WINDOW w AS (v), v AS (w)"), "read");
  EXPECT_EQ(shop.verdict("SELECT sum(id) OVER (w) FROM users WINDOW w AS (w)"), "read");
}

}  // namespace
}  // namespace quillet_policy
