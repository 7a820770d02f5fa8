// A keyring that can't answer, against a gnome-keyring of the test's own, which it stops, locks and
// restarts, and the PostgreSQL server, which wants a password: such a keyring is never taken for
// one that holds no password, a restarted one is found again, and a wait on its unlock prompt
// ends with its asker's limit or stop while the prompt stays up, or with the keyring's going.
#include <thread>

#include <gmock/gmock.h>

#include "quillet_core/db/pools.h"
#include "quillet_core/store/store.h"
#include "scratch_database/private_keyring.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core::store {
namespace {

using test::must;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

test::PrivateServer& keyring() {
  return test::private_keyring();
}

class KeyringFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    keyring().control("crash");  // Running and unlocked, whatever the test before left.
    store = must(Store::open(home.path(), system_secret_store()));
    config = {.id = ConnectionId::random(),
              .name = "shop",
              .dialect = quillet_data::Dialect::Postgres,
              .port = static_cast<std::uint16_t>(
                  std::stoi(test::service_variable("QUILLET_TEST_POSTGRES_PORT"))),
              .user = "quillet",
              .database = "postgres",
              .ssl = SslMode::Disable};
    must(store->save_connection(config, "secret"));
  }

  test::TempDir home;
  std::shared_ptr<Store> store;
  ConnectionConfig config;
};

TEST_F(KeyringFailures, AKeyringThatCantAnswerIsToldFromOneThatHoldsNoPassword) {
  struct Case {
    const char* verb;
    const char* reason;
  };
  for (const auto& [verb, reason] : {Case{"pause", "no keyring answers on the session bus"},
                                     Case{"lock", "the keyring is locked"}}) {
    SCOPED_TRACE(verb);
    keyring().control("crash");
    keyring().control(verb);
    const auto read = store->read_password(config.id, "")->wait(std::nullopt);
    ASSERT_FALSE(read.has_value()) << "read as " << read->value_or("no password");
    EXPECT_THAT(read.error().display(),
                AllOf(StartsWith("credential store error: "), HasSubstr(reason)));
    // Nor does the window's own read of the password take it for none.
    const auto password = store->password(config.id);
    ASSERT_FALSE(password.has_value()) << "read as " << password->value_or("no password");

    // Nothing could be sent, and the server wants a password: the developer reads why.
    db::Pools pools(*store);
    const auto opened = pools.get(config);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, Error::Kind::CredentialStore);
    EXPECT_THAT(opened.error().message, AllOf(HasSubstr(reason), HasSubstr("so none was sent"),
                                              HasSubstr("no password supplied")));

    // Once it answers again, as after a restart, the same pools find the password.
    keyring().control("crash");
    EXPECT_EQ(must(store->read_password(config.id, "")->wait(std::nullopt)), "secret");
    EXPECT_TRUE(pools.get(config).has_value());
  }
  // What isn't stored is still none.
  EXPECT_EQ(must(store->read_password(ConnectionId::random(), "")->wait(std::nullopt)),
            std::nullopt);
}

// A locked keyring asks to be unlocked before a deleted connection's password is removed; left
// locked, it keeps the password, and the connection is kept with it rather than said to be gone. So
// does a keyring that has stopped, which still holds the password for when it runs again.
TEST_F(KeyringFailures, ADeletionThatTheKeyringCantCarryOutKeepsTheConnection) {
  struct Case {
    const char* verb;
    const char* reason;
  };
  for (const auto& [verb, reason] : {Case{"lock", "the keyring is locked"},
                                     Case{"pause", "no keyring answers on the session bus"}}) {
    SCOPED_TRACE(verb);
    keyring().control(verb);
    const auto deleted = store->delete_connection(config.id);
    ASSERT_FALSE(deleted.has_value());
    EXPECT_THAT(deleted.error().display(), HasSubstr(reason));
    // Nor is a password that is cleared said to be gone.
    const auto cleared = store->save_connection(config, "");
    ASSERT_FALSE(cleared.has_value());
    EXPECT_THAT(cleared.error().display(), HasSubstr(reason));
    keyring().control("crash");
    EXPECT_EQ(must(store->password(config.id)), "secret");
    EXPECT_TRUE(must(store->connection(config.id)).has_value());
  }

  // Once it can, the same deletion takes both.
  must(store->delete_connection(config.id));
  EXPECT_EQ(must(store->password(config.id)), std::nullopt);
  EXPECT_FALSE(must(store->connection(config.id)).has_value());
}

TEST_F(KeyringFailures, AfterTheKeyringRestartsARunningProgramReadsPasswordsAgain) {
  EXPECT_EQ(must(store->password(config.id)), "secret");
  keyring().control("crash");
  EXPECT_EQ(must(store->password(config.id)), "secret");
  keyring().control("pause");
  keyring().control("crash");
  EXPECT_EQ(must(store->password(config.id)), "secret");
  const ConnectionConfig other{.id = ConnectionId::random(), .name = "other"};
  must(store->save_connection(other, "kept after the restart"));
  EXPECT_EQ(must(store->password(other.id)), "kept after the restart");
}

TEST_F(KeyringFailures, AWaitOnTheUnlockPromptEndsWithItsAskersLimitOrStop) {
  const test::Prompter prompter;
  keyring().control("lock");
  db::Pools pools(*store);
  const db::Asker asker{"an agent's call on shop", std::chrono::milliseconds(300)};
  const auto timed_out = pools.get(config, nullptr, asker);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().display(),
            "credential store error: the keyring didn't answer in time; it may be waiting to be "
            "unlocked");
  // The prompt is still up, and the window can say who asked for it.
  const std::vector<KeyringAsk> first{{"conn:" + config.id.text(), "an agent's call on shop"}};
  while (store->keyring().asks() != first) std::this_thread::yield();

  // A second call joins the read under way, and its stop ends its wait alone.
  db::Stop stop;
  std::optional<Result<db::Db>> stopped;
  std::thread second([&] { stopped = pools.get(config, &stop, {"another call", std::nullopt}); });
  while (store->keyring().asks().size() < 2) std::this_thread::yield();
  stop.request();
  second.join();
  ASSERT_FALSE(stopped->has_value());
  EXPECT_EQ(stopped->error().display(), "database error: stopped before it ended");
  EXPECT_FALSE(store->keyring().asks().empty());

  // The prompter goes, the read ends, and so do the asks.
  keyring().control("crash");
}

// A keyring that goes while its prompt is up never completes the prompt: the read it holds ends
// when it leaves the bus, so the next read asks the keyring that has started since.
TEST_F(KeyringFailures, AReadHeldByTheUnlockPromptEndsWhenTheKeyringRestarts) {
  const test::Prompter prompter;
  keyring().control("lock");
  const std::shared_ptr<PasswordRead> held = store->read_password(config.id, "");
  // The prompt is up once the read is listed among those that wait for it; a read that the
  // keyring answered without asking is never listed.
  while (store->keyring().asks().empty() && !held->answered()) std::this_thread::yield();
  if (held->answered()) {
    const auto answer = held->wait(std::nullopt);
    FAIL() << "answered without asking: "
           << (answer ? answer->value_or("no password") : answer.error().display());
  }
  keyring().control("crash");
  const auto ended = held->wait(std::nullopt);
  ASSERT_FALSE(ended.has_value()) << "read as " << ended->value_or("no password");
  EXPECT_EQ(ended.error().display(),
            "credential store error: the keyring stopped while it asked to be unlocked");
  EXPECT_TRUE(store->keyring().asks().empty());
  EXPECT_EQ(must(store->read_password(config.id, "")->wait(std::nullopt)), "secret");
}

}  // namespace
}  // namespace quillet_core::store
