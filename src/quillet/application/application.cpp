#include "quillet/application/application.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <fmt/core.h>

#include "base/debug_quoted.h"
#include "base/fatal.h"
#include "base/hash.h"
#include "embedded/mono_bold.h"
#include "embedded/mono_regular.h"
#include "embedded/mulish_bold.h"
#include "embedded/mulish_medium.h"
#include "embedded/mulish_regular.h"
#include "embedded/mulish_semibold.h"
#include "quillet/application/screens.h"
#include "quillet/backend/core_backend.h"
#include "quillet/backend/demo/demo_backend.h"
#include "quillet/backend/jobs.h"
#include "quillet/backend/unavailable_backend.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/keys.h"
#include "quillet/ops/pump.h"
#include "quillet/update/update.h"
#include "quillet/views/shell/shell.h"
#include "quillet_core/store/store.h"
#include "quillet_update/updater.h"
#include "weft/app/app.h"

namespace quillet {
namespace {

using weft::app::Arguments;

std::atomic<bool> store_failed = false;

/// Where the store can't be opened, the window says why: a start from the desktop shows no
/// standard error.
std::shared_ptr<backend::Backend> open_backend(std::optional<std::string>& failure) {
  auto opened = backend::open_core_backend();
  if (opened) return *std::move(opened);
  fmt::print(stderr,
             "quillet: couldn't open the Quillet store: {}\n"
             "(run `quillet --demo` to try the app on sample data)\n",
             opened.error());
  store_failed = true;
  failure = opened.error();
  return backend::make_unavailable_backend("the Quillet store couldn't be opened: " + *failure);
}

const Screen* find_screen(std::string_view name) {
  const auto found = std::ranges::find(screens(), name, &Screen::name);
  return found == screens().end() ? nullptr : &*found;
}

/// One run of the window: its state, and the runner that carries the state's backend calls. The
/// runner outlives the state, and stops the backend when it goes.
struct Session {
  Session(std::shared_ptr<backend::Backend> backend, bool demo, state::Clock clock)
      : jobs(std::move(backend)), app(jobs, demo, clock) {}
  // While this instance still answers a second start, which then finds the helper running.
  ~Session() { quillet_update::updater::install_before_exit(); }

  backend::JobRunner jobs;
  App app;
};

std::shared_ptr<App> init(std::shared_ptr<backend::Backend> backend, const Arguments& arguments) {
  update::note_arguments(arguments);
  const bool demo = std::ranges::count(arguments, "--demo") > 0;
  // A whole second, so that the ages of the demo's sample times, which count back from it, depend
  // on the window's clock alone.
  const base::UtcTime start{base::UtcTime::now().seconds};
  std::optional<std::string> failure;
  if (!backend) backend = demo ? backend::make_demo_backend(start) : open_backend(failure);
  auto session = std::make_shared<Session>(std::move(backend), demo, state::Clock(start));
  App& app = session->app;
  app.store_failure = std::move(failure);
  ops::load_all(app);
  while (ops::pump(app)) continue;

  // The command line was checked before anything opened: a screen it names is known.
  if (const auto option = std::ranges::find(arguments, "--screen"); option != arguments.end()) {
    const Screen* screen = arguments.end() - option >= 2 ? find_screen(option[1]) : nullptr;
    if (!screen) base::fatal("a start went on past a screen that isn't known");
    screen->set_up(app);
  }
  while (ops::pump(app)) continue;
  return std::shared_ptr<App>(std::move(session), &app);
}

void setup(App& app, const weft::app::Waker& waker) {
  app.jobs.set_waker(waker);
  app.jobs.backend().start(waker);
  ops::set_mcp_status(app, app.jobs.backend().mcp_status());
}

}  // namespace

// The store is named by the folder it is, not by how its path is spelled: a trailing slash, a link
// or a relative QUILLET_HOME must not let a second Quillet open the same store, nor hand one
// store's start to the Quillet of another.
std::optional<std::string> instance_key(std::span<const std::string> arguments) {
  if (std::ranges::count(arguments, "--demo") > 0) return std::nullopt;
  const auto folder = quillet_core::store::default_dir();
  if (!folder) return std::nullopt;
  std::error_code error;
  std::filesystem::path path = std::filesystem::weakly_canonical(
      std::filesystem::absolute(*folder, error).lexically_normal(), error);
  if (error) return std::nullopt;
  if (!path.has_filename()) path = path.parent_path();
  return fmt::format("quillet-{:016x}", base::fx_hash(std::string_view(path.native())));
}

std::optional<std::string> refused_arguments(std::span<const std::string> words) {
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (word == "--demo" || word == "--no-update-check") continue;
    if (word != "--screen") {
      return fmt::format("unknown option {}; see --help", base::debug_quoted(word));
    }
    if (++at == words.size()) return "--screen needs a NAME; see --help";
    if (find_screen(words[at])) continue;
    std::string names;
    for (const Screen& screen : screens()) (names += names.empty() ? "" : ", ") += screen.name;
    return fmt::format("no screen {}; try one of: {}", base::debug_quoted(words[at]), names);
  }
  return std::nullopt;
}

int exit_code() {
  return store_failed ? 1 : 0;
}

weft::app::Description describe(std::shared_ptr<backend::Backend> backend) {
  weft::app::App<App> window(
      "Quillet",
      [backend = std::move(backend)](const Arguments& arguments) {
        return init(backend, arguments);
      },
      shell::view);
  window.on_setup(setup);
  window.poll = ops::poll;
  window.on_key = ops::on_key;
  // Only a real window is ever ready, so headless runs start no updater, and keep to the window's
  // clock for the calendar too.
  window.on_ready = [handle = window.handle()] {
    handle.update([](App& app, weft::el::Tx&) { app.clock.follow_system_calendar(); });
    update::start(handle);
  };
  for (const update::MenuItem& item : update::menu_items())
    window.menu_item({.id = item.id, .title = item.label}, item.action);
  for (const Screen& screen : screens()) window.scene(std::string(screen.name), screen.set_up);

  window.identifier = "quillet";
  window.single_instance = instance_key;
  window.fonts = {mulish_regular(), mulish_medium(), mulish_semibold(),
                  mulish_bold(),    mono_regular(),  mono_bold()};
  window.families = {.sans = "Mulish", .mono = "JetBrains Mono"};
  window.size = {1320, 820};
  window.min_size = weft::Size{900, 560};
  window.tab_all = true;
  // The content runs under a bare title bar, with the window's buttons in the toolbar's corner,
  // where the desktop lets a window draw its own; elsewhere the desktop's title bar stays.
  window.chrome = {
      .button_offset = weft::Point{16, 25}, .custom_titlebar = true, .content_drag = true};
  // The theme's translucent colours were chosen as they blend on the encoded values.
  window.srgb_blend = true;
  return window;
}

}  // namespace quillet
