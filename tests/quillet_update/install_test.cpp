// The bundle swap, and the helper run as its own process on real folders, with stand-ins for the
// program it starts.
#include "quillet_update/install.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "quillet_update/child.h"
#include "quillet_update/fixtures.h"
#include "quillet_update/helper.h"
#include "quillet_update/log.h"
#include "quillet_update/release/release_folder.h"
#include "quillet_update/verify.h"
#include "support/environment.h"

namespace quillet_update {
namespace {

namespace fs = std::filesystem;
using install::Transaction;
using testing::HasSubstr;
using update_test::Keys;
using update_test::must;
using update_test::read;
using update_test::write;
using namespace std::chrono_literals;

/// The entries of a folder other than the release folder itself and its lock.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "quillet" && name != ".quillet.install.lock") names.push_back(name);
  }
  return names;
}

/// Sets or clears the immutable flag, which makes renaming the folder fail.
void set_immutable(const std::string& path, bool on) {
  const base::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  ASSERT_EQ(ioctl(folder.get(), FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ASSERT_EQ(ioctl(folder.get(), FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
}

TEST(Transaction, SwapsWholeFoldersAndUndoesTheSwap) {
  const test::TempDir temp;
  const Keys keys;
  update_test::small_folder(temp / "apps", "0.1.0", keys);
  fs::create_directory_symlink(temp / "apps", temp / "linked");
  {
    Transaction dropped = must(Transaction::begin(temp / "linked/quillet"));
    EXPECT_EQ(dropped.live(), fs::canonical(temp.path()).string() + "/apps/quillet");
  }
  EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty());

  int relaunches = 0;
  {
    Transaction failing = must(Transaction::begin(temp / "linked/quillet"));
    write(failing.staging() + "/new", "");
    const auto replaced = failing.replace(
        [&](bool rolled_back) -> Result<void> {
          if (rolled_back) {
            ++relaunches;
            return {};
          }
          EXPECT_TRUE(fs::exists(temp / "apps/quillet/new"));
          return fail(Error::Kind::Install, "it didn't start");
        },
        [] { return Result<void>(); });
    EXPECT_EQ(replaced.error().text(), "it didn't start");
  }
  EXPECT_EQ(relaunches, 1);
  EXPECT_FALSE(fs::exists(temp / "apps/quillet/new"));
  EXPECT_TRUE(verify::verify_bundle(temp / "apps/quillet", "quillet", "0.1.0", keys.list()));
  EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty());

  // A first install can't be undone; the drop says where the (empty) previous one is.
  testing::internal::CaptureStderr();
  std::string staging;
  {
    Transaction first = must(Transaction::begin(temp / "fresh/quillet"));
    staging = first.staging();
    const auto replaced =
        first.replace([](bool) -> Result<void> { return fail(Error::Kind::Install, "no"); },
                      [] { return Result<void>(); });
    EXPECT_EQ(replaced.error().text(), "there's no previous bundle to restore");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillet-update: the previous bundle is kept at " + staging + "\n");
  EXPECT_TRUE(fs::is_directory(temp / "fresh/quillet"));
  EXPECT_EQ(install::exchange(temp / "a", std::string("b\0c", 3)).error().text(),
            "a path with a NUL byte");
}

// The previous version that a failed swap back leaves is kept through its note in the lock file: a
// file whose notes can't be read has none removed, and a note that can't be written is said so.
TEST(Transaction, AKeptVersionIsNeverTakenForStaleWhereItsNoteIsLost) {
  const test::TempDir temp;
  write(temp / "apps/quillet/old", "");
  const std::string lock = temp / "apps/.quillet.install.lock";
  // Returns the staging folder that kept the previous version, and what the drop said.
  const auto keep_one = [&](std::optional<rlimit> file_size) {
    Transaction first = must(Transaction::begin(temp / "apps/quillet"));
    const std::string staging = first.staging();
    // The new version doesn't start, and the folder that holds the old one can't be moved back.
    EXPECT_FALSE(first.replace(
        [&](bool) -> Result<void> {
          set_immutable(staging, true);
          return fail(Error::Kind::Install, "no");
        },
        [] { return Result<void>(); }));
    set_immutable(staging, false);
    int said[2];
    EXPECT_EQ(::pipe(said), 0);
    const int saved_stderr = ::dup(STDERR_FILENO);
    ::dup2(said[1], STDERR_FILENO);
    // A limit on the size of files fails a write past it, as a full disk would.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
    if (file_size) ::setrlimit(RLIMIT_FSIZE, &*file_size);
    {
      const Transaction dropped = std::move(first);
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, saved_signal);
    ::dup2(saved_stderr, STDERR_FILENO);
    ::close(saved_stderr);
    ::close(said[1]);
    std::string text(4096, '\0');
    text.resize(std::max<ssize_t>(::read(said[0], text.data(), text.size()), 0));
    ::close(said[0]);
    return std::pair{staging, text};
  };

  const auto [kept, said] = keep_one(std::nullopt);
  EXPECT_EQ(said, "quillet-update: the previous bundle is kept at " + kept + "\n");
  EXPECT_TRUE(fs::exists(kept + "/old"));
  // Past what a sweep reads, the notes can't be read at all.
  write(lock, read(lock) + std::string(2 << 20, '\n'));
  {
    const Transaction next = must(Transaction::begin(temp / "apps/quillet"));
  }
  EXPECT_TRUE(fs::is_directory(kept));
  EXPECT_TRUE(fs::exists(lock));

  fs::remove(lock);
  const auto [unnoted, told] = keep_one(rlimit{0, RLIM_INFINITY});
  EXPECT_THAT(told, testing::StartsWith("quillet-update: the previous bundle is at " + unnoted +
                                        ", but it couldn't be noted as kept ("));
}

TEST(Transaction, OneInstallAtATime) {
  const test::TempDir temp;
  std::vector<std::string> order;
  std::mutex mutex;
  auto first = std::make_unique<Transaction>(must(Transaction::begin(temp / "quillet")));
  std::thread second([&] {
    Transaction later = must(Transaction::begin(temp / "quillet"));
    const std::lock_guard lock(mutex);
    order.push_back("second");
  });
  std::this_thread::sleep_for(200ms);
  {
    const std::lock_guard lock(mutex);
    order.push_back("first ends");
  }
  first.reset();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first ends", "second"}));
}

TEST(HelperRun, IsAskedForByItsFirstArgumentAndNeedsAPlan) {
  const char* demo[] = {"quillet", "--demo", "--quillet-apply-update", "plan.json"};
  EXPECT_EQ(helper::run_from_args(4, demo, {}), std::nullopt);
  testing::internal::CaptureStderr();
  const char* bare[] = {"quillet", "--quillet-apply-update"};
  EXPECT_EQ(helper::run_from_args(2, bare, {}), 2);
  const char* missing[] = {"quillet", "--quillet-apply-update", "/nonexistent/plan.json"};
  EXPECT_EQ(helper::run_from_args(3, missing, {}), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillet: --quillet-apply-update needs a plan file\n"
            "quillet: can't read the install plan: /nonexistent/plan.json: No such file or "
            "directory\n");
}

TEST(HelperRun, CountsTheProcessesOfAnExecutableButNotHelperRuns) {
  const test::TempDir temp;
  write(temp / "bin/quillet", read(STAND_IN), 0755);
  std::vector<pid_t> started;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--demo"}, {"--quillet-apply-update", "plan.json"}}) {
    std::vector<std::string> argv = {temp / "bin/quillet"};
    argv.insert(argv.end(), args.begin(), args.end());
    // It returns once the child runs the program, with that program's command line.
    started.push_back(*child::spawn({.argv = argv}));
  }
  auto found = helper::running(temp / "bin/quillet");
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<pid_t>{started[0], started[1]}));
  for (const pid_t pid : started) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

/// The pid of a process that has ended, as the application's is once it has quit.
pid_t gone_pid() {
  const pid_t pid = *child::spawn({.argv = {"/bin/true"}});
  waitpid(pid, nullptr, 0);
  return pid;
}

/// An installed 0.1.0 and a downloaded 0.2.0 of the stand-in, and the helper run between them.
class Install : public testing::Test {
 protected:
  Install() {
    update_test::small_folder(temp / "apps", "0.1.0", keys, STAND_IN);
    source = update_test::small_folder(temp / "downloads/0.2.0/app", "0.2.0", keys, STAND_IN);
    write(keys_file, keys.pair.public_key + "\n");
    plan = {.source = source,
            .live = live,
            .bundle_id = "quillet",
            .exe = "quillet",
            .version = "0.2.0",
            .from_version = "0.1.0",
            .wait_pid = static_cast<std::uint32_t>(gone_pid()),
            .relaunch = false,
            .args = {"--from-plan"},
            .env = {{"QUILLET_STAND_IN_RECORD", record}, {"QUILLET_STAND_IN_STATE", state}},
            .state_dir = state,
            .download_dir = temp / "downloads/0.2.0",
            .ready_timeout_secs = 1};
  }

  ~Install() override {
    for (const auto& line : records()) kill(line["pid"].get<pid_t>(), SIGKILL);
  }

  /// Starts the helper run on the plan.
  pid_t start() {
    write(temp / "plan.json", must(helper::plan_json(plan)));
    auto env = child::environment();
    env.push_back("QUILLET_TEST_UPDATE_KEYS=" + keys_file);
    return *child::spawn({.argv = {HELPER, "--quillet-apply-update", temp / "plan.json"},
                          .env = env,
                          .new_group = true});
  }

  /// Starts the helper run on the plan where the kernel refuses it descriptors for processes, as
  /// an old kernel or a sandbox's filter does.
  pid_t start_without_pidfd() {
    write(temp / "plan.json", must(helper::plan_json(plan)));
    std::vector<std::string> env = child::environment();
    env.push_back("QUILLET_TEST_UPDATE_KEYS=" + keys_file);
    const std::vector<std::string> argv = {HELPER, "--quillet-apply-update", temp / "plan.json"};
    std::vector<char*> args, vars;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& var : env) vars.push_back(const_cast<char*>(var.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    const pid_t pid = fork();
    if (pid == 0) {
      if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
          prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0)
        execve(args[0], args.data(), vars.data());
      _exit(127);
    }
    return pid;
  }

  int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  int run() { return finish(start()); }

  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> lines;
    const std::string text = base::read_file(record).value_or("");
    std::string_view rest = text;
    while (!rest.empty()) {
      lines.push_back(nlohmann::json::parse(rest.substr(0, rest.find('\n'))));
      rest.remove_prefix(rest.find('\n') + 1);
    }
    return lines;
  }

  std::string log() const { return base::read_file(state + "/update.log").value_or(""); }

  bool verifies(const std::string& version) const {
    return verify::verify_bundle(live, "quillet", version, keys.list()).has_value();
  }

  void wait_for(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 300 && !condition(); ++tries) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(condition());
  }

  test::TempDir temp;
  Keys keys;
  std::string keys_file = temp / "keys.txt";
  std::string live = temp / "apps/quillet";
  std::string state = temp / "state";
  std::string record = temp / "record.jsonl";
  std::string source;
  helper::Plan plan;
};

TEST_F(Install, WithoutRelaunchSwapsInTheCheckedFolderAndCleansUp) {
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(verifies("0.2.0"));
  EXPECT_EQ(helper::read_outcome(state), (helper::Outcome{"0.2.0", "0.1.0", true, {}, false}));
  EXPECT_THAT(log(), HasSubstr("] installing 0.2.0 over " + fs::canonical(temp.path()).string() +
                               "/apps/quillet (relaunch: false)\n"));
  EXPECT_THAT(log(), HasSubstr("] installed 0.2.0 (from 0.1.0)\n"));
  EXPECT_FALSE(fs::exists(temp / "downloads/0.2.0"));
  EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty());
  EXPECT_THAT(records(), testing::IsEmpty());
}

TEST_F(Install, ATamperedDownloadIsRefusedAndNothingChanges) {
  write(source + "/lib/quillet/x.so", "something else");
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(verifies("0.1.0"));
  const auto outcome = helper::read_outcome(state);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->error, "checking the update's code signature: lib/quillet/x.so was changed");
  EXPECT_THAT(log(), HasSubstr("install of 0.2.0 failed: checking the update's code signature"));
  EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty());
}

// Whatever becomes of the downloaded folder after the updater checked it, the helper checks the
// copy that it swaps in, and keeps the installed version when that doesn't match its signed list.
TEST_F(Install, ADownloadChangedAfterItsCheckIsNeverSwappedIn) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"an added file", [](const std::string& f) { write(f + "/lib/quillet/evil.so", ""); },
       "checking the update's code signature: lib/quillet/evil.so isn't in the signed list"},
      {"a removed file", [](const std::string& f) { fs::remove(f + "/share/doc/readme"); },
       "checking the update's code signature: share/doc/readme is missing"},
      {"an exec bit", [](const std::string& f) { chmod((f + "/share/doc/readme").c_str(), 0755); },
       "checking the update's code signature: share/doc/readme was changed"},
      {"a link for a file",
       [](const std::string& f) {
         fs::remove(f + "/share/doc/readme");
         fs::create_symlink("/etc/passwd", f + "/share/doc/readme");
       },
       "staging the update: share/doc/readme isn't a folder or a regular file"},
  };
  for (const Case& one : cases) {
    const std::string parent = temp / ("downloads/" + std::string(one.what));
    plan.source = update_test::small_folder(parent + "/app", "0.2.0", keys, STAND_IN);
    plan.download_dir = parent;
    one.change(plan.source);
    EXPECT_EQ(run(), 1) << one.what;
    EXPECT_TRUE(verifies("0.1.0")) << one.what;
    EXPECT_EQ(helper::read_outcome(state)->error, one.error) << one.what;
    EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty()) << one.what;
  }
}

TEST_F(Install, ANewVersionThatReportsReadyIsKept) {
  plan.relaunch = true;
  plan.env.emplace_back("QUILLET_STAND_IN_MODE", "ready");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(verifies("0.2.0"));
  const auto started = records();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_THAT(log(), HasSubstr(fmt::format("the new version is ready (pid {})",
                                           started[0]["pid"].get<int>())));
  EXPECT_EQ(started[0]["outcome"]["ok"], true);
  EXPECT_EQ(helper::read_outcome(state), (helper::Outcome{"0.2.0", "0.1.0", true, {}, false}));
  EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty());
  EXPECT_FALSE(fs::exists(temp / "downloads/0.2.0"));
}

TEST_F(Install, ASilentNewVersionIsStoppedAndTheOldOneReopenedOnceTheFailureIsWritten) {
  plan.relaunch = true;
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(verifies("0.1.0"));
  const auto started = records();
  ASSERT_EQ(started.size(), 2u);
  // The new version saw only descriptors 0-2 (and the one it listed them with), and its ready
  // folder; it was stopped.
  EXPECT_EQ(started[0]["fds"], "0 1 2 3 ");
  EXPECT_EQ(started[0]["ready_dir"], true);
  EXPECT_EQ(kill(started[0]["pid"].get<pid_t>(), 0), -1);
  // The old one, reopened without a ready folder, already found the failure.
  EXPECT_EQ(started[1]["ready_dir"], false);
  EXPECT_EQ(started[1]["outcome"]["ok"], false);
  EXPECT_EQ(started[1]["outcome"]["error"], "the new version didn't become ready within 1s");
  EXPECT_EQ(helper::read_outcome(state)->error, "the new version didn't become ready within 1s");
  EXPECT_THAT(log(), HasSubstr("rolled back; reopening the previous version"));
  EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty());
}

TEST_F(Install, ANewVersionThatIgnoresSigtermIsKilledAfterTenSeconds) {
  plan.relaunch = true;
  plan.env.emplace_back("QUILLET_STAND_IN_MODE", "stubborn");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
  const auto lines = records();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(kill(lines[0]["pid"].get<pid_t>(), 0), -1);
  EXPECT_TRUE(verifies("0.1.0"));
  EXPECT_EQ(helper::read_outcome(state)->error, "the new version didn't become ready within 1s");
}

TEST_F(Install, AKilledHelperLeavesOneWholeVersionAndDoesNotBlockTheNext) {
  // While it waits for the application to quit.
  pid_t app = *child::spawn({.argv = {"/bin/sleep", "30"}});
  plan.wait_pid = static_cast<std::uint32_t>(app);
  pid_t helper = start();
  wait_for([&] { return log().find("installing 0.2.0") != std::string::npos; });
  kill(helper, SIGKILL);
  finish(helper);
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
  EXPECT_TRUE(verifies("0.1.0"));

  // While the new version fails to become ready: it is in place, and whole.
  plan.wait_pid = static_cast<std::uint32_t>(gone_pid());
  plan.relaunch = true;
  plan.ready_timeout_secs = 30;
  helper = start();
  wait_for([&] { return !records().empty(); });
  kill(helper, SIGKILL);
  finish(helper);
  EXPECT_TRUE(verifies("0.2.0"));

  // At any moment of staging and swapping: the sweep of delays crosses the swap.
  plan.relaunch = false;
  plan.download_dir.reset();
  write(source + "/share/big", std::string(4 << 20, 'b'));
  must(release::sign_folder(source, "quillet", "0.2.0", keys.pair.secret));
  std::set<std::string> seen;
  // Finer steps at first, where the swap falls on an idle machine; longer ones on a busy one.
  for (int delay_ms = 0; delay_ms < 5000 && seen.size() < 2; delay_ms += 2 + delay_ms / 8) {
    fs::remove_all(live);
    update_test::small_folder(temp / "apps", "0.1.0", keys, STAND_IN);
    helper = start();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(helper, SIGKILL);
    finish(helper);
    const bool old_one = verifies("0.1.0");
    EXPECT_TRUE(old_one || verifies("0.2.0")) << delay_ms;
    seen.insert(old_one ? "0.1.0" : "0.2.0");
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(verifies("0.2.0"));
  // The next install clears what killed ones left beside the folder.
  EXPECT_THAT(leftovers(temp / "apps"), testing::IsEmpty());
}

// An install killed while it holds the lock leaves its staging folder and lock file; the next start
// of the program, or the next install, clears both and the install after it works.
TEST_F(Install, WhatAKilledInstallLeftIsClearedByTheNextStartOrInstall) {
  write(source + "/share/big", std::string(32 << 20, 'b'));
  must(release::sign_folder(source, "quillet", "0.2.0", keys.pair.secret));
  const auto beside = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp / "apps"))
      if (entry.path().filename() != "quillet") names.push_back(entry.path().filename());
    return names;
  };
  const auto staged_something = [&] {
    for (const auto& entry : fs::directory_iterator(temp / "apps"))
      if (entry.path().filename().string().ends_with(".tmp") && !fs::is_empty(entry.path()))
        return true;
    return false;
  };
  struct Case {
    const char* moment;
    bool copying;  // else waiting for the application to quit
    bool next_is_start;
  };
  for (const Case& one : {Case{"waiting", false, true}, Case{"copying", true, false}}) {
    const pid_t app = *child::spawn({.argv = {"/bin/sleep", "30"}});
    plan.wait_pid = static_cast<std::uint32_t>(one.copying ? gone_pid() : app);
    plan.download_dir.reset();
    const pid_t helper = start();
    if (one.copying) {
      wait_for(staged_something);
    } else {
      // The log comes before the lock and the staging folder, which the wait then holds.
      wait_for(
          [&] { return log().find("installing 0.2.0") != std::string::npos && !beside().empty(); });
    }
    kill(helper, SIGKILL);
    finish(helper);
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
    ASSERT_FALSE(beside().empty()) << one.moment << ": the kill left nothing to clear";
    EXPECT_TRUE(verifies("0.1.0") || verifies("0.2.0")) << one.moment;

    if (one.next_is_start) {
      auto env = child::environment();
      env.push_back("QUILLET_STAND_IN_RECORD=" + record);
      child::spawn({.argv = {live + "/bin/quillet"}, .env = env});
      wait_for([&] { return !records().empty(); });
      EXPECT_THAT(beside(), testing::IsEmpty()) << one.moment;
    }
    EXPECT_EQ(run(), 0) << one.moment << ": " << log();
    EXPECT_TRUE(verifies("0.2.0")) << one.moment;
    EXPECT_THAT(beside(), testing::IsEmpty()) << one.moment;
    fs::remove_all(live);
    update_test::small_folder(temp / "apps", "0.1.0", keys, STAND_IN);
  }
}

TEST_F(Install, AStartDuringTheInstallWaitsForItAndRunsTheNewVersion) {
  const pid_t app = *child::spawn({.argv = {"/bin/sleep", "30"}});
  plan.wait_pid = static_cast<std::uint32_t>(app);
  const pid_t helper = start();
  wait_for([&] { return log().find("installing 0.2.0") != std::string::npos; });
  // Started as from the desktop, while the application that asked for the install still quits.
  auto env = child::environment();
  env.push_back("QUILLET_STAND_IN_RECORD=" + record);
  const pid_t early = *child::spawn({.argv = {live + "/bin/quillet"}, .env = env});
  std::this_thread::sleep_for(500ms);
  EXPECT_THAT(records(), testing::IsEmpty()) << "it started beside the install";
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
  EXPECT_EQ(finish(helper), 0) << log();
  wait_for([&] { return !records().empty(); });
  EXPECT_EQ(records()[0]["pid"].get<pid_t>(), early);
  EXPECT_EQ(records()[0]["exe"], fs::canonical(live).string() + "/bin/quillet");
  EXPECT_TRUE(verifies("0.2.0"));
}

TEST_F(Install, WaitsForTheApplicationByAskingWhereTheKernelGivesNoProcessDescriptor) {
  const pid_t app = *child::spawn({.argv = {"/bin/sleep", "30"}});
  plan.wait_pid = static_cast<std::uint32_t>(app);
  const pid_t helper = start_without_pidfd();
  wait_for([&] { return log().find("installing 0.2.0") != std::string::npos; });
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(waitpid(helper, nullptr, WNOHANG), 0) << "it gave up on an application still running";
  EXPECT_TRUE(verifies("0.1.0"));
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
  EXPECT_EQ(finish(helper), 0) << log();
  EXPECT_TRUE(verifies("0.2.0"));

  // An application that has already quit doesn't hold it up either.
  plan.source = update_test::small_folder(temp / "downloads/0.3.0/app", "0.3.0", keys, STAND_IN);
  plan.version = "0.3.0";
  plan.wait_pid = static_cast<std::uint32_t>(gone_pid());
  EXPECT_EQ(finish(start_without_pidfd()), 0) << log();
  EXPECT_TRUE(verifies("0.3.0"));
}

TEST_F(Install, ThePreviousVersionLeftByAFailedSwapBackOutlivesTheNextInstall) {
  plan.relaunch = true;
  plan.ready_timeout_secs = 2;
  const pid_t helper = start();
  // While the new version fails to come up, the folder that holds the old one can't be moved.
  wait_for([&] { return !records().empty(); });
  const auto staged = leftovers(temp / "apps");
  ASSERT_EQ(staged.size(), 1u);
  const std::string kept = fs::canonical(temp / "apps").string() + '/' + staged[0];
  set_immutable(kept, true);
  EXPECT_EQ(finish(helper), 1);
  set_immutable(kept, false);
  EXPECT_TRUE(verifies("0.2.0"));
  EXPECT_THAT(helper::read_outcome(state)->error, testing::Optional(HasSubstr("not permitted")));

  plan.source = update_test::small_folder(temp / "downloads/0.3.0/app", "0.3.0", keys, STAND_IN);
  plan.version = "0.3.0";
  plan.relaunch = false;
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(verifies("0.3.0"));
  EXPECT_TRUE(verify::verify_bundle(kept, "quillet", "0.1.0", keys.list()))
      << "the next install removed the only copy of the previous version";
}

}  // namespace
}  // namespace quillet_update
