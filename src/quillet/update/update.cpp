/*
 * Decides whether update checks can run in this process, starts the updater where they can, and
 * carries its status to the user as toasts, a sidebar row and a restart. `start` publishes the
 * handle first; then `set_up` either leaves a note saying why checks are off or passes a running
 * updater to `use`. Status changes enter through `on_change` and go through the handle to
 * `show_status`. What threads share sits in atomics whose pointees are never freed once published,
 * so a loaded pointer needs no lock. `request_restart`, `wait_until_idle` and `footer` work
 * together through RESTART_PENDING.
 */
#include "quillet/update/update.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/core.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/overloaded.h"
#include "base/utf8.h"
#include "quillet/ops/access.h"
#include "quillet_core/store/store.h"
#include "quillet_update/bundle.h"
#include "quillet_update/helper.h"
#include "quillet_update/log.h"
#include "quillet_update/records.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/shell/sidebar_row.h"

extern char** environ;

namespace quillet::update {

// Set by a request that finds the App busy, and cleared by the next one that finds it idle, which
// also ends the loop in `wait_until_idle`.
std::atomic<bool> RESTART_PENDING = false;

namespace {

namespace fs = std::filesystem;
namespace updater = quillet_update::updater;
namespace state = quillet_update::updater::state;
using Toast = ::quillet::state::Toast;
using weft::el::Tx;

constexpr std::string_view kRunning = QUILLET_VERSION;

/// What keeps each updater that `use` was given alive, the latest first: a caller may still be
/// holding one that a later `use` replaced.
struct Kept {
  std::shared_ptr<updater::Updater> updater;
  const Kept* before = nullptr;
};

// Set once each; they live until the process ends.
std::atomic<Handle*> HANDLE = nullptr;
// Null until `use` stores an updater, and for good where checks can't run. The pointee is owned by
// a node of KEPT, so the raw pointer stays valid after a replacement.
std::atomic<updater::Updater*> UPDATER = nullptr;
std::atomic<const Kept*> KEPT = nullptr;
// Why checks are off; the first note stored stays.
std::atomic<std::string*> UPDATE_NOTE = nullptr;
// A check asked for before the window was first shown, when `start` hasn't yet said what checks
// can do: it answers once it has.
std::atomic<bool> CHECK_ASKED_EARLY = false;

// Guards `passed_on`, which `note_arguments` replaces as a whole.
std::mutex arguments_mutex;
std::vector<std::string> passed_on;

constexpr weft::Icon kMenuIcon{
    "qlt-menu",
    "<path d=\"M2.75 4.5h10.5M2.75 8h10.5M2.75 11.5h10.5\" stroke=\"currentColor\" "
    "stroke-width=\"1.25\" stroke-linecap=\"round\"/>",
    16};

// Matches whole words only: "--demo" is found, "--demo=1" is not.
bool passed(std::string_view word) {
  const std::lock_guard lock(arguments_mutex);
  return std::ranges::count(passed_on, word) > 0;
}

void set_note(std::string note) {
  std::string* expected = nullptr;
  auto* kept = new std::string(std::move(note));
  // On a lost exchange a note is already in place and readers may hold it, so the new one is
  // dropped rather than swapped in.
  if (!UPDATE_NOTE.compare_exchange_strong(expected, kept)) delete kept;
}

/// The process's own arguments, without the program's path.
std::vector<std::string> process_arguments() {
  // The kernel ends each argument with a NUL, so "quillet\0--demo\0" gives "quillet" and "--demo",
  // of which the second is returned. An unreadable file gives no arguments.
  const std::string text = base::read_file("/proc/self/cmdline").value_or("");
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\0', at);
    // Without a closing NUL `end` is npos; the count is then larger than what is left, and substr
    // takes the rest. Two NULs in a row keep an empty argument as an empty word.
    words.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

/// Every variable whose name begins with QUILLET_, for the relaunch.
std::vector<std::pair<std::string, std::string>> quillet_variables() {
  std::vector<std::pair<std::string, std::string>> found;
  // The environment array ends with a null pointer.
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    // Splits at the first equals sign, so QUILLET_X=a=b gives the name QUILLET_X and the value
    // a=b.
    if (!text.starts_with("QUILLET_") || equals == std::string_view::npos) continue;
    found.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return found;
}

void report_last_install(const Handle& handle, const std::string& state_dir) {
  auto outcome = quillet_update::helper::read_outcome(state_dir);
  if (!outcome || outcome->reported) return;
  // Marked and written back before the toast is queued, so that a later start finds it reported
  // and stays silent.
  outcome->reported = true;
  quillet_update::helper::write_outcome(state_dir, *outcome);
  handle.update([outcome = *outcome](App& app, Tx&) {
    // A success is announced only by the version it installed; if another version is running,
    // nothing is said.
    if (outcome.ok && outcome.version == kRunning) {
      app.toast(Toast::Kind::Success, fmt::format("Updated to Quillet {}", outcome.version));
    } else if (!outcome.ok) {
      app.toast(Toast::Kind::Error, fmt::format("Quillet {} didn't install", outcome.version),
                fmt::format("Still on {}. {}", kRunning, outcome.error.value_or("")));
    }
  });
}

/// Why checks can't run here, or none; fills `config` when they can.
std::optional<std::string> configure(updater::Config& config) {
  // The tests run in order and the first that fails gives the reason shown to the user. `config`
  // may be partly filled by then, so it is fit for use only when none is returned.
  if (passed("--no-update-check")) return "Update checks are off (--no-update-check).";
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return error.message();
  const auto bundle = quillet_update::bundle::holding(exe.string());
  if (!bundle) return "Updates work in the installed app, not a development build.";
  const auto store = quillet_core::store::default_dir();
  if (!store) return store.error().message;
  if (auto blocked = updater::install_blocker(*bundle, *store)) return blocked;
  config.keys = quillet_update::compiled_keys();
  if (config.keys.empty()) return "This build has no update key, so it can't check for updates.";
  config.manifest_url =
      base::environment_variable("QUILLET_UPDATE_URL").value_or(QUILLET_DEFAULT_UPDATE_URL);
  if (config.manifest_url.empty())
    return "This build has no update address, so it can't check for updates.";
  const auto version = quillet_update::decide::parse_version(kRunning);
  if (!version) return version.error().text();
  const auto cache = base::cache_folder();
  if (!cache) return "There is no cache folder for downloads.";

  config.channel = base::environment_variable("QUILLET_UPDATE_CHANNEL").value_or("stable");
  config.bundle_id = "quillet";
  config.exe_name = exe.filename().string();
  config.bundle = *bundle;
  config.state_dir = *store + "/updates";
  config.download_dir = *cache + "/quillet/updates";
  // The relaunched program gets the same arguments and QUILLET_ variables as this one.
  config.args = process_arguments();
  config.env = quillet_variables();
  config.version = *version;
  return std::nullopt;
}

void show_status(App& app, Tx& tx, const updater::Status& status) {
  // Checks that run by themselves stay quiet; only one the user asked for is answered with a
  // toast.
  if (status.by_user) {
    std::visit(
        base::Overloaded{
            [&](const state::UpToDate&) {
              app.toast(Toast::Kind::Success, fmt::format("Quillet {} is up to date", kRunning));
            },
            [&](const state::Downloading& downloading) {
              app.toast(Toast::Kind::Neutral,
                        fmt::format("Downloading Quillet {}…", downloading.version));
            },
            [&](const state::Ready& ready) {
              app.toast(Toast::Kind::Success, fmt::format("Quillet {} is ready", ready.version),
                        "Restart from the sidebar, or it installs when you quit.");
            },
            [&](const state::ManualInstall& manual) {
              app.toast(Toast::Kind::Neutral,
                        fmt::format("Quillet {} is available", manual.version),
                        "This version is too old to update itself; download it from the "
                        "sidebar.");
            },
            [&](const state::SystemTooOld& old) {
              app.toast(Toast::Kind::Neutral,
                        fmt::format("Quillet {} needs {} {}", old.version, old.system, old.needs));
            },
            [&](const state::Failed& failed) {
              app.toast(Toast::Kind::Error, "Couldn't check for updates", failed.message);
            },
            [](const auto&) {},
        },
        status.state);
  }
  // Outside the test of `by_user`, so an update found in the background restarts too. It still
  // goes through `request_restart`, which waits while the App is busy.
  if (std::holds_alternative<state::Ready>(status.state) &&
      base::environment_variable("QUILLET_UPDATE_AUTO_RESTART") == "1")
    request_restart(app, tx);
}

void check_for_updates(App& app, Tx&) {
  updater::Updater* running = UPDATER.load();
  // No updater and no handle means that `start` hasn't run, so the request is remembered. With a
  // handle but no updater, checks are off and the note gives the reason.
  if (!running && !HANDLE.load()) {
    CHECK_ASKED_EARLY = true;
    return;
  }
  if (!running) {
    const std::string* note = UPDATE_NOTE.load();
    app.toast(Toast::Kind::Neutral, "Can't check for updates",
              note ? std::optional(*note) : std::nullopt);
    return;
  }
  app.toast(Toast::Kind::Neutral, "Checking for updates…");
  running->check_now();
}

// Runs on a thread of its own, which touches the App only inside `handle->update`. The handle must
// outlive the loop, as the one in HANDLE does.
void wait_until_idle(Handle* handle) {
  while (RESTART_PENDING) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    handle->update([](App& app, Tx& tx) {
      // The flag is read again here because another request may have cleared it since the loop
      // tested it; without that, a failed install could be tried a second time.
      if (RESTART_PENDING && !busy_reason(app)) request_restart(app, tx);
    });
  }
}

// Sets the notes off by a blank line, for appending to a help text; notes of nothing but white
// space add nothing.
std::string notes_part(const std::string& notes) {
  const std::string_view trimmed = base::utf8::trim(notes);
  return trimmed.empty() ? "" : "\n\n" + std::string(trimmed);
}

}  // namespace

void note_arguments(const std::vector<std::string>& arguments) {
  const std::lock_guard lock(arguments_mutex);
  passed_on = arguments;
}

void use(std::shared_ptr<updater::Updater> running, std::optional<Handle> handle) {
  if (handle) {
    Handle* expected = nullptr;
    auto* kept = new Handle(*std::move(handle));
    // The first handle stays for the whole process; a later one is dropped, since threads may hold
    // the first.
    if (!HANDLE.compare_exchange_strong(expected, kept)) delete kept;
  }
  // Kept to the end of the process, which the exit hook may outlive its statics to see.
  auto* kept = new Kept{std::move(running)};
  // The node joins the list before its updater is published, so no reader sees an updater without
  // an owner.
  kept->before = KEPT.exchange(kept);
  UPDATER.store(kept->updater.get());
}

namespace {

/// Says what checks can do here, and starts the updater where they can.
void set_up(Handle& handle) {
  // The demo writes nothing, not even the note that the last install was reported.
  if (passed("--demo")) return set_note("The demo doesn't check for updates.");
  // Comes before `configure`, so that the last install is reported even where checks turn out to
  // be off.
  if (const auto store = quillet_core::store::default_dir())
    report_last_install(handle, *store + "/updates");

  updater::Config config;
  if (auto off = configure(config)) return set_note(*std::move(off));
  // `on_change` needs only HANDLE, which `start` has already set, so a status that came before
  // `use` would still reach the App.
  auto running = updater::Updater::start(std::move(config), on_change);
  updater::install_at_exit(running);
  use(std::move(running));
}

}  // namespace

void start(Handle handle) {
  Handle* expected = nullptr;
  auto* kept = new Handle(std::move(handle));
  // A second call, or one after `use` was given a handle, ends here and sets nothing up.
  if (!HANDLE.compare_exchange_strong(expected, kept)) {
    delete kept;
    return;
  }
  set_up(*kept);
  // Must follow `set_up`, so that the early request finds either the updater or the note. The
  // exchange answers it once.
  if (CHECK_ASKED_EARLY.exchange(false))
    kept->update([](App& app, Tx& tx) { check_for_updates(app, tx); });
}

std::vector<MenuItem> menu_items() {
  return {{"quillet.check-for-updates", "Check for Updates…", &check_for_updates}};
}

weft::el::El menu_button(const weft_kit::Kit& kit) {
  return weft_kit::IconButton(kMenuIcon)
      .label("Quillet")
      .help("Quillet")
      // What a menu bar would hold: the items the application registered, Edit and Window.
      .on_press([](App&, Tx& tx) { tx.popup_app_menu(std::string("app-menu")); })
      .build(kit)
      .key("app-menu")
      // As a menu bar does, it leaves the focus where it was, for Edit's items to act on.
      .preserve_focus_on_press();
}

// The first match wins. Each text is a clause that finishes "as soon as that's done: …", so it has
// neither a capital nor a full stop.
std::optional<std::string> busy_reason(const App& app) {
  if (!app.approvals.requests.empty()) return "an agent's write is waiting for your approval";
  if (app.sql.running || app.grid.loading) return "a query is running";
  if (app.grid.editing || app.insert.open || app.delete_confirm) return "a row edit isn't saved";
  if (app.form.open) return "the connection sheet is open";
  if (ops::limits_dirty(app)) return "access limits aren't saved";
  if (quillet_update::busy::is_set(getpid())) return "work is in progress";
  return std::nullopt;
}

void request_restart(App& app, Tx& tx) {
  updater::Updater* running = UPDATER.load();
  if (!running) return;
  const auto reason = busy_reason(app);
  if (!reason) {
    // Cleared before the install is tried, so that a failure is shown once and not repeated every
    // second by the waiting thread.
    RESTART_PENDING = false;
    const auto installed = running->install(true);
    if (installed) {
      // The window closes only after the install call succeeded; on an error it stays open and
      // shows why.
      tx.close_window();
    } else {
      app.toast(Toast::Kind::Error, "Couldn't install the update", installed.error().text());
    }
    return;
  }
  // The exchange returns the old value: a second press while one is pending brings neither another
  // toast nor another thread.
  if (RESTART_PENDING.exchange(true)) return;
  app.toast(Toast::Kind::Neutral, "Restarting when you're done",
            fmt::format("Quillet restarts to update as soon as that's done: {}.", *reason));
  if (Handle* handle = HANDLE.load()) {
    try {
      std::thread(wait_until_idle, handle).detach();
    } catch (const std::system_error& error) {
      base::fatal(std::string("failed to spawn thread: ") + error.what());
    }
  }
}

void on_change(const updater::Status& status) {
  Handle* handle = HANDLE.load();
  if (!handle) return;
  // Takes a copy of the status, since the reference may be gone when the callback runs.
  handle->update([status](App& app, Tx& tx) { show_status(app, tx, status); });
}

std::optional<weft::el::El> footer(const App& app, const weft_kit::Kit& kit) {
  updater::Updater* running = UPDATER.load();
  if (!running) return std::nullopt;
  // One copy serves the whole row, so label and help agree. `ready` and `manual` point into it,
  // which is why the handlers below capture their own copies.
  const updater::Status status = running->status();
  std::string label, help;
  weft::el::TxHandler select;
  if (const auto* ready = std::get_if<state::Ready>(&status.state)) {
    if (RESTART_PENDING) {
      label = fmt::format("Restarting for {} when done", ready->version);
      // Worked out afresh each time the row is built. Once the App is idle but the waiting thread
      // hasn't yet looked, there is no reason and only the notes remain.
      const auto reason = busy_reason(app);
      help =
          (reason ? fmt::format("Quillet restarts to update as soon as that's done: {}.", *reason)
                  : std::string()) +
          notes_part(ready->notes);
    } else {
      label = "Update ready · Restart";
      help = fmt::format(
          "Quillet {} is downloaded and verified. Restart now, or it installs when you quit.{}",
          ready->version, notes_part(ready->notes));
    }
    select = [](App& later, Tx& tx) { request_restart(later, tx); };
  } else if (const auto* manual = std::get_if<state::ManualInstall>(&status.state)) {
    label = "Update available · Download";
    help = fmt::format(
        "Quillet {} can't install over this version; download it and unpack it in place of this "
        "one.",
        manual->version);
    if (manual->download_page) {
      select = [url = *manual->download_page](App&, Tx& tx) { tx.open_url(url); };
    } else {
      // There is nothing downloaded to restart into, so a restart could only fail, or promise to
      // happen once the window is idle and then fail.
      select = [version = manual->version](App& later, Tx&) {
        later.toast(Toast::Kind::Neutral, fmt::format("Quillet {} is available", version),
                    "This version is too old to update itself, and the release names no "
                    "download page.");
      };
    }
  } else {
    return std::nullopt;
  }
  weft_kit::shell::SidebarRow row(label);
  row.icon(ARROW_UP).on_select(std::move(select));
  weft::el::El built = row.build(kit).key("nav-update");
  // Empty when a pending restart has neither a reason nor notes.
  if (!help.empty()) built.help(std::move(help));
  return built;
}

}  // namespace quillet::update
