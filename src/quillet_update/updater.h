// The updater as the running application sees it: a thread "quillet-update" that checks the
// manifest at start and then every few hours, downloads and verifies a newer release into a
// private cache folder, and keeps a status for the application to show; and the install, which
// writes a plan and hands it to the helper run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "quillet_update/decide.h"
#include "quillet_update/error.h"
#include "quillet_update/format.h"

namespace quillet_update::updater {

struct Config {
  std::string manifest_url;
  std::string channel = "stable";
  std::string bundle_id = "quillet";
  std::string exe_name = "quillet";
  std::vector<format::PublicKey> keys;
  /// The installed release folder.
  std::string bundle;
  /// Holds update.log, last-install.json and ready/.
  std::string state_dir;
  /// A private folder (0700) that holds one folder per version being downloaded.
  std::string download_dir;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::chrono::seconds interval{21600};
  std::chrono::seconds ready_timeout{30};
  decide::Version version;
  /// The program whose helper run installs; this process's own when empty.
  std::string program;
};

namespace state {
struct Idle {};
struct Checking {};
struct UpToDate {};
struct Downloading {
  std::string version;
};
struct Ready {
  std::string version;
  std::string notes;
};
struct ManualInstall {
  std::string version;
  std::optional<std::string> download_page;
};
struct SystemTooOld {
  std::string version;
  std::string needs;
  /// The system's name, as os-release gives it.
  std::string system;
};
struct Failed {
  std::string message;
};
struct Installing {
  std::string version;
  bool relaunch = false;
};
}  // namespace state

using State =
    std::variant<state::Idle, state::Checking, state::UpToDate, state::Downloading, state::Ready,
                 state::ManualInstall, state::SystemTooOld, state::Failed, state::Installing>;

struct Status {
  std::optional<std::chrono::system_clock::time_point> last_check;
  State state;
  /// The change answers a check that the user asked for.
  bool by_user = false;
};

struct Ready {
  format::Manifest manifest;
  std::string bundle;
  std::string version_dir;
};

/// The system's name and version from os-release, or none.
struct SystemVersion {
  std::string name;
  std::string version;
};
std::optional<SystemVersion> system_version();

/// Shared by the handle, the thread and the exit hook.
class Updater : public std::enable_shared_from_this<Updater> {
 public:
  using OnChange = std::function<void(const Status&)>;

  /// Starts the thread; its first check runs at once. `on_change` is called on the thread that
  /// publishes a state, with no lock held.
  static std::shared_ptr<Updater> start(Config config, OnChange on_change);

  Updater(Config config, OnChange on_change);
  ~Updater();

  Status status() const;
  void check_now();
  /// Hands the ready update to the helper run; answers its version.
  Result<std::string> install(bool relaunch);
  void install_on_exit();

  /// Runs one check on the calling thread, as the thread does.
  void check_once(bool by_user);
  /// Stops the thread at its next wake, for tests.
  void stop();

 private:
  void run();
  void set(State state, bool by_user);
  Result<void> check(bool by_user);
  Result<void> download(const format::Manifest& manifest, const std::string& version_dir);
  void forget_ready();

  Config config_;
  OnChange on_change_;

  mutable std::mutex status_mutex_;
  Status status_;
  std::mutex ready_mutex_;
  std::optional<Ready> ready_;
  std::mutex command_mutex_;
  std::condition_variable wake_;
  bool check_requested_ = true;
  bool requested_by_user_ = false;
  bool stopping_ = false;
  std::atomic<bool> installing_ = false;
  /// The start of the last check in the system clock's ticks, or 0 before the first: the
  /// thread's waits read it under the command's lock, which is never held with the status's.
  std::atomic<std::chrono::system_clock::rep> last_check_ = 0;
  std::thread thread_;
};

/// Installs a ready update, without relaunching, when the process exits normally.
void install_at_exit(std::shared_ptr<Updater> updater);
/// Installs now what `install_at_exit` would at exit: for an application that is quitting, while it
/// still answers a second start, so that the helper runs before such a start can miss it.
void install_before_exit();

/// Why the folder can't be replaced in place: its parent isn't writable, it doesn't carry the
/// name the releases unpack to, or it holds the data folder, which a swap would take away.
std::optional<std::string> install_blocker(const std::string& bundle, const std::string& data_dir);

}  // namespace quillet_update::updater
