// The store and the audit log. This program runs without a Secret Service.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "quillet_core/audit/audit_log.h"
#include "quillet_core/store/store.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
using namespace store;
using namespace testing;
using audit::AuditEntry;
using audit::AuditLog;
using quillet_policy::model::AgentAccess;
using test::must;

ConnectionConfig named(std::string name) {
  return {.id = ConnectionId::random(), .name = std::move(name)};
}

class StoreTest : public Test {
 protected:
  std::shared_ptr<Store> open() { return must(Store::open(dir, test::memory_secret_store())); }

  test::TempDir temp;
  std::string dir = temp / "nested/quillet";
  std::shared_ptr<Store> store = open();
};

TEST_F(StoreTest, RecordsSurviveReopeningInPrivateFiles) {
  ConnectionConfig first = named("Prod \"ü\"");
  first.env = EnvTag::Production;
  first.port = 6543;
  first.ssl = SslMode::Require;
  ConnectionConfig second = named("file");
  second.path = "/data/a.sqlite";
  must(store->save_connection(first, "hunter2"));
  must(store->save_connection(second, std::nullopt));
  first.host = "moved";
  must(store->save_connection(first, std::nullopt));
  first.policy.access = AgentAccess::ReadOnly;
  must(store->set_policy(first.id, first.policy));
  const CreatedToken token = must(store->create_agent_token("agent"));

  EXPECT_THAT(*must(open()->connections()), ElementsAre(first, second));
  EXPECT_THAT(*must(open()->tokens()), ElementsAre(token.record));
  EXPECT_THAT(*base::read_file(dir + "/connections.json"), HasSubstr("\"path\": null"));
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  for (const auto& file : fs::directory_iterator(dir)) {
    EXPECT_EQ(file.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
    EXPECT_THAT(*base::read_file(file.path()), Not(HasSubstr(token.secret)));
  }

  EXPECT_EQ(must(store->password(first.id)), "hunter2");
  must(store->delete_connection(first.id));
  EXPECT_EQ(must(store->password(first.id)), std::nullopt);
  EXPECT_EQ(store->delete_connection(first.id).error().display(),
            "not found: connection " + first.id.text());
}

TEST_F(StoreTest, ARevocationInOneStoreHoldsInAnother) {
  const auto other = open();
  const CreatedToken token = must(store->create_agent_token("agent"));
  EXPECT_THAT(token.secret, MatchesRegex("qlt_[A-Za-z0-9_-]{32}"));
  EXPECT_EQ(other->verify_agent_token(token.secret), token.record);
  EXPECT_FALSE(other->verify_agent_token(token.record.secret_hash));
  must(store->revoke_agent_token(token.record.id));
  EXPECT_FALSE(other->verify_agent_token(token.secret));
}

TEST_F(StoreTest, ProcessesSharingTheStoreSeeEachOthersChanges) {
  const CreatedToken revoked = must(store->create_agent_token("agent"));
  ASSERT_TRUE(store->verify_agent_token(revoked.secret));
  ASSERT_THAT(*must(store->connections()), IsEmpty());
  int secret_pipe[2];
  ASSERT_EQ(pipe(secret_pipe), 0);

  std::vector<pid_t> children;
  for (int child = 0; child < 4; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) {
      children.push_back(pid);
      continue;
    }
    const auto own = Store::open(dir, test::memory_secret_store());
    bool saved = own.has_value();
    for (int i = 0; saved && i < 25; ++i) {
      saved = (*own)->save_connection(named("c"), std::nullopt).has_value();
    }
    if (saved && child == 0) saved = (*own)->revoke_agent_token(revoked.record.id).has_value();
    if (saved && child == 1) {
      const auto created = (*own)->create_agent_token("other");
      saved = created && base::write_all(secret_pipe[1], created->secret);
    }
    _exit(saved ? 0 : 1);
  }
  close(secret_pipe[1]);
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string created(36, '\0');
  created.resize(std::max<ssize_t>(read(secret_pipe[0], created.data(), created.size()), 0));
  close(secret_pipe[0]);

  EXPECT_EQ(must(store->connections())->size(), 100);
  EXPECT_FALSE(store->verify_agent_token(revoked.secret));
  EXPECT_THAT(store->verify_agent_token(created), Optional(Field(&AgentToken::name, "other")));
}

TEST_F(StoreTest, ConcurrentWritersLoseNothing) {
  {
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < 4; ++writer) {
      writers.emplace_back([own = open()] {
        for (int i = 0; i < 10; ++i) must(own->save_connection(named("c"), std::nullopt));
      });
    }
  }
  EXPECT_EQ(must(store->connections())->size(), 40);
}

TEST_F(StoreTest, ADamagedFileIsNamedNeverOverwrittenAndAdmitsNobody) {
  const CreatedToken token = must(store->create_agent_token("agent"));
  ASSERT_TRUE(store->verify_agent_token(token.secret));
  for (const std::string damage : {"", "[{\"id\":", "{}", "[{\"id\":7}]"}) {
    ASSERT_TRUE(base::write_file(dir + "/tokens.json", damage));
    EXPECT_FALSE(store->verify_agent_token(token.secret));
    EXPECT_FALSE(store->create_agent_token("another"));
    EXPECT_THAT(Store::open(dir, nullptr).error().display(), HasSubstr("tokens.json"));
    EXPECT_EQ(*base::read_file(dir + "/tokens.json"), damage);
  }
}

TEST_F(StoreTest, AFailedWriteLeavesMemoryAsTheDiskHasIt) {
  const ConnectionConfig kept = named("kept");
  must(store->save_connection(kept, std::nullopt));
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{10, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &limit);
  const Result<> saved = store->save_connection(named("lost"), std::nullopt);
  limit.rlim_cur = RLIM_INFINITY;
  setrlimit(RLIMIT_FSIZE, &limit);
  ASSERT_FALSE(saved);
  EXPECT_THAT(*must(store->connections()), ElementsAre(kept));
}

TEST_F(StoreTest, AProcessKilledWhileSavingLeavesAWholeFile) {
  ConnectionConfig config = named(std::string(200'000, 'a'));
  must(store->save_connection(config, std::nullopt));
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    for (char letter = 'a'; child == 0; letter ^= 3) {
      config.name.assign(200'000, letter);
      (void)store->save_connection(config, std::nullopt);
    }
    usleep(3000 + round * 700);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(must(open()->connection(config.id))->name.size(), 200'000);
  }
}

TEST_F(StoreTest, WithoutASecretServiceOnlySavingAPasswordFails) {
  store = must(Store::open(dir, system_secret_store()));
  const ConnectionConfig config = named("c");
  EXPECT_THAT(store->save_connection(config, "secret").error().display(),
              AllOf(StartsWith("credential store error: "), HasSubstr("gnome-keyring")));
  EXPECT_THAT(*must(store->connections()), IsEmpty());
  EXPECT_TRUE(store->save_connection(config, ""));
  EXPECT_EQ(must(store->password(config.id)), std::nullopt);
  EXPECT_TRUE(store->delete_connection(config.id));
}

TEST(Records, AnUnsetPortIsTheEnginesUsualOne) {
  using Dialect = quillet_policy::model::Dialect;
  struct Case {
    Dialect dialect;
    std::uint16_t before, after;
    bool same;
  };
  const Case cases[] = {
      {Dialect::Postgres, 0, 5432, true},    {Dialect::Postgres, 5432, 0, true},
      {Dialect::MySql, 0, 3306, true},       {Dialect::Postgres, 0, 5433, false},
      {Dialect::MySql, 0, 5432, false},      {Dialect::Postgres, 0, 3306, false},
      {Dialect::Postgres, 6543, 6543, true},
  };
  for (const Case& c : cases) {
    ConnectionConfig before{.dialect = c.dialect, .host = "db", .port = c.before, .user = "u"};
    ConnectionConfig after = before;
    after.port = c.after;
    after.name = "renamed";
    after.ssl = SslMode::Require;
    EXPECT_EQ(same_database(before, after), c.same) << c.before << " -> " << c.after;
    after.database = "other";
    EXPECT_FALSE(same_database(before, after));
  }
}

TEST(Records, CoordinatesAreWhatTheDriverIsTold) {
  using Dialect = quillet_policy::model::Dialect;
  const ConnectionConfig server{.dialect = Dialect::MySql, .host = " db ", .user = "u"};
  EXPECT_EQ(Coordinates::of(server), (Coordinates{Dialect::MySql, "db", 3306, "u", ""}));
  ConnectionConfig blank = server;
  blank.host = "";
  blank.path = "/left/over.db";
  EXPECT_EQ(Coordinates::of(blank).host, "localhost");
  EXPECT_EQ(Coordinates::of(blank).path, "") << "a server has no file";
  ConnectionConfig other_user = server;
  other_user.user = "v";
  EXPECT_FALSE(same_database(server, other_user));

  const ConnectionConfig file{.dialect = Dialect::Sqlite, .host = "db", .path = "/a.db"};
  ConnectionConfig moved = file;
  moved.host = "elsewhere";
  moved.user = "u";
  EXPECT_TRUE(same_database(file, moved)) << "a file has no server";
  moved.path = "/b.db";
  EXPECT_FALSE(same_database(file, moved));
}

TEST(AuditLogTest, WritesOneCompactLineAndSurvivesATornOne) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl"));
  const AuditEntry denied{.at = {1'700'000'000, 0},
                          .agent = "a",
                          .tool = "query",
                          .sql = "SELECT\n1",
                          .outcome = {audit::AuditOutcome::Kind::Denied, "no"},
                          .elapsed_ms = 3};
  must(log.append(denied));
  EXPECT_EQ(*base::read_file(dir / "audit.jsonl"),
            R"({"id":"00000000-0000-0000-0000-000000000000","at":"2023-11-14T22:13:20Z",)"
            R"("agent":"a","connection":null,"connection_name":null,"tool":"query",)"
            R"("sql":"SELECT\n1","outcome":{"kind":"denied","detail":"no"},"rows":null,)"
            "\"elapsed_ms\":3}\n");

  std::ofstream(dir / "audit.jsonl", std::ios::app) << R"({"id":"0000)";
  const AuditEntry long_one{.connection = ConnectionId::random(), .sql = std::string(300'000, 'x')};
  must(log.append(long_one));
  const AuditEntry quoting{.id = base::Uuid::random(),
                           .agent = "Zoë \"bot\"",
                           .connection = ConnectionId::random(),
                           .connection_name = "prod\\€",
                           .tool = "query",
                           .sql = "SELECT '\t\x01•'",
                           .outcome = {audit::AuditOutcome::Kind::Failed, "a\nb"},
                           .rows = 0,
                           .elapsed_ms = 18'446'744'073'709'551'615u};
  must(log.append(quoting));
  EXPECT_TRUE(must(log.recent(10)) == (std::vector{quoting, long_one, denied}));
  EXPECT_EQ(log.generation(), 3);
}

TEST(AuditLogTest, RecentGivesTheNewestFirstAndAtMost1024) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl"));
  EXPECT_THAT(must(log.recent(5)), IsEmpty());
  for (std::uint64_t n = 1; n <= 1500; ++n) must(log.append({.sql = "\xff", .rows = n}));
  const auto entries = must(log.recent(5000));
  ASSERT_EQ(entries.size(), 1024);
  for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i].rows, 1500 - i);
}

TEST(AuditLogTest, AWriteThatFailsHalfwayIsTakenBack) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl"));
  must(log.append({.agent = "first"}));
  const auto written = fs::file_size(dir / "audit.jsonl");
  // A file size limit lets a write through up to the limit, as a full disk does.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit small{written + 40, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  const auto refused = log.append({.agent = "second", .sql = std::string(200, 'x')});
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(refused);
  EXPECT_THAT(log.trouble(), Optional(HasSubstr("File too large")));
  EXPECT_EQ(fs::file_size(dir / "audit.jsonl"), written);
  must(log.append({.agent = "third"}));
  EXPECT_THAT(must(log.recent(9)),
              ElementsAre(Field(&AuditEntry::agent, "third"), Field(&AuditEntry::agent, "first")));
  // Only room for a call's record says that the log works again.
  EXPECT_TRUE(log.trouble());
  must(log.make_room(4096));
  EXPECT_FALSE(log.trouble());
}

TEST(AuditLogTest, RotatesIntoOneFileBeforeAndReadsAcrossBoth) {
  const test::TempDir dir;
  const AuditLog log = must(AuditLog::open(dir / "audit.jsonl", 4096));
  for (std::uint64_t n = 1; n <= 100; ++n)
    must(log.append({.sql = std::string(300, 'x'), .rows = n}));
  for (const char* name : {"audit.jsonl", "audit.jsonl.1"}) {
    EXPECT_LT(fs::file_size(dir / name), 4096 + 512) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "audit.jsonl.2"));
  const auto lines_in = [&](const char* name) {
    return std::ranges::count(*base::read_file(dir / name), '\n');
  };
  const auto entries = must(log.recent(100));
  ASSERT_EQ(entries.size(), lines_in("audit.jsonl") + lines_in("audit.jsonl.1"));
  ASSERT_GT(entries.size(), lines_in("audit.jsonl"));
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].rows, 100 - i);

  // Another process sharing the store rotates too, and each follows the other's file.
  const AuditLog other = must(AuditLog::open(dir / "audit.jsonl", 4096));
  for (std::uint64_t n = 101; n <= 140; ++n) must((n % 2 ? log : other).append({.rows = n}));
  EXPECT_EQ(must(other.recent(1))[0].rows, 140);
  EXPECT_EQ(must(log.recent(1))[0].rows, 140);
}

TEST(AuditLogTest, NeverFollowsALinkAndNoticesAFileRemovedOrReplaced) {
  const test::TempDir dir;
  const std::string path = dir / "audit.jsonl";
  const std::string outside = dir / "outside";
  ASSERT_TRUE(base::write_file(outside, ""));
  fs::create_symlink(outside, path);
  EXPECT_THAT(AuditLog::open(path).error().message, HasSubstr("is a link"));

  fs::remove(path);
  const AuditLog log = must(AuditLog::open(path));
  fs::create_symlink(outside, dir / "link");
  fs::rename(dir / "link", path);
  EXPECT_THAT(log.append({.agent = "linked"}).error().message, HasSubstr("is a link"));
  EXPECT_THAT(log.make_room(100).error().message, HasSubstr("is a link"));
  EXPECT_EQ(fs::file_size(outside), 0);

  fs::remove(path);
  must(log.append({.agent = "after removal"}));
  ASSERT_TRUE(base::write_file(dir / "replacement", ""));
  fs::rename(dir / "replacement", path);
  must(log.append({.agent = "after replacement"}));
  EXPECT_THAT(must(log.recent(9)), ElementsAre(Field(&AuditEntry::agent, "after replacement")));
  EXPECT_EQ(fs::file_size(outside), 0);
}

}  // namespace
}  // namespace quillet_core
