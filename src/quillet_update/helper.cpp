/*
 * Installs an update as a separate helper run and starts the result. run_from_args reads a plan
 * and gives it to Run, which locks the install, waits for the old process to end, copies the
 * update to staging, verifies that copy and swaps it in. With relaunch set, the new version must
 * leave a ready receipt in time; after a rollback the previous version is reopened. An ordinary
 * start calls wait_for_install, which holds it back while a helper runs. The processes tell each
 * other how things stand through the lock, outcome records, receipts and two environment
 * variables.
 */
#include "quillet_update/helper.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <fcntl.h>
#include <fmt/core.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/try.h"
#include "quillet_update/bundle.h"
#include "quillet_update/child.h"
#include "quillet_update/install.h"
#include "quillet_update/log.h"
#include "quillet_update/verify.h"

namespace quillet_update::helper {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kPoll{100};
constexpr auto kQuitWait = std::chrono::seconds(60);
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr auto kInstallWait = std::chrono::minutes(3);
constexpr std::string_view kReadyVariable = "WEFT_READY_DIR";
constexpr std::string_view kStartedByInstall = "QUILLET_STARTED_BY_INSTALL";

// Signal 0 only asks whether the process exists. EPERM means it does but belongs to another user.
// A zombie still counts as alive here.
bool alive(pid_t pid) {
  return kill(pid, 0) == 0 || errno == EPERM;
}

/// Whether the process has ended, though its parent may not have reaped it yet.
bool ended(pid_t pid) {
  if (!alive(pid)) return true;
  // "pid (name) S ...": the state follows the last parenthesis, as the name may hold any.
  const std::string stat = base::read_file(fmt::format("/proc/{}/stat", pid)).value_or("");
  // For "42 (a) b) Z 1" the last parenthesis is the one before " Z ", the zombie state. If the
  // file can't be read, the answer is false and the caller asks again.
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.substr(name_end + 1, 3) == " Z ";
}

/// Waits until the process has ended, by asking every 100 ms.
bool poll_gone(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = steady_clock::now() + limit;
  while (!ended(pid)) {
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

/// Waits until the process has ended; a zombie counts as ended. Where the kernel can't give a
/// descriptor for the process (too old, out of descriptors, a filter that forbids the call), it
/// asks instead.
bool wait_gone(pid_t pid, std::chrono::seconds limit) {
  const base::UniqueFd handle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  // No such process: it ended before the call.
  if (!handle && errno == ESRCH) return true;
  if (!handle) return poll_gone(pid, limit);
  // A process descriptor becomes readable when the process ends, even before its parent reaps it.
  pollfd fd{handle.get(), POLLIN, 0};
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    // Worked out anew each round, so a signal that interrupts poll doesn't lengthen the wait.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Nothing if the link can't be read, as for a process that has just ended or belongs to another
// user.
std::optional<std::string> link_target(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

struct Process {
  pid_t pid;
  /// Started with the option: the helper runs the same executable.
  bool is_helper;
};

/// The processes that run `exe`.
std::vector<Process> processes_of(const std::string& exe) {
  std::vector<Process> found;
  for (const std::string& name : base::list_folder("/proc").value_or(std::vector<std::string>{})) {
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::string process = "/proc/" + name;
    if (link_target(process + "/exe") != exe) continue;
    const std::string command = base::read_file(process + "/cmdline").value_or("");
    // Arguments in cmdline each end in a NUL, so argv[1] starts after the first one. The NUL added
    // to the option makes the whole argument match, not just its beginning.
    const std::size_t first_end = command.find('\0');
    const bool is_helper =
        first_end != std::string::npos &&
        std::string_view(command).substr(first_end + 1).starts_with(std::string(kOption) + '\0');
    found.push_back({static_cast<pid_t>(std::stol(name)), is_helper});
  }
  return found;
}

/// A helper run of the executable other than this process: it holds the install's lock, or is
/// about to take it.
bool helper_running(const std::string& exe) {
  return std::ranges::any_of(processes_of(exe), [](const Process& process) {
    return process.is_helper && process.pid != getpid();
  });
}

/// Whether an install holds the lock beside the release folder.
bool install_locked(const std::string& bundle) {
  const fs::path path(bundle);
  const std::string lock =
      (path.parent_path() / ("." + path.filename().string() + ".install.lock")).string();
  const base::UniqueFd file(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return false;
  // A shared lock is refused only while another holder has an exclusive one, so several waiting
  // starts can ask at once without blocking each other. If it is granted, closing the file on
  // return gives it up.
  return flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

/// One run of `apply`: the plan, and what the launch steps leave for each other.
class Run {
 public:
  Run(const Plan& plan, std::span<const format::PublicKey> keys) : plan_(plan), keys_(keys) {}

  Result<void> apply();
  /// A rolled-back launch records its failure before the old version starts.
  bool recorded_failure() const { return recorded_failure_; }

 private:
  void log(std::string_view message) const { log::line(plan_.state_dir, message); }
  Result<void> wait_for_quit() const;
  Result<void> first_launch(const std::string& exe, const std::string& ready_root,
                            std::uint64_t timeout);
  void reopen_previous(const std::string& live);
  Result<void> stop_failed(const std::string& exe);
  void reap();

  // The plan and the keys are borrowed and must outlive the run.
  const Plan& plan_;
  std::span<const format::PublicKey> keys_;
  // Why first_launch failed, kept for reopen_previous, which is told only that a rollback took
  // place.
  std::optional<Error> launch_error_;
  // Processes this run started and hasn't reaped yet.
  std::vector<pid_t> children_;
  bool recorded_failure_ = false;
};

Result<void> Run::wait_for_quit() const {
  // The limit, kQuitWait, is also spelled out in the message below; change both together.
  if (wait_gone(static_cast<pid_t>(plan_.wait_pid), kQuitWait)) return {};
  return fail(Error::Kind::Install,
              fmt::format("Quillet (pid {}) didn't quit within a minute", plan_.wait_pid));
}

// waitpid with WNOHANG gives 0 for a child that still runs, which stays in the list, and the pid
// for one that has ended, which is then forgotten.
void Run::reap() {
  std::erase_if(children_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; });
}

Result<void> Run::first_launch(const std::string& exe, const std::string& ready_root,
                               std::uint64_t timeout) {
  // Success is recorded ahead of the launch, so that the record is there when the new version
  // starts. If the launch fails, reopen_previous records the failure.
  write_outcome(plan_.state_dir, {plan_.version, plan_.from_version, true, std::nullopt, false});
  const auto failed = [&](Error error) {
    launch_error_ = error;
    return std::unexpected(std::move(error));
  };
  if (auto made = base::create_private_folders(ready_root); !made)
    return failed(Error::io(made.error().code));
  // A new folder for each launch, so that a receipt left by an earlier one can't be taken for this
  // one's.
  const std::string ready = ready_root + "/install-" + install::random_part();
  if (mkdir(ready.c_str(), 0700) != 0) return failed(Error::io(errno));
  // Removes the receipt folder on each return below, whether the launch succeeded, failed or timed
  // out.
  struct RemoveAfter {
    std::string path;
    ~RemoveAfter() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove_after{ready};

  auto opened = open(plan_.live, plan_.exe, plan_.args, plan_.env, ready);
  if (!opened) return failed(opened.error());
  children_.push_back(*opened);
  const auto deadline = steady_clock::now() + std::chrono::seconds(timeout);
  // The receipt is looked for before the deadline is tested. A child that ends early doesn't end
  // the wait, because ready_pid accepts any running process of the executable, not just the one
  // started here.
  for (;;) {
    reap();
    if (const auto pid = ready_pid(ready, plan_.bundle_id, exe)) {
      log(fmt::format("the new version is ready (pid {})", *pid));
      return {};
    }
    if (steady_clock::now() >= deadline) {
      return failed(Error(Error::Kind::Install,
                          fmt::format("the new version didn't become ready within {}s", timeout)));
    }
    std::this_thread::sleep_for(kPoll);
  }
}

void Run::reopen_previous(const std::string& live) {
  // The failure is recorded before the old version starts, which reads it.
  const std::string why = launch_error_ ? launch_error_->text() : "the new version failed";
  write_outcome(plan_.state_dir, {plan_.version, plan_.from_version, false, why, false});
  // Keeps run_from_args from writing a second outcome after the previous version has started.
  recorded_failure_ = true;
  log("rolled back; reopening the previous version");
  if (auto opened = open(live, plan_.exe, plan_.args, plan_.env, std::nullopt)) {
    children_.push_back(*opened);
  }
}

// Asks the processes of the failed version to quit and gives them 10 seconds. Success means they
// all ended on SIGTERM; once SIGKILL is needed the result is an error, even if they are gone
// afterwards.
Result<void> Run::stop_failed(const std::string& exe) {
  const std::vector<pid_t> failed = running(exe);
  for (const pid_t pid : failed) kill(pid, SIGTERM);
  const auto deadline = steady_clock::now() + kStopWait;
  for (;;) {
    // Must come before the test: an ended child stays a zombie until it is reaped, and alive()
    // would count it as running.
    reap();
    if (std::ranges::none_of(failed, alive)) return {};
    if (steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  // A version that ignores SIGTERM must not keep running from the folder that is swapped away.
  for (const pid_t pid : failed) kill(pid, SIGKILL);
  // wait_gone is content with a zombie, so the children among them still need the reap() that
  // follows.
  for (const pid_t pid : failed) wait_gone(pid, std::chrono::seconds(1));
  reap();
  return fail(Error::Kind::Install, "the failed version didn't quit");
}

Result<void> Run::apply() {
  log(fmt::format("installing {} over {} (relaunch: {})", plan_.version, plan_.live,
                  plan_.relaunch));
  // The lock is taken before waiting for the old process, so that a start in between finds the
  // install under way.
  auto begun = install::Transaction::begin(plan_.live);
  if (!begun) return fail(Error::Kind::Io, "locking the install: " + begun.error().message());
  install::Transaction transaction = *std::move(begun);
  TRY(wait_for_quit());
  if (auto copied = copy_folder(plan_.source, transaction.staging()); !copied)
    return fail(Error::Kind::Io, "staging the update: " + copied.error().message());
  // Checks the staged copy rather than the source: what is verified is what gets swapped in.
  TRY(verify::verify_bundle(transaction.staging(), plan_.bundle_id, plan_.version, keys_));

  if (!plan_.relaunch) {
    if (auto published = transaction.publish(); !published)
      return fail(Error::Kind::Io, "swapping the bundle: " + published.error().message());
    transaction.keep();
    return {};
  }
  const std::string live = transaction.live();
  // running() compares this text with the links in /proc, so it is built from the transaction's
  // live path.
  const std::string exe = live + "/bin/" + plan_.exe;
  const std::string ready_root = plan_.state_dir + "/ready";
  // A timeout of 0 in the plan becomes one second.
  const std::uint64_t timeout = std::max<std::uint64_t>(plan_.ready_timeout_secs, 1);
  // The first callback serves both launches: false starts the new version and waits for its
  // receipt, true reopens the previous one. The second stops what still runs of the failed
  // version.
  const auto result = transaction.replace(
      [&](bool rolled_back) -> Result<void> {
        if (!rolled_back) return first_launch(exe, ready_root, timeout);
        reopen_previous(live);
        return {};
      },
      [&] { return stop_failed(exe); });
  reap();
  return result;
}

}  // namespace

// Starts the program with this process's environment, changed by `env`. Inherited entries that are
// about to be set again are dropped first, so that no old value stands beside the new one. An
// inherited ready folder is dropped even without a new one, so a reopened previous version doesn't
// report to it.
Result<pid_t> open(const std::string& app, const std::string& exe,
                   const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env,
                   const std::optional<std::string>& ready_dir) {
  std::vector<std::string> variables;
  const auto named = [](const std::string& entry, std::string_view name) {
    // "PATH=/bin" is named "PATH" but not "PAT": the character after the name must be '='. The
    // size test keeps that index in range.
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  };
  for (std::string& entry : child::environment()) {
    const bool replaced =
        named(entry, kReadyVariable) ||
        std::ranges::any_of(env, [&](const auto& pair) { return named(entry, pair.first); });
    if (!replaced) variables.push_back(std::move(entry));
  }
  for (const auto& [name, value] : env) variables.push_back(name + '=' + value);
  if (ready_dir) variables.push_back(std::string(kReadyVariable) + '=' + *ready_dir);
  std::erase_if(variables,
                [&](const std::string& entry) { return named(entry, kStartedByInstall); });
  // Tells wait_for_install in the new process to go on at once. Without it, that process would
  // wait for the helper to end while the helper waits for its receipt.
  variables.push_back(std::string(kStartedByInstall) + "=1");

  std::vector<std::string> argv = {app + "/bin/" + exe};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto pid = child::spawn({.argv = argv, .env = variables, .new_session = true});
  if (!pid) return fail(Error::Kind::Install, fmt::format("open: {}", std::strerror(pid.error())));
  return *pid;
}

std::optional<pid_t> ready_pid(const std::string& ready_dir, const std::string& bundle_id,
                               const std::string& exe) {
  // Listed anew on each call. A process that starts after this is found on the caller's next
  // round.
  const std::vector<pid_t> live = running(exe);
  const auto names = base::list_folder(ready_dir);
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    const auto text = base::read_regular_file(ready_dir + '/' + name, kLargestRecord);
    // A receipt that can't be read, or is only half written, is passed over and may be read on a
    // later round.
    if (!text) continue;
    const auto receipt = read_receipt(*text);
    if (!receipt) continue;
    // File name, bundle id and pid must agree, and the pid must be running: bundle "a.b" with pid
    // 42 needs the file "a.b.42".
    const std::string expected = fmt::format("{}.{}", bundle_id, receipt->pid);
    if (name == expected && receipt->bundle_id == bundle_id &&
        std::ranges::count(live, static_cast<pid_t>(receipt->pid)) > 0)
      return static_cast<pid_t>(receipt->pid);
  }
  return std::nullopt;
}

std::vector<pid_t> running(const std::string& exe) {
  std::vector<pid_t> found;
  for (const Process& process : processes_of(exe)) {
    // Helper runs are left out because stop_failed sends signals to all that this returns, and
    // would otherwise hit the helper itself.
    if (!process.is_helper) found.push_back(process.pid);
  }
  return found;
}

// Copies the contents of `from` into `to`, which must exist already. The walk gives a folder
// before what is in it, so each parent is there in time. A target that already exists is an error,
// as is a symbolic link or any other special file.
Result<void> copy_folder(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::recursive_directory_iterator walk(from, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::path relative = walk->path().lexically_relative(from);
    const std::string target = (fs::path(to) / relative).string();
    struct stat info{};
    if (lstat(walk->path().c_str(), &info) != 0)
      return std::unexpected(Error::io(walk->path().string(), errno));
    if (S_ISDIR(info.st_mode)) {
      if (mkdir(target.c_str(), 0755) != 0) return std::unexpected(Error::io(target, errno));
      continue;
    }
    if (!S_ISREG(info.st_mode))
      return fail(Error::Kind::Io, relative.string() + " isn't a folder or a regular file");
    const auto source = base::open_file(walk->path().string(), O_RDONLY | O_NOFOLLOW);
    if (!source) return fail(Error::Kind::Io, source.error().message());
    // Only the owner's execute bit is carried over; other permission bits of the source are
    // dropped.
    const mode_t mode = (info.st_mode & S_IXUSR) ? 0755 : 0644;
    const auto copy = base::open_file(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (!copy) return fail(Error::Kind::Io, copy.error().message());
    // The mode given when the file is created is cut by the umask: under 077, 0755 would end up as
    // 0700. This sets it in full.
    fchmod(copy->get(), mode);
    std::vector<char> chunk(1 << 16);
    for (;;) {
      const ssize_t got = read(source->get(), chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(Error::io(walk->path().string(), errno));
      if (got == 0) break;
      if (!base::write_all(copy->get(), {chunk.data(), static_cast<std::size_t>(got)}))
        return std::unexpected(Error::io(target, errno));
    }
  }
  // A failed step of the walk ends the loop just as reaching the end does; only `error` tells the
  // two apart.
  if (error) return std::unexpected(Error::io(from, error.value()));
  // The swap is only as good as what reached the disk before it.
  const base::UniqueFd folder(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushes the whole file system that holds `to`, in place of a sync for each file.
  if (!folder || syncfs(folder.get()) != 0) return std::unexpected(Error::io(to, errno));
  return {};
}

// Returns at once for an instance the helper started, and for a program outside a release folder.
// Otherwise it waits while an install runs, for up to three minutes, and then replaces this
// process with the program now in the release folder.
void wait_for_install(char** argv) {
  if (std::getenv(std::string(kStartedByInstall).c_str())) {
    // Not passed on: what this instance starts, and its own relaunch, are starts like any other.
    unsetenv(std::string(kStartedByInstall).c_str());
    return;
  }
  // Read before the wait, since the link may point elsewhere once the folder has been swapped.
  const auto exe = link_target("/proc/self/exe");
  const auto release = exe ? bundle::holding(*exe) : std::nullopt;
  if (!release) return;
  const auto deadline = steady_clock::now() + kInstallWait;
  bool waited = false;
  while ((helper_running(*exe) || install_locked(*release)) && steady_clock::now() < deadline) {
    // Prints the message once, however many rounds follow, and notes that there was a wait.
    if (!std::exchange(waited, true))
      std::fputs("quillet: waiting for the update to finish installing\n", stderr);
    std::this_thread::sleep_for(kPoll);
  }
  if (!waited) {
    // Reached only if the first look found neither a helper nor a lock, so no running install
    // loses its files here.
    install::clear_leftovers(*release);
    return;
  }
  // This process's own files may be the old version's, swapped away and deleted.
  const std::string program = *release + "/bin/" + fs::path(*exe).filename().string();
  // Keeps the pid and the arguments, and returns only on failure.
  execv(program.c_str(), argv);
  std::fputs(fmt::format("quillet: can't start {}: {}\n", program, std::strerror(errno)).c_str(),
             stderr);
  std::_Exit(1);
}

Result<void> apply(const Plan& plan, std::span<const format::PublicKey> keys) {
  return Run(plan, keys).apply();
}

// No value means this isn't a helper run and the program should start as usual. Otherwise the
// value is the exit code: 0 installed, 1 the install failed, 2 the plan is missing or unreadable.
std::optional<int> run_from_args(int argc, const char* const* argv,
                                 std::span<const format::PublicKey> keys) {
  if (argc < 2 || std::string_view(argv[1]) != kOption) return std::nullopt;
  if (argc < 3) {
    std::fputs(fmt::format("quillet: {} needs a plan file\n", kOption).c_str(), stderr);
    return 2;
  }
  const auto text = base::read_regular_file(argv[2], kLargestRecord);
  auto plan =
      text ? read_plan(*text) : std::unexpected(Error(Error::Kind::Io, text.error().message()));
  if (!plan) {
    std::fputs(
        fmt::format("quillet: can't read the install plan: {}\n", plan.error().message()).c_str(),
        stderr);
    return 2;
  }
  Run run(*plan, keys);
  const auto result = run.apply();
  log::line(plan->state_dir,
            result ? fmt::format("installed {} (from {})", plan->version, plan->from_version)
                   : fmt::format("install of {} failed: {}", plan->version, result.error().text()));
  // Covers the outcomes the launch steps haven't recorded: a failure without a rollback launch,
  // such as a bundle that didn't verify, and a success without relaunch. A successful relaunch was
  // recorded in first_launch.
  if ((!result && !run.recorded_failure()) || (result && !plan->relaunch)) {
    write_outcome(plan->state_dir,
                  {plan->version, plan->from_version, result.has_value(),
                   result ? std::nullopt : std::optional(result.error().text()), false});
  }
  // The download goes whether or not the install succeeded, and a failure to remove it doesn't
  // change the exit code.
  if (plan->download_dir) {
    std::error_code ignored;
    fs::remove_all(*plan->download_dir, ignored);
  }
  return result ? 0 : 1;
}

}  // namespace quillet_update::helper
