// The store and its records. This program runs without a Secret Service.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/uuid.h"
#include "children.h"
#include "quillet_core/store/store.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
using namespace store;
using namespace testing;
using quillet_policy::model::AgentAccess;
using test::in_children;
using test::must;

// Each call draws a fresh random id, so records made with the same name are still separate ones.
// The tests that save many connections called "c" count on this: no save replaces another's
// record.
ConnectionConfig named(std::string name) {
  return {.id = ConnectionId::random(), .name = std::move(name)};
}

// Each test starts with its own temporary folder and a store opened in it. Members are built in
// the order declared and destroyed in reverse, so `temp` must come before `dir`, and `dir` before
// `store`, whose initializer calls open().
class StoreTest : public Test {
 protected:
  // Opens another Store on the same folder, which shares the files with `store` but not what
  // either has already read. Tests use it as a restart or as a second program at work on the same
  // records.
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
  // Passing no password on an edit keeps the one saved earlier: "hunter2" is still found below,
  // after this save and the policy change.
  must(store->save_connection(first, std::nullopt));
  first.policy.access = AgentAccess::ReadOnly;
  must(store->set_policy(first.id, first.policy));
  const CreatedToken token = must(store->create_agent_token("agent"));

  // Read through a newly opened store, so the records must come from the files. `first` was saved
  // again after `second` and is still listed first: an edit keeps the record's place.
  EXPECT_THAT(*must(open()->connections()), ElementsAre(first, second));
  EXPECT_THAT(*must(open()->tokens()), ElementsAre(token.record));
  EXPECT_THAT(*base::read_file(dir + "/connections.json"), HasSubstr("\"path\": null"));
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  for (const auto& file : fs::directory_iterator(dir)) {
    EXPECT_EQ(file.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
    // The record holds a hash of the token, and no file in the folder may contain the secret
    // itself. The secret is at hand just in the CreatedToken that creation returns.
    EXPECT_THAT(*base::read_file(file.path()), Not(HasSubstr(token.secret)));
  }

  EXPECT_EQ(must(store->password(first.id)), "hunter2");
  must(store->delete_connection(first.id));
  EXPECT_EQ(must(store->password(first.id)), std::nullopt);
  // Deleting the same connection again is an error that names its id, not a silent success.
  EXPECT_EQ(store->delete_connection(first.id).error().display(),
            "not found: connection " + first.id.text());
}

// What a server says it is belongs to that server: an edit that points the record elsewhere, made
// while it was being asked, keeps the answer out.
TEST_F(StoreTest, AServersKindIsNotedOnlyWhileTheRecordLeadsToIt) {
  ConnectionConfig opened = named("maria");
  opened.dialect = quillet_data::Dialect::MySql;
  opened.host = "db.local";
  must(store->save_connection(opened, std::nullopt));
  // The whole record as it was when the server was asked is passed, not just its id, so that the
  // store can compare it with what it holds by the time the answer comes.
  must(store->note_server_kind(opened, ServerKind::MariaDb));
  EXPECT_EQ(must(open()->connection(opened.id))->server_kind, ServerKind::MariaDb);

  ConnectionConfig moved = opened;
  moved.port = 3307;
  moved.server_kind.reset();
  must(store->save_connection(moved, std::nullopt));
  // `opened` has no port set while the saved record now says 3307, so this answer is about another
  // server. Dropping it is no error, and neither is a note for an id that the store doesn't hold,
  // which must not add a record either.
  must(store->note_server_kind(opened, ServerKind::MySql));
  must(store->note_server_kind(named("gone"), ServerKind::MySql));
  EXPECT_THAT(*must(open()->connections()), ElementsAre(moved));

  // A key that this reader doesn't know is passed over, as readers before this key pass it over.
  std::string text = *base::read_file(dir + "/connections.json");
  // The unknown key holds an object with an array in it, so the reader has to pass over a nested
  // value, not just a plain one.
  text.insert(text.find("\"policy\""), "\"asked_later\": {\"a\": [1]},\n    ");
  ASSERT_TRUE(base::write_atomic(dir + "/connections.json", text));
  EXPECT_THAT(*must(open()->connections()), ElementsAre(moved));
}

TEST_F(StoreTest, ARevocationInOneStoreHoldsInAnother) {
  const auto other = open();
  const CreatedToken token = must(store->create_agent_token("agent"));
  EXPECT_THAT(token.secret, MatchesRegex("qlt_[A-Za-z0-9_-]{32}"));
  EXPECT_EQ(other->verify_agent_token(token.secret), token.record);
  // The hash as it stands in the file is not accepted in place of the secret, so reading
  // tokens.json doesn't give anyone a working token.
  EXPECT_FALSE(other->verify_agent_token(token.record.secret_hash));
  must(store->revoke_agent_token(token.record.id));
  EXPECT_FALSE(other->verify_agent_token(token.secret));
}

// The quick check answers only from what it has read, and leaves anything else to the full one.
TEST_F(StoreTest, AQuickTokenCheckAnswersOnlyWhileTheFileIsAsRead) {
  const auto other = open();
  const CreatedToken token = must(store->create_agent_token("agent"));
  // The result has two layers. An empty outer optional means that the quick check can't tell and
  // the full one must be asked; a filled outer one with an empty inner one means that no token
  // matches. Here `other` hasn't read the file since the token was written, so it can't tell.
  EXPECT_EQ(other->check_agent_token_at_once(token.secret), std::nullopt)
      << "written since it was read";
  EXPECT_EQ(other->verify_agent_token(token.secret), token.record);
  EXPECT_EQ(other->check_agent_token_at_once(token.secret), std::optional(token.record));
  // A firm no: the file is as `other` last read it, and this token isn't in it. The types are
  // spelled out because a bare std::nullopt would compare as the empty outer layer, which means
  // "can't tell".
  EXPECT_EQ(other->check_agent_token_at_once("qlt_wrong"),
            std::optional<std::optional<AgentToken>>(std::optional<AgentToken>()));
  must(store->revoke_agent_token(token.record.id));
  EXPECT_EQ(other->check_agent_token_at_once(token.secret), std::nullopt) << "the file changed";
  EXPECT_FALSE(other->verify_agent_token(token.secret));
  EXPECT_EQ(other->check_agent_token_at_once(token.secret),
            std::optional<std::optional<AgentToken>>(std::optional<AgentToken>()));
}

// What a store knows without looking at the disk: every change it saved itself, and what another
// store saved once a read here has found it.
TEST_F(StoreTest, WhatIsKnownWithoutALookHoldsEveryChangeSavedOrFoundHere) {
  const auto other = open();
  const CreatedToken token = must(store->create_agent_token("agent"));
  const auto revoked = [&](Store& in) {
    const auto known = must(in.known_tokens());
    return known->size() == 1 && known->front().revoked;
  };
  // This read comes first so that `store` already knows the unrevoked token. The revocation then
  // has to change what is known, with no further read to bring it in.
  must(store->tokens());
  must(store->revoke_agent_token(token.record.id));
  EXPECT_TRUE(revoked(*store)) << "saved here";

  must(store->save_connection(named("a"), std::nullopt));
  // `before` is the list as `other` read it, with "a" alone. has_connections(before) asks whether
  // that is still what `other` knows, so it stays true after "b" is saved elsewhere and turns
  // false once `other` reads again.
  const auto before = must(other->connections());
  must(store->save_connection(named("b"), std::nullopt));
  EXPECT_TRUE(other->has_connections(before)) << "not found here yet";
  must(other->connections());
  EXPECT_FALSE(other->has_connections(before)) << "found by a read";
  const auto found = must(other->connections());
  must(other->delete_connection(found->front().id));
  EXPECT_FALSE(other->has_connections(found)) << "saved here";
}

TEST_F(StoreTest, ProcessesSharingTheStoreSeeEachOthersChanges) {
  const CreatedToken revoked = must(store->create_agent_token("agent"));
  // The parent reads both tokens and connections before the children change them. Its answers at
  // the end are right only if it notices that the files have changed since.
  ASSERT_TRUE(store->verify_agent_token(revoked.secret));
  ASSERT_THAT(*must(store->connections()), IsEmpty());
  int secret_pipe[2];
  ASSERT_EQ(pipe(secret_pipe), 0);

  // Four children save 25 connections each through stores of their own, which makes the 100
  // expected below; a save that wrote back an outdated list would lose some. Child 0 also revokes
  // the parent's token, and child 1 sends a new token's secret through the pipe, as it can't be
  // read from the files.
  in_children(4, [&](int child) {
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
    return saved;
  });
  // The parent's own copy of the write end must be closed before reading. Otherwise, if child 1
  // had failed before writing, the read would wait forever instead of finding the end of the pipe.
  close(secret_pipe[1]);
  // A secret has 36 characters: "qlt_" and 32 more. A failed read returns -1, which is raised to 0
  // because resize() takes an unsigned size and would otherwise be asked for a huge string.
  std::string created(36, '\0');
  created.resize(std::max<ssize_t>(read(secret_pipe[0], created.data(), created.size()), 0));
  close(secret_pipe[0]);

  EXPECT_EQ(must(store->connections())->size(), 100);
  EXPECT_FALSE(store->verify_agent_token(revoked.secret));
  EXPECT_THAT(store->verify_agent_token(created), Optional(Field(&AgentToken::name, "other")));
}

// Ten account numbers a digit apart and five single letters, which an unkeyed hash gave masks
// that shared three of their four bytes.
TEST_F(StoreTest, TheHashMaskIsKeyedByAPrivateKeyOfEachStore) {
  std::vector<std::string> values;
  for (char last = '0'; last <= '9'; ++last)
    values.push_back(std::string("DE4450050001023456789") + last);
  for (char letter = 'a'; letter <= 'e'; ++letter) values.emplace_back(1, letter);
  const auto hashes = [&](Store& of) {
    const auto key = must(of.mask_key());
    std::vector<std::uint32_t> found;
    for (const std::string& value : values) found.push_back(key->hash(value));
    return found;
  };
  const std::vector<std::uint32_t> first = hashes(*store);
  EXPECT_EQ(hashes(*store), first);
  for (std::size_t a = 0; a < first.size(); ++a) {
    // Shifting by 8 drops the lowest of the four bytes, so no two of the 15 values may agree in
    // the upper three. Comparing whole hashes would let through values that differ in their last
    // byte alone.
    for (std::size_t b = a + 1; b < first.size(); ++b)
      EXPECT_NE(first[a] >> 8, first[b] >> 8) << values[a] << " and " << values[b];
  }
  struct stat status{};
  ASSERT_EQ(stat((dir + "/mask.key").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600);

  // A restart finds the same key; processes that open a new store at once all end with one key.
  EXPECT_EQ(hashes(*open()), first);
  const std::string other = temp / "other";
  constexpr int kOpeners = 4;
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  in_children(kOpeners, [&](int) {
    const auto own = Store::open(other, test::memory_secret_store());
    const auto key = own ? (*own)->mask_key() : std::unexpected(own.error());
    const std::uint32_t hash = key ? (*key)->hash(values[0]) : 0;
    // Each child writes its four-byte hash in one call. Writes this small to a pipe are atomic, so
    // the hashes can't mix, and the parent's single read expects 4 * 4 = 16 bytes. A child that
    // got no key writes nothing and reports failure.
    return key && write(pipes[1], &hash, sizeof hash) == sizeof hash;
  });
  close(pipes[1]);
  std::vector<std::uint32_t> made(kOpeners);
  EXPECT_EQ(read(pipes[0], made.data(), made.size() * sizeof made[0]),
            ssize_t(made.size() * sizeof made[0]));
  close(pipes[0]);
  const auto elsewhere = must(Store::open(other, test::memory_secret_store()));
  EXPECT_THAT(made, Each(hashes(*elsewhere)[0]));
  // The same values in a store with another key give other hashes, so masks can't be matched
  // between stores.
  EXPECT_NE(hashes(*elsewhere), first);

  // A key file that isn't one is named, never replaced.
  const std::string damaged = temp / "damaged";
  fs::create_directories(damaged);
  std::ofstream(damaged + "/mask.key") << "not a key";
  // The mode is made private so that the refusal comes from the file's content and not from its
  // permissions. Opening the store still succeeds: the error appears when the key is asked for.
  fs::permissions(damaged + "/mask.key", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(must(Store::open(damaged, nullptr))->mask_key().error().display(),
              HasSubstr("mask.key"));
}

TEST_F(StoreTest, ConcurrentWritersLoseNothing) {
  {
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < 4; ++writer) {
      // The capture is evaluated on the main thread, once for each writer, so four separate stores
      // compete for one file. Leaving the enclosing block joins the threads, and only then are the
      // 4 * 10 = 40 records counted.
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
  int told = 0;
  store->on_check_change([&] { ++told; });
  const std::string kept = *base::read_file(dir + "/tokens.json");
  // These texts fail at different depths: one list breaks off in the middle, `{}` is an object
  // where a list belongs, and `[{"id":7}]` is well-formed JSON with an id of the wrong type.
  for (const std::string damage : {"", "[{\"id\":", "{}", "[{\"id\":7}]"}) {
    ASSERT_TRUE(base::write_file(dir + "/tokens.json", damage));
    // The token was verified before the damage, so what the store has in memory must not be used
    // to admit it once the file can't be read.
    EXPECT_FALSE(store->verify_agent_token(token.secret));
    // A check that can't be made is told apart from a token that matches none.
    EXPECT_THAT(store->check_agent_token(token.secret).error().display(),
                HasSubstr(dir + "/tokens.json"));
    EXPECT_FALSE(store->create_agent_token("another"));
    EXPECT_THAT(Store::open(dir, nullptr).error().display(), HasSubstr("tokens.json"));
    EXPECT_EQ(*base::read_file(dir + "/tokens.json"), damage);
  }
  // Four damaged texts with two notifications each: every round makes two token checks, one by
  // verify_agent_token and one by check_agent_token.
  EXPECT_EQ(told, 8);
  EXPECT_THAT(store->check_failure()->display(), HasSubstr("tokens.json"));
  ASSERT_TRUE(base::write_file(dir + "/tokens.json", kept));
  // Taken while the last check stands as failed. The first check that can be made again moves the
  // generation by one, even though its token matches nothing; the next good check changes nothing
  // and leaves it there.
  const std::uint64_t failing = store->check_generation();
  EXPECT_EQ(must(store->check_agent_token("qlt_wrong")), std::nullopt);
  EXPECT_EQ(store->check_failure(), std::nullopt);
  EXPECT_EQ(store->check_generation(), failing + 1);
  EXPECT_TRUE(store->verify_agent_token(token.secret));
  EXPECT_EQ(store->check_generation(), failing + 1);
}

/// Runs `body` as another user in a child process, as someone sharing the machine would.
void as_another_user(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. Both calls need root, so without it the child exits with 2 and the caller's test fails.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    try {
      body();
    } catch (...) {
      // The child is a copy of the test program, so an exception must not unwind into the test
      // runner and go on with the remaining tests there. _exit also skips the exit handlers and
      // buffered output inherited from the parent.
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Looks at the path itself and not at what a link there points to.
fs::perms mode_of(const std::string& path) {
  return fs::symlink_status(path).permissions();
}

TEST_F(StoreTest, TrustsOnlyFilesThatNoOtherUserOwnsOrCanWrite) {
  const CreatedToken token = must(store->create_agent_token("agent"));
  // Readable by others: made private at once, and kept so.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir + "/tokens.json", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
  store = open();
  EXPECT_EQ(mode_of(dir), fs::perms::owner_all);
  EXPECT_EQ(mode_of(dir + "/tokens.json"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(store->verify_agent_token(token.secret));

  // A folder that anyone may write to: another user puts a token of theirs in.
  for (const std::string& above : {temp.path(), temp / "nested"})
    fs::permissions(above, fs::perms::others_exec, fs::perm_options::add);
  // Now anyone may create and remove files in the folder. The folders above it were given the
  // execute bit for others because without it another user couldn't reach this one.
  fs::permissions(dir, fs::perms::all);
  // The entry carries the real token's hash, so its content would admit `token.secret`. The
  // refusals below therefore come from who owns the file and who can write to it, not from a hash
  // that doesn't match.
  const std::string theirs = R"([{"id":"6a0c2bd8-8f1b-4a7e-9f54-2f0d7a5e1c11","name":"intruder",)"
                             R"("created_at":"2026-01-01T00:00:00Z","secret_hash":")" +
                             token.record.secret_hash + R"("}])";
  as_another_user([&] {
    // Removing a file takes write permission on its folder, not on the file, so mode 0600 on
    // tokens.json doesn't prevent this.
    fs::remove(dir + "/tokens.json");
    (void)base::write_file(dir + "/tokens.json", theirs);
  });
  EXPECT_FALSE(store->verify_agent_token(token.secret));
  EXPECT_THAT(Store::open(dir, nullptr).error().display(),
              AllOf(HasSubstr(dir + " can be changed by other users"),
                    HasSubstr("`chmod 700 " + dir + "`")));
  // With the folder private again its own check passes, and the file that was left in it is
  // reported next. Closing the folder doesn't make the planted file acceptable.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_THAT(Store::open(dir, nullptr).error().display(),
              HasSubstr(dir + "/tokens.json belongs to another user"));
  EXPECT_FALSE(store->verify_agent_token(token.secret));
  EXPECT_FALSE(store->create_agent_token("another"));

  // A file of ours that others may write to is refused until it is made private.
  fs::remove(dir + "/tokens.json");
  ASSERT_TRUE(base::write_file(dir + "/tokens.json", theirs));
  fs::permissions(dir + "/tokens.json", fs::perms::all);
  EXPECT_THAT(Store::open(dir, nullptr).error().display(),
              HasSubstr("`chmod 600 " + dir + "/tokens.json`"));
  fs::permissions(dir + "/tokens.json", fs::perms::owner_read | fs::perms::owner_write);
  // The same content is accepted once the file is ours and private. The name "intruder" shows that
  // it was this text that was read.
  EXPECT_EQ(open()->verify_agent_token(token.secret)->name, "intruder");

  // Nor is a store folder that belongs to someone else.
  const std::string foreign = temp / "foreign";
  fs::create_directory(foreign);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  EXPECT_THAT(Store::open(foreign, nullptr).error().display(),
              HasSubstr(foreign + " belongs to another user"));
}

TEST_F(StoreTest, ReadsOnlyRegularFilesOfABoundedSize) {
  const CreatedToken token = must(store->create_agent_token("agent"));
  const std::string tokens = dir + "/tokens.json";
  fs::rename(tokens, dir + "/kept.json");
  const auto hostile = [&](const std::string& what, const std::function<void()>& make) {
    fs::remove_all(tokens);
    make();
    // A read that waits forever is caught by the alarm.
    SCOPED_TRACE(what);
    // Run in a child because SIGALRM ends the process by default: a read that hangs costs that
    // child after five seconds, not the whole test run. Both a new store and the one opened
    // earlier must refuse the file.
    in_children(1, [&](int) {
      alarm(5);
      const auto opened = Store::open(dir, nullptr);
      return !opened && opened.error().display().contains(tokens + ": " + what) &&
             !store->verify_agent_token(token.secret);
    });
  };
  hostile("is a FIFO, socket or device", [&] { mkfifo(tokens.c_str(), 0600); });
  // Followed, this link would lead to a read without end. The next one leads to a perfectly good
  // tokens file and is refused all the same, so it is the link that counts and not its target.
  hostile("is a symbolic link", [&] { fs::create_symlink("/dev/zero", tokens); });
  hostile("is a symbolic link", [&] { fs::create_symlink(dir + "/kept.json", tokens); });
  hostile("is a folder", [&] { fs::create_directory(tokens); });
  hostile("is larger than 16777216 bytes", [&] {
    fs::copy_file(dir + "/kept.json", tokens);
    // (16 << 20) + 1 is 16777217, one byte over the limit named in the message. Growing a file
    // this way fills it with zeros after the real records.
    fs::resize_file(tokens, (16 << 20) + 1);
  });
  fs::remove_all(tokens);
  fs::rename(dir + "/kept.json", tokens);
  EXPECT_TRUE(open()->verify_agent_token(token.secret));
}

TEST_F(StoreTest, AKeyGivenTwiceIsRefused) {
  const ConnectionConfig config = named("c");
  must(store->save_connection(config, std::nullopt));
  std::string text = *base::read_file(dir + "/connections.json");
  // The second "access" would have opened the connection to agents unseen.
  const std::string policy = "\"policy\": {";
  // Inserted right after the opening brace with a comma behind it, so the text stays valid JSON
  // and the repeated key is the sole reason to refuse it.
  text.insert(text.find(policy) + policy.size(), "\"access\": \"read_write\",");
  ASSERT_TRUE(base::write_atomic(dir + "/connections.json", text));
  EXPECT_THAT(Store::open(dir, nullptr).error().display(),
              AllOf(HasSubstr("connections.json"), HasSubstr("the key `access` is given twice")));
  // The store that was already open refuses the file as well, instead of answering from the
  // records it saved itself.
  EXPECT_FALSE(store->connections());
}

TEST_F(StoreTest, AFailedWriteLeavesMemoryAsTheDiskHasIt) {
  const ConnectionConfig kept = named("kept");
  must(store->save_connection(kept, std::nullopt));
  // Writing past the file size limit raises SIGXFSZ, which would end the program. Ignored, it lets
  // the write fail with an error that the store can return.
  std::signal(SIGXFSZ, SIG_IGN);
  // Ten bytes are too few for any save of these records. Just the soft limit is lowered; the hard
  // one stays unlimited so that the soft one can be raised again, which is done before the first
  // assertion can leave the test.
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
    // The condition keeps the parent out, while the child saves until it is killed. XOR with 3
    // swaps 'a' (0x61) and 'b' (0x62), so each save writes a different text of the same length.
    for (char letter = 'a'; child == 0; letter ^= 3) {
      config.name.assign(200'000, letter);
      (void)store->save_connection(config, std::nullopt);
    }
    // The wait grows from 3000 to 3000 + 19 * 700 = 16300 microseconds, so the kills fall at
    // different moments of a save.
    usleep(3000 + round * 700);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Either letter is a valid outcome, so the length is checked and not the text. A file cut
    // short would already fail to open.
    EXPECT_EQ(must(open()->connection(config.id))->name.size(), 200'000);
  }
  // A file is named only once it is whole, just before it replaces the old one: a kill leaves
  // nothing of a save behind, but in that moment. What it left there goes with the next save.
  const auto left = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename());
    }
    return names;
  };
  // Named as an unfinished save of connections.json would be. The next save of that file has to
  // clear it away, while the one named after tokens.json must stay.
  const std::string unfinished = dir + "/connections.json." + base::Uuid::random().text() + ".tmp";
  ASSERT_TRUE(base::write_file(unfinished, "{"));
  // Only the store's own: another file's, or one of another name, is left alone.
  const std::string others = dir + "/tokens.json." + base::Uuid::random().text() + ".tmp";
  const std::string mine = dir + "/notes.tmp";
  ASSERT_TRUE(base::write_file(others, "{") && base::write_file(mine, "{"));
  must(open()->save_connection(config, std::nullopt));
  EXPECT_THAT(left(), testing::UnorderedElementsAre(fs::path(others).filename(), "notes.tmp"));
}

TEST_F(StoreTest, WithoutASecretServiceOnlySavingAPasswordFails) {
  store = must(Store::open(dir, system_secret_store()));
  const ConnectionConfig config = named("c");
  EXPECT_THAT(store->save_connection(config, "secret").error().display(),
              AllOf(StartsWith("credential store error: "), HasSubstr("gnome-keyring")));
  // The failed password takes the whole save with it: no record is left behind without the
  // password that it was given.
  EXPECT_THAT(*must(store->connections()), IsEmpty());
  EXPECT_TRUE(store->save_connection(config, ""));
  EXPECT_EQ(must(store->password(config.id)), std::nullopt);
  EXPECT_TRUE(store->delete_connection(config.id));
}

/// A keyring whose every read asks to be unlocked, then waits until the test unlocks it.
class PromptingKeyring final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    return get(account, [] {});
  }
  Result<std::optional<std::string>> get(const std::string&,
                                         const std::function<void()>& unlocking) override {
    // Called before the lock is taken, so the callback runs without holding the mutex that
    // unlock() needs.
    unlocking();
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so a read that comes after unlock() returns at once
    // and a wake-up can't be missed.
    unlocked_.wait(lock, [&] { return open_; });
    return std::optional<std::string>("secret");
  }
  Result<> set(const std::string&, const std::string&) override { return {}; }
  Result<> remove(const std::string&) override { return {}; }

  void unlock() {
    {
      const std::scoped_lock lock(mutex_);
      open_ = true;
    }
    unlocked_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable unlocked_;
  bool open_ = false;
};

// While an unlock prompt stays up, an agent's calls may ask for the same password again and again,
// each giving up after its timeout: what each leaves is let go, and the window is told once why the
// keyring asks, however many times it was asked for the same reason.
TEST(KeyringReads, AskersThatStopWaitingLeaveNothingWhileThePromptIsUp) {
  const auto keyring = std::make_shared<PromptingKeyring>();
  const auto reads = std::make_shared<KeyringReads>(keyring);
  const auto whys = [&] {
    std::vector<std::string> asked;
    for (const KeyringAsk& ask : reads->asks()) asked.push_back(ask.account + ": " + ask.why);
    return asked;
  };
  // Told on the read's own thread, its end after its askers have their answer.
  const auto changes = std::make_shared<std::atomic<int>>(0);
  reads->on_change([changes] { ++*changes; });
  const KeyringAsk agents{"conn:a", "an agent's call on shop"};
  std::weak_ptr<PasswordRead> left = reads->start(agents.account, agents.why);
  // Once the keyring asks to be unlocked.
  while (*changes == 0) std::this_thread::yield();

  for (int n = 0; n < 1000; ++n) {
    const auto read = reads->start(agents.account, agents.why);
    read->give_up();
    // After give_up() the wait returns without a password, though no timeout is given and the
    // keyring is still locked. If it blocked, the test would hang here.
    EXPECT_FALSE(read->wait(std::nullopt));
    left = read;
  }
  // The weak pointer doesn't keep the last asker's read alive, so it expires only if KeyringReads
  // holds on to nothing once that asker has let go.
  EXPECT_TRUE(left.expired());
  EXPECT_THAT(whys(), ElementsAre("conn:a: an agent's call on shop"));
  EXPECT_EQ(*changes, 1);

  // One that still waits gets the keyring's answer, and then nobody asks.
  const auto waiting = reads->start(agents.account, "the window");
  // A new reason for the same account is listed beside the first and counts as the second change,
  // after the keyring's request to be unlocked. The read's end, which clears the list, is the
  // third, and the loop below waits for it.
  EXPECT_THAT(whys(), ElementsAre("conn:a: an agent's call on shop", "conn:a: the window"));
  keyring->unlock();
  EXPECT_EQ(must(waiting->wait(std::nullopt)), "secret");
  while (*changes < 3) std::this_thread::yield();
  EXPECT_THAT(whys(), IsEmpty());
}

TEST(Records, AnUnsetPortIsTheEnginesUsualOne) {
  using Dialect = quillet_policy::model::Dialect;
  struct Case {
    Dialect dialect;
    // Port 0 means that none was set. For Postgres, 0 and 5432 are thus the same database in
    // either order, while 0 and 3306 are not, since 3306 is the usual port of MySQL.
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
    // The name and the SSL mode don't decide which database a record leads to, so changing them
    // must not affect the answer. The database name does, as the last check shows.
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
  // The spaces around the host are trimmed and the unset port becomes 3306, so the driver gets
  // values that are ready to use.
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
  // For a SQLite file the path alone decides. Host and user may be left over from an earlier edit
  // and are not compared.
  moved.host = "elsewhere";
  moved.user = "u";
  EXPECT_TRUE(same_database(file, moved)) << "a file has no server";
  moved.path = "/b.db";
  EXPECT_FALSE(same_database(file, moved));
}

}  // namespace
}  // namespace quillet_core
