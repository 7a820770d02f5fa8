/*
 * Times the commit of an unchanged grid of about 5000 nodes, with and without a memo around it,
 * and whole frames while a virtual list scrolls. Both views take their rows from the same builder,
 * so they differ in how rows are produced and not in what they hold. Each benchmark runs one frame
 * before its loop, which keeps the first build of the tree out of the figures.
 */
#include <benchmark/benchmark.h>

#include "weft/el/el.h"
#include "weft/runtime/commit/committer.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

using el::El;

constexpr WindowSetup kWindow{.viewport = {1320, 820}};

struct Grid {
  std::size_t rows = 0;
  bool memoised = false;
  std::size_t selected = 0;
};

/// 25 elements.
El grid_row(std::size_t index) {
  El line = el::row().key(std::to_string(index)).h(28).on_press([index](Grid& grid) {
    grid.selected = index;
  });
  for (std::size_t cell = 0; cell < 12; ++cell) {
    line.child(el::row(el::text("cell " + std::to_string((index * 12 + cell) % 2400)).truncate())
                   .w(100)
                   .px(8)
                   .items_center());
  }
  return line;
}

El whole_grid(const Grid& grid) {
  const auto build = [&] {
    El table = el::column();
    for (std::size_t index = 0; index < grid.rows; ++index) table.child(grid_row(index));
    return table;
  };
  // The second argument stays 0, so nothing tells the memo that the grid has changed between
  // commits. Both branches describe the same rows.
  return grid.memoised ? el::memo("grid", 0, build) : build();
}

El virtual_grid(const Grid& grid) {
  El rows = el::column().virtualize(28).growth().virtual_rows(
      {.count = grid.rows,
       .key = [](const Grid&, std::size_t index) { return std::to_string(index); },
       .build = [](const Grid&, std::size_t index) { return grid_row(index); }});
  return el::column(std::move(rows)).scroll_y();
}

void commit_5000_unchanged_nodes(benchmark::State& state, bool memoised) {
  Runtime runtime(Application::of(Grid{200, memoised}, whole_grid), kWindow);
  runtime.frame(1.0 / 60);
  for (auto _ : state)
    runtime::test::plant<Committer>(runtime).recommit(
        runtime::part<CommitBudget>(runtime).between_steps());
}
BENCHMARK_CAPTURE(commit_5000_unchanged_nodes, built, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(commit_5000_unchanged_nodes, memoised, true)->Unit(benchmark::kMillisecond);

/// Whole frames, three rows apart, through the same 900 rows.
void scroll_rows(benchmark::State& state) {
  Runtime runtime(Application::of(Grid{static_cast<std::size_t>(state.range())}, virtual_grid),
                  kWindow);
  runtime.frame(1.0 / 60);
  int step = 0;
  for (auto _ : state) {
    // A triangle wave: step 1 gives 84 * 299 = 25116, step 300 gives 0 and step 600 gives 25200,
    // which is 900 rows of 28. Even 1000 rows, 28000 high in a window of 820, leave room for that.
    runtime::test::plant<ScrollModel>(runtime).state_of(0)->y.offset =
        84 * std::abs(++step % 600 - 300);
    runtime.frame(1.0 / 60);
  }
}
// 1200 iterations make two full waves of 600 steps, so both sizes travel the same path.
BENCHMARK(scroll_rows)->Arg(1'000)->Arg(100'000)->Iterations(1200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft::runtime
