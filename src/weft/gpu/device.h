#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/gpu/commands.h"
#include "weft/gpu/pipeline.h"
#include "weft/gpu/resources.h"
#include "weft/gpu/types.h"

namespace weft::gpu {

/// In the order of preference when power matters most. `Cpu` is a software stand-in for a GPU.
enum class DeviceType : uint8_t { IntegratedGpu, DiscreteGpu, VirtualGpu, Other, Cpu };

/// How a device lays out the rows of a texture that reads host memory where it lies.
struct HostTextureLayout {
  /// The bytes from one row's start to the next.
  uint64_t row_pitch = 0;
  /// What the offset of the texture's first texel in the memory must be a multiple of.
  uint64_t alignment = 1;
  /// The bytes that the texture covers from its first texel on.
  uint64_t size = 0;

  bool operator==(const HostTextureLayout&) const = default;
};

/// Where a texture's texels lie in host memory.
struct HostTexels {
  uint64_t offset = 0;
  uint64_t row_pitch = 0;
  Extent size;
  Format format = Format::R8Unorm;
  /// Also a source of copies, besides sampled.
  bool copy_source = false;
};

/// What is alive on a device.
struct DeviceCounters {
  int64_t buffers = 0;
  int64_t textures = 0;
  int64_t bind_groups = 0;
  int64_t pipelines = 0;
  /// Bytes given out to buffers and textures.
  uint64_t memory_bytes = 0;

  bool operator==(const DeviceCounters&) const = default;
};

/// An opened GPU with its one queue, usable from any thread. Creating an object stops the program
/// only when memory runs out or the description is invalid. The last handle waits for the GPU.
class Device : public Handle<vulkan::Queue> {
 public:
  using Handle::Handle;

  /// What the driver compiled for the pipelines made so far, to seed a later device with; empty
  /// where the driver keeps no cache. From any thread.
  std::vector<std::byte> pipeline_cache() const;
  /// The longest side of a texture; at least 4096.
  uint32_t max_texture_side() const;
  bool has_timestamps() const;
  /// The type of the adapter that the device was opened on.
  DeviceType type() const;
  DeviceCounters counters() const;

  Buffer create_buffer(const BufferDesc& desc) const;
  /// What the start and the size of memory given to `import_host_memory` must be multiples of;
  /// none where the device reads no host memory in place.
  std::optional<uint64_t> host_import_alignment() const;
  /// A buffer over host memory as it lies, which the GPU copies from without the CPU copying it
  /// first; nothing writes to it. `keeper` keeps the memory as it is until the buffer, and all
  /// work that uses it, are gone. Fails where the device imports no host memory, the memory is
  /// not aligned, or the driver refuses it.
  std::expected<Buffer, std::string> import_host_memory(std::span<const std::byte> memory,
                                                        std::shared_ptr<const void> keeper,
                                                        std::string_view label) const;
  /// How the device lays out the rows of a sampled texture that reads host memory where it
  /// lies: none where it makes no such texture of this format and size.
  std::optional<HostTextureLayout> host_texture_layout(Format format, Extent size) const;
  /// Sampled textures over host memory as it lies, one for each of `texels`, which the GPU reads
  /// without a copy; nothing writes to them. `keeper` keeps the memory as it is until the
  /// textures, and all work that uses them, are gone. Each texture's rows must lie as
  /// `host_texture_layout` says, from an offset that is a multiple of its alignment. Fails, making
  /// none, where the device makes no such textures, the memory is not aligned as
  /// `import_host_memory` needs, or the driver refuses it.
  std::expected<std::vector<Texture>, std::string> import_host_textures(
      std::span<const std::byte> memory, std::shared_ptr<const void> keeper,
      std::span<const HostTexels> texels, std::string_view label) const;
  Texture create_texture(const TextureDesc& desc) const;
  Sampler create_sampler(Filter filter) const;
  /// Needs `has_timestamps`.
  QuerySet create_query_set(uint32_t count) const;

  BindGroupLayout create_bind_group_layout(std::initializer_list<BindingType> bindings) const;
  BindGroup create_bind_group(const BindGroupLayout& layout,
                              std::initializer_list<Binding> bindings) const;
  PipelineLayout create_pipeline_layout(std::initializer_list<BindGroupLayout> groups,
                                        uint32_t immediate_bytes) const;
  ShaderModule create_shader_module(std::span<const std::byte> spirv) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc) const;
  ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) const;

  CommandEncoder create_command_encoder() const { return CommandEncoder(object_); }
  Submission submit(CommandEncoder encoder) const;

  /// Releases what finished work held and runs its completions, without waiting. Returns whether
  /// all submitted work has finished.
  bool poll() const;
  bool has_completed(Submission submission) const;
  /// Both return false when the device was lost instead.
  bool wait(Submission submission) const;
  bool wait_idle() const;
  /// The last work submitted so far, from any thread.
  Submission last_submission() const;
  /// Waits for a submission without releasing what it held or running its completions: for a
  /// thread that watches the device while another uses it. False when the device was lost.
  bool wait_quietly(Submission submission) const;
  /// After a loss, submissions are dropped and surfaces report it. Open a new device to go on.
  bool is_lost() const;
};

}  // namespace weft::gpu
