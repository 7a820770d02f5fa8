/*
 * Times a large table in a runtime that is driven by hand, and the highlighter on a long SQL text.
 * The table benchmarks share one path: each hands a step to measure_frames, which applies it, runs
 * one frame and records the CPU time of both. A step gets the number of its frame and derives a
 * direction or a row from it, so it keeps no state between calls. The highlighter benchmarks need
 * no runtime and change their text before each call.
 */
#include <algorithm>
#include <ctime>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "weft/runtime/cx.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_kit/root.h"
#include "weft_kit/syntax/highlighter.h"
#include "weft_kit/table/table.h"
#include "weft_kit/theme/ferrowmark.h"

namespace weft_kit {
namespace {

using weft::runtime::Runtime;

constexpr double kFrame = 1.0 / 60;
// Has to lie within the 1320 by 820 viewport, as the wheel events are aimed here.
constexpr weft::Point kPointer{600, 400};

struct Sheet {
  std::size_t rows = 0;
  std::size_t columns = 0;
  table::TableState table{};
};

El view(const Sheet& sheet) {
  std::vector<table::TableColumn> columns;
  for (std::size_t column = 0; column < sheet.columns; ++column) {
    columns.push_back({.key = std::to_string(column),
                       .title = fmt::format("column_{}", column),
                       .width = table::Width::fixed(130),
                       .sortable = true});
  }
  // Row keys are plain row numbers; select_in_table builds the same texts to name the row it
  // selects.
  const auto key = [](const Sheet&, std::size_t row) { return std::to_string(row); };
  return root(table::Table(sheet, &Sheet::table, &Sheet::rows, key)
                  .columns(std::move(columns))
                  .cell([](const Sheet&, std::size_t row, std::size_t column) {
                    return table::Cell{.text = fmt::format("cell {}, {}", row, column)};
                  })
                  .on_cell_press([](Sheet&) {})
                  .rows_version(0)
                  .striped()
                  .build(ferrowmark::kit(false)));
}

// Counts the calling thread alone, so neither waiting nor work on other threads shows up. 2 s and
// 500,000 ns give 2000.5.
double thread_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Whole frames in CPU time, each after one `step`, whose cells all have different texts.
template <class Step>
void measure_frames(benchmark::State& state, Step step) {
  const Sheet sheet{static_cast<std::size_t>(state.range(0)),
                    static_cast<std::size_t>(state.range(1))};
  Runtime runtime(weft::runtime::Application::of(sheet, view), {.viewport = {1320, 820}});
  runtime.handle(weft::runtime::host_event::PointerMoved{kPointer});
  // One simulated second runs before the timing starts, which keeps the first build of the table
  // out of the samples.
  for (int frame = 0; frame < 60; ++frame) runtime.frame(kFrame);

  std::vector<double> times;
  for (auto _ : state) {
    const double start = thread_milliseconds();
    // The number of samples so far doubles as the frame number, so steps see 0, 1, 2 and so on.
    step(runtime, times.size());
    runtime.frame(kFrame);
    // The difference is taken before push_back runs, so growth of the vector falls outside the
    // sample.
    times.push_back(thread_milliseconds() - start);
  }
  // The percentiles are read by index and need sorted samples, at least one of them. With 1000
  // samples the median is at 500 and the p99 at 990.
  std::ranges::sort(times);
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.counters["nodes"] =
      static_cast<double>(weft::runtime::part<weft::runtime::NodeTree>(runtime).live_count());
}

/// 2,400 points a second, turning round at the ends.
void scroll_table(benchmark::State& state) {
  // 200 rows give (5600 - 800) / 40 = 120 frames, so frames 0 to 119 move by -40 and 120 to 239 by
  // 40. With 100,000 rows a sweep lasts 69,980 frames, and a run of 1000 never turns. The result
  // is a divisor below and must be at least one, which takes 30 rows.
  const auto frames_per_sweep = static_cast<std::size_t>((state.range(0) * 28 - 800) / 40);
  measure_frames(state, [&](Runtime& runtime, std::size_t frame) {
    const float distance = frame / frames_per_sweep % 2 == 0 ? -40 : 40;
    weft::runtime::test::plant<weft::runtime::PointerScroll>(runtime).wheel(kPointer, distance);
  });
}

/// 2,400 points a second sideways, turning round at the ends. Now and then the rows are built
/// again for the columns that come into view.
void scroll_table_sideways(benchmark::State& state) {
  // 130 is the column width set in view and 1320 the width of the viewport. 50 columns give (6500
  // - 1320) / 40 = 129 frames, with the half frame dropped.
  const auto frames_per_sweep = static_cast<std::size_t>((state.range(1) * 130 - 1320) / 40);
  measure_frames(state, [&](Runtime& runtime, std::size_t frame) {
    const weft::runtime::NodeTree& tree = weft::runtime::part<weft::runtime::NodeTree>(runtime);
    // Looked up in each step, so the id is current even if the last frame changed the tree. The
    // node has to exist, as the result is dereferenced.
    const weft_motion::NodeId sideways = tree[*tree.find_named("sideways")].id;
    const float distance = frame / frames_per_sweep % 2 == 0 ? -40 : 40;
    weft::runtime::test::plant<weft::runtime::PointerScroll>(runtime).wheel_x(kPointer, distance,
                                                                              sideways);
  });
}
// The sheet must be wider than the viewport: the 10 columns in table_shapes make 1300 points,
// which would give a sweep of zero frames.
BENCHMARK(scroll_table_sideways)->Args({200, 50})->Iterations(1000)->Unit(benchmark::kMillisecond);

/// What a click or an arrow key costs: the view runs, and every mounted row is built again.
void select_in_table(benchmark::State& state) {
  measure_frames(state, [](Runtime& runtime, std::size_t frame) {
    // Rows 0 to 19 take turns, so each update selects another row than the one before.
    runtime.update([frame](Sheet& sheet) { sheet.table.select(std::to_string(frame % 20)); });
  });
}

void table_shapes(benchmark::internal::Benchmark* bench) {
  bench->Args({200, 50})->Args({100'000, 10})->Iterations(1000)->Unit(benchmark::kMillisecond);
}
BENCHMARK(scroll_table)->Apply(table_shapes);
BENCHMARK(select_in_table)->Apply(table_shapes);

// Appends whole statements until the limit is reached and then cuts to it exactly, so the last
// statement may be incomplete.
std::string sql_of_32_kib() {
  std::string sql;
  while (sql.size() < syntax::kMaxTextBytes) {
    sql +=
        "SELECT customers.name, count(*) AS placed, sum(orders.total_cents) -- by customer\n"
        "FROM orders JOIN customers ON customers.id = orders.customer_id\n"
        "WHERE orders.status <> 'cancelled' AND placed_at > $1 GROUP BY 1 LIMIT 200;\n";
  }
  sql.resize(syntax::kMaxTextBytes);
  return sql;
}

/// Each text is new to the cache and differs from the last one at both ends, so that all of it is
/// scanned, as after a paste.
void highlight_32_kib_of_sql(benchmark::State& state) {
  std::string sql = sql_of_32_kib();
  std::size_t edits = 0;
  for (auto _ : state) {
    weft::runtime::advance_commit_generation();
    // Nine digits and a space make ten bytes, and they replace ten bytes at each end, so the text
    // keeps its length.
    const std::string stamp = fmt::format("{:09} ", ++edits);
    sql.replace(0, stamp.size(), stamp);
    sql.replace(sql.size() - stamp.size(), stamp.size(), stamp);
    state.counters["ranges"] = static_cast<double>(syntax::highlight("sql", sql)->size());
  }
}
BENCHMARK(highlight_32_kib_of_sql)->Unit(benchmark::kMillisecond);

/// A keystroke in the middle of the text: only its line is scanned again.
void highlight_a_keystroke_in_32_kib_of_sql(benchmark::State& state) {
  std::string sql = sql_of_32_kib();
  std::size_t edits = 0;
  for (auto _ : state) {
    weft::runtime::advance_commit_generation();
    // The index runs over a, b, c and the space and never reaches the terminator of the literal.
    sql.insert(sql.size() / 2, 1, "abc "[edits++ % 4]);
    state.counters["ranges"] = static_cast<double>(syntax::highlight("sql", sql)->size());
  }
}
BENCHMARK(highlight_a_keystroke_in_32_kib_of_sql)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft_kit
