/*
 * Times pointer moves over 10,000 buttons, wheel notches through a virtual table of 100,000 rows,
 * and commits while that whole table is selected. Each window runs frames until it is at rest
 * before anything is measured. Input enters through host events or directly at the router, and the
 * benchmarks that rely on a setup, such as all buttons being painted or a selection being present,
 * report an error when it is missing.
 */
#include <benchmark/benchmark.h>

#include "support/allocation_counter.h"
#include "weft/el/el.h"
#include "weft/runtime/commit/committer.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

constexpr double kFrame = 1.0 / 60;

struct App {};

// The constructor returns only once a frame asks for no further one, so a view that never comes to
// rest can't be used here.
struct Window : Runtime {
  explicit Window(View view)
      : Runtime(Application::of(App{}, std::move(view)), {.viewport = {1320, 820}},
                {.log_events = false}) {
    while (frame(kFrame)) continue;
  }
};

el::El buttons(const App&) {
  el::El root = el::row().flex_wrap();
  for (int index = 0; index < 10'000; ++index) {
    // At 10 points each, 132 buttons fit across 1320, so 10,000 take 76 lines and 760 points of
    // height: all lie inside the window of 820. Larger buttons would push some out of view.
    root.child(
        el::row().size(10, 10).hover(color::kWhite).on_press([](App&) {}).on_hover_change([](App&) {
        }));
  }
  return root;
}

/// Among the first buttons, which hit testing reaches last. Every move enters another one.
void pointer_move_over_10000_nodes(benchmark::State& run) {
  Window window(buttons);
  if (runtime::part<PaintRecords>(window).hits.size() < 10'000)
    run.SkipWithError("not all are painted");
  std::vector<Queued> taken;
  int step = 0;
  const auto move = [&] {
    // Step 1 gives x = 15, step 99 gives 995 and step 100 returns to 5: the centres of the first
    // 100 buttons in the top line.
    window.handle(
        weft::runtime::host_event::PointerMoved{{static_cast<float>(++step % 100 * 10 + 5), 5}});
    benchmark::DoNotOptimize(runtime::test::plant<PointerRouter>(window).cursor());
    // Takes what the move queued without running it, so that actions don't pile up from one move
    // to the next.
    runtime::test::plant<ActionQueue>(window).take(taken);
  };
  for (int warm_up = 0; warm_up < 4; ++warm_up) move();
  const std::size_t allocations = ::test::allocation_count();
  for (auto _ : run) move();
  // A total over the whole loop, not an average per move.
  run.counters["allocations"] = static_cast<double>(::test::allocation_count() - allocations);
}
BENCHMARK(pointer_move_over_10000_nodes)->Unit(benchmark::kMicrosecond);

el::El table(const App&) {
  const el::RowSource rows{
      .count = 100'000,
      .key = [](const App&, std::size_t row) { return std::to_string(row); },
      .build =
          [](const App&, std::size_t row) {
            el::El cells = el::row().h(24).hover(color::kWhite);
            for (std::size_t column = 0; column < 6; ++column) {
              cells.child(el::text(std::to_string(row * 6 + column)).w(120).selectable());
            }
            return cells;
          }};
  return el::column(el::column().virtualize(24).growth().virtual_rows(rows))
      .selection_group()
      .scroll_y();
}

/// One notch of three lines and its frame, with nothing selected (0) and with everything (1).
void wheel_notch_through_100000_rows(benchmark::State& run) {
  Window window(table);
  window.handle(weft::runtime::host_event::PointerMoved{{10, 10}});
  if (run.range(0)) {
    // A click inside the table comes first, so that the select-all key that follows is meant for
    // its selection group.
    window.handle(weft::runtime::host_event::PrimaryPressed{{10, 10}});
    window.handle(weft::runtime::host_event::ButtonReleased{{weft::el::Button::Primary}, {10, 10}});
    window.handle(
        weft::runtime::host_event::KeyPressed{{Key::command('a'), {.cmd = true, .logo = true}}});
    window.frame(kFrame);
    // Without a selection, the run for 1 would quietly measure the same as the run for 0.
    if (runtime::part<SelectionModel>(window).collapsed()) run.SkipWithError("nothing is selected");
  }
  for (auto _ : run) {
    runtime::test::plant<WheelRouter>(window).wheel_event({.delta = {0, -120}, .point = {10, 10}});
    window.frame(kFrame);
  }
}
// 2000 notches of 120 come to 240,000 points, a tenth of the table's 2,400,000, so the end isn't
// reached.
BENCHMARK(wheel_notch_through_100000_rows)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

/// A commit that runs the view, then a transaction whose handler doesn't read the selection (0)
/// or does (1): only the reader gathers the selected rows anew.
void commit_with_100000_rows_selected(benchmark::State& run) {
  Window window(table);
  runtime::test::plant<SelectionModel>(window).select_all();
  for (auto _ : run) {
    runtime::test::plant<Committer>(window).recommit(
        runtime::test::plant<CommitBudget>(window).between_steps());
    const el::Tx tx = runtime::part<Transactions>(window).open();
    if (run.range(0)) benchmark::DoNotOptimize(tx.selection());
  }
}
BENCHMARK(commit_with_100000_rows_selected)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft::runtime
