// The real program in release folders made by the release program from `cmake --install` output,
// in real windows: as the new version that the helper run starts, and as an installed copy that
// finds, downloads and installs its update by itself. Signed with keys that this build tree made.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sys/wait.h>

#include "base/files.h"
#include "base/utf8.h"
#include "quillet_update/child.h"
#include "quillet_update/fixtures.h"
#include "quillet_update/helper.h"
#include "quillet_update/verify.h"
#include "support/environment.h"

namespace quillet_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using update_test::must;

// Each test builds its own install, releases and state below `temp`, so nothing carries over
// between tests. Those that run a whole install follow its progress through `state`/update.log,
// since the processes doing the work aren't all children of the test.
class Program : public testing::Test {
 protected:
  Program() {
    // `keys` is what the tests verify bundles with, and `secret` is what `make` signs with, so the
    // two files must belong together. The secret is trimmed so that a trailing newline in its file
    // doesn't become part of it.
    keys = must(format::PublicKey::parse_list(update_test::read(TEST_KEYS)));
    secret = std::string(base::utf8::trim(update_test::read(TEST_SECRET)));
  }

  /// `cmake --install` of this build tree, with `program` as its bin/quillet when given.
  std::string install(const std::string& name, const std::string& program = "") {
    const std::string prefix = temp / name;
    const auto ran = child::run({CMAKE_COMMAND, "--install", BUILD_TREE, "--prefix", prefix});
    EXPECT_TRUE(ran && ran->succeeded()) << (ran ? ran->err : "cmake didn't start");
    // This has to follow the install, which puts its own bin/quillet there. Without
    // overwrite_existing, copy_file would fail on that file.
    if (!program.empty())
      fs::copy_file(program, prefix + "/bin/quillet", fs::copy_options::overwrite_existing);
    return prefix;
  }

  // Signs `prefix` as a release of any `version`, so a single install can serve as both the old
  // and the new one. The default URL is for tests that never download the archive.
  release::Release make(const std::string& prefix, const std::string& out,
                        const std::string& version, const std::string& url = "https://x/q.zip") {
    return must(release::make_release({.prefix = prefix,
                                       .out = out,
                                       .version = version,
                                       .archive_url = url,
                                       .secret = secret,
                                       .published_at = "2026-12-01T00:00:00Z"}));
  }

  /// Waits for the log to say `part`, and answers the log.
  std::string until_logged(const std::string& part, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string log;
    // A log that doesn't exist yet reads as empty, so this may be called before anything has
    // started. Each pass searches the whole file, so a line written before the call is found too.
    while (std::chrono::steady_clock::now() < deadline) {
      log = base::read_file(state + "/update.log").value_or("");
      if (log.find(part) != std::string::npos) return log;
      std::this_thread::sleep_for(50ms);
    }
    // ADD_FAILURE doesn't end the test: the caller goes on with the last text read.
    ADD_FAILURE() << "the log never said " << part << "; it says:\n" << log;
    return log;
  }

  /// The pid in "the new version is ready (pid N)", stopped.
  void stop_new_version(const std::string& log) {
    std::smatch found;
    // A failed ASSERT leaves only this function, before any signal is sent. The calling test
    // carries on with its remaining checks.
    ASSERT_TRUE(
        std::regex_search(log, found, std::regex("the new version is ready \\(pid ([0-9]+)\\)")));
    const pid_t pid = std::stoi(found[1]);
    kill(pid, SIGTERM);
    // The new version isn't a child of the test, so waitpid can't collect it. Signal 0 sends
    // nothing and only asks whether the pid exists, for up to 100 × 50 ms = 5 s.
    for (int tries = 0; tries < 100 && kill(pid, 0) == 0; ++tries)
      std::this_thread::sleep_for(50ms);
    kill(pid, SIGKILL);
  }

  // Names whatever an install left next to the live folder, apart from its lock file. Tests that
  // expect this to be empty must first remove the zip and manifest that `make` wrote into apps.
  std::vector<std::string> beside_live() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp / "apps")) {
      const std::string name = entry.path().filename().string();
      if (name != "quillet" && name != ".quillet.install.lock") names.push_back(name);
    }
    return names;
  }

  test::TempDir temp;
  std::vector<format::PublicKey> keys;
  std::string secret;
  // Must stay below `temp`, because members are initialised in order of declaration. The path is
  // also where a program started with QUILLET_HOME=`temp`/home keeps its update state.
  std::string state = temp / "home/updates";
};

TEST_F(Program, IsStartedAsTheNewVersionAndKeptOnceItIsReady) {
  const std::string prefix = install("prefix");
  const auto old = make(prefix, temp / "apps", "0.1.0");
  fs::remove(old.zip);
  fs::remove(old.manifest);
  const auto fresh = make(prefix, temp / "downloads/0.2.0/app", "0.2.0");
  // No application is quitting here: wait_pid is 2147483632, above the highest pid Linux gives out
  // (4194304), so it names no process. `source` lies inside `download_dir`, which is expected to
  // be gone at the end.
  const helper::Plan plan{.source = fresh.folder,
                          .live = temp / "apps/quillet",
                          .bundle_id = "quillet",
                          .exe = "quillet",
                          .version = "0.2.0",
                          .from_version = "0.1.0",
                          .wait_pid = 0x7ffffff0,
                          .relaunch = true,
                          .args = {"--demo"},
                          .state_dir = state,
                          .download_dir = temp / "downloads/0.2.0"};
  update_test::write(temp / "plan.json", must(helper::plan_json(plan)));
  update_test::write(temp / "keys.txt", update_test::read(TEST_KEYS));
  auto env = child::environment();
  // `/` binds tighter than `+`, so the path is joined first and the variable's name is then put in
  // front of it.
  env.push_back("QUILLET_TEST_UPDATE_KEYS=" + temp / "keys.txt");
  const pid_t helper =
      *child::spawn({.argv = {HELPER, "--quillet-apply-update", temp / "plan.json"}, .env = env});
  int status = 0;
  // Once the helper has exited, its part of the log is complete, so a single read is enough and no
  // polling is needed.
  waitpid(helper, &status, 0);
  const std::string log = base::read_file(state + "/update.log").value_or("");
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_THAT(log, HasSubstr("] installed 0.2.0 (from 0.1.0)\n"));
  stop_new_version(log);
  EXPECT_TRUE(verify::verify_bundle(temp / "apps/quillet", "quillet", "0.2.0", keys));
  EXPECT_THAT(beside_live(), testing::IsEmpty());
  EXPECT_FALSE(fs::exists(temp / "downloads/0.2.0"));
}

TEST_F(Program, AnInstalledCopyUpdatesItselfAndRestarts) {
  const std::string prefix = install("prefix", KEYED_PROGRAM);
  const auto old = make(prefix, temp / "apps", "0.1.0");
  fs::remove(old.zip);
  fs::remove(old.manifest);
  // The server has to exist before the releases are made, because its URLs are written into their
  // manifests.
  update_test::HttpServer server;
  const auto offered = make(prefix, temp / "release", "0.2.0", server.url("/quillet-0.2.0.zip"));
  server.serve("/quillet-0.2.0.zip", update_test::read(offered.zip), true);
  // The new version is 0.1.0 inside too; it must find nothing newer.
  const auto current = make(prefix, temp / "current", "0.1.0", server.url("/quillet-0.1.0.zip"));
  // The last argument is the answer for later requests. The old copy is offered 0.2.0, and the
  // restarted one gets the 0.1.0 manifest and logs "UpToDate"; offered 0.2.0 again, it would start
  // another update.
  server.serve("/latest.json", update_test::read(offered.manifest), true,
               update_test::read(current.manifest));

  auto env = child::environment();
  // The elements of a braced list in a range-for must all have one type. The last one has no `+`
  // to make it a std::string, so it is converted by hand.
  for (const std::string& variable :
       {"QUILLET_HOME=" + temp / "home", "XDG_CACHE_HOME=" + temp / "cache",
        "QUILLET_UPDATE_URL=" + server.url("/latest.json"),
        std::string("QUILLET_UPDATE_AUTO_RESTART=1")})
    env.push_back(variable);
  const pid_t app = *child::spawn({.argv = {temp / "apps/quillet/bin/quillet"}, .env = env});
  until_logged("handed 0.2.0 to the installer (relaunch: true)");
  int status = 0;
  // Collecting the application matters beyond its exit code: an exited child keeps its pid until
  // its parent waits for it, so a check by pid would still find it.
  waitpid(app, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  until_logged("] installed 0.2.0 (from 0.1.0)\n");
  // The answer is the whole log, so the checks below can also look in it for lines written much
  // earlier, such as the one with the new version's pid.
  const std::string log = until_logged("manifest offers 0.1.0 (UpToDate)");
  EXPECT_THAT(log, HasSubstr("] 0.2.0 is downloaded and verified\n"));
  stop_new_version(log);
  EXPECT_TRUE(verify::verify_bundle(temp / "apps/quillet", "quillet", "0.2.0", keys));
  EXPECT_THAT(beside_live(), testing::IsEmpty());
  EXPECT_FALSE(fs::exists(temp / "cache/quillet/updates/0.2.0"));
  // One request means that the restarted copy didn't fetch the archive again.
  EXPECT_EQ(server.requests("/quillet-0.2.0.zip"), 1) << log;
  const auto outcome = helper::read_outcome(state);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->ok, true);
  EXPECT_EQ(outcome->reported, true);  // by the new version, which doesn't toast another's
}

/// The texts the window showed in its last frame, from its --live-tree.
std::string shown(const std::string& tree) {
  const auto text = base::read_file(tree);
  if (!text) return "";
  // With exceptions turned off, text that doesn't parse, such as a half-written file, gives a
  // discarded value. That is no object, so the answer is "" and the caller simply tries again.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  std::string all;
  if (json.is_object() && json.contains("elements")) {
    // Elements without a string `text` are skipped: texts "A" and "B" around one without any give
    // "A\nB\n".
    for (const auto& element : json["elements"]) {
      if (element.contains("text") && element["text"].is_string())
        all += element["text"].get<std::string>() + '\n';
    }
  }
  return all;
}

TEST_F(Program, AFailedInstallIsToldOnceAtTheNextStart) {
  const std::string prefix = install("prefix", KEYED_PROGRAM);
  make(prefix, temp / "apps", "0.1.0");
  // The two flags are `ok` and `reported`: a failed install that no start has told the user about
  // yet.
  helper::write_outcome(
      state, {"0.2.0", "0.1.0", false, "the new version didn't become ready within 1s", false});
  auto env = child::environment();
  env.push_back("QUILLET_HOME=" + temp / "home");
  env.push_back("XDG_CACHE_HOME=" + temp / "cache");
  // Both starts share one state folder, so the second sees what the first recorded. Each has its
  // own tree file, or the second pass could read the first one's last frame.
  for (const bool first : {true, false}) {
    const std::string tree = temp / (first ? "first.json" : "second.json");
    const pid_t app = *child::spawn(
        {.argv = {temp / "apps/quillet/bin/quillet", "--live-tree", tree, "--no-update-check"},
         .env = env});
    std::string texts;
    for (int tries = 0; tries < 300; ++tries) {
      texts = shown(tree);
      // The first start is done as soon as the message shows. The second must prove its absence,
      // so it needs the normal window and more than 40 tries, about 2 s, in which a late message
      // could still appear. Either gives up after 300 × 50 ms = 15 s.
      if (texts.contains("didn't install") || (!first && texts.contains("Agents") && tries > 40))
        break;
      std::this_thread::sleep_for(50ms);
    }
    if (first) {
      EXPECT_THAT(texts, HasSubstr("Quillet 0.2.0 didn't install"));
      EXPECT_THAT(texts,
                  HasSubstr("Still on 0.1.0. the new version didn't become ready within 1s"));
    } else {
      EXPECT_THAT(texts, HasSubstr("Agents"));
      EXPECT_THAT(texts, testing::Not(HasSubstr("didn't install")));
    }
    kill(app, SIGTERM);
    waitpid(app, nullptr, 0);
  }
  EXPECT_EQ(helper::read_outcome(state)->reported, true);
}

TEST_F(Program, AStartDuringAnInstallWaitsForItAndOpensTheNewVersion) {
  const std::string prefix = install("prefix", KEYED_PROGRAM);
  const auto old = make(prefix, temp / "apps", "0.1.0");
  fs::remove(old.zip);
  fs::remove(old.manifest);
  const auto fresh = make(prefix, temp / "downloads/0.2.0/app", "0.2.0");
  // The application that handed the update over, still quitting.
  const pid_t quitting = *child::spawn({.argv = {"/bin/sleep", "30"}});
  const helper::Plan plan{.source = fresh.folder,
                          .live = temp / "apps/quillet",
                          .bundle_id = "quillet",
                          .exe = "quillet",
                          .version = "0.2.0",
                          .from_version = "0.1.0",
                          .wait_pid = static_cast<std::uint32_t>(quitting),
                          .relaunch = false,
                          .state_dir = state,
                          .download_dir = temp / "downloads/0.2.0"};
  update_test::write(temp / "plan.json", must(helper::plan_json(plan)));
  const pid_t helper = *child::spawn(
      {.argv = {temp / "apps/quillet/bin/quillet", "--quillet-apply-update", temp / "plan.json"}});
  // The second start must come after this line, or it could open before the install is under way.
  until_logged("installing 0.2.0");

  auto env = child::environment();
  env.push_back("QUILLET_HOME=" + temp / "home");
  env.push_back("XDG_CACHE_HOME=" + temp / "cache");
  const std::string tree = temp / "tree.json";
  const pid_t app = *child::spawn(
      {.argv = {temp / "apps/quillet/bin/quillet", "--live-tree", tree, "--no-update-check"},
       .env = env});
  // There is no event to wait for when nothing should happen, so the program gets a fixed time in
  // which it could wrongly open.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(tree)) << "it opened beside the install";
  kill(quitting, SIGKILL);
  // Without this the killed process would keep its pid as a zombie, and the helper waited for next
  // could go on seeing it.
  waitpid(quitting, nullptr, 0);
  int status = 0;
  waitpid(helper, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << base::read_file(state + "/update.log").value_or("");
  for (int tries = 0; tries < 600 && !shown(tree).contains("Agents"); ++tries)
    std::this_thread::sleep_for(50ms);
  EXPECT_THAT(shown(tree), HasSubstr("Agents"));
  // It runs the new version from the folder's place, not the old one from where it was swapped.
  std::error_code ignored;
  // `app` is still the pid spawned above, so that same process must now be running the file at the
  // live path. The kernel's link is fully resolved, hence canonical on the expected side; if
  // reading it fails, the path is empty and the comparison fails without throwing.
  EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/exe", app), ignored).string(),
            fs::canonical(temp / "apps").string() + "/quillet/bin/quillet");
  EXPECT_TRUE(verify::verify_bundle(temp / "apps/quillet", "quillet", "0.2.0", keys));
  EXPECT_THAT(beside_live(), testing::IsEmpty());
  kill(app, SIGTERM);
  waitpid(app, nullptr, 0);
}

}  // namespace
}  // namespace quillet_update
