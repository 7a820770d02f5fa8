/*
 * Puts the demo backend and the core backend through the same calls, the core one on three
 * dialects, then tests what concerns the core backend alone: its files, rules, port and shutdown.
 * A `Subject` builds what a test needs in a fixed order: a scratch database with rows, a store in
 * a temporary folder, a backend over it and a saved connection. The parameterised fixture inherits
 * from it, and other tests create one directly when they need the store or the database at hand.
 * Steps within a test build on one another, so their order matters.
 */
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "base/files.h"
#include "quillet/backend/core_backend.h"
#include "quillet/backend/demo/demo_backend.h"
#include "scratch_database/scratch_database.h"

namespace quillet::backend {
namespace {

using quillet_policy::model::Dialect;
using testing::ElementsAre;
using testing::HasSubstr;

// Gives integer literals the 64-bit type that cells hold, so that keys and new values below need
// no cast.
Value number(std::int64_t value) {
  return value;
}

/// A backend with one saved connection, whose `order_items` has the ids 1 to 3 at least. No dialect
/// stands for the demo.
struct Subject {
  // The table is filled before the backend exists, and the connection is saved last, when both the
  // backend and the config are ready. For the demo, `database` stays empty and `store` null, so
  // tests that use either must pass a dialect.
  explicit Subject(std::optional<Dialect> dialect) {
    if (dialect) {
      database.emplace(*dialect);
      database->run(
          "CREATE TABLE order_items (id integer PRIMARY KEY, quantity integer);"
          "INSERT INTO order_items VALUES (1, 1), (2, 1), (3, 1)");
      store =
          test::must(quillet_core::store::Store::open(home.path(), test::memory_secret_store()));
    }
    // Port 0 lets the system choose a free port, so subjects running at once don't compete for
    // one.
    backend = dialect ? open_core_backend(store, 0).value() : make_demo_backend();
    config = dialect ? database->config()
                     : ConnectionConfig{.id = ConnectionId::random(), .host = "demo"};
    table = dialect ? database->table("order_items") : TableId{"public", "order_items"};
    backend->save_connection(config, dialect ? database->password() : std::nullopt).value();
  }

  // Gives the last result's rows as text, at most 9 of them. It doesn't look at the query's error,
  // and `back()` needs at least one result, so the statement has to be one that succeeds.
  std::vector<std::string> rows(const std::string& sql) const {
    return test::row_texts(backend->query(config.id, sql, 9).results.back());
  }

  // Members are destroyed in reverse order, so the backend lets go of the store before the scratch
  // database and, last, the folder disappear. Keep the folder first.
  test::TempDir home;
  std::optional<test::ScratchDatabase> database;
  std::shared_ptr<quillet_core::store::Store> store;
  std::shared_ptr<Backend> backend;
  ConnectionConfig config;
  TableId table;
};

// GoogleTest builds a new fixture for each test and parameter, so a test may edit rows or delete
// the connection without affecting the next.
class Backends : public testing::TestWithParam<std::optional<Dialect>>, protected Subject {
 protected:
  Backends() : Subject(GetParam()) {}
};

// The edits run in sequence and the final SELECT checks their sum. Conditions stay at `id <= 3`
// because the demo's table may hold more rows than the three inserted for a dialect.
TEST_P(Backends, BrowseAndEdit) {
  const ConnectionId id = config.id;
  EXPECT_THAT(backend->schema(id).value().table(table)->primary_key, ElementsAre("id"));
  // The filter leaves ids 1, 2 and 3. Skipping one and taking one gives id 2, and since id 3 still
  // follows, the page counts as truncated.
  const QueryResult page =
      backend
          ->browse(id, table,
                   {.sort = {{"id", false}}, .filter = "id <= 3", .offset = 1, .limit = 1})
          .value();
  EXPECT_EQ(page.rows.at(0).at(0), number(2));
  EXPECT_TRUE(page.truncated);

  EXPECT_EQ(backend->update_cell(id, table, {{"id", number(1)}}, "quantity", number(7)).value(),
            quillet::model::Written{.rows = 1});
  // A key that matches no row is no error: it is counted in `gone`, which lets the caller tell a
  // vanished row from a failed write.
  EXPECT_EQ(backend->update_cell(id, table, {{"id", number(-5)}}, "quantity", number(7)).value(),
            quillet::model::Written{.gone = 1});
  // The empty value for `quantity` is written as NULL, as the SELECT below shows.
  EXPECT_EQ(backend->insert_row(id, table, {{"id", number(0)}, {"quantity", {}}}, {}).value(),
            quillet::model::Written{.rows = 1});
  EXPECT_EQ(backend->delete_rows(id, table, {{{"id", number(2)}}, {{"id", number(3)}}}).value(),
            quillet::model::Written{.rows = 2});
  // `rows` takes the last of the two results. Row 0 was inserted, row 1 now has quantity 7, and
  // rows 2 and 3 are deleted, which leaves `0|NULL` and `1|7`.
  EXPECT_THAT(rows("SELECT 1; SELECT id, quantity FROM order_items WHERE id <= 3 ORDER BY id"),
              ElementsAre("0|NULL", "1|7"));

  // Failures arrive in two ways: an edit returns an error in place of its value, while a query
  // returns a result whose `error` is set.
  EXPECT_FALSE(backend->update_cell(id, table, {{"id", number(1)}}, "missing", number(7)));
  EXPECT_THAT(backend->query(id, "SELECT * FROM missing", 9).error.value(), HasSubstr("missing"));
}

// PostgreSQL's driver hands the password to a server that asks for it in clear, which no setting
// of it can refuse, so the connection's test says when the password went without TLS.
TEST(ConnectionTest, SaysWhenThePasswordWentWithoutTls) {
  const test::TempDir home;
  const auto store =
      test::must(quillet_core::store::Store::open(home.path(), test::memory_secret_store()));
  const auto backend = open_core_backend(store, 0).value();
  using quillet_core::store::SslMode;
  // `told` depends on the port as well as the mode: `Prefer` appears twice, told on the plain port
  // and not told on the one with TLS.
  const struct {
    const char* user;
    const char* port;
    SslMode ssl;
    bool told;
  } cases[] = {
      {"quillet_clear", "QUILLET_TEST_POSTGRES_PORT", SslMode::Disable, true},
      {"quillet_clear", "QUILLET_TEST_POSTGRES_PORT", SslMode::Prefer, true},
      {"quillet_clear", "QUILLET_TEST_POSTGRES_TLS_PORT", SslMode::Prefer, false},
      {"quillet_clear", "QUILLET_TEST_POSTGRES_TLS_PORT", SslMode::Require, false},
  };
  for (const auto& [user, port, ssl, told] : cases) {
    const ConnectionConfig config{
        .id = ConnectionId::random(),
        .name = "clear",
        .port = static_cast<std::uint16_t>(std::stoi(test::service_variable(port))),
        .user = user,
        .database = "postgres",
        .ssl = ssl};
    // The config is tested as it stands, without being saved first, so the password has to be
    // passed along.
    const auto label = backend->test_connection(config, "secret");
    ASSERT_TRUE(label) << label.error();
    EXPECT_EQ(label->ends_with(" · password sent without TLS"), told) << *label << " on " << port;
  }
}

TEST_P(Backends, ConnectionsPoliciesAndTokens) {
  // The test servers' plain ports have no TLS, where PostgreSQL's driver sends any password.
  const std::string without_tls =
      GetParam() == Dialect::Postgres ? " · password sent without TLS" : "";
  // No password is passed, yet the PostgreSQL label says one was sent: the backend takes the one
  // saved under this id. A scratch database has 1 table; the 8 are the demo's.
  EXPECT_THAT(backend->test_connection(config, std::nullopt).value(),
              testing::MatchesRegex(
                  "(Postgres|MariaDB|SQLite) [0-9]+\\.[0-9]+ · (1 table|8 tables)" + without_tls));
  // The local copy gets the same change as the saved policy, so comparing whole configs also shows
  // that nothing else moved.
  config.policy.max_rows = 7;
  ASSERT_TRUE(backend->change_policy(config.id, [&](Policy& policy) { policy.max_rows = 7; }));
  EXPECT_TRUE(backend->connections().value().back() == config);

  const CreatedToken token = backend->create_token("agent").value();
  EXPECT_THAT(token.secret, testing::MatchesRegex("qlt_[-_A-Za-z0-9]{32}"));
  // Agents, the activity and the approvals tell tokens apart by name, whatever list of tokens the
  // window held when it asked.
  const auto refusal = [&](const char* name) {
    // A success returns text too, so a name wrongly accepted shows up in the failed comparison
    // instead of ending the test on a missing error.
    const auto created = backend->create_token(name);
    return created ? "made " + created->record.name : created.error();
  };
  // Names are compared without regard to case or outer spaces, but the message keeps the case
  // given: " Agent " is told as "Agent".
  const std::pair<const char*, const char*> same_names[] = {
      {"agent", "agent"}, {" Agent ", "Agent"}, {"AGENT", "AGENT"}};
  for (const auto& [given, told] : same_names) {
    EXPECT_EQ(refusal(given),
              fmt::format("An agent already has a token named \"{}\"; give this one another name.",
                          told));
  }
  ASSERT_TRUE(backend->revoke_token(token.record.id));
  // Revoking marks the token and leaves it in the list, while its name becomes free for a new
  // token with another id.
  EXPECT_TRUE(backend->tokens().value().front().revoked);
  const CreatedToken again = backend->create_token("agent").value();
  EXPECT_NE(again.record.id, token.record.id) << "a revoked token's name is free";
  EXPECT_THAT(refusal("agent"), testing::StartsWith("An agent already has"));

  // Reading the schema first means the connection has been used before it is deleted. The same
  // call must then fail, not be answered from something the backend still holds.
  ASSERT_TRUE(backend->schema(config.id));
  ASSERT_TRUE(backend->delete_connection(config.id));
  EXPECT_EQ(backend->schema(config.id).error(), "connection not found");
  EXPECT_FALSE(backend->change_policy(config.id, [](Policy&) {}));
}

// GoogleTest needs a distinct name for each parameter, and an empty optional has no stored name,
// hence "demo".
INSTANTIATE_TEST_SUITE_P(
    , Backends, testing::Values(std::nullopt, Dialect::Postgres, Dialect::MySql, Dialect::Sqlite),
    [](const auto& info) { return std::string(info.param ? stored_name(*info.param) : "demo"); });

TEST(SqliteFiles, GetATrueAnswerFromEitherBackend) {
  const test::TempDir home;
  const auto store =
      test::must(quillet_core::store::Store::open(home.path(), test::memory_secret_store()));
  ASSERT_TRUE(base::write_file(home / "empty.db", ""));
  ASSERT_TRUE(base::write_file(home / "picture.db", "\x89PNG\r\n\x1a\n"));
  // Both backends look at the real file, so the demo has to give the same answers as the core for
  // an empty file, foreign content and a folder.
  for (const std::shared_ptr<Backend>& backend :
       {make_demo_backend(), open_core_backend(store, 0).value()}) {
    const auto test = [&](const std::string& path) {
      return backend->test_connection({.dialect = Dialect::Sqlite, .path = path}, std::nullopt);
    };
    EXPECT_THAT(
        test(home / "empty.db").value(),
        testing::MatchesRegex("SQLite [0-9.]+ · 0 tables · an empty file, so a new database"));
    EXPECT_EQ(test(home / "picture.db").error(),
              "connection error: " + home / "picture.db" + " is not a SQLite database");
    EXPECT_EQ(test(home.path()).error(),
              "connection error: " + home.path() + " is a folder, not a SQLite database");
  }
  EXPECT_EQ(
      open_core_backend(store, 0)
          .value()
          ->test_connection({.dialect = Dialect::Sqlite, .path = home / "gone.db"}, std::nullopt)
          .error(),
      "connection error: there is no file at " + home / "gone.db");
  // Neither keeps a connection to a file that holds something else.
  for (const std::shared_ptr<Backend>& backend :
       {make_demo_backend(), open_core_backend(store, 0).value()}) {
    const ConnectionConfig picture{
        .id = ConnectionId::random(), .dialect = Dialect::Sqlite, .path = home / "picture.db"};
    // The reason is the one the connection test gives, without its "connection error: " prefix.
    EXPECT_EQ(backend->save_connection(picture, std::nullopt).error(),
              home / "picture.db" + " is not a SQLite database");
    // Counting by id keeps the check independent of connections that a backend lists already.
    EXPECT_EQ(std::ranges::count(backend->connections().value(), picture.id, &ConnectionConfig::id),
              0);
  }
  // What the demo shows of an empty file once it is saved is an empty database too.
  const auto demo = make_demo_backend();
  const ConnectionConfig empty{
      .id = ConnectionId::random(), .dialect = Dialect::Sqlite, .path = home / "empty.db"};
  ASSERT_TRUE(demo->save_connection(empty, std::nullopt));
  EXPECT_TRUE(demo->schema(empty.id).value().tables().empty());
}

TEST(CoreBackend, SavingAConnectionLeavesItsOldDatabase) {
  Subject subject(Dialect::Sqlite);
  // Browsing makes the backend use the first file. After the path changes under the same id, the
  // schema must come from the second file, which has no tables; a connection kept open would still
  // show `order_items`.
  ASSERT_TRUE(subject.backend->browse(subject.config.id, subject.table, {}));
  const test::ScratchDatabase other(Dialect::Sqlite);
  subject.config.path = other.config().path;
  ASSERT_TRUE(subject.backend->save_connection(subject.config, std::nullopt));
  EXPECT_TRUE(subject.backend->schema(subject.config.id)->tables().empty());
}

// The sheet's copy of the rules is the window's, which another process sharing the store may have
// changed since: renaming the connection there puts none of them back.
TEST(CoreBackend, SavingAConnectionKeepsTheRulesThatAnotherProcessChanged) {
  Subject subject(Dialect::Sqlite);
  // A second store on the same folder plays the other process. The backend under test isn't told
  // of what is written through it.
  const auto other = test::must(
      quillet_core::store::Store::open(subject.home.path(), test::memory_secret_store()));
  Policy lent = subject.config.policy;
  lent.access = quillet_policy::model::AgentAccess::ReadOnly;
  lent.rule_mut(subject.table).columns["quantity"] = quillet_policy::model::ColumnAccess::hidden();
  test::must(other->set_policy(subject.config.id, lent));

  // `subject.config` still carries the old policy, since `lent` was a copy. Saving it must take
  // the new name and leave the stored policy alone.
  subject.config.name = "renamed";
  ASSERT_TRUE(subject.backend->save_connection(subject.config, std::nullopt));
  const auto stored = subject.backend->connections().value();
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].name, "renamed");
  EXPECT_TRUE(stored[0].policy == lent) << "the rules went back to the window's copy";
}

TEST(CoreBackend, AConnectionIsOfferedToAgentsOnlyOnceItWorks) {
  Subject subject(Dialect::Sqlite);
  const auto offer = [](Policy& policy) {
    policy.access = quillet_policy::model::AgentAccess::ReadOnly;
  };
  // Overwriting the file breaks a connection that was fine when it was saved, so the refusal has
  // to come from a test made at the time of the offer.
  ASSERT_TRUE(base::write_file(*subject.config.path, "\x89PNG\r\n\x1a\n"));
  EXPECT_THAT(subject.backend->change_policy(subject.config.id, offer).error(),
              testing::StartsWith("Not offered to agents, since the connection fails: "));
  // Read from the store itself, to show that the refused change wasn't written.
  EXPECT_EQ(subject.store->connection(subject.config.id).value()->policy.access,
            quillet_policy::model::AgentAccess::Off);

  // An empty file counts as a new database, so the same offer now succeeds.
  ASSERT_TRUE(base::write_file(*subject.config.path, ""));
  ASSERT_TRUE(subject.backend->change_policy(subject.config.id, offer));
  // Once offered, other changes to the rules need no test.
  ASSERT_TRUE(base::write_file(*subject.config.path, "\x89PNG\r\n\x1a\n"));
  EXPECT_TRUE(subject.backend->change_policy(subject.config.id,
                                             [](Policy& policy) { policy.max_rows = 20; }));
}

TEST(CoreBackend, ATakenPortShowsInTheStatus) {
  const Subject first(Dialect::Sqlite);
  first.backend->start([] {});
  // The first backend was opened with port 0, so the port it really got is known only from its URL
  // once it has started. The second is then given that number.
  const std::string url = first.backend->mcp_status().url.value();
  const auto second =
      open_core_backend(first.store, std::stoi(url.substr(url.rfind(':') + 1))).value();
  std::promise<void> woken;
  // The callback may run more than once, and setting a promise twice throws, hence the flag. A
  // `once_flag` can't be copied, so it sits behind a shared pointer to keep the lambda copyable.
  second->start([&, once = std::make_shared<std::once_flag>()] {
    std::call_once(*once, [&] { woken.set_value(); });
  });
  EXPECT_FALSE(second->mcp_status().url);
  EXPECT_THAT(second->mcp_status().error.value(), HasSubstr("Another program is using port"));
  // Without its port the backend still serves the window: only the server for agents is down.
  EXPECT_TRUE(second->schema(first.config.id));

  // Once the port is free, it listens there, and says so.
  const std::uint64_t before = second->generations().server;
  first.backend->stop();
  ASSERT_EQ(woken.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(second->generations().server, before);
  EXPECT_EQ(second->mcp_status().url, url);
  // `woken` is declared after `second` and so destroyed before it. Stopping here comes before the
  // callback's reference to it ends.
  second->stop();
}

TEST(CoreBackend, StoppingCutsARunningQueryOff) {
  const Subject subject(Dialect::Postgres);
  std::promise<bool> succeeded;
  subject.backend->runtime()->run([&] {
    succeeded.set_value(
        !subject.backend->query(subject.config.id, "SELECT pg_sleep(600)", 1).error);
  });
  // Waits until the server itself reports the sleep; stopping earlier could hit a query that
  // hadn't begun. Matching the current database leaves out sleeps in other databases on that
  // server.
  while (subject.database
             ->run("SELECT 1 FROM pg_stat_activity WHERE datname = current_database() AND "
                   "wait_event = 'PgSleep'")
             .empty())
    continue;
  subject.backend->stop();
  // `get` blocks until the query has returned, long before its 600 seconds are over, and false
  // means that it returned with an error.
  EXPECT_FALSE(succeeded.get_future().get());
  // Nor does the server go on with it.
  bool gone = false;
  // The server may take a moment to drop the query, so it is asked up to 500 times with 10 ms
  // between, about five seconds in all.
  for (int tries = 0; tries < 500 && !gone; ++tries) {
    gone = subject.database
               ->run(
                   "SELECT 1 FROM pg_stat_activity WHERE datname = current_database() AND "
                   "wait_event = 'PgSleep'")
               .empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// The label takes the first two parts of the version, so 16.2.1 becomes 16.2. "MariaDB" is
// recognised from the text in any case, under the MySQL dialect. The 1 in "v.1" isn't taken as a
// version, the separate 9 is, and with no number the name stands alone.
TEST(ServerLabel, KeepsTwoPartsOfTheVersion) {
  EXPECT_EQ(server_label(Dialect::Postgres, "PostgreSQL 16.2.1 on x86_64"), "Postgres 16.2");
  EXPECT_EQ(server_label(Dialect::MySql, "10.11.6-mariaDB-log"), "MariaDB 10.11");
  EXPECT_EQ(server_label(Dialect::MySql, "v.1 9"), "MySQL 9");
  EXPECT_EQ(server_label(Dialect::Sqlite, "unknown"), "SQLite");
}

}  // namespace
}  // namespace quillet::backend
