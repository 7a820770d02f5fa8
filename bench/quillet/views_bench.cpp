// The main window's hot paths, measured as whole frames up to the instance list, without a GPU.

#include <algorithm>
#include <ctime>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quillet/ops/access.h"
#include "quillet/views/support/app_window.h"
#include "scratch_database/scratch_database.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/runtime.h"

namespace test {
namespace {

double thread_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Times each `step` with the frame after it, and reports the median, the 99th percentile, the
/// slowest of the first three (which find the caches cold), and how often the view ran.
template <class Step>
void measure_frames(benchmark::State& state, AppWindow& window, Step step) {
  window.run_for(1);
  window.take_view_calls();
  std::vector<double> times;
  for (auto _ : state) {
    const double start = thread_milliseconds();
    step(times.size());
    window.frame();
    times.push_back(thread_milliseconds() - start);
  }
  state.counters["first_ms"] = *std::max_element(times.begin(), times.begin() + 3);
  std::ranges::sort(times);
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.counters["view_calls"] = window.take_view_calls();
}

/// A SQLite database whose only table has 50 columns and 200 rows of different texts.
ScratchDatabase& wide_table() {
  static ScratchDatabase database(Dialect::Sqlite);
  static const bool filled = [] {
    std::string columns = "id INTEGER PRIMARY KEY";
    std::string values;
    for (int column = 1; column < 50; ++column) columns += fmt::format(", c{} TEXT", column);
    for (int row = 0; row < 200; ++row) {
      values += fmt::format("{}({}", row ? "," : "", row);
      for (int column = 1; column < 50; ++column)
        values += fmt::format(", 'r{} c{} text'", row, column);
      values += ")";
    }
    database.run(
        fmt::format("CREATE TABLE wide ({}); INSERT INTO wide VALUES {};", columns, values));
    return true;
  }();
  (void)filled;
  return database;
}

void scroll_a_wide_page(benchmark::State& state) {
  ScratchStore store;
  store.add(wide_table());
  AppWindow window(store.backend());
  const weft::Point over_rows = window.box("grid").center();
  window.move_to(over_rows);
  // Down and back up, 40 points a frame, over the 200 rows of 28 points.
  measure_frames(state, window, [&](std::size_t frame) {
    const float distance = frame / 120 % 2 == 0 ? 40 : -40;
    window.plant<weft::runtime::PointerScroll>().wheel(over_rows, distance);
  });
  state.counters["rows"] = static_cast<double>(window.app.grid.page.rows.size());
  state.counters["columns"] = static_cast<double>(window.app.grid.page.columns.size());
}
BENCHMARK(scroll_a_wide_page)->Iterations(1000)->Unit(benchmark::kMillisecond);

void scroll_a_wide_page_sideways(benchmark::State& state) {
  ScratchStore store;
  store.add(wide_table());
  AppWindow window(store.backend());
  const weft::Point over_rows = window.box("grid").center();
  window.move_to(over_rows);
  const weft_motion::NodeId sideways = window.node("grid/sideways").id;
  // To the right and back, 40 points a frame, over the 50 columns.
  measure_frames(state, window, [&](std::size_t frame) {
    const float distance = frame / 100 % 2 == 0 ? -40 : 40;
    window.plant<weft::runtime::PointerScroll>().wheel_x(over_rows, distance, sideways);
  });
}
BENCHMARK(scroll_a_wide_page_sideways)->Iterations(1000)->Unit(benchmark::kMillisecond);

/// Reports the median, 99th percentile and slowest of the frame times.
void report_frames(benchmark::State& state, std::vector<double>& times) {
  std::ranges::sort(times);
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.counters["max_ms"] = times.back();
}

/// Runs frames until the window rests, timing each; answers how many asked for another.
int frames_until_rest(AppWindow& window, std::vector<double>& times) {
  for (int frames = 0;; ++frames) {
    const double start = thread_milliseconds();
    const bool more = window.frame();
    times.push_back(thread_milliseconds() - start);
    if (!more || frames == 120) return frames;
  }
}

/// Page Down to the foot of the 200 rows and Page Up back, timing the key's frame and every one
/// after it until the grid rests.
void page_through_a_wide_page(benchmark::State& state) {
  ScratchStore store;
  store.add(wide_table());
  AppWindow window(store.backend());
  window.click("rows/r2/c1");
  // Off the rows, whose hover would fade wherever a short scroll moves them under the pointer.
  window.move_to({4, 4});
  window.run_for(1);
  auto& keys = weft::runtime::test::plant<weft::runtime::Keyboard>(window.runtime);
  std::vector<double> times;
  int most_frames = 0;
  bool down = true;
  for (auto _ : state) {
    const std::size_t row = window.app.grid.cursor_cell.value().row;
    down = row == 0 || (down && row + 1 < window.app.grid.page.rows.size());
    keys.queue_key({down ? weft::Key::PageDown : weft::Key::PageUp});
    const double start = thread_milliseconds();
    window.frame();
    times.push_back(thread_milliseconds() - start);
    const int n = frames_until_rest(window, times);

    most_frames = std::max(most_frames, n);
  }
  report_frames(state, times);
  state.counters["frames_after_key"] = most_frames;
}
BENCHMARK(page_through_a_wide_page)->Iterations(200)->Unit(benchmark::kMillisecond);

/// A held Page Down and Down, 30 repeats a second, over the same page; then the frames after the
/// last repeat until the grid rests.
void hold_a_key_in_a_wide_page(benchmark::State& state) {
  ScratchStore store;
  store.add(wide_table());
  AppWindow window(store.backend());
  window.click("rows/r2/c1");
  // Off the rows, whose hover would fade wherever a short scroll moves them under the pointer.
  window.move_to({4, 4});
  window.run_for(1);
  auto& keys = weft::runtime::test::plant<weft::runtime::Keyboard>(window.runtime);
  std::vector<double> times;
  int most_frames = 0;
  for (auto _ : state) {
    for (int repeat = 0; repeat < 40; ++repeat) {
      const bool paging = repeat < 6 || repeat >= 34;
      const weft::Key key = repeat < 20 ? (paging ? weft::Key::PageDown : weft::Key::Down)
                                        : (paging ? weft::Key::PageUp : weft::Key::Up);
      keys.queue_key({key}, repeat > 0);
      for (int frame = 0; frame < 2; ++frame) {
        const double start = thread_milliseconds();
        window.frame();
        times.push_back(thread_milliseconds() - start);
      }
    }
    most_frames = std::max(most_frames, frames_until_rest(window, times));
  }
  report_frames(state, times);
  state.counters["frames_after_release"] = most_frames;
}
BENCHMARK(hold_a_key_in_a_wide_page)->Iterations(10)->Unit(benchmark::kMillisecond);

/// Types into the middle of the text, and takes the character out again on the next frame.
void type_and_take_back(AppWindow& window, std::size_t frame) {
  auto& keys = weft::runtime::test::plant<weft::runtime::Keyboard>(window.runtime);
  if (frame % 2 == 0) {
    keys.queue_key({weft::Key::typed("x")});
  } else {
    keys.queue_key({weft::Key::Backspace});
  }
}

/// Types on, so that every text is new to the caches, as in real typing.
void type_on(AppWindow& window, std::size_t frame) {
  constexpr std::string_view kTyped = "where total > 10 ";
  weft::runtime::test::plant<weft::runtime::Keyboard>(window.runtime)
      .queue_key({weft::Key::typed(kTyped.substr(frame % kTyped.size(), 1))});
}

/// Lines of a short query, over and over.
std::string queries(std::size_t bytes) {
  std::string sql;
  while (sql.size() < bytes) {
    sql +=
        "SELECT u.name, count(o.id) AS orders -- per customer\n"
        "  FROM users u JOIN orders o ON o.user_id = u.id\n"
        " WHERE o.status = 'paid' GROUP BY u.id ORDER BY 2 DESC LIMIT 50;\n";
  }
  return sql;
}

void keystroke_in_sql(benchmark::State& state, const std::string& sql,
                      void (*keys)(AppWindow&, std::size_t) = type_on) {
  AppWindow window{"sql"};
  window.update([&](quillet::App& app) {
    app.sql.editor.replace_text(sql);
    app.sql.editor.set_selection(sql.size() / 2, sql.size() / 2);
    app.sql.editor.focused = true;
  });
  measure_frames(state, window, [&](std::size_t frame) { keys(window, frame); });
  state.counters["bytes"] = static_cast<double>(window.app.sql.editor.text().size());
}

void keystroke_in_30_kib_of_sql(benchmark::State& state) {
  keystroke_in_sql(state, queries(30 * 1024));
}
BENCHMARK(keystroke_in_30_kib_of_sql)->Iterations(500)->Unit(benchmark::kMillisecond);

// A pasted script of 1.36 MB: a key should still cost a frame.
void keystroke_in_1_36_mb_of_sql(benchmark::State& state) {
  keystroke_in_sql(state, queries(1'360'000));
}
BENCHMARK(keystroke_in_1_36_mb_of_sql)->Iterations(100)->Unit(benchmark::kMillisecond);

/// As a dump writes it: an INSERT of many rows a line.
std::string long_lines(std::size_t bytes) {
  std::string sql;
  while (sql.size() < bytes) {
    sql += "INSERT INTO orders (id, user_id, status, total_cents) VALUES ";
    for (int row = 0; row < 400; ++row)
      sql += fmt::format("{}({}, {}, 'paid', {})", row ? ", " : "", sql.size(), row, row * 37);
    sql += ";\n";
  }
  return sql;
}

// A line of a dump is long: what a key costs there, apart from the script's length.
void keystroke_in_30_kib_of_long_lines(benchmark::State& state) {
  keystroke_in_sql(state, long_lines(30 * 1024));
}
BENCHMARK(keystroke_in_30_kib_of_long_lines)->Iterations(200)->Unit(benchmark::kMillisecond);

void keystroke_in_1_36_mb_of_long_lines(benchmark::State& state) {
  keystroke_in_sql(state, long_lines(1'360'000));
}
BENCHMARK(keystroke_in_1_36_mb_of_long_lines)->Iterations(100)->Unit(benchmark::kMillisecond);

/// A SQLite database of 2,000 small tables.
ScratchDatabase& many_tables() {
  static ScratchDatabase database(Dialect::Sqlite);
  static const bool filled = [] {
    std::string script;
    for (int table = 0; table < 2000; ++table)
      script += fmt::format("CREATE TABLE t{:04} (id INTEGER PRIMARY KEY, note TEXT);", table);
    database.run(script);
    return true;
  }();
  (void)filled;
  return database;
}

void keystroke_in_the_filter_of_2000_tables(benchmark::State& state) {
  ScratchDatabase& database = many_tables();
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  window.update([](quillet::App& app) {
    app.table_filter.replace_text("t1");
    app.table_filter.focused = true;
  });
  measure_frames(state, window, [&](std::size_t frame) { type_and_take_back(window, frame); });
  state.counters["tables"] = static_cast<double>(window.app.schema->tables().size());
}
BENCHMARK(keystroke_in_the_filter_of_2000_tables)->Iterations(500)->Unit(benchmark::kMillisecond);

/// A change of rule redraws the Access view of 2,000 tables.
void rule_change_among_2000_tables(benchmark::State& state) {
  ScratchStore store;
  store.add(many_tables());
  AppWindow window(store.backend());
  window.update([](quillet::App& app) { app.view = quillet::state::View::Access; });
  measure_frames(state, window, [&](std::size_t) {
    window.runtime.update([](quillet::App& app) { quillet::ops::toggle_schema_changes(app); });
  });
}
BENCHMARK(rule_change_among_2000_tables)->Iterations(300)->Unit(benchmark::kMillisecond);

/// Opens a quote and takes it back: all the text after it turns into a string and back.
void quote_and_take_back(AppWindow& window, std::size_t frame) {
  window.runtime.handle(weft::runtime::host_event::KeyPressed{
      {frame % 2 == 0 ? weft::Key::typed("'") : weft::Key(weft::Key::Backspace)}});
}

void quote_in_1_36_mb_of_sql(benchmark::State& state) {
  keystroke_in_sql(state, queries(1'360'000), quote_and_take_back);
}
BENCHMARK(quote_in_1_36_mb_of_sql)->Iterations(40)->Unit(benchmark::kMillisecond);

// The same lines ending in CRLF, as a script pasted from another system may.
void keystroke_in_1_36_mb_of_crlf_lines(benchmark::State& state) {
  std::string sql;
  for (const char c : queries(1'360'000)) {
    if (c == '\n') sql += '\r';
    sql += c;
  }
  keystroke_in_sql(state, sql);
}
BENCHMARK(keystroke_in_1_36_mb_of_crlf_lines)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace test
