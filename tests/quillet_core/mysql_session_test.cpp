// What a MySQL or MariaDB session is sent around an agent's work, by the server it reports, and
// how its time limit reads when it runs out. MySQL itself can't be started here, so its branch is
// checked on the text alone.

#include <gtest/gtest.h>

#include "quillet_core/db/mysql/session_sql.h"

namespace quillet_core::db::mysql::session_sql {
namespace {

TEST(MySqlSession, TellsTheServerByTheVersionItReports) {
  const std::pair<std::string_view, Server> cases[] = {
      {"8.0.36", Server::MySql},
      {"8.4.0-commercial", Server::MySql},
      {"5.7.44-log", Server::MySql},
      {"10.11.6-MariaDB-0+deb12u1", Server::MariaDb},
      {"5.5.5-10.6.16-MariaDB", Server::MariaDb},
      {"11.4.2-MariaDB-log", Server::MariaDb},
  };
  for (const auto& [version, server] : cases) EXPECT_EQ(server_of(version), server) << version;
}

TEST(MySqlSession, SetsEachServersOwnLimitAndReadOnlySwitchAndPutsThemBack) {
  const Guard read{.read_only = true, .timeout_ms = 2500};
  const Guard write{.read_only = false, .timeout_ms = 0};
  const Guard settled{.read_only = false, .settles_order = true};
  const struct {
    Server server;
    const Guard& guard;
    std::string_view database, begun;
  } cases[] = {
      {Server::MySql, read, "shop",
       "SET SESSION sql_mode = 'ANSI_QUOTES', max_execution_time = 2500, "
       "transaction_read_only = 1; USE `shop`; START TRANSACTION READ ONLY"},
      {Server::MariaDb, read, "shop",
       "SET SESSION sql_mode = 'ANSI_QUOTES', max_statement_time = 2.500, tx_read_only = 1, "
       "join_cache_level = 4; USE `shop`; START TRANSACTION READ ONLY"},
      {Server::MariaDb, settled, "",
       "SET SESSION sql_mode = 'ANSI_QUOTES', join_cache_level = 4, tmp_memory_table_size = 0; "
       "START TRANSACTION"},
      {Server::MySql, write, "", "SET SESSION sql_mode = 'ANSI_QUOTES'; START TRANSACTION"},
      {Server::MySql, read, "odd`name",
       "SET SESSION sql_mode = 'ANSI_QUOTES', max_execution_time = 2500, "
       "transaction_read_only = 1; USE `odd``name`; START TRANSACTION READ ONLY"},
  };
  for (const auto& each : cases)
    EXPECT_EQ(begin(each.server, "ANSI_QUOTES", each.guard, each.database), each.begun);

  EXPECT_EQ(end(Server::MySql, Ending::Commit, "STRICT_TRANS_TABLES,NO_ZERO_DATE"),
            "COMMIT; SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_ZERO_DATE', "
            "max_execution_time = DEFAULT, transaction_read_only = DEFAULT");
  EXPECT_EQ(end(Server::MariaDb, Ending::Rollback, ""),
            "ROLLBACK; SET SESSION sql_mode = '', max_statement_time = DEFAULT, "
            "tx_read_only = DEFAULT, join_cache_level = DEFAULT, tmp_memory_table_size = DEFAULT");
  // A mode that couldn't be written back as it was read leaves the session spent.
  EXPECT_FALSE(restorable("ANSI' , sql_mode = '"));
  EXPECT_EQ(end(Server::MySql, Ending::Commit, "ANSI' , sql_mode = '"), "COMMIT");
}

TEST(MySqlSession, ReadsEachServersOwnTimeoutError) {
  EXPECT_TRUE(is_timeout(Server::MySql, 3024));
  EXPECT_FALSE(is_timeout(Server::MySql, 1969));
  EXPECT_TRUE(is_timeout(Server::MariaDb, 1969));
  EXPECT_FALSE(is_timeout(Server::MariaDb, 3024));
}

}  // namespace
}  // namespace quillet_core::db::mysql::session_sql
