#include <cstdlib>

#include <fmt/format.h>

#include "base/files.h"
#include "engine_test.h"

namespace quillet_core::db {
namespace {

using namespace test;

/// A database server that no other test uses.
class PrivateServer {
 public:
  explicit PrivateServer(std::string name) : name_(std::move(name)) { control("start"); }
  ~PrivateServer() { control("stop"); }

  void control(std::string_view verb) const {
    const std::string command = fmt::format(
        "'{}' {} '{}' {}", source_path("tests/services/service"), verb, state_.path(), name_);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::uint16_t port() const {
    const std::string variables = *base::read_file(state_ / (name_ + ".env"));
    return std::stoi(variables.substr(variables.find('=') + 1));
  }

 private:
  TempDir state_;
  std::string name_;
};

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
