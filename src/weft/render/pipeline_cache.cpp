/*
 * Makes render pipelines for their keys and keeps them for later lookups. A pipeline can be made
 * on the spot by get or ready, in a batch on worker threads by make, or on a thread of its own by
 * make_aside and make_soon. Threads of the last kind share just the aside state with the cache,
 * under its mutex, until take_made or make_one moves their results out. The cache's own maps and
 * lists have no lock, so its methods must not be called from several threads at once.
 */
#include "weft/render/pipeline_cache.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "base/hash.h"
#include "embedded/backdrop_composite_frag.h"
#include "embedded/backdrop_pyramid_frag.h"
#include "embedded/cover_vert.h"
#include "embedded/layer_gaussian_frag.h"
#include "embedded/quad_vert.h"
#include "embedded/spring_quad_vert.h"
#include "embedded/straight_alpha_frag.h"
#include "embedded/uber_0_frag.h"
#include "embedded/uber_1_frag.h"
#include "embedded/uber_2_frag.h"
#include "embedded/uber_3_frag.h"
#include "embedded/uber_4_frag.h"
#include "embedded/uber_5_frag.h"
#include "embedded/uber_6_frag.h"
#include "embedded/uber_7_frag.h"
#include "embedded/uber_8_frag.h"
#include "embedded/uber_frag.h"
#include "weft/gpu/instance.h"
#include "weft/render/shader_variant.h"

namespace weft::render {
namespace {

using gpu::BindingType;
using gpu::VertexFormat;

struct Sources {
  std::string_view label;
  std::string_view (*vertex)();
  std::string_view (*fragment)();

  // Programs with cover_vert take no vertex data, so Maker::create gives them no attributes.
  bool draws_instances() const { return vertex != spirv::cover_vert; }
};

// Indexed by the value of Program, so the rows must stay in that enum's order.
constexpr std::array<Sources, 6> sources_by_program{{
    {"uber", spirv::quad_vert, spirv::uber_frag},
    {"uber", spirv::spring_quad_vert, spirv::uber_frag},
    {"backdrop blur composite", spirv::quad_vert, spirv::backdrop_composite_frag},
    {"backdrop blur", spirv::cover_vert, spirv::backdrop_pyramid_frag},
    {"layer gaussian", spirv::cover_vert, spirv::layer_gaussian_frag},
    {"straight alpha", spirv::cover_vert, spirv::straight_alpha_frag},
}};

/// The uber shader compiled for each variant but the last, the whole one, in the same order.
constexpr std::array uber_by_variant{spirv::uber_0_frag, spirv::uber_1_frag, spirv::uber_2_frag,
                                     spirv::uber_3_frag, spirv::uber_4_frag, spirv::uber_5_frag,
                                     spirv::uber_6_frag, spirv::uber_7_frag, spirv::uber_8_frag};

static_assert(uber_by_variant.size() == shader_variants.size() - 1,
              "the build compiles the uber shader for another number of variants than named here");

/// The fragment shader of a pipeline: for the uber shader, the one compiled for its variant where
/// there is one; the key's constants still apply.
std::string_view fragment_of(const PipelineKey& key, const Sources& sources) {
  // For the uber shader, constants[0] selects the variant. Where it matches none, or the last, the
  // whole shader is used.
  if (sources.fragment == spirv::uber_frag) {
    const std::optional<uint8_t> variant = variant_index(key.constants[0]);
    if (variant && *variant < uber_by_variant.size()) return uber_by_variant[*variant]();
  }
  return sources.fragment();
}

/// The words of `display::Instance`, as kinds.list gives them to the vertex stage.
constexpr auto instance_attributes = [] {
  std::array<VertexFormat, display::gpu_layout::instance_words.size()> formats{};
  for (std::size_t word = 0; word < formats.size(); ++word) {
    const std::string_view type = display::gpu_layout::instance_words[word];
    // Evaluated at compile time, so an unknown type stops the build.
    if (type != "vec4" && type != "uvec4") base::fatal("a record's word of no vertex format");
    formats[word] = type == "vec4" ? VertexFormat::Float4 : VertexFormat::Uint4;
  }
  return formats;
}();

}  // namespace

// Both pipeline layouts begin with the same two texture groups; the one for springs adds a third,
// at index 2.
PipelineCache::PipelineCache(gpu::Device device)
    : device_(std::move(device)),
      sampler_(device_.create_sampler(gpu::Filter::Linear)),
      texture_layout_(
          device_.create_bind_group_layout({BindingType::Texture, BindingType::Sampler})),
      springs_layout_(device_.create_bind_group_layout(
          {BindingType::StorageBuffer, BindingType::StorageBuffer})),
      layout_(device_.create_pipeline_layout({texture_layout_, texture_layout_},
                                             gpu::max_immediate_bytes)),
      layout_with_springs_(device_.create_pipeline_layout(
          {texture_layout_, texture_layout_, springs_layout_}, gpu::max_immediate_bytes)) {}

const gpu::RenderPipeline& PipelineCache::get(const PipelineKey& key) {
  const gpu::RenderPipeline& pipeline = ready(key);
  // Noted here and not in ready, so that a pipeline that was merely prepared doesn't count as
  // used.
  if (std::ranges::count(used_, key) == 0) used_.push_back(key);
  return pipeline;
}

const gpu::RenderPipeline& PipelineCache::ready(const PipelineKey& key) {
  // The lookup adds an empty pipeline for a new key, and make_one fills it. If the key is being
  // made aside, that means waiting for its thread instead of compiling it twice.
  gpu::RenderPipeline& pipeline = pipelines_[key];
  if (!pipeline) {
    pipeline = make_one(key);
    keys_.push_back(key);
  }
  return pipeline;
}

// Returns once all the missing pipelines are in the cache. The callback runs on the calling
// thread, in the order they finish, while workers may still be reading aside_keys_, so it must not
// call make_aside or make_soon.
void PipelineCache::make(std::span<const PipelineKey> keys,
                         const std::function<void(const PipelineKey&)>& made) {
  std::vector<PipelineKey> missing;
  for (const PipelineKey& key : keys) {
    // A key listed twice must go in once: if it is held aside, the first worker takes the pipeline
    // out and a second would wait for it forever.
    if (!pipelines_.contains(key) && std::ranges::count(missing, key) == 0) missing.push_back(key);
  }
  struct Finished {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<size_t, gpu::RenderPipeline>> pipelines;
  } finished;
  std::atomic<size_t> next = 0;
  const auto make_some = [&] {
    // The atomic counter gives each index to one worker, and a worker ends when it draws one past
    // the list.
    for (size_t index; (index = next++) < missing.size();) {
      gpu::RenderPipeline pipeline = make_one(missing[index]);
      const std::lock_guard lock(finished.mutex);
      finished.pipelines.emplace_back(index, std::move(pipeline));
      finished.arrived.notify_one();
    }
  };
  constexpr size_t most_threads = 8;
  // With 20 missing and 4 hardware threads this starts 4. The count of hardware threads may be
  // reported as 0, which is taken as 1. With nothing missing no thread starts, and the loop below
  // is skipped.
  const size_t threads = std::min(
      {missing.size(), most_threads, size_t{std::max(std::thread::hardware_concurrency(), 1U)}});
  // Declared after finished and next, so that the threads are joined before what they use is
  // destroyed.
  std::vector<std::jthread> makers;
  for (size_t count = 0; count < threads; ++count) makers.emplace_back(make_some);

  std::vector<std::pair<size_t, gpu::RenderPipeline>> arrived;
  for (size_t taken = 0; taken < missing.size();) {
    {
      std::unique_lock lock(finished.mutex);
      finished.arrived.wait(lock, [&] { return !finished.pipelines.empty(); });
      // Takes all that has arrived at once, so that adding and the callback run without the lock.
      // The vector handed over in exchange must be empty, or old entries would be taken again;
      // hence the clear below.
      arrived.swap(finished.pipelines);
    }
    for (auto& [index, pipeline] : arrived) {
      add(missing[index], std::move(pipeline));
      if (made) made(missing[index]);
    }
    taken += arrived.size();
    arrived.clear();
  }
}

void PipelineCache::make_aside(std::span<const PipelineKey> keys) {
  for (const PipelineKey& key : keys) {
    if (!pipelines_.contains(key) && std::ranges::count(aside_keys_, key) == 0) start_aside(key);
  }
}

void PipelineCache::start_aside(const PipelineKey& key) {
  // Noted before the thread starts: from here on make_one waits for this key rather than compiling
  // it.
  aside_keys_.push_back(key);
  // Nothing of the cache itself, which may move meanwhile.
  auto make = [maker = maker(), key, aside = aside_] {
    gpu::RenderPipeline pipeline = maker.create(key);
    gpu::release_idle_compiler_code();
    const std::lock_guard lock(aside->mutex);
    aside->made.emplace(key, std::move(pipeline));
    // Several threads may be waiting for different keys, so waking just one could wake the wrong
    // one.
    aside->arrived.notify_all();
  };
  aside_makers_.emplace_back(key, std::jthread(std::move(make)));
}

void PipelineCache::make_soon(std::span<const PipelineKey> keys) {
  std::vector<PipelineKey> started;
  for (const PipelineKey& key : keys) {
    if (pipelines_.contains(key) || std::ranges::count(soon_, key) > 0) continue;
    // A key already made aside is queued without starting a second thread for it.
    if (std::ranges::count(aside_keys_, key) == 0) started.push_back(key);
    soon_.push_back(key);
  }
  // Those held aside may be ready; those started here are not looked at before the next frame.
  take_made();
  for (const PipelineKey& key : started) start_aside(key);
}

// Moves finished pipelines into the cache for the keys that make_soon queued; those from
// make_aside alone stay aside until they are asked for. Without wait, unfinished keys remain
// queued for a later call.
void PipelineCache::take_made(bool wait) {
  if (soon_.empty()) return;
  std::vector<std::pair<PipelineKey, gpu::RenderPipeline>> ready;
  {
    std::unique_lock lock(aside_->mutex);
    if (wait) {
      // A pipeline that make_one has taken is no longer in made, so a key in pipelines_ counts as
      // arrived too. Without that, this could wait forever.
      aside_->arrived.wait(lock, [&] {
        return std::ranges::all_of(soon_, [&](const PipelineKey& key) {
          return aside_->made.contains(key) || pipelines_.contains(key);
        });
      });
    }
    std::erase_if(soon_, [&](const PipelineKey& key) {
      // A frame that could not do without it made it meanwhile.
      if (pipelines_.contains(key)) return true;
      auto made = aside_->made.extract(key);
      if (made.empty()) return false;
      // Collected here and added after the lock is released, so that makers are not held up.
      ready.emplace_back(key, std::move(made.mapped()));
      return true;
    });
  }
  for (auto& [key, pipeline] : ready) {
    add(key, std::move(pipeline));
    // Its thread has only to end, and holds its stack until joined.
    std::erase_if(aside_makers_, [&](const auto& maker) { return maker.first == key; });
  }
}

void PipelineCache::add(const PipelineKey& key, gpu::RenderPipeline pipeline) {
  pipelines_[key] = std::move(pipeline);
  keys_.push_back(key);
}

// May run just once for a key made aside: the key stays in aside_keys_ but extract removes its
// pipeline, so a second call would never return. Callers look in pipelines_ first. Workers of make
// run this at the same time, so it must not change the cache's own members.
gpu::RenderPipeline PipelineCache::make_one(const PipelineKey& key) const {
  if (std::ranges::count(aside_keys_, key) == 0) return maker().create(key);
  std::unique_lock lock(aside_->mutex);
  aside_->arrived.wait(lock, [&] { return aside_->made.contains(key); });
  return aside_->made.extract(key).mapped();
}

// Covers the code of the shaders and the vertex attributes, which together tell one build's
// pipelines from another's. Labels play no part.
uint64_t PipelineCache::shaders_fingerprint() {
  base::FxHasher hasher;
  hasher.add(sources_by_program.size());
  for (const Sources& sources : sources_by_program) {
    hasher.add(sources.vertex()).add(sources.fragment());
  }
  for (const auto uber : uber_by_variant) hasher.add(uber());
  for (const VertexFormat format : instance_attributes) hasher.add(format);
  return hasher.finish();
}

gpu::RenderPipeline PipelineCache::Maker::create(const PipelineKey& key) const {
  const Sources& sources = sources_by_program.at(std::to_underlying(key.program));
  const auto module = [&](std::string_view code) {
    return device.create_shader_module(std::as_bytes(std::span(code)));
  };
  gpu::RenderPipelineDesc desc{
      .label = sources.label,
      .layout = key.program == Program::SpringQuads ? layout_with_springs : layout,
      .vertex = module(sources.vertex()),
      .fragment = module(fragment_of(key, sources)),
      .constants = key.constants,
      .format = key.format,
      .blend = key.blend};
  if (sources.draws_instances()) {
    // Programs that draw instances read one record per instance and draw it as a strip; the others
    // keep the default topology.
    desc.instance_attributes = instance_attributes;
    desc.topology = gpu::Topology::TriangleStrip;
  }
  return device.create_render_pipeline(desc);
}

BoundTexture PipelineCache::create_texture(const gpu::TextureDesc& desc) const {
  const gpu::Texture texture = device_.create_texture(desc);
  // Made with the layout that both texture groups use, so the result can be bound at index 0 or 1.
  return {texture, device_.create_bind_group(texture_layout_, {texture, sampler_})};
}

gpu::BindGroup PipelineCache::bind_springs(const gpu::Buffer& nodes, const gpu::Buffer& ids) const {
  return device_.create_bind_group(springs_layout_, {nodes, ids});
}

void draw_covering(gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline,
                   const BoundTexture& source, const BoundTexture& second) {
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, source.group);
  // The layouts have two texture groups, so a pass with one source gives it twice, as LayerBlur
  // does.
  pass.set_bind_group(1, second.group);
  // One triangle with no vertex buffer bound, so the vertex shader has to place the corners
  // itself.
  pass.draw(3);
}

}  // namespace weft::render
