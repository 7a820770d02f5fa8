// An agent's call on a connection whose password waits behind the keyring's unlock prompt, with a
// keyring of the test's own and the real PostgreSQL server: the call is answered within its
// timeout while the prompt stays up, and so is the next one, and other connections serve on.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "quillet_mcp/support/test_agent_server.h"
#include "scratch_database/private_keyring.h"

namespace quillet_mcp {
namespace {

using quillet_policy::model::AgentAccess;
using testing::AllOf;
using testing::HasSubstr;

TEST(KeyringWait, AnAgentsCallEndsWithItsTimeoutWhileTheUnlockPromptStaysUp) {
  test::private_keyring().control("crash");  // Running and unlocked.
  const test::ScratchDatabase database(test::Dialect::Postgres);
  const test::ScratchDatabase other(test::Dialect::Sqlite);
  other.run("CREATE TABLE t (n integer PRIMARY KEY); INSERT INTO t VALUES (7)");
  test::AgentServer server(std::nullopt, quillet_core::store::system_secret_store());
  server.add_connection(database, {.access = AgentAccess::ReadOnly, .statement_timeout_ms = 300});
  server.add_connection(other, {.access = AgentAccess::ReadOnly});

  const test::Prompter prompter;
  test::private_keyring().control("lock");
  test::RawClient client(server.handle().port());
  const std::string session = client.open_session(server);
  const auto query = [&](std::string_view connection, std::string_view sql) {
    return client.post(session,
                       fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                                   R"({{"name":"query","arguments":["{}","{}"]}}}})",
                                   connection, sql));
  };
  const auto unread = AllOf(HasSubstr("Quillet could not read this connection's credentials"),
                            HasSubstr(R"("isError":true)"));
  EXPECT_THAT(query("postgres", "SELECT 6 * 7"), unread);
  // The prompt is still up, and the window can say whose call asked for it.
  const std::vector<quillet_core::store::KeyringAsk> asks = server.shared().store->keyring().asks();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].why, "an agent's call on postgres");
  // The next call waits for the same prompt, no longer than its own time, and others serve on.
  EXPECT_THAT(query("postgres", "SELECT 6 * 7"), unread);
  EXPECT_THAT(query("sqlite", "SELECT n FROM t"), HasSubstr(R"([[7]])"));
}

}  // namespace
}  // namespace quillet_mcp
