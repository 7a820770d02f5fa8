// What a star stands for where a table has columns that the engine leaves out of it.
#include <gmock/gmock.h>

#include "quillet_policy/check.h"
#include "quillet_policy/shop/shop.h"

namespace quillet_policy {
namespace {

using model::Dialect;

// MariaDB leaves an INVISIBLE column out of `*` and out of a new row's values, but reads it by
// its name.
TEST(Check, AnInvisibleColumnIsReadOnlyByItsName) {
  std::vector<schema::TableInfo> tables{
      {.id = {"shop", "t"},
       .columns = {{.name = "id", .data_type = "int(11)"},
                   {.name = "seen", .data_type = "int(11)", .invisible = true},
                   {.name = "note", .data_type = "text"}}}};
  const schema::SchemaInfo schema(std::move(tables), "shop");
  const model::Policy policy{.access = model::AgentAccess::ReadWrite};
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM t", "SELECT `t`.`id`, `t`.`note` FROM `shop`.`t`"},
      {"SELECT *, seen FROM t", "SELECT `t`.`id`, `t`.`note`, `t`.`seen` FROM `shop`.`t`"},
      {"INSERT INTO t VALUES (1, 'x')", "INSERT INTO `shop`.`t` (`id`, `note`) VALUES (1, 'x')"},
  };
  for (const auto& [sql, printed] : cases) {
    const verdict::Verdict verdict = check(sql, Dialect::MySql, policy, schema);
    const verdict::Plan* plan = shop::plan_of(verdict);
    ASSERT_TRUE(plan) << sql << ": " << shop::describe(verdict);
    EXPECT_EQ(plan->statements[0].sql, printed);
  }
}

}  // namespace
}  // namespace quillet_policy
