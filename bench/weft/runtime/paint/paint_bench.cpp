/*
 * Times the painter alone on a striped grid of 200 rows, at rest or scrolling, with part or all of
 * it in view. The window first runs frames until it settles; after that the benchmark writes the
 * scroll offset straight into the model and calls the painter, so no view or commit runs in the
 * loop. A warm-up precedes the allocation count, which is reported next to the sizes of the tree
 * and the display list.
 */
#include <benchmark/benchmark.h>

#include "support/allocation_counter.h"
#include "weft/display/display_list.h"
#include "weft/el/el.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

using el::El;

constexpr int kRows = 200;
constexpr float kRowHeight = 28;
constexpr Color kLine{0.2f, 0.2f, 0.2f, 1};

/// 25 elements. Tracked, the row moves with a spring track of its own.
El grid_row(int index, bool tracked) {
  El line = el::row().h(kRowHeight).hover(kLine).on_press([](int&) {});
  // Adding 1 keeps the first row from getting the id 0.
  if (tracked) line.spring_id(static_cast<std::uint32_t>(index) + 1);
  if (index % 2 == 1) line.fill(kLine.with_alpha(0.3f));
  for (int cell = 0; cell < 12; ++cell) {
    line.child(el::row(el::text("cell " + std::to_string(index * 12 + cell)).truncate())
                   .w(100)
                   .px(8)
                   .items_center()
                   .border(kLine));
  }
  return line;
}

/// The state says whether the rows are tracked.
El grid(const int& tracked) {
  El rows = el::column();
  for (int index = 0; index < kRows; ++index) rows.child(grid_row(index, tracked != 0));
  return el::column(std::move(rows)).scroll_y().scroll_fade(16);
}

void paint_5000_nodes(benchmark::State& state, double points_per_frame, float window_height,
                      bool spring_ids = false) {
  Runtime runtime(Application::of(spring_ids ? 1 : 0, grid),
                  {.viewport = {1320, window_height}, .scale = 2, .blend_srgb = true});
  // Posted before the settling frames, so that the setting is in place by the time painting is
  // measured.
  runtime.post(host_command::KeepSpringIds{spring_ids});
  while (runtime.frame(1.0 / 60)) continue;
  ScrollAxisState& scroll = runtime::test::plant<ScrollModel>(runtime).state_of(0)->y;
  const auto paint = [&] {
    // In the 820 window, 5600 - 820 = 4780 points can be scrolled. At 17.3 a frame, the 277th step
    // reaches 4792.1 and returns to 0, so the 600 warm-up frames pass through the grid twice. A
    // step of 0 leaves the offset alone.
    scroll.offset += points_per_frame;
    if (scroll.offset > scroll.end) scroll.offset = 0;
    runtime::test::plant<Painter>(runtime).paint();
  };

  // Once through the grid, so that every glyph has been rasterised.
  for (int frame = 0; frame < 600; ++frame) paint();
  const std::size_t allocations = ::test::allocation_count();
  for (auto _ : state) paint();
  const auto allocated = static_cast<double>(::test::allocation_count() - allocations);
  // The flag divides the total by the iterations, so this reads as allocations per paint.
  state.counters["allocations"] = {allocated, benchmark::Counter::kAvgIterations};
  state.counters["nodes"] = weft::runtime::part<weft::runtime::NodeTree>(runtime).size();
  // The instances left by the last paint, not a sum over the loop.
  state.counters["instances"] =
      static_cast<double>(runtime::part<display::DisplayList>(runtime).instances.size());
}
BENCHMARK_CAPTURE(paint_5000_nodes, resting, 0, 820)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint_5000_nodes, scrolling, 17.3, 820)->Unit(benchmark::kMillisecond);
// 5600 is 200 rows of 28, so the window is just tall enough for the whole grid.
BENCHMARK_CAPTURE(paint_5000_nodes, all_in_view, 0, 5600)->Unit(benchmark::kMillisecond);
// Every instance also takes the spring id of its row.
BENCHMARK_CAPTURE(paint_5000_nodes, scrolling_spring_ids, 17.3, 820, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paint_5000_nodes, all_in_view_spring_ids, 0, 5600, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft::runtime
