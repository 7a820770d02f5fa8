// Upserts whose conflict target is named by its constraint, on a table whose rules conceal columns:
// the target is checked as the columns of the key it names, where the snapshot holds one that tells
// every row apart, and can't be checked otherwise. (A unique key over a concealed column, or over
// an expression, already keeps new rows out of the table.)

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "quillet_policy/check.h"
#include "quillet_policy/shop/shop.h"

namespace quillet_policy {
namespace {

TEST(Upsert, AConflictNamedByItsConstraintIsCheckedAsItsColumns) {
  using Kind = schema::IndexInfo::Kind;
  std::vector<schema::TableInfo> tables = shop::snapshot(model::Dialect::Postgres).tables();
  tables[0].indexes = {{"users_pkey", Kind::Unique, {"id"}},
                       {"users_by_name", Kind::Index, {"name"}},
                       {"users_late", Kind::Unique, {"name"}, false, {}, {}, "", true}};
  const schema::SchemaInfo schema(std::move(tables), "public");
  const model::Policy policy = shop::policy(schema);
  const std::pair<const char*, const char*> cases[] = {
      {"users_pkey", "insert"},
      {"users_late", "can't be checked"},
      {"users_by_name", "can't be checked"},
      {"users_gone", "can't be checked"},
  };
  for (const auto& [constraint, verdict] : cases) {
    const std::string sql = fmt::format(
        "INSERT INTO users (id, name) VALUES (1, 'n') ON CONFLICT ON CONSTRAINT {} DO NOTHING",
        constraint);
    EXPECT_THAT(shop::describe(check(sql, model::Dialect::Postgres, policy, schema)),
                testing::HasSubstr(verdict))
        << sql;
  }
}

}  // namespace
}  // namespace quillet_policy
