/*
 * Times scrolling and state changes in a virtual log of 100,000 rows, above all with every row
 * selected. Building a window runs a frame, selects if asked to and takes one snapshot, so the
 * first gathering of the selection stays out of the loops. Each loop then ends its round with
 * another snapshot, to include what the selection costs after a frame or a commit.
 */
#include <benchmark/benchmark.h>

#include "weft/el/el.h"
#include "weft/runtime/commit/committer.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/selection/selection_model.h"

namespace weft::runtime {
namespace {

using el::El;

struct Log {
  std::size_t rows = 100'000;
};

El log_row(const Log&, std::size_t index) {
  El line = el::row().h(28);
  for (std::size_t cell = 0; cell < 6; ++cell) {
    line.child(el::text("cell " + std::to_string((index * 6 + cell) % 2400)).w(200).selectable());
  }
  return line;
}

El log_view(const Log& log) {
  // The version is the same on every run of the view, so it signals no change in the rows, even
  // after a commit.
  El rows = el::column().virtualize(28).growth().rows_version(1).virtual_rows(
      {.count = log.rows,
       .key = [](const Log&, std::size_t index) { return std::to_string(index); },
       .build = log_row});
  return el::column(std::move(rows)).h(820).scroll_y().selection_group();
}

struct LogWindow {
  explicit LogWindow(bool selects_all) {
    runtime.frame(1.0 / 60);
    // Comes after the first frame, so the view has been built by the time its rows are selected.
    if (selects_all) runtime.part<SelectionModel>().select_all();
    runtime.part<SelectionModel>().snapshot();
  }

  Runtime runtime{Application::of(Log{}, log_view), {.viewport = {1320, 820}}};
};

/// One notch, one frame, and the look at the selection that any transaction takes.
void wheel_through_100000_rows(benchmark::State& state, bool selects_all) {
  LogWindow window(selects_all);
  for (auto _ : state) {
    // The point lies well inside the window, over the log. 3000 notches of 120 make 360,000 points
    // out of 2,800,000, so scrolling doesn't run into the end.
    window.runtime.part<PointerScroll>().wheel({600, 400}, -120);
    window.runtime.frame(1.0 / 60);
    benchmark::DoNotOptimize(window.runtime.part<SelectionModel>().snapshot());
  }
}
BENCHMARK_CAPTURE(wheel_through_100000_rows, plain, false)
    ->Iterations(3000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wheel_through_100000_rows, all_selected, true)
    ->Iterations(3000)
    ->Unit(benchmark::kMillisecond);

/// After the view has run, the selected rows are gathered anew.
void change_state_with_all_selected(benchmark::State& state) {
  LogWindow window(true);
  for (auto _ : state) {
    window.runtime.part<Committer>().recommit();
    benchmark::DoNotOptimize(window.runtime.part<SelectionModel>().snapshot());
  }
}
BENCHMARK(change_state_with_all_selected)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft::runtime
