/*
 * Times headless runs of a window of wrapped text labels, by frame count and by label count, each
 * iteration building a fresh app in `run`, which hands a failed run to `base::fatal`.
 */
#include <benchmark/benchmark.h>

#include "base/fatal.h"
#include "support/environment.h"
#include "support/measure.h"
#include "weft/app/app.h"
#include "weft/tooling/headless.h"

namespace {

using namespace weft;

struct Labels {
  std::int64_t count = 0;
};

el::El view(const Labels& labels) {
  el::El page = el::row().w_full().flex_wrap().gap(6);
  for (std::int64_t i = 0; i < labels.count; ++i) {
    // The index is both text and key, so no two siblings share a key.
    page.child(el::text(std::to_string(i)).key(std::to_string(i)).color(color::kWhite));
  }
  return page;
}

void run(std::int64_t count, const std::vector<std::string>& words) {
  app::App<Labels> window("Labels", [count] { return Labels{count}; }, view);
  window.size = {1320, 820};
  const auto ran = tooling::run_headless(std::move(window), tooling::Args::parse(words).value());
  if (!ran) base::fatal(ran.error());
}

// The peak is the process's, so the longer run shows whether memory grows with the frames.
void numbered_frames(benchmark::State& state) {
  const test::TempDir folder;
  for (auto _ : state)
    run(500, {"--out", folder.path(), "--frames", std::to_string(state.range())});
  // The rate divides one run's frames by the elapsed time, so it holds only while the benchmark
  // keeps to one iteration.
  state.counters["frames_per_second"] = {static_cast<double>(state.range()),
                                         benchmark::Counter::kIsRate};
  state.counters["peak_mb"] = test::process_memory_mb("VmHWM");
}
// The shorter run goes first: a high-water mark does not fall by itself, so after 240 frames the
// 60-frame run would report the longer one's peak.
BENCHMARK(numbered_frames)
    ->Arg(60)
    ->Arg(240)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void tree(benchmark::State& state) {
  const test::TempDir folder;
  for (auto _ : state) run(state.range(), {"--tree", folder / "tree.json"});
}
BENCHMARK(tree)->Arg(1000)->Arg(5000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
