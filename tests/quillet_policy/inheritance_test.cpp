// Writes of a PostgreSQL table that others inherit from: the engine updates, deletes, empties and
// alters their rows and columns with it, unless the statement says ONLY, so their rules hold there
// too.

#include <gmock/gmock.h>

#include "quillet_policy/check.h"
#include "quillet_policy/shop/shop.h"

namespace quillet_policy {
namespace {

using model::Dialect;
using testing::HasSubstr;

std::string verdict_where_orders_is_inherited_by(const char* heir, const char* sql) {
  std::vector<schema::TableInfo> tables = shop::snapshot(Dialect::Postgres).tables();
  tables[1].inherited_by = {{"public", heir}};
  const schema::SchemaInfo schema(std::move(tables), "public");
  return shop::describe(check(sql, Dialect::Postgres, shop::policy(schema), schema));
}

TEST(Inheritance, AWriteHoldsToTheRulesOfTheTablesThatInheritFromItsTable) {
  const char* reaching[] = {"UPDATE orders SET total = 1", "DELETE FROM orders WHERE id = 1",
                            "WITH gone AS (DELETE FROM orders RETURNING id) SELECT id FROM gone",
                            "TRUNCATE orders", "ALTER TABLE orders ADD COLUMN n integer"};
  // Hidden, with masked and hidden columns, read-only, and asking for writes where orders doesn't.
  for (const char* heir : {"api_keys", "users", "products", "refunds"}) {
    for (const char* sql : reaching)
      EXPECT_THAT(verdict_where_orders_is_inherited_by(heir, sql), HasSubstr("inherit")) << sql;
    const std::pair<const char*, const char*> own_rows[] = {
        {"UPDATE ONLY orders SET total = 1", "update"},
        {"DELETE FROM ONLY orders WHERE id = 1", "delete"},
        {"INSERT INTO orders (id) VALUES (9)", "insert"},
        {"SELECT total FROM orders", "read"},
    };
    for (const auto& [sql, verdict] : own_rows)
      EXPECT_EQ(verdict_where_orders_is_inherited_by(heir, sql), verdict) << heir << ": " << sql;
  }
  // A table as open as orders takes the same writes.
  EXPECT_EQ(verdict_where_orders_is_inherited_by("guesses", reaching[0]), "update");
  EXPECT_EQ(verdict_where_orders_is_inherited_by("guesses", reaching[1]), "delete");
  EXPECT_EQ(verdict_where_orders_is_inherited_by("guesses", reaching[3]), "ddl");
}

}  // namespace
}  // namespace quillet_policy
