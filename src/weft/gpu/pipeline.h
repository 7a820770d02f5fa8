#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "weft/gpu/resources.h"
#include "weft/gpu/types.h"

namespace weft::gpu {

namespace vulkan {
struct BindGroup;
struct BindGroupLayout;
struct Pipeline;
struct PipelineLayout;
struct ShaderModule;
}  // namespace vulkan

enum class BindingType : uint8_t { UniformBuffer, StorageBuffer, Texture, Sampler };

/// The types of a group's bindings, numbered from 0 and visible to every stage.
class BindGroupLayout : public Handle<vulkan::BindGroupLayout> {
 public:
  using Handle::Handle;
};

using Binding = std::variant<Buffer, Texture, Sampler>;

/// Resources in the order of a layout's bindings. The group keeps them alive.
class BindGroup : public Handle<vulkan::BindGroup> {
 public:
  using Handle::Handle;
};

/// The size of immediate data (push constants) that every device accepts.
inline constexpr uint32_t max_immediate_bytes = 128;
inline constexpr uint32_t max_bind_groups = 4;

/// A pipeline's bind groups, and the size of its immediate data.
class PipelineLayout : public Handle<vulkan::PipelineLayout> {
 public:
  using Handle::Handle;
};

/// One compiled stage, whose entry point is `main`.
class ShaderModule : public Handle<vulkan::ShaderModule> {
 public:
  using Handle::Handle;
};

enum class VertexFormat : uint8_t { Float4, Uint4 };
enum class Topology : uint8_t { TriangleList, TriangleStrip };

enum class Blend : uint8_t {
  Replace,
  /// Premultiplied source-over.
  Over,
  Add,
};

struct RenderPipelineDesc {
  std::string_view label;
  PipelineLayout layout;
  ShaderModule vertex;
  ShaderModule fragment;
  /// The values of both stages' specialization constants 0, 1, …
  std::span<const uint32_t> constants;
  /// The packed attributes, from location 0, of a vertex buffer that advances once per instance.
  std::span<const VertexFormat> instance_attributes;
  Topology topology = Topology::TriangleList;
  Format format = Format::Rgba8Unorm;
  Blend blend = Blend::Replace;
};

class RenderPipeline : public Handle<vulkan::Pipeline> {
 public:
  using Handle::Handle;
};

struct ComputePipelineDesc {
  std::string_view label;
  PipelineLayout layout;
  ShaderModule shader;
};

class ComputePipeline : public Handle<vulkan::Pipeline> {
 public:
  using Handle::Handle;
};

}  // namespace weft::gpu
