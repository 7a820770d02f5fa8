#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "weft/gpu/pipeline.h"
#include "weft/gpu/resources.h"
#include "weft/gpu/types.h"

namespace weft::gpu {

namespace vulkan {
class Queue;
class Recording;
}  // namespace vulkan

/// Premultiplied red, green, blue and alpha, as a shader would write them.
using ClearColor = std::array<float, 4>;

struct RenderPassDesc {
  Texture target;
  /// Without a colour the target keeps its contents.
  std::optional<ClearColor> clear;
  /// The top-left part of the target that is cleared and that clip space covers; all by default.
  std::optional<Extent> area;
  std::optional<PassTiming> timing;
};

/// What render and compute passes share. Bindings are sent just before the draw or dispatch that
/// needs them, and only when they changed, so they may be set in any order and redundantly.
class Pass {
 public:
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  void set_bind_group(uint32_t index, const BindGroup& group);

  template <class Data>
  void set_immediates(const Data& data) {
    static_assert(sizeof(Data) <= max_immediate_bytes);
    set_immediate_bytes(std::as_bytes(std::span(&data, 1)));
  }

 protected:
  Pass(vulkan::Recording& recording, std::optional<PassTiming> timing);
  ~Pass();

  void bind_pipeline(const std::shared_ptr<vulkan::Pipeline>& pipeline);
  void send_bindings();
  vulkan::Recording& recording() const { return recording_; }

 private:
  void set_immediate_bytes(std::span<const std::byte> bytes);

  vulkan::Recording& recording_;
  std::optional<PassTiming> timing_;
  const vulkan::Pipeline* pipeline_ = nullptr;
  std::array<const vulkan::BindGroup*, max_bind_groups> groups_{};
  std::array<bool, max_bind_groups> group_sent_{};
  std::array<std::byte, max_immediate_bytes> immediates_{};
  bool immediates_sent_ = false;
};

class CommandEncoder;

/// Draws into one texture until it is destroyed. Its encoder records nothing else meanwhile.
/// Clip space has its y axis pointing down.
class RenderPass : public Pass {
 public:
  RenderPass(CommandEncoder& encoder, const RenderPassDesc& desc);
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline) { bind_pipeline(pipeline.object()); }
  void set_vertex_buffer(const Buffer& buffer);
  /// The region must lie within the pass's area.
  void set_scissor(Region region);
  void reset_scissor() { set_scissor({.origin = {}, .size = area_}); }
  /// Sets the region, which must lie within the pass's area, to the colour, as a pass that begins
  /// with it as its clear colour would.
  void clear(Region region, const ClearColor& color);
  void draw(uint32_t vertex_count, uint32_t first_instance = 0, uint32_t instance_count = 1);

 private:
  Texture target_;
  Extent area_;
  const vulkan::Buffer* vertex_buffer_ = nullptr;
};

/// Runs compute shaders until it is destroyed. Each dispatch sees the writes of the ones before.
class ComputePass : public Pass {
 public:
  explicit ComputePass(CommandEncoder& encoder, std::optional<PassTiming> timing = {});

  void set_pipeline(const ComputePipeline& pipeline) { bind_pipeline(pipeline.object()); }
  void dispatch(uint32_t x, uint32_t y = 1, uint32_t z = 1);
};

/// Where the rows of a texture region lie in a buffer.
struct BufferRows {
  Buffer buffer;
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
};

/// Told whether the GPU ran the work: false when it was never submitted, or the device was lost.
using Completion = std::move_only_function<void(bool ran)>;

/// Records work for `Device::submit`. Commands take effect in the order in which they were
/// submitted and recorded; barriers and image layouts are the backend's business. Used by one
/// thread at a time.
class CommandEncoder {
 public:
  explicit CommandEncoder(std::shared_ptr<vulkan::Queue> queue);
  CommandEncoder(CommandEncoder&&) noexcept;
  CommandEncoder& operator=(CommandEncoder&&) noexcept;
  ~CommandEncoder();

  void copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset, const Buffer& target,
                             uint64_t target_offset, uint64_t size);
  void copy_buffer_to_texture(const BufferRows& source, const Texture& target, Region region);
  void copy_texture_to_buffer(const Texture& source, Region region, const BufferRows& target);
  void copy_texture_to_texture(const Texture& source, Region region, const Texture& target,
                               Origin target_origin);

  /// Runs once, on the thread that notices the outcome. It must neither own the device nor write
  /// through a staging belt, which may be what is submitting.
  void on_completion(Completion completion);

 private:
  friend class ComputePass;
  friend class Device;
  friend class RenderPass;

  /// Started on first use, so that an encoder that records nothing submits nothing.
  vulkan::Recording& recording();

  std::shared_ptr<vulkan::Queue> queue_;
  std::unique_ptr<vulkan::Recording> recording_;
};

}  // namespace weft::gpu
