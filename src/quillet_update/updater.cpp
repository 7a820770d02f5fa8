/*
 * Runs update checks on one background thread and hands a verified download to a separate
 * installer process. The thread sleeps until a check is due or asked for, fetches the manifest,
 * decides, and downloads and verifies the archive before recording it as ready; installing turns
 * that record into a plan file for the spawned program. Three mutexes divide the shared state: one
 * for commands, one for the published status, one for the ready update. The atomic installing_
 * flag admits one install at a time and ends the thread's loop.
 */
#include "quillet_update/updater.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/files.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet_update/child.h"
#include "quillet_update/download.h"
#include "quillet_update/helper.h"
#include "quillet_update/log.h"
#include "quillet_update/records.h"
#include "quillet_update/verify.h"

namespace quillet_update::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::uint64_t kManifestLimit = 1 << 20;
// Caps one wait at 15 minutes so that the loop rereads the wall clock. A timed wait counts steady
// time, which on Linux stands still while the machine is suspended.
constexpr auto kLongestSleep = std::chrono::seconds(900);

/// Makes the folder private and refuses one that is a link or someone else's, so that nothing
/// verified is kept where another user could swap it.
Result<void> private_folder(const std::string& path) {
  if (auto made = base::create_private_folders(path); !made)
    return std::unexpected(Error::io(path, made.error().code));
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return std::unexpected(Error::io(path, errno));
  // Any permission for group or others refuses the folder: 0700 & 077 is 0, but 0750 & 077 is 050.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
    return fail(Error::Kind::Io, path + " isn't a private folder of this user");
  return {};
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Strips one matching pair of quotes, so "24.04" in quotes becomes 24.04. The size check keeps a
// lone quote from counting as both ends.
std::string unquoted(std::string_view value) {
  value = base::utf8::trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::optional<std::string> self_exe() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return exe.string();
}

}  // namespace

// Reads the name and version from os-release, trying the second path only if the first can't be
// read. A file without VERSION_ID gives no result at all, even when it has a name, and a repeated
// key's last value wins.
std::optional<SystemVersion> system_version() {
  auto text = base::read_file("/etc/os-release");
  if (!text) text = base::read_file("/usr/lib/os-release");
  if (!text) return std::nullopt;
  SystemVersion found{"Linux", ""};
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A last line without a newline leaves nothing over, which ends the loop.
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (line.starts_with("NAME=")) found.name = unquoted(line.substr(5));
    if (line.starts_with("VERSION_ID=")) found.version = unquoted(line.substr(11));
  }
  if (found.version.empty()) return std::nullopt;
  return found;
}

std::shared_ptr<Updater> Updater::start(Config config, OnChange on_change) {
  auto updater = std::make_shared<Updater>(std::move(config), std::move(on_change));
  try {
    // The thread gets a raw pointer on purpose: a shared one would keep the updater alive, and the
    // destructor that stops the thread would never run. The pointer stays valid because the
    // destructor joins.
    updater->thread_ = std::thread([raw = updater.get()] {
      // Linux allows 15 characters in a thread name; this one has 14.
      pthread_setname_np(pthread_self(), "quillet-update");
      raw->run();
    });
  } catch (const std::system_error& error) {
    base::fatal(std::string("spawn the updater thread: ") + error.what());
  }
  return updater;
}

Updater::Updater(Config config, OnChange on_change)
    : config_(std::move(config)), on_change_(std::move(on_change)) {}

// The last reference must not be dropped on the updater's own thread, for instance inside
// on_change, because a thread can't join itself.
Updater::~Updater() {
  stop();
  if (thread_.joinable()) thread_.join();
}

Status Updater::status() const {
  const std::lock_guard lock(status_mutex_);
  return status_;
}

// Requests made before the thread picks them up merge into one check; one made during a check
// starts another afterwards. The flags change under the lock so that the thread can't miss them
// between testing and waiting.
void Updater::check_now() {
  {
    const std::lock_guard lock(command_mutex_);
    check_requested_ = true;
    requested_by_user_ = true;
  }
  wake_.notify_all();
}

// Doesn't interrupt a check in progress: the thread sees the flag when it returns to its loop, so
// the destructor may wait for a download to end.
void Updater::stop() {
  {
    const std::lock_guard lock(command_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

// Publishes a state and reports it. Once Installing is set, later states are dropped, so a check
// still running can't overwrite it. The callback gets a copy after the lock is released and may
// therefore call status(); it runs on whichever thread called, the updater's or that of install's
// caller.
void Updater::set(State state, bool by_user) {
  Status copy;
  {
    const std::lock_guard lock(status_mutex_);
    if (std::holds_alternative<state::Installing>(status_.state)) return;
    status_.state = std::move(state);
    status_.by_user = by_user;
    copy = status_;
  }
  if (on_change_) on_change_(copy);
}

void Updater::run() {
  for (;;) {
    bool by_user = false;
    {
      std::unique_lock lock(command_mutex_);
      for (;;) {
        if (stopping_) return;
        if (check_requested_) break;
        // Not `status()`: the status's lock is never taken inside the command's.
        const Clock::rep last = last_check_;
        // Zero means no check yet, and the maximum makes one due at once. The clamp handles a
        // clock that was set back, where a negative age would stretch the wait beyond the
        // interval.
        const auto since = last != 0
                               ? std::max(Clock::now() - Clock::time_point(Clock::duration(last)),
                                          Clock::duration::zero())
                               : Clock::duration::max();
        if (since >= config_.interval) break;
        // With an interval of 3600 s and a check 600 s ago, 3000 s remain, so this waits 900 s and
        // the loop works it out again. Early wakes are harmless for the same reason.
        wake_.wait_for(lock, std::min<Clock::duration>(config_.interval - since, kLongestSleep));
      }
      by_user = requested_by_user_;
      // Cleared under the lock that read them, so a request arriving from here on counts for the
      // next round.
      check_requested_ = requested_by_user_ = false;
    }
    // A new check could delete the download subfolder that holds the installer's source and plan.
    if (installing_) return;
    check_once(by_user);
  }
}

void Updater::check_once(bool by_user) {
  // The interval counts from the start of a check, and a failed check counts too, so failures
  // aren't retried before the next interval unless asked for.
  const auto started = Clock::now();
  if (by_user) set(state::Checking{}, true);
  if (auto checked = check(by_user); !checked) {
    const std::string text = checked.error().text();
    log::line(config_.state_dir, "check failed: " + text);
    std::optional<Ready> ready;
    {
      const std::lock_guard lock(ready_mutex_);
      ready = ready_;
    }
    // A failed check doesn't withdraw an update that is already ready. A background check then
    // reports nothing, while a user's check goes from Checking back to Ready.
    if (!ready) {
      set(state::Failed{text}, by_user);
    } else if (by_user) {
      set(state::Ready{ready->manifest.version, ready->manifest.notes}, true);
    }
  }
  last_check_ = started.time_since_epoch().count();
  const std::lock_guard lock(status_mutex_);
  // Set after the states were reported, so copies passed to on_change during this check still
  // carry the previous time.
  status_.last_check = started;
}

// Drops only the record; the files stay until a later check clears the download folder.
void Updater::forget_ready() {
  const std::lock_guard lock(ready_mutex_);
  ready_.reset();
}

// Takes one manifest from fetch to outcome. Errors are returned for check_once to log and report;
// every other ending sets its own state before returning.
Result<void> Updater::check(bool by_user) {
  const std::string version = config_.version.text();
  TRY_ASSIGN(const std::string bytes,
             curl(config_.manifest_url, std::nullopt, kManifestLimit, version));
  TRY_ASSIGN(const format::Manifest manifest, format::verify_manifest(bytes, config_.keys));
  const auto system = system_version();
  TRY_ASSIGN(const decide::Decision decision,
             decide::decide(manifest, config_.bundle_id, config_.channel, config_.version,
                            system ? std::optional(system->version) : std::nullopt));
  log::line(config_.state_dir,
            fmt::format("manifest offers {} ({})", manifest.version, decide::debug_text(decision)));

  // Any answer but Update withdraws an earlier ready one. The last branch takes SystemTooOld for
  // granted, so a new kind of decision needs a branch of its own or std::get throws.
  if (!std::holds_alternative<decide::Update>(decision)) {
    forget_ready();
    if (std::holds_alternative<decide::UpToDate>(decision)) {
      set(state::UpToDate{}, by_user);
    } else if (std::holds_alternative<decide::ManualInstall>(decision)) {
      set(state::ManualInstall{manifest.version, manifest.dmg_url}, by_user);
    } else {
      set(state::SystemTooOld{manifest.version, std::get<decide::SystemTooOld>(decision).needs,
                              system ? system->name : "Linux"},
          by_user);
    }
    return {};
  }
  bool already_ready = false;
  {
    const std::lock_guard lock(ready_mutex_);
    // The same version isn't downloaded twice; only its notes are refreshed, and the rest stays as
    // it was when verified.
    if (ready_ && ready_->manifest.version == manifest.version) {
      ready_->manifest.notes = manifest.notes;
      already_ready = true;
    }
  }
  if (already_ready) {
    set(state::Ready{manifest.version, manifest.notes}, by_user);
    return {};
  }
  // A version whose last install failed isn't fetched again in the background, which would repeat
  // the download and the failure. A user's own request skips this and tries again.
  if (!by_user) {
    const auto outcome = helper::read_outcome(config_.state_dir);
    if (outcome && !outcome->ok && outcome->version == manifest.version) {
      return fail(Error::Kind::Install, fmt::format("{} failed to install last time: {}",
                                                    manifest.version, outcome->error.value_or("")));
    }
  }
  // The ready update's files go below; it must not stay ready without them.
  forget_ready();
  set(state::Downloading{manifest.version}, by_user);

  TRY(private_folder(config_.download_dir));
  const auto names = base::list_folder(config_.download_dir);
  if (!names) return std::unexpected(Error::io(config_.download_dir, names.error().code));
  for (const std::string& name : *names) {
    const std::string path = config_.download_dir + '/' + name;
    struct stat info{};
    // Clears the subfolders of earlier downloads. lstat leaves links alone, and loose files stay
    // too.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) remove_tree(path);
  }
  const std::string version_dir = config_.download_dir + '/' + manifest.version;
  // Fails if the folder is still there, so a download never starts among old files.
  if (mkdir(version_dir.c_str(), 0700) != 0) return std::unexpected(Error::io(errno));
  if (auto downloaded = download(manifest, version_dir); !downloaded) {
    remove_tree(version_dir);
    return downloaded;
  }
  return {};
}

// Each step relies on the one before: the archive must pass its check before it is unpacked, and
// the unpacked folder must pass its own before ready_ is set. On an error the caller removes the
// whole version folder.
Result<void> Updater::download(const format::Manifest& manifest, const std::string& version_dir) {
  const std::string version = config_.version.text();
  const std::string archive = version_dir + "/update.zip";
  // A body longer than announced stops one byte past it, and fails.
  TRY(curl(manifest.archive_url, archive, manifest.size, version));
  TRY(verify::verify_archive(archive, manifest, config_.keys));
  const std::string app_name = base::utf8::repair(fs::path(config_.bundle).filename().string());
  TRY_ASSIGN(const std::string unpacked, verify::extract(archive, version_dir + "/app", app_name));
  TRY(verify::verify_bundle(unpacked, config_.bundle_id, manifest.version, config_.keys));
  unlink(archive.c_str());
  {
    const std::lock_guard lock(ready_mutex_);
    ready_ = Ready{manifest, unpacked, version_dir};
  }
  log::line(config_.state_dir, manifest.version + " is downloaded and verified");
  set(state::Ready{manifest.version, manifest.notes}, false);
  return {};
}

// Writes the plan and starts the installer, without waiting for it to finish. ready_mutex_ is held
// until the process is spawned, so the record can't be replaced between reading its paths and
// handing them over.
Result<std::string> Updater::install(bool relaunch) {
  std::string version;
  {
    const std::lock_guard lock(ready_mutex_);
    if (!ready_) return fail(Error::Kind::Install, "no update is ready");
    // Tests and claims in one step, so of two simultaneous callers only one goes on.
    if (installing_.exchange(true))
      return fail(Error::Kind::Install, "the update is already installing");
    // Every failure after the claim has to leave through here, or installing_ would stay set and
    // block another attempt.
    const auto undo = [&](Error error) {
      installing_ = false;
      return std::unexpected(std::move(error));
    };
    // download_dir is this version's own folder, not the configured folder above it.
    helper::Plan plan{
        .source = ready_->bundle,
        .live = config_.bundle,
        .bundle_id = config_.bundle_id,
        .exe = config_.exe_name,
        .version = ready_->manifest.version,
        .from_version = config_.version.text(),
        .wait_pid = static_cast<std::uint32_t>(getpid()),
        .relaunch = relaunch,
        .args = config_.args,
        .env = config_.env,
        .state_dir = config_.state_dir,
        .download_dir = ready_->version_dir,
        .ready_timeout_secs = static_cast<std::uint64_t>(config_.ready_timeout.count())};
    auto text = helper::plan_json(plan);
    if (!text) return undo(text.error());
    const std::string plan_path = ready_->version_dir + "/plan.json";
    // The plan must be complete on disk before the spawn, since the child is given only its path.
    if (auto written = base::write_atomic(plan_path, *text + '\n'); !written)
      return undo(Error(Error::Kind::Io, written.error().message()));
    // Unless a program is configured, the running executable itself is started again, with the
    // helper option first.
    const auto exe = config_.program.empty() ? self_exe() : std::optional(config_.program);
    if (!exe) return undo(Error::io(errno));
    if (auto made = base::create_private_folders(config_.state_dir); !made)
      return undo(Error(Error::Kind::Io, made.error().message()));
    const std::string log_path = config_.state_dir + "/update.log";
    // Appending keeps the child's two output streams from overwriting each other, although each
    // has its own open file.
    auto out = base::open_file(log_path, O_WRONLY | O_APPEND | O_CREAT);
    auto err = base::open_file(log_path, O_WRONLY | O_APPEND | O_CREAT);
    if (!out || !err) return undo(Error(Error::Kind::Io, (!out ? out : err).error().message()));
    const auto pid = child::spawn({.argv = {*exe, std::string(helper::kOption), plan_path},
                                   .out = out->get(),
                                   .err = err->get(),
                                   .new_group = true});
    if (!pid) {
      return undo(Error(Error::Kind::Install,
                        fmt::format("starting the installer: {}", std::strerror(pid.error()))));
    }
    // Copied while locked, because the log line and the status below are written after the lock is
    // gone.
    version = ready_->manifest.version;
  }
  log::line(config_.state_dir,
            fmt::format("handed {} to the installer (relaunch: {})", version, relaunch));
  set(state::Installing{version, relaunch}, false);
  return version;
}

void Updater::install_on_exit() {
  if (installing_) return;
  {
    // Released before install, which takes the same mutex.
    const std::lock_guard lock(ready_mutex_);
    if (!ready_) return;
  }
  (void)install(false);
}

namespace {
// The holder itself, so that the updater stays reachable to the end of the process; the hook may
// run after static destructors.
std::atomic<const std::shared_ptr<Updater>*> at_exit = nullptr;

void install_now() {
  if (const auto* kept = at_exit.load()) (*kept)->install_on_exit();
}
}  // namespace

// The first updater registered wins: a later call finds the pointer set, frees its own holder and
// adds no second hook.
void install_at_exit(std::shared_ptr<Updater> updater) {
  const std::shared_ptr<Updater>* expected = nullptr;
  const auto* kept = new std::shared_ptr<Updater>(std::move(updater));
  if (!at_exit.compare_exchange_strong(expected, kept)) {
    delete kept;
    return;
  }
  std::atexit(install_now);
}

// Calling this and then exiting normally hands over only once, since the hook finds installing_
// already set.
void install_before_exit() {
  install_now();
}

// Answers the reason why this installation can't replace itself, or nothing when no obstacle is
// found. A bare relative name has no parent path and passes without further tests.
std::optional<std::string> install_blocker(const std::string& bundle, const std::string& data_dir) {
  const fs::path path(bundle);
  const fs::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  // The parent is tested because replacing a folder takes write access to the directory that holds
  // it.
  if (access(parent.c_str(), W_OK) != 0)
    return fmt::format("Quillet can't update itself: {} isn't writable for you.", parent.string());
  // download passes this folder's name to extract, while make_release names the zip's top folder
  // quillet, so the two have to agree.
  if (path.filename() != "quillet") {
    return fmt::format("Quillet can't update itself: its folder {} must be named quillet.", bundle);
  }
  std::error_code error;
  const fs::path real_bundle = fs::weakly_canonical(path, error);
  const fs::path real_data = fs::weakly_canonical(data_dir, error);
  // Compares whole path components: /opt/quillet/data runs through all of /opt/quillet and counts
  // as inside, as does an equal path, whereas /opt/quillet-data differs in its last component and
  // passes.
  const auto [end, _] =
      std::mismatch(real_bundle.begin(), real_bundle.end(), real_data.begin(), real_data.end());
  if (end == real_bundle.end()) {
    return fmt::format("Quillet can't update itself: its data folder {} is inside {}.", data_dir,
                       bundle);
  }
  return std::nullopt;
}

}  // namespace quillet_update::updater
