// The updater's checks against a loopback server, through the real curl.
#include "quillet_update/updater.h"

#include <condition_variable>
#include <filesystem>

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/files.h"
#include "quillet_update/bundle.h"
#include "quillet_update/child.h"
#include "quillet_update/fixtures.h"
#include "quillet_update/records.h"
#include "quillet_update/release/zip_writer.h"
#include "quillet_update/verify.h"
#include "support/environment.h"

namespace quillet_update::updater {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using update_test::HttpServer;
using update_test::Keys;
using update_test::must;

// The table is indexed by the variant's position, so its order must be that of the alternatives in
// State. A new alternative needs its name at the same place, or the names shift and the last index
// reads past the end.
std::string name_of(const State& state) {
  static constexpr const char* kNames[] = {"Idle",         "Checking", "UpToDate",
                                           "Downloading",  "Ready",    "ManualInstall",
                                           "SystemTooOld", "Failed",   "Installing"};
  std::string name = kNames[state.index()];
  if (const auto* failed = std::get_if<state::Failed>(&state)) name += ": " + failed->message;
  if (const auto* ready = std::get_if<state::Ready>(&state)) name += " " + ready->version;
  return name;
}

// Each test starts with version 0.1.0 installed under apps and a signed 0.2.0 on offer. A test
// publishes or overwrites what the server offers, runs a check, and compares the states that the
// updater's callback gathered in `seen`.
class Checks : public testing::Test {
 protected:
  Checks() {
    update_test::small_folder(temp / "apps", "0.1.0", keys);
    publish("0.2.0");
  }

  /// Offers `version` at /latest.json, its zip at /quillet-{version}.zip.
  void publish(const std::string& version, nlohmann::json changes = nlohmann::json::object()) {
    // The folder is built and signed first, then zipped, and the manifest is made from that
    // finished zip. Tests that later serve other bytes at the same path therefore get an archive
    // that disagrees with its manifest.
    const std::string folder =
        update_test::small_folder(temp / ("release-" + version), version, keys);
    const std::string zip = temp / ("quillet-" + version + ".zip");
    must(release::write_zip(zip, must(release::folder_entries(folder))));
    const std::string path = "/quillet-" + version + ".zip";
    server.serve(path, update_test::read(zip), true);
    server.serve("/latest.json",
                 update_test::manifest_for(zip, version, server.url(path), keys, changes), true);
  }

  // The version has to be that of the folder made in the constructor, since it is what offers are
  // compared with.
  Config config() {
    return {.manifest_url = server.url("/latest.json"),
            .keys = keys.list(),
            .bundle = temp / "apps/quillet",
            .state_dir = temp / "state",
            .download_dir = temp / "cache/quillet/updates",
            .version = must(decide::parse_version("0.1.0"))};
  }

  // The callback captures the fixture, so an updater must not report after the test's fixture is
  // gone. It takes the lock because an updater made by Updater::start reports while the test's own
  // thread reads `seen`.
  std::unique_ptr<Updater> updater(Config with) {
    return std::make_unique<Updater>(std::move(with), [this](const Status& status) {
      const std::lock_guard lock(mutex);
      seen.push_back(name_of(status.state) + (status.by_user ? " (asked)" : ""));
      changed.notify_all();
    });
  }

  // Taking also empties the list, so each comparison covers only the states reported since the one
  // before.
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }

  test::TempDir temp;
  Keys keys;
  HttpServer server;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
};

TEST_F(Checks, DownloadAndVerifyIntoThePrivateCacheFolderOnce) {
  const auto checker = updater(config());
  checker->check_once(false);
  // A check nobody asked for doesn't report Checking; its first state is the download itself.
  EXPECT_EQ(take(), (std::vector<std::string>{"Downloading", "Ready 0.2.0"}));
  const std::string downloads = temp / "cache/quillet/updates";
  struct stat info{};
  ASSERT_EQ(stat(downloads.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(
      verify::verify_bundle(downloads + "/0.2.0/app/quillet", "quillet", "0.2.0", keys.list()));
  // Only the unpacked folder is kept; the archive is gone once the update is ready.
  EXPECT_FALSE(fs::exists(downloads + "/0.2.0/update.zip"));
  EXPECT_EQ(server.requests("/quillet-0.2.0.zip"), 1);

  // The same version again fetches nothing more; a failed check asked for keeps it ready.
  checker->check_once(true);
  EXPECT_EQ(take(), (std::vector<std::string>{"Checking (asked)", "Ready 0.2.0 (asked)"}));
  EXPECT_EQ(server.requests("/quillet-0.2.0.zip"), 1);
  // An unsigned manifest makes the check fail, but with an update already ready the state stays
  // Ready and the failure shows only in the log.
  server.serve("/latest.json", "{}");
  checker->check_once(true);
  EXPECT_EQ(take(), (std::vector<std::string>{"Checking (asked)", "Ready 0.2.0 (asked)"}));
  EXPECT_THAT(update_test::read(temp / "state/update.log"),
              HasSubstr("] check failed: the manifest isn't signed\n"));

  // Nothing newer: the ready update is forgotten.
  publish("0.1.0");
  checker->check_once(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"UpToDate"}));
  EXPECT_EQ(checker->install(false).error().text(), "no update is ready");
}

// An older release's manifest, signed as it was then and offered again, fetches nothing; with a
// newer version written into it, it fails its signature; and a newer release signed with an older
// folder inside is refused by the folder's own version.
TEST_F(Checks, AnOlderOrReplayedReleaseIsNeverInstalled) {
  const auto checker = updater(config());
  publish("0.0.9");
  checker->check_once(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"UpToDate"}));
  // The running version with other build metadata is no newer.
  publish("0.1.0+zzz");
  checker->check_once(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"UpToDate"}));
  EXPECT_EQ(server.requests("/quillet-0.1.0+zzz.zip"), 0);

  const std::string old_zip = temp / "quillet-0.0.9.zip";
  const std::string old_url = server.url("/quillet-0.0.9.zip");
  // The signature covers the version, so changing 0.0.9 to 0.2.0 after signing must break it. The
  // request count below shows that the check stops before the archive is fetched.
  auto replayed = nlohmann::json::parse(update_test::manifest_for(old_zip, "0.0.9", old_url, keys));
  replayed["version"] = "0.2.0";
  server.serve("/latest.json", replayed.dump());
  checker->check_once(false);
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "Failed: the manifest's signature doesn't match this build's update key"}));
  EXPECT_EQ(server.requests("/quillet-0.0.9.zip"), 0);

  // Here the manifest is correctly signed for 0.2.0 and matches the archive's bytes, so the
  // download goes ahead. Only the version inside the unpacked folder, 0.0.9, gives the mismatch
  // away, and what was unpacked is then removed.
  server.serve("/latest.json", update_test::manifest_for(old_zip, "0.2.0", old_url, keys));
  checker->check_once(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"Downloading",
                                              "Failed: the update's bundle says version 0.0.9; the "
                                              "manifest says 0.2.0"}));
  EXPECT_FALSE(fs::exists(temp / "cache/quillet/updates/0.2.0"));
  EXPECT_EQ(checker->install(false).error().text(), "no update is ready");
}

TEST_F(Checks, AVersionThatFailedToInstallIsRetriedOnlyWhenAskedFor) {
  // The recorded failure names the version on offer, which is what holds back the unasked check:
  // it fails without fetching the archive. Asking overrides the record.
  helper::write_outcome(temp / "state", {"0.2.0", "0.1.0", false, "it broke", false});
  const auto checker = updater(config());
  checker->check_once(false);
  EXPECT_EQ(take(),
            (std::vector<std::string>{"Failed: 0.2.0 failed to install last time: it broke"}));
  EXPECT_EQ(server.requests("/quillet-0.2.0.zip"), 0);
  checker->check_once(true);
  // The Ready that ends a fresh download isn't marked as asked for, unlike the Ready of an asked
  // check that finds the update already there.
  EXPECT_EQ(take(),
            (std::vector<std::string>{"Checking (asked)", "Downloading (asked)", "Ready 0.2.0"}));
}

TEST_F(Checks, AFailedDownloadLeavesNothingAndNothingReady) {
  const auto checker = updater(config());
  checker->check_once(false);
  take();
  // A newer release whose archive isn't the one signed.
  publish("0.3.0");
  // The manifest still describes the real archive. The text served instead has 15 bytes, the
  // number in the expected message.
  server.serve("/quillet-0.3.0.zip", "not the archive", true);
  checker->check_once(false);
  const auto states = take();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], "Downloading");
  EXPECT_THAT(states[1],
              testing::MatchesRegex("Failed: the download is 15 bytes; the manifest says [0-9]+"));
  EXPECT_THAT(update_test::read(temp / "state/update.log"),
              HasSubstr("manifest offers 0.3.0 (Update)"));
  // An empty folder means that the earlier, good 0.2.0 is gone too, not just the remains of 0.3.0.
  // That is why nothing can be installed afterwards.
  EXPECT_TRUE(fs::is_empty(temp / "cache/quillet/updates"));
  EXPECT_EQ(checker->install(false).error().text(), "no update is ready");
}

TEST_F(Checks, AnArchiveLongerThanAnnouncedStopsAndFails) {
  publish("0.2.0");
  // The archive is four bytes longer than the manifest says. An overlong body is stopped by the
  // download itself, with another message than the size comparison gives for a short one.
  server.serve("/quillet-0.2.0.zip", update_test::read(temp / "quillet-0.2.0.zip") + "more", true);
  const auto checker = updater(config());
  checker->check_once(false);
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "Downloading", "Failed: download: " + server.url("/quillet-0.2.0.zip") +
                                           " is larger than expected"}));
  EXPECT_TRUE(fs::is_empty(temp / "cache/quillet/updates"));
}

TEST_F(Checks, RefuseADownloadFolderThatIsALink) {
  fs::create_directories(temp / "elsewhere");
  fs::create_directories(temp / "cache/quillet");
  // Following the link would put the update in a folder chosen by whoever made the link, so the
  // check has to fail and leave the target empty.
  fs::create_directory_symlink(temp / "elsewhere", temp / "cache/quillet/updates");
  const auto checker = updater(config());
  checker->check_once(false);
  const auto states = take();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_THAT(states[1], HasSubstr("isn't a private folder of this user"));
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
}

TEST_F(Checks, ALinkThatCantBeFollowedInTheDownloadFolderIsLeftAlone) {
  // Asking whether it is a folder fails (too many levels of links), and must not end the thread.
  fs::create_directories(temp / "cache/quillet/updates");
  // create_directories leaves the mode to the umask; this makes it 0700 whatever the umask is.
  fs::permissions(temp / "cache/quillet/updates", fs::perms::owner_all);
  // The link names itself, so resolving it fails with an error instead of answering yes or no. The
  // old 0.1.9 folder beside it must still be cleared away, which shows that the cleanup goes on
  // past the link.
  fs::create_symlink("loop", temp / "cache/quillet/updates/loop");
  fs::create_directories(temp / "cache/quillet/updates/0.1.9/app");
  const auto checker = updater(config());
  checker->check_once(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"Downloading", "Ready 0.2.0"}));
  EXPECT_TRUE(fs::is_symlink(temp / "cache/quillet/updates/loop"));
  EXPECT_FALSE(fs::exists(temp / "cache/quillet/updates/0.1.9"));
}

TEST_F(Checks, TheThreadChecksAtOnceAndWhenAsked) {
  publish("0.2.0", {{"notes", "Faster grids."}});
  std::shared_ptr<Updater> thread = Updater::start(config(), [this](const Status& status) {
    const std::lock_guard lock(mutex);
    seen.push_back(name_of(status.state) + (status.by_user ? " (asked)" : ""));
    changed.notify_all();
  });
  const auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    // The predicate is tested under the lock before any waiting, so states reported before the
    // call count too. The count runs from the last take(), and a false result means 20 seconds
    // passed without enough of them.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= count; });
  };
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(take(), (std::vector<std::string>{"Downloading", "Ready 0.2.0"}));
  const Status status = thread->status();
  EXPECT_EQ(std::get<state::Ready>(status.state).notes, "Faster grids.");
  thread->check_now();
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(take(), (std::vector<std::string>{"Checking (asked)", "Ready 0.2.0 (asked)"}));
  // The thread is stopped while the mutex and list that its callback uses still exist.
  thread->stop();
}

/// A child of `parent` running curl, once there is one.
std::optional<pid_t> curl_child_of(pid_t parent) {
  for (const std::string& name : base::list_folder("/proc").value_or(std::vector<std::string>{})) {
    // A process may end between the listing and this read, and some entries of /proc aren't
    // processes. Both give an empty text, which the search for the bracket then skips.
    const std::string stat = base::read_file("/proc/" + name + "/stat").value_or("");
    // The name in brackets may itself contain brackets, so the last one is sought. In "1234 (curl)
    // S 1200", two characters past it is the state S, which is skipped, and 1200 is read as the
    // parent; the result is 1234.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || !stat.contains("(curl)")) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1 && ppid == parent)
      return std::stoi(name);
  }
  return std::nullopt;
}

// A fetch under way ends with the program, whether it quits or crashes; the server it waits on
// never answers, and curl's own limit is a minute.
TEST(Fetches, EndWithTheProgram) {
  // Orphans come here, so that the test can see them end.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Nothing calls accept, but the kernel completes connections to a listening socket, so curl
  // connects and then waits for a reply. Close-on-exec keeps the socket out of the programs
  // started below.
  const base::UniqueFd silent(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  ASSERT_EQ(bind(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent.get(), 8), 0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel pick a free port, which has to be read back before the URL
  // can be built.
  getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json";
  const test::TempDir temp;
  // SIGKILL can't be caught, so in that round the program has no chance to end curl on its way
  // out.
  for (const int signal : {SIGUSR1, SIGKILL}) {
    const pid_t program = *child::spawn({.argv = {CHECK_PROBE, url, temp.path()}});
    std::optional<pid_t> curl;
    // 1000 tries of 20 milliseconds wait about 20 seconds at most.
    for (int tries = 0; tries < 1000 && !(curl = curl_child_of(program)); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(curl) << "the check never started curl";
    kill(program, signal);
    // Once the program has ended, curl is handed to this process as the subreaper, and only then
    // can waitpid find it.
    waitpid(program, nullptr, 0);
    // Reaped here once it has ended; well before its own limit.
    int status = 0;
    pid_t reaped = 0;
    // waitpid gives 0 while curl still runs. The wait of about 20 seconds is shorter than curl's
    // own limit of a minute, so an end seen here isn't that limit.
    for (int tries = 0; tries < 1000 && (reaped = waitpid(*curl, &status, WNOHANG)) == 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reaped, *curl) << "curl outlived the program, ended by signal " << signal;
    if (reaped == 0) kill(*curl, SIGKILL), waitpid(*curl, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Bundles, AreReleaseFoldersThatCanBeReplaced) {
  const test::TempDir temp;
  // bundle.json is what marks a release folder: the prefix folder has the same bin/quillet but no
  // such file, so it isn't taken for one.
  update_test::write(temp / "quillet/bundle.json", "{}");
  update_test::write(temp / "quillet/bin/quillet", "", 0755);
  update_test::write(temp / "prefix/bin/quillet", "", 0755);
  EXPECT_EQ(bundle::holding(temp / "quillet/bin/quillet"), temp / "quillet");
  EXPECT_EQ(bundle::holding(temp / "prefix/bin/quillet"), std::nullopt);
  EXPECT_EQ(bundle::holding("/usr/bin/quillet"), std::nullopt);

  EXPECT_EQ(install_blocker(temp / "quillet", temp / "data"), std::nullopt);
  EXPECT_EQ(install_blocker(temp / "quillet", temp / "quillet/data"),
            "Quillet can't update itself: its data folder " + temp / "quillet/data" +
                " is inside " + temp / "quillet" + ".");
  // As a user who may not write beside it.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec);
  // The mode just set is 0701, which lets nobody pass through the folder to the probe's arguments
  // but not write in it. Switching user this way needs privileges, so the test has to run as root.
  const auto probe = child::run({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                 "--clear-groups", BLOCKER_PROBE, temp / "quillet", temp / "data"});
  ASSERT_TRUE(probe && probe->succeeded()) << (probe ? probe->err : "setpriv didn't start");
  EXPECT_EQ(probe->out,
            "Quillet can't update itself: " + temp.path() + " isn't writable for you.\n");
  update_test::write(temp / "renamed/bundle.json", "{}");
  EXPECT_EQ(
      install_blocker(temp / "renamed", temp / "data"),
      "Quillet can't update itself: its folder " + temp / "renamed" + " must be named quillet.");
}

}  // namespace
}  // namespace quillet_update::updater
