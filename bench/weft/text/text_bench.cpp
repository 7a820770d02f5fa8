/*
 * Times text layout and glyph output: table cells laid out cold, at new widths and from the cache,
 * a screen of glyphs, typing in a long text, and inputs chosen to provoke slow growth. The cell
 * benchmarks share one list of strings, so their times can be compared with each other and with
 * HarfBuzz alone. What separates them is the state of the text system: a new one each round for
 * cold, one already filled for the others.
 */
#include <chrono>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <hb.h>

#include "support/allocation_counter.h"
#include "weft/text/app_fonts.h"
#include "weft/text/fonts/font.h"

namespace weft::text {
namespace {

constexpr float kScale = 2;

/// What a table of customers would hold.
std::vector<std::string> make_cells(int count) {
  // Each row adds five cells, so 10,000 cells take 2000 rows. A count that isn't a multiple of
  // five is rounded up to whole rows.
  std::vector<std::string> cells;
  for (int row = 0; std::ssize(cells) < count; ++row) {
    cells.insert(cells.end(),
                 {std::to_string(100'000 + row), fmt::format("user{}@example.com", row),
                  fmt::format("Customer No {}", row), fmt::format("{}.{:02}", row * 7, row % 100),
                  fmt::format("2024-03-09 14:{:02}:{:02}", row / 60, row % 60)});
  }
  return cells;
}

const std::vector<std::string> kCells = make_cells(10'000);

// Without a width the lines are unbounded; with one, the text has to be broken to fit.
void lay_out_cells(TextSystem& system, std::optional<float> width) {
  for (const std::string& cell : kCells) {
    benchmark::DoNotOptimize(system.layout_rich(cell, {}, kBody, kScale, width));
  }
}

/// The floor for `cells_cold`: the same cells through the shaper and nothing else.
class HarfBuzzAlone {
 public:
  // Takes the first face of the first app font, so there must be at least one.
  HarfBuzzAlone() : face_(Face::from_bytes(app_fonts().front()).front()) {}
  // The buffer is a raw handle that the destructor frees; a copy would free it a second time.
  HarfBuzzAlone(const HarfBuzzAlone&) = delete;
  HarfBuzzAlone& operator=(const HarfBuzzAlone&) = delete;
  ~HarfBuzzAlone() { hb_buffer_destroy(buffer_); }

  void shape_cells() {
    for (const std::string& cell : kCells) {
      // Clearing also resets direction and script, which is why both are set again for each cell.
      // Reusing the one buffer avoids creating one per cell.
      hb_buffer_clear_contents(buffer_);
      // Offset 0 and length -1 mean that the whole string is shaped.
      hb_buffer_add_utf8(buffer_, cell.data(), static_cast<int>(cell.size()), 0, -1);
      hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
      hb_buffer_set_script(buffer_, HB_SCRIPT_LATIN);
      hb_shape(face_->harfbuzz(), buffer_, nullptr, 0);
    }
  }

 private:
  std::shared_ptr<const Face> face_;
  hb_buffer_t* buffer_ = hb_buffer_create();
};

void cells_harfbuzz_alone(benchmark::State& state) {
  HarfBuzzAlone harfbuzz;
  for (auto _ : state) harfbuzz.shape_cells();
}
BENCHMARK(cells_harfbuzz_alone)->Unit(benchmark::kMillisecond);

/// "vs_harfbuzz" compares each round with the shaper alone right before it, so that a machine
/// that slows down meanwhile moves both.
void cells_cold(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  HarfBuzzAlone harfbuzz;
  std::optional<TextSystem> system;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    state.PauseTiming();
    // A new system drops everything cached in the round before. It is built while the timer is
    // paused, as is the run of the shaper alone.
    system = app_text_system();
    const Clock::time_point before = Clock::now();
    harfbuzz.shape_cells();
    theirs += Clock::now() - before;
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    lay_out_cells(*system, std::nullopt);
    ours += Clock::now() - start;
  }
  // A ratio of sums over all rounds: 2 would mean that layout took twice as long as shaping alone.
  state.counters["vs_harfbuzz"] =
      std::chrono::duration<double>(ours) / std::chrono::duration<double>(theirs);
}
BENCHMARK(cells_cold)->Unit(benchmark::kMillisecond);

void cells_rebroken(benchmark::State& state) {
  TextSystem system = app_text_system();
  float width = 200;
  lay_out_cells(system, width);
  for (auto _ : state) {
    system.end_commit();
    // The width goes 200.25, 200.5 and so on, so no pass can reuse lines broken for an earlier
    // width.
    lay_out_cells(system, width += 0.25f);
  }
  state.counters["shaped"] = system.layout_count();
}
BENCHMARK(cells_rebroken)->Unit(benchmark::kMillisecond);

void cells_cached(benchmark::State& state) {
  TextSystem system = app_text_system();
  lay_out_cells(system, std::nullopt);
  // Read after the first pass has filled the cache, so the counter covers only repeated layouts.
  // It is a total over the loop.
  const std::size_t before = test::allocation_count();
  for (auto _ : state) lay_out_cells(system, std::nullopt);
  state.counters["allocations"] = static_cast<double>(test::allocation_count() - before);
}
BENCHMARK(cells_cached)->Unit(benchmark::kMillisecond);

/// 50 rows of 12 columns.
void screen_of_warm_glyphs(benchmark::State& state, bool cached) {
  TextSystem system = app_text_system();
  std::vector<LayoutRef> layouts;
  // 600 layouts are the 50 rows of 12, kept in the vector so that the frames do no layout.
  for (std::size_t i = 0; i < 600; ++i)
    layouts.push_back(system.layout_rich(kCells[i], {}, kBody, kScale));
  std::vector<GlyphQuad> quads;
  const auto frame = [&] {
    // Clearing keeps the vector's capacity, so later frames can write their quads without growing
    // it.
    quads.clear();
    system.begin_frame_pinned(0);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      // Layout 13 lands in column 1 of row 1, at 300, 44. The division is between integers and
      // drops the remainder.
      const Emission emission{.origin = {i % 12 * 300.0f, i / 12 * 44.0f}};
      system.set_glyph_inks(color::kWhite);
      if (cached) {
        system.glyphs_in_band_cached(layouts[i], emission, quads);
      } else {
        system.glyphs_in_band(*layouts[i], emission, quads);
      }
    }
  };
  // One untimed frame rasterises the glyphs, which leaves the loop with warm ones.
  frame();
  for (auto _ : state) frame();
  state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK_CAPTURE(screen_of_warm_glyphs, cached, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(screen_of_warm_glyphs, uncached, false)->Unit(benchmark::kMicrosecond);

/// Typing in the middle of 30 KiB of coloured monospace text: what a keystroke in an editor costs
/// the text system.
void keystroke_in_30_kib(benchmark::State& state) {
  TextSystem system = app_text_system();
  const TextStyle code{.family = Family::mono(), .size = 13, .line_height = 20};
  std::string text;
  while (text.size() < 30 * 1024) {
    text += "SELECT u.name, count(o.id) AS orders FROM users u JOIN orders o ON o.user_id = u.id\n";
  }
  std::size_t typed = 0;
  std::vector<Span> spans;
  for (auto _ : state) {
    // Types a, b, c and a space in turn, so words keep ending. The text grows by one byte per
    // round, and the fixed 300 iterations bound that growth.
    text.insert(text.size() / 2, 1, "abc "[typed++ % 4]);
    spans.clear();
    // Spans cover 4 bytes out of every 7: 0 to 4, 7 to 11 and so on. The condition keeps the last
    // one inside the text, and as the text is ASCII no span splits a character.
    for (std::uint32_t at = 0; at + 4 < text.size(); at += 7) spans.push_back({at, at + 4});
    benchmark::DoNotOptimize(system.layout_keyed(
        {.text = text, .style = code, .scale = kScale, .spans = spans, .max_width = 1300}));
    system.end_commit();
  }
}
BENCHMARK(keystroke_in_30_kib)->Iterations(300)->Unit(benchmark::kMicrosecond);

/// Four times the bytes must take about four times as long.
void hostile(benchmark::State& state, std::string_view start, std::string_view repeated) {
  // The text is the start followed by whole repeats, so it may pass the requested size by part of
  // a repeat but never ends inside one.
  TextSystem system = app_text_system();
  std::string text(start);
  while (std::ssize(text) < state.range(0)) text += repeated;
  for (auto _ : state) {
    // Turning caching off makes each iteration do the full layout.
    system.layout_keyed({.text = text, .style = kBody, .max_width = 600, .cacheable = false});
  }
}

void hostile_sizes(benchmark::internal::Benchmark* run) {
  // 262,144 and 1,048,576 bytes, a factor of four. One iteration is enough to show growth, and
  // keeps a slow case from being repeated.
  run->Arg(1 << 18)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(hostile, one_word, "", "x")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(hostile, spaces, "", " ")->Apply(hostile_sizes);
// The byte 0xFF never occurs in valid UTF-8, so every byte is an error.
BENCHMARK_CAPTURE(hostile, invalid, "", "\xff")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(hostile, controls, "", "\x01")->Apply(hostile_sizes);
// All the accents combine with the single letter at the start, which makes one enormous cluster.
BENCHMARK_CAPTURE(hostile, stacked_marks, "a", "\u0301")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(hostile, joiners, "a", "\u200b\u200d")->Apply(hostile_sizes);
// The Hebrew letter brings in right-to-left text, and none of the brackets is ever closed.
BENCHMARK_CAPTURE(hostile, open_brackets, "א", "(")->Apply(hostile_sizes);
// Each repeat opens a right-to-left isolate and closes it again, so they follow one another and
// don't nest.
BENCHMARK_CAPTURE(hostile, isolates, "א", "\u2067a\u2068")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(hostile, mixed_directions, "", "aא1")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(hostile, hebrew_lines, "", "א\n")->Apply(hostile_sizes);
BENCHMARK_CAPTURE(hostile, thai, "", "กา")->Apply(hostile_sizes);
// A flag takes two regional indicators, so the run has to be split into pairs.
BENCHMARK_CAPTURE(hostile, flags, "", "🇯")->Apply(hostile_sizes);

}  // namespace
}  // namespace weft::text
