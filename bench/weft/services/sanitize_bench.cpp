#include <string>

#include <benchmark/benchmark.h>

#include "weft/services/clipboard/html/sanitize.h"

namespace weft::clipboard::html {
namespace {

/// Markup of each shape, repeated to the size asked for: what a page holds, and what would cost
/// a careless sanitiser time that grows faster than its input.
constexpr std::string_view kShapes[] = {
    R"(<p class="note" style="color: #333; margin: 4px">Orders from <a href="https://example.com/)"
    R"(a?b=1">the shop</a> &amp; <b>more</b><img src="data:image/png;base64,AAAA" alt=""></p>)",
    "<b><i><span>",
    "< a <",
    R"(<p style="c&#111;lor: r&#101;d; m&#97;rgin: 0" title="&#x3c;&#x3e;">)",
    "<!-- - -- ->",
    R"(<p a=1 b='2' c="3" d e=f>)",
};

std::string repeated(std::string_view shape, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + shape.size());
  while (text.size() < bytes) text += shape;
  text.resize(bytes);
  return text;
}

/// Linear when the bytes per second stay the same from 1 MiB to 4 MiB.
void sanitize(benchmark::State& state) {
  const std::string source =
      repeated(kShapes[state.range(0)], static_cast<std::size_t>(state.range(1)) << 20);
  for (auto _ : state) benchmark::DoNotOptimize(sanitize_html(source));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(sanitize)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 4}})
    ->ArgNames({"shape", "MiB"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft::clipboard::html
