/*
 * Times press and key dispatch in windows of 50 to 50,000 buttons, and the wake of a window at
 * rest. Each window is first brought to rest with its last button focused; actions then go
 * straight to the dispatcher, with no frame in between. The handlers count their calls in the app
 * state, and that count is checked after the loop.
 */
#include <benchmark/benchmark.h>

#include "weft/el/el.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/action_dispatcher.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

struct App {
  std::int64_t buttons = 0;
  std::int64_t calls = 0;
};

el::El view(const App& app) {
  // The result is true on every call, as the count is raised before it is compared. The buttons
  // have no key handler of their own, so a key typed at the focused one is left to this one.
  el::El root =
      el::row().key("app").flex_wrap().on_key([](App& state) { return ++state.calls > 0; });
  for (std::int64_t index = 0; index < app.buttons; ++index) {
    root.child(el::row().key(std::to_string(index)).size(8, 8).focusable().on_press([](App& state) {
      ++state.calls;
    }));
  }
  return root;
}

/// At rest, with the last button focused.
struct Buttons : Runtime {
  explicit Buttons(std::int64_t count)
      : Runtime(Application::of(App{count}, view), {.viewport = {1320, 820}},
                {.log_events = false}) {
    frame(0);
    // Needs the frame before it, which creates the nodes that last() looks up. The frames after it
    // let the change of focus settle.
    test::plant<FocusController>(*this).set_focus(last());
    while (frame(1.0 / 60)) continue;
  }

  const KeyPath& last() { return part<NodeTree>(*this).nodes().back().path; }
};

void dispatch(benchmark::State& run, Buttons& window, const Action& action) {
  ActionDispatcher& dispatcher = runtime::test::plant<ActionDispatcher>(window);
  el::Tx frame;
  for (auto _ : run) dispatcher.run(action, frame);
  // Exactly one call per iteration passes, so a handler that ran twice fails too.
  if (window.state<App>().calls != run.iterations()) run.SkipWithError("the handler did not run");
}

void dispatch_press(benchmark::State& run) {
  Buttons window(run.range(0));
  dispatch(run, window, action::Press{window.last()});
}
BENCHMARK(dispatch_press)->Arg(50)->Arg(5'000)->Arg(50'000);

void dispatch_key(benchmark::State& run) {
  Buttons window(run.range(0));
  dispatch(run, window, action::Key{{Key::typed("x")}});
}
BENCHMARK(dispatch_key)->Arg(50)->Arg(5'000)->Arg(50'000);

/// What a wake of the event loop costs a window at rest; `frames` counts those it asks for.
void resting_wake(benchmark::State& run) {
  Buttons window(run.range(0));
  test::plant<Application>(window).poll = [](App&) { return false; };
  double frames = 0;
  for (auto _ : run) {
    // Adds 1 or 0; the timer is looked at only when the wake itself answers with sleep.
    frames +=
        window.resting_wake() != RestingWake::Sleep || part<Timeline>(window).timer_deadline();
  }
  run.counters["frames"] = frames;
}
BENCHMARK(resting_wake)->Arg(5'000);

}  // namespace
}  // namespace weft::runtime
