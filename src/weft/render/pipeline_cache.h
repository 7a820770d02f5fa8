#pragma once

#include <array>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "weft/gpu/device.h"

namespace weft::render {

/// The format of layer targets and of the blurs' textures, which keeps sums above 1.
inline constexpr gpu::Format layer_format = gpu::Format::Rgba16Float;

/// A texture together with the group that binds it, and a linear sampler, to any program.
struct BoundTexture {
  gpu::Texture texture;
  gpu::BindGroup group;
};

/// A vertex shader and a fragment shader that go together. All take two bound textures and
/// immediate data; `SpringQuads` also takes the spring tracks as a third group.
enum class Program : uint8_t {
  Quads,
  SpringQuads,
  BackdropComposite,
  BackdropPyramid,
  LayerGaussian,
  StraightAlpha,
};

struct PipelineKey {
  Program program = Program::Quads;
  gpu::Format format = layer_format;
  gpu::Blend blend = gpu::Blend::Replace;
  /// The program's specialization constants.
  std::array<uint32_t, 2> constants{};

  auto operator<=>(const PipelineKey&) const = default;
};

/// The renderer's pipelines, each made on first use and then kept.
class PipelineCache {
 public:
  explicit PipelineCache(gpu::Device device);

  const gpu::Device& device() const { return device_; }
  /// For drawing: counts as a use.
  const gpu::RenderPipeline& get(const PipelineKey& key);
  /// Makes it now if it is missing, without counting a use.
  const gpu::RenderPipeline& ready(const PipelineKey& key);
  /// Makes those that are missing, several at once, and tells `made` of each as soon as it is
  /// ready. `made` runs on the calling thread.
  void make(std::span<const PipelineKey> keys,
            const std::function<void(const PipelineKey&)>& made = {});
  /// Starts making these on threads of their own, held aside: one counts as made only once it is
  /// asked for, which then waits for it if it is not ready yet. For pipelines that may be wanted
  /// soon, where making them ahead must not change which are chosen.
  void make_aside(std::span<const PipelineKey> keys);
  /// Starts making those that are missing on threads of their own, or takes one held aside that is
  /// ready. Each counts as made once it is ready and `take_made` has found it.
  void make_soon(std::span<const PipelineKey> keys);
  /// Takes those of `make_soon` that are ready, or with `wait` all of them once they are.
  void take_made(bool wait = false);
  /// Whether some of `make_soon` are still being made.
  bool making() const { return !soon_.empty(); }
  bool has(const PipelineKey& key) const { return pipelines_.contains(key); }
  /// Every key made so far, in the order of making.
  std::span<const PipelineKey> keys() const { return keys_; }
  /// Every key that `get` was asked for, in the order of first asking. Warming up is no use.
  std::span<const PipelineKey> used() const { return used_; }
  /// Changes with the shaders' code, and with how keys are read.
  static uint64_t shaders_fingerprint();

  /// The description must allow sampling.
  BoundTexture create_texture(const gpu::TextureDesc& desc) const;
  gpu::BindGroup bind_springs(const gpu::Buffer& nodes, const gpu::Buffer& ids) const;

 private:
  struct Aside {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<PipelineKey, gpu::RenderPipeline> made;
  };

  /// What making a pipeline takes, which a thread can hold on its own.
  struct Maker {
    gpu::Device device;
    gpu::PipelineLayout layout;
    gpu::PipelineLayout layout_with_springs;

    gpu::RenderPipeline create(const PipelineKey& key) const;
  };

  Maker maker() const { return {device_, layout_, layout_with_springs_}; }
  /// Makes the key here, or takes it from those held aside.
  gpu::RenderPipeline make_one(const PipelineKey& key) const;
  void start_aside(const PipelineKey& key);
  void add(const PipelineKey& key, gpu::RenderPipeline pipeline);

  gpu::Device device_;
  gpu::Sampler sampler_;
  gpu::BindGroupLayout texture_layout_;
  gpu::BindGroupLayout springs_layout_;
  gpu::PipelineLayout layout_;
  gpu::PipelineLayout layout_with_springs_;
  std::map<PipelineKey, gpu::RenderPipeline> pipelines_;
  std::vector<PipelineKey> keys_;
  std::vector<PipelineKey> used_;
  std::vector<PipelineKey> aside_keys_;
  /// Of those held aside, the ones that count as made once they are ready.
  std::vector<PipelineKey> soon_;
  std::shared_ptr<Aside> aside_ = std::make_shared<Aside>();
  /// Last, so that they are joined before the rest goes.
  std::vector<std::pair<PipelineKey, std::jthread>> aside_makers_;
};

/// Runs one of the programs that cover a whole pass, or its scissor, reading `source` and `second`.
void draw_covering(gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline,
                   const BoundTexture& source, const BoundTexture& second);

}  // namespace weft::render
