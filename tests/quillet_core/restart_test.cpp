#include "engine_test.h"
#include "scratch_database/private_server.h"

namespace quillet_core::db {
namespace {

using namespace test;

TEST(Restart, TheNextCallSucceedsAfterTheServerWasKilled) {
  const quillet_policy::verdict::Plan plan{{{"SELECT 1"}}};
  const quillet_policy::model::Policy policy{.access =
                                                 quillet_policy::model::AgentAccess::ReadOnly};
  for (const auto& [dialect, name, database] :
       {std::tuple{Dialect::Postgres, "postgres", "postgres"}, {Dialect::MySql, "mariadb", ""}}) {
    const PrivateServer server(name);
    const Db db = must(Db::connect(
        {.dialect = dialect, .port = server.port(), .user = "quillet", .database = database},
        "secret"));
    must(db.execute_plan(plan, policy));
    server.control("crash");
    EXPECT_EQ(error_of(db.execute_plan(plan, policy)), "no error");
    server.control("stop");
    EXPECT_THAT(error_of(db.execute_plan(plan, policy)), testing::StartsWith("connection error"));
  }
}

}  // namespace
}  // namespace quillet_core::db
