// What it costs to keep hidden names out of what an agent reads: a database's error text, which an
// agent can make a mebibyte long (PostgreSQL quotes a refused value whole), and the defaults of a
// wide table as describe_table shows them, each against the connection's hidden names.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quillet_mcp/tools/sanitize.h"

namespace {

using namespace quillet_mcp::sanitize;

/// As many names as `count`, none of which the texts below hold, so every check reads them all.
HiddenNames hidden_names(int count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (int index = 0; index < count; ++index) names.push_back(fmt::format("secret_{:05}", index));
  return HiddenNames(std::move(names));
}

/// A refused value of 1 MiB: of one letter that no name holds, or of the start that they share
/// (`secret`), which a scan for each name has to follow at every one of its bytes.
std::string refused_value(bool like_the_names) {
  std::string value;
  while (value.size() < (1 << 20)) value += like_the_names ? "secret" : "x";
  return "invalid input syntax for type integer: \"" + value + "\"";
}

void mebibyte_error(benchmark::State& state) {
  const HiddenNames hidden = hidden_names(static_cast<int>(state.range(0)));
  const std::string text = refused_value(state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(mentions_any(text, hidden));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(mebibyte_error)
    ->ArgsProduct({{10, 100, 1'000, 10'000}, {0, 1}})
    ->ArgNames({"names", "like_them"})
    ->Unit(benchmark::kMillisecond);

/// What a new snapshot or set of rules costs once, before its first check.
void hidden_names_made(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hidden_names(static_cast<int>(state.range(0))));
}
BENCHMARK(hidden_names_made)->Arg(10)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

/// describe_table's defaults of a table of 1,600 columns (PostgreSQL's most), each with one.
void wide_table_defaults(benchmark::State& state) {
  const HiddenNames hidden = hidden_names(static_cast<int>(state.range(0)));
  std::vector<std::string> defaults;
  defaults.reserve(1'600);
  for (int column = 0; column < 1'600; ++column) {
    defaults.push_back(fmt::format("'pending_{}'::character varying", column));
  }
  for (auto _ : state) {
    for (const std::string& text : defaults) {
      benchmark::DoNotOptimize(column_default(text, hidden, false, false));
    }
  }
}
BENCHMARK(wide_table_defaults)->Arg(10)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
