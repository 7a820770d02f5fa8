/*
 * Times building a large element tree together with destroying it, since the temporary from each
 * call dies within its own iteration.
 */
#include <benchmark/benchmark.h>

#include "weft/el/el.h"

namespace weft::el {
namespace {

struct Grid {
  int selected = 0;
};

/// 5,001 elements: 200 pressable rows of 12 padded cells, each with a text.
El grid() {
  El table = column().key("grid");
  for (int index = 0; index < 200; ++index) {
    // Each line adds itself, 12 cells and 12 texts: 1 + 200 * 25 = 5,001. The handler copies
    // `index`, which is gone after the loop.
    El line =
        row().key(std::to_string(index)).h(28).hover(color::kBlack).on_press([index](Grid& state) {
          state.selected = index;
        });
    for (int cell = 0; cell < 12; ++cell) {
      line.child(row().w(120).px(8).items_center().child(text("cell value").truncate()));
    }
    table.child(std::move(line));
  }
  return table;
}

void build_and_drop_5000_elements(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(grid());
}
BENCHMARK(build_and_drop_5000_elements)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft::el
