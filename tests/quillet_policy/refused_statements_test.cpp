/*
 * Each case goes through `check` with the shop's schema and policy for its dialect, and must come
 * back as a denial whose reason names the kind of statement and whose hint offers another way.
 */
#include <string_view>
#include <variant>

#include <gmock/gmock.h>

#include "quillet_policy/check.h"
#include "quillet_policy/shop/shop.h"

namespace quillet_policy {
namespace {

using model::Dialect;
using testing::HasSubstr;

// What reaches beyond one call's data is refused with a word on what the agent can send instead,
// whichever dialect reads it and whatever follows the first word.
TEST(RefusedStatements, SayWhatToSendInstead) {
  struct Case {
    Dialect dialect;
    std::string_view sql, reason, hint;
  };
  // Reason and hint are parts of the full texts. The first two cases put the refused statement
  // before and after a harmless SELECT, so its place in a script makes no difference.
  const Case cases[] = {
      {Dialect::Postgres, "BEGIN; SELECT 1", "BEGIN statements", "runs in its own transaction"},
      {Dialect::MySql, "SELECT 1; ROLLBACK", "ROLLBACK statements", "runs in its own transaction"},
      {Dialect::Sqlite, "SAVEPOINT s", "SAVEPOINT statements", "runs in its own transaction"},
      {Dialect::Postgres, "SET search_path = x", "SET statements", "session can't be changed"},
      {Dialect::Sqlite, "PRAGMA foreign_keys = off", "PRAGMA statements",
       "session can't be changed"},
      {Dialect::MySql, "SHOW TABLES", "SHOW statements", "list_tables and describe_table"},
      {Dialect::Postgres, "EXPLAIN ANALYZE SELECT 1", "EXPLAIN statements",
       "Run the statement itself"},
      {Dialect::Postgres, "COPY users TO STDOUT", "COPY statements", "SELECT"},
      {Dialect::MySql, "LOAD DATA INFILE 'x' INTO TABLE orders", "LOAD statements", "INSERT"},
      {Dialect::Postgres,
       "MERGE INTO orders o USING users u ON o.user_id = u.id WHEN MATCHED THEN DELETE",
       "MERGE statements", "UPDATE and DELETE"},
      {Dialect::Postgres, "CALL p()", "CALL statements", "statements themselves"},
      {Dialect::MySql, "KILL 7", "KILL statements", "Ask the developer"},
  };
  for (const Case& c : cases) {
    const schema::SchemaInfo schema = shop::snapshot(c.dialect);
    const verdict::Verdict verdict = check(c.sql, c.dialect, shop::policy(schema), schema);
    const auto* denial = std::get_if<verdict::Denial>(&verdict);
    // `get_if` gives null for any other verdict, so the test has to stop here before the pointer
    // is used.
    ASSERT_NE(denial, nullptr) << c.sql;
    EXPECT_THAT(denial->reason, HasSubstr(c.reason)) << c.sql;
    // A missing hint becomes an empty text, which contains none of the expected parts, so the case
    // fails with its SQL instead of throwing.
    EXPECT_THAT(denial->hint.value_or(""), HasSubstr(c.hint)) << c.sql;
  }
}

}  // namespace
}  // namespace quillet_policy
