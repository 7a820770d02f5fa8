/*
 * Runs an application from its description and command line and turns the result into an exit
 * status. The command line is parsed once, then control goes to a windowed run or an offscreen
 * one. Windows below the main one can carry command lines of their own, so a windowed run first
 * takes out and runs those that want offscreen work, and an offscreen run hands over to a windowed
 * one when the chosen window asks for it. Tracing, telemetry and tree dumps work by wrapping the
 * hooks of a window description, so they are put in place before the window's setup runs.
 */
#include "weft/launcher/launch.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/debug_quoted.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/try.h"
#include "weft/app/app_handle.h"
#include "weft/playground/attach.h"
#include "weft/tooling/dump/tree_json.h"
#include "weft/tooling/dump/window_trace.h"
#include "weft/tooling/frame_times.h"
#include "weft/tooling/headless.h"
#include "weft/tooling/interaction/exporter.h"
#include "weft/tooling/interaction/gate.h"
#include "weft/tooling/interaction/watch.h"
#include "weft/tooling/script/headless_run.h"
#include "weft/tooling/virtual_desktop/run.h"
#include "weft/window/desktop/run.h"

namespace weft {
namespace {

using tooling::Args;
using tooling::failure;
using tooling::Outcome;

// Given for more than a command line that does not parse: an unknown window, a failed headless
// run, a failed playground attach and a trace that cannot be finished end with it too.
constexpr int usage_error = 2;
/// A windowed run that fails, as a program that stops on a fatal error does.
constexpr int window_failed = 101;

/// For `--live-tree`: lets a program that drives the window from outside see what it shows.
void publish_tree(app::Description& window, std::string path) {
  // The window's, from its setup on.
  auto shown = std::make_shared<runtime::Runtime*>();
  // The hook already there is moved into the new one before the assignment replaces it, so hooks
  // chain and none set earlier is lost. An unset hook is moved in empty, hence the test before the
  // call.
  window.setup = [shown, next = std::move(window.setup)](runtime::Runtime& runtime,
                                                         const app::Waker& waker) {
    *shown = &runtime;
    // The runtime is noted before the earlier setup runs, so the pointer is set whatever that
    // setup does.
    if (next) next(runtime, waker);
  };
  // The clock is made together with the hook and kept across frames. The tree is stamped in
  // seconds, so 1500 ms is passed on as 1.5.
  window.on_frame = [shown, path = std::move(path), clock = tooling::Stopwatch(),
                     next = std::move(window.on_frame)](const app::FrameEnd& end) {
    // The earlier hook goes first, so the tree is written after it has had its turn with the
    // frame.
    if (next) next(end);
    base::require(*shown != nullptr, "a window is set up before its first frame");
    const auto written =
        base::write_atomic(path, tooling::json_text(tooling::tree_json(**shown, clock.ms() / 1e3)));
    // A failed write is reported and the run goes on; the next frame writes the tree again.
    if (!written) fmt::print(stderr, "--live-tree {}\n", written.error().message());
  };
}

// Success is 0 whatever `failed` is. Callers here test the result as a condition, so `failed` must
// not be 0.
int status_of(const Outcome<>& outcome, int failed) {
  if (outcome) return 0;
  fmt::print(stderr, "{}\n", outcome.error());
  return failed;
}

/// Times the interactions of every window of the application, each frame ending when it reached
/// the screen where the desktop tells that, else when its report comes.
void attach_telemetry(app::Description& window) {
  // Goes down the whole tree of windows; each call makes a slot of its own, so windows do not
  // share a watch.
  for (app::Description& further : window.windows) attach_telemetry(further);
  // The hooks are made before there is a runtime to watch, so they share a slot that setup fills
  // later. The slot holds a weak pointer: the hooks do not keep the watch alive, and before setup
  // or after its end `lock` gives null and they just pass the call on.
  auto watch = std::make_shared<std::weak_ptr<tooling::interaction::Watch>>();
  window.setup = [watch, next = std::move(window.setup)](runtime::Runtime& runtime,
                                                         const app::Waker& waker) {
    *watch = tooling::interaction::Watch::attach_if_on(runtime);
    if (next) next(runtime, waker);
  };
  window.on_frame_report =
      [watch, next = std::move(window.on_frame_report)](const app::FrameReport& report) {
        if (next) next(report);
        // A skipped frame neither ends an interaction nor waits for a present; the earlier hook
        // has still been told of it.
        if (report.kind == app::FrameReport::Kind::Skipped) return;
        const auto attached = watch->lock();
        if (!attached) return;
        const double encoded = attached->clock().now();
        if (report.kind == app::FrameReport::Kind::Drawn && report.present_sequence) {
          // With a sequence number the end is left open until `on_present_time` brings the time
          // for the same number. Without one no such time can be matched, so the frame ends at the
          // moment of its report.
          attached->await_present(*report.present_sequence, encoded);
        } else {
          attached->finish(encoded, std::nullopt);
        }
      };
  window.on_present_time =
      [watch, next = std::move(window.on_present_time)](const app::PresentTime& time) {
        if (next) next(time);
        if (const auto attached = watch->lock())
          attached->presented(time.present_sequence, time.at);
      };
}

/// Takes out of the windows below `window` those whose own command line asks for offscreen work,
/// each with the arguments it goes by.
Outcome<> take_offscreen(app::Description& window,
                         std::vector<std::pair<app::Description, Args>>& taken) {
  // Erasing and inserting invalidate iterators, so `below` is taken anew from what each call
  // returns, and the end is read again on every round.
  for (auto below = window.windows.begin(); below != window.windows.end();) {
    // Depth first: by the time a window is judged, those under it that want offscreen work are
    // already in `taken`, so they run before it.
    TRY(take_offscreen(*below, taken));
    if (below->args) {
      TRY_ASSIGN(Args own, Args::parse(*below->args));
      if (!own.wants_window()) {
        // Its own windows stay in the application.
        std::vector<app::Description> under = std::exchange(below->windows, {});
        taken.emplace_back(std::move(*below), std::move(own));
        below = window.windows.erase(below);
        below = window.windows.insert(below, std::make_move_iterator(under.begin()),
                                      std::make_move_iterator(under.end()));
        // Steps over the windows just moved up, since the recursive call has judged them. With two
        // moved up, `below` lands on the window that followed the one taken out.
        below += static_cast<std::ptrdiff_t>(under.size());
        continue;
      }
    }
    ++below;
  }
  return {};
}

// Runs the application in real windows and blocks until they are done. The callbacks below hold
// references to locals of this function, so they are valid during `window::run` and no longer.
int run_window(app::Description application, const Args& args, std::string program) {
  // Windows whose own arguments ask for offscreen work run headless first, one after another.
  std::vector<std::pair<app::Description, Args>> offscreen;
  // Looks at the windows below the main one; the main window's own command line plays no part
  // here.
  if (const auto taken = take_offscreen(application, offscreen); !taken)
    return status_of(taken, usage_error);
  for (auto& [window, own] : offscreen) {
    // The first failure ends the run before a window opens.
    if (const int status =
            status_of(tooling::run_headless(std::move(window), own, true), usage_error))
      return status;
  }
  // Traces follow their windows, whose hooks find them here until the run is over.
  std::vector<std::unique_ptr<tooling::WindowTrace>> traces;
  // Held by pointer, a trace keeps its address when a later window makes the vector grow, which
  // the hooks attached to earlier windows depend on.
  const auto trace = [&traces](app::Description& window, const Args& by) {
    if (!by.native) return;
    traces.push_back(std::make_unique<tooling::WindowTrace>(
        tooling::WindowTrace::Options{.path = by.trace, .frames = by.frames, .all = by.trace_all}));
    traces.back()->attach(window);
  };
  // The arguments of further windows with a command line of their own, by key.
  std::map<std::string, Args, std::less<>> own_args;
  const auto prepare = [&](app::Description& window, window::Starting starting,
                           window::Options& options) -> Outcome<> {
    // A further window with a command line goes by it entirely: arguments, scene, size and theme
    // replace what the options held. Without `--theme` the darkness is left unset rather than set
    // to light.
    if (!starting.main && window.args) {
      TRY_ASSIGN(const Args own, Args::parse_split(*window.args));
      options.arguments = own.extra;
      options.scene = own.scene;
      options.size = own.size;
      options.dark = own.theme ? std::optional(own.is_dark()) : std::nullopt;
      options.continuous = own.native && own.frames;
      trace(window, own);
      // Kept under the window's key for `attach`, which has to find the same arguments. Preparing
      // a window again replaces the entry.
      own_args.insert_or_assign(window.key, own);
      return {};
    }
    // What measures a run, the window that --window selects alone.
    options.continuous = starting.selected && args.native && args.frames;
    if (starting.selected) trace(window, args);
    return {};
  };
  if (tooling::interaction::gate::on()) attach_telemetry(application);
  if (args.live_tree) publish_tree(application, *args.live_tree);
  // With no slash `rfind` gives npos, and adding 1 wraps to 0, which keeps the whole name;
  // "/opt/bin/demo" gives "demo". This is read before `application` and `program` are moved into
  // the run.
  const std::string identifier = !application.identifier.empty()
                                     ? application.identifier
                                     : program.substr(program.rfind('/') + 1);
  const auto attach = [&args, &own_args, identifier](app::Description& window,
                                                     runtime::Runtime& runtime) {
    // A window without an entry here falls back to the arguments of the application.
    const auto own = own_args.find(window.key);
    const Args& by = own != own_args.end() ? own->second : args;
    const auto attached = playground::attach(window, runtime,
                                             {.story = by.playground,
                                              .variant = by.variant,
                                              .live_window = true,
                                              .app_id = tooling::app_id().value_or(identifier)});
    if (!attached) {
      fmt::print(stderr, "{}\n", attached.error());
      // The callback has no result to report a failure through, so it ends the process itself.
      // `std::exit` does not unwind the stack, so the steps after `window::run` are not reached.
      std::exit(usage_error);
    }
  };
  const auto ran = window::run(std::move(application),
                               {.program = std::move(program),
                                .arguments = args.extra,
                                .window = args.window,
                                .scene = args.scene,
                                .size = args.size,
                                .dark = args.theme ? std::optional(args.is_dark()) : std::nullopt,
                                .hand_off = !args.native,
                                .prepare = prepare,
                                .attach = attach});
  // Comes before the status is looked at, so a failed run flushes its telemetry as well.
  tooling::interaction::flush();
  if (!ran) return status_of(ran, window_failed);
  for (const auto& traced : traces) {
    if (const int status = status_of(traced->finish(), usage_error)) return status;
  }
  return 0;
}

int run_offscreen(app::Description application, const Args& args, std::string program) {
  if (application.windows_for) {
    const auto desktop = tooling::virtual_desktop::desktop_of(args);
    if (!desktop) return status_of(std::unexpected(desktop.error()), usage_error);
    // The displays must be known before the windows made for them exist, and those windows must
    // exist before the list is flattened, else they could be neither listed nor chosen.
    app::add_windows_for(application, desktop->displays());
  }
  auto windows = app::flatten(std::move(application));
  if (!windows) return status_of(std::unexpected(windows.error()), usage_error);
  if (args.list_windows) {
    for (const app::Description& window : *windows) fmt::print("{}\n", window.key);
    return 0;
  }
  // Without `--window` the first window is chosen. The fallback is evaluated even when a name is
  // given, so the list must not be empty here.
  const auto chosen =
      std::ranges::find(*windows, args.window.value_or((*windows)[0].key), &app::Description::key);
  // Reached only when a name was given, since the fallback key is in the list; that is why
  // `*args.window` can be read below.
  if (chosen == windows->end()) {
    return status_of(
        windows->size() == 1
            ? failure("no such window; this app has only '{}'", (*windows)[0].key)
            : failure("no window {}; use --list-windows", base::debug_quoted(*args.window)),
        usage_error);
  }
  if (args.desktop) {
    // The position is worked out while the list is still in place, because the next line moves it
    // away.
    const auto index = static_cast<std::size_t>(chosen - windows->begin());
    return status_of(tooling::virtual_desktop::run(std::move(*windows), index, args), usage_error);
  }
  const bool among_windows = windows->size() > 1;
  app::Description window = std::move(*chosen);
  // A window with a command line of its own goes by it: opened for real, alone, when it asks for
  // no offscreen work.
  if (window.args) {
    const auto own = Args::parse(*window.args);
    if (!own) return status_of(std::unexpected(own.error()), usage_error);
    if (own->wants_window()) return run_window(std::move(window), *own, std::move(program));
    return status_of(tooling::run_headless(std::move(window), *own, among_windows), usage_error);
  }
  return status_of(tooling::run_headless(std::move(window), args, among_windows), usage_error);
}

}  // namespace

// An argument list in the description wins over `argv`. The `min` keeps the range valid when
// `argc` is 0: it is then empty instead of starting past its end.
int launch(app::Description application, int argc, char** argv) {
  const auto args =
      Args::parse(application.args.value_or(app::Arguments(argv + std::min(argc, 1), argv + argc)));
  if (!args) return status_of(std::unexpected(args.error()), usage_error);
  if (args->help) {
    fmt::print(stderr, "{}\n", tooling::usage);
    return 0;
  }
  // Decided once for the process: offscreen runs must ask for telemetry with WEFT_PERF=1.
  args->wants_window() ? tooling::interaction::gate::decide(false)
                       : tooling::interaction::gate::headless();
  if (args->wants_window())
    return run_window(std::move(application), *args, argc > 0 ? argv[0] : "weft-app");
  return run_offscreen(std::move(application), *args, argc > 0 ? argv[0] : "weft-app");
}

}  // namespace weft
