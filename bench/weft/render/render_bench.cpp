#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/fatal.h"
#include "weft/display/image_atlas.h"
#include "weft/render/batches.h"
#include "weft/render/gpu.h"
#include "weft/render/offscreen.h"
#include "weft/render/renderer.h"
#include "weft/text/atlas.h"

namespace weft::render {
namespace {

using namespace display;

constexpr gpu::Extent window_size{1320, 820};

gpu::Device open_device() {
  auto gpu = Gpu::headless();
  if (!gpu) base::fatal(gpu.error());
  return gpu->device;
}

struct Window {
  explicit Window(gpu::Format format)
      : target(Offscreen::with_format(device, window_size, format).value()),
        renderer(device, format) {
    text::Mask mask{.width = 7, .height = 10};
    for (uint32_t texel = 0; texel < 70; ++texel) mask.coverage.push_back(texel * 37 % 256);
    const text::AtlasGlyph placed = glyphs.put(mask).value();
    glyph_texel = {static_cast<float>(placed.x), static_cast<float>(placed.y)};
  }

  void push_glyph(Point at, const Clip& clip) {
    list.push(Instance::glyph({.rect = Rect::at(at, {7, 10}),
                               .color = {0.1f, 0.1f, 0.1f, 1},
                               .texel = glyph_texel,
                               .exponent = 0.8f})
                  .clipped(clip));
  }

  void prepare() { renderer.prepare({glyphs, images, resident}, list, window_size); }

  void draw_and_wait() {
    prepare();
    gpu::CommandEncoder encoder = device.create_command_encoder();
    renderer.draw(encoder, target.texture(), gpu::ClearColor{1, 1, 1, 1});
    device.wait(renderer.submit(std::move(encoder)));
  }

  gpu::Device device = open_device();
  Offscreen target;
  Renderer renderer;
  text::Atlas glyphs;
  ImageAtlas images;
  ResidentLayers resident;
  DisplayList list;
  Point glyph_texel;
};

/// The argument is the percentage of the records that change, spread evenly.
void prepare_50000_instances(benchmark::State& state) {
  constexpr size_t count = 50'000;
  Window window(gpu::Format::Bgra8Unorm);
  for (size_t index = 0; index < count; ++index)
    window.push_glyph({static_cast<float>(index), 0}, {});
  window.prepare();
  window.device.wait_idle();

  const auto percent = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t index = 0; percent > 0 && index < count; index += 100 / percent) {
      window.list.instances[index].rect.y += 1;
    }
    state.ResumeTiming();
    window.prepare();
  }
  state.counters["uploaded"] = static_cast<double>(window.renderer.stats().uploaded_bytes);
}
BENCHMARK(prepare_50000_instances)->Arg(0)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

/// A sidebar, buttons with shadows, and 500 cells of ten glyphs that cover most of the window.
void paint_data_grid(Window& window, bool fades) {
  DisplayList& list = window.list;
  list.push(Instance::box({.rect = {0, 0, 220, 820}, .fill = {0.95f, 0.95f, 0.95f, 1}}));
  for (float x = 240; x < 1200; x += 120) {
    const Rect button{x, 12, 96, 28};
    list.push(Instance::shadow({button.translated({0, 1}), 6, {0, 0, 0, 0.2f}, 2}));
    list.push(Instance::box({button, Corners::all(-6), {1, 1, 1, 1}, {0.8f, 0.8f, 0.8f, 1}, 1}));
  }

  Clip clip{{220, 52, 1320, 820}};
  if (fades) clip.fade = pack_fade({.top = 16, .bottom = 16}, clip.bounds, clip.bounds);
  for (int row = 0; row < 50; ++row) {
    for (int column = 0; column < 10; ++column) {
      const Rect cell{220.f + 110 * static_cast<float>(column), 52.f + 15 * static_cast<float>(row),
                      110, 15};
      const float shade = row % 2 ? 1 : 0.97f;
      list.push(Instance::box({cell, {}, {shade, shade, shade, 1}, {0.9f, 0.9f, 0.9f, 1}, 1})
                    .clipped(clip));
      for (int letter = 0; letter < 10; ++letter) {
        window.push_glyph(cell.origin() + Vec2{6 + 8 * static_cast<float>(letter), 3}, clip);
      }
    }
  }

  const Rect menu{600, 60, 220, 180};
  list.push(Instance::shadow({menu.translated({0, 6}), 10, {0, 0, 0, 0.25f}, 10}));
  list.push(Instance::box({menu, Corners::all(-10), {1, 1, 1, 1}}));
}

/// Sorting the data grid into segments afresh, as when what its records need changes. With only
/// the commonest variant made (argument 0), each other variant is also tried, for its savings.
void data_grid_batches(benchmark::State& state) {
  Window window(gpu::Format::Bgra8Unorm);
  paint_data_grid(window, true);
  const std::span<const Instance> instances = window.list.instances;
  const InstanceRange all{0, static_cast<uint32_t>(instances.size())};
  const VariantSet made = state.range(0) != 0
                              ? every_variant
                              : VariantSet{1} << *variant_index(feature::boxes_and_text);
  for (auto _ : state) {
    Batches batches;
    batches.update(instances, {&all, 1}, false, made);
    benchmark::DoNotOptimize(batches.segments().data());
  }
  state.counters["records"] = static_cast<double>(instances.size());

  // How many frames go by before the segments are those of a device with every variant made.
  Batches ideal;
  ideal.update(instances, {&all, 1}, false, every_variant);
  Batches drawn;
  int frames = 1;
  drawn.update(instances, {&all, 1}, false, made);
  for (; frames < 1000 && !std::ranges::equal(drawn.segments(), ideal.segments()); ++frames) {
    drawn.update(instances, {}, false, made);
  }
  state.counters["frames_to_every_variant_choice"] = frames;
}
BENCHMARK(data_grid_batches)->ArgName("all_made")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// The CPU time is the whole process's, so on a software device it counts all the driver's threads.
void data_grid_frame(benchmark::State& state) {
  Window window(state.range(0) != 0 ? gpu::Format::Bgra8Unorm : gpu::Format::Bgra8UnormSrgb);
  paint_data_grid(window, state.range(1) != 0);
  // Variants are made as they pay for themselves, which takes a few frames: these are timed apart.
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  for (int unchanged = 0; unchanged < 10; ++frames) {
    const size_t made = window.renderer.pipelines().size();
    window.draw_and_wait();
    unchanged = window.renderer.pipelines().size() == made ? unchanged + 1 : 0;
  }
  const std::chrono::duration<double, std::milli> settling =
      std::chrono::steady_clock::now() - start;
  for (auto _ : state) window.draw_and_wait();
  state.counters["segments"] = static_cast<double>(window.renderer.stats().segments);
  state.counters["pipelines"] = static_cast<double>(window.renderer.pipelines().size());
  state.counters["settling_frames"] = frames - 10;
  state.counters["settling_ms"] = settling.count();
}
BENCHMARK(data_grid_frame)
    ->ArgNames({"srgb_blend", "fades"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// A frame of a fade of the whole data grid: drawn again inside a layer at the fade's opacity
/// (argument 0), or as a cached layer whose picture the renderer keeps from the fade's first frame,
/// so that each frame after it only lays the picture down at its opacity (1), as paint now asks for
/// a subtree whose opacity alone moves. The CPU time is the whole process's.
void data_grid_fade_frame(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  Window window(gpu::Format::Bgra8Unorm);
  const Rect window_rect{0, 0, 1320, 820};
  const CacheKey key{.node = 1, .fingerprint = 7};
  float opacity = 0.1f;
  const auto frame = [&] {
    window.list.clear();
    opacity = opacity > 0.9f ? 0.1f : opacity + 0.05f;
    const LayerScope scope = window.list.begin_layer(
        Instance::begin_layer(window_rect, unbounded, {.opacity = opacity}));
    const auto held = window.resident.find(key.node);
    const bool resident = held != window.resident.end() && held->second == key.fingerprint;
    if (!cached || !resident) paint_data_grid(window, false);
    if (cached) {
      window.list.end_cached_layer(scope, window_rect, key);
    } else {
      window.list.end_layer(scope);
    }
    window.draw_and_wait();
  };
  for (int settling = 0; settling < 20; ++settling) frame();
  for (auto _ : state) frame();
  state.counters["records"] = static_cast<double>(window.list.instances.size());
  state.counters["layer_passes"] = window.renderer.stats().layer_passes;
  state.counters["resident"] = static_cast<double>(window.resident.size());
}
BENCHMARK(data_grid_fade_frame)
    ->ArgName("cached")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// Ten half-transparent records over the whole window, each drawn by the cheapest variant that has
/// its kind: boxes (argument 0), vertical gradients (1) or shadows (2). What a pixel costs on the
/// device, for the variants' table in shader_variant.h.
void whole_window_fill(benchmark::State& state) {
  Window window(gpu::Format::Bgra8Unorm);
  const Rect all{0, 0, static_cast<float>(window_size.width),
                 static_cast<float>(window_size.height)};
  constexpr int layers = 10;
  for (int layer = 0; layer < layers; ++layer) {
    const float shade = 0.5f + 0.04f * static_cast<float>(layer);
    const Premul fill{shade * 0.5f, shade * 0.5f, shade * 0.5f, 0.5f};
    switch (state.range(0)) {
      case 0: window.list.push(Instance::box({all, {}, fill})); break;
      case 1:
        window.list.push(Instance::vertical_gradient({all, {}, fill}, {0.1f, 0.15f, 0.2f, 0.5f}));
        break;
      default: window.list.push(Instance::shadow({all, 6, {0, 0, 0, 0.05f}, 2})); break;
    }
  }
  // Until the variants that pay are made.
  for (int frame = 0; frame < 30; ++frame) window.draw_and_wait();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) window.draw_and_wait();
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  state.counters["ns_per_pixel"] =
      spent.count() / static_cast<double>(state.iterations()) /
      (static_cast<double>(window_size.width) * window_size.height * layers);
}
BENCHMARK(whole_window_fill)
    ->ArgName("kind")
    ->DenseRange(0, 2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// Making the pipeline of one variant of the uber shader (the argument indexes `shader_variants`,
/// the last being the whole shader), and the first draw with it, for which a software device
/// compiles the pipeline's draw state. What the variants' making costs in shader_variant.h come
/// from. Mesa keeps what it compiles for a draw in its shader cache, so the draw is timed cold only
/// with `MESA_SHADER_CACHE_DISABLE=true`.
void making_a_variant(benchmark::State& state) {
  const gpu::Device device = open_device();
  const PipelineKey key{Program::Quads,
                        gpu::Format::Rgba8Unorm,
                        gpu::Blend::Over,
                        {shader_variants.at(static_cast<size_t>(state.range(0))).features}};
  double making_ms = 0;
  double drawing_ms = 0;
  for (auto _ : state) {
    // Its own pipeline made and drawn with first, so that only the variant's are timed.
    Renderer renderer(device, gpu::Format::Bgra8Unorm);
    renderer.warm_up({});
    device.wait_idle();
    const auto start = std::chrono::steady_clock::now();
    renderer.warm_up({&key, 1});
    const auto made = std::chrono::steady_clock::now();
    device.wait_idle();
    const auto drawn = std::chrono::steady_clock::now();
    making_ms += std::chrono::duration<double, std::milli>(made - start).count();
    drawing_ms += std::chrono::duration<double, std::milli>(drawn - made).count();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["making_ms"] = making_ms / iterations;
  state.counters["first_draw_ms"] = drawing_ms / iterations;
}
BENCHMARK(making_a_variant)
    ->ArgName("variant")
    ->DenseRange(0, shader_variants.size() - 1)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace weft::render
