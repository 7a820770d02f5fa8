#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

#include "weft/gpu/pipeline.h"
#include "weft/gpu/resources.h"
#include "weft/gpu/vulkan/context.h"
#include "weft/gpu/vulkan/memory.h"

// What stands behind the public handles. An object is destroyed with its last reference; work that
// uses it holds one until the timeline has passed it.
namespace weft::gpu::vulkan {

struct DeviceObject : Owner {
  explicit DeviceObject(std::shared_ptr<Context> owner) : context(std::move(owner)) {}

  const std::shared_ptr<Context> context;
};

struct Buffer : DeviceObject {
  Buffer(std::shared_ptr<Context> owner, const BufferDesc& desc);
  /// Over memory of its own, imported from the host's and kept by `keeper`.
  Buffer(std::shared_ptr<Context> owner, uint64_t bytes, VkBuffer made, VkDeviceMemory imported,
         std::shared_ptr<const void> keeper);
  ~Buffer();

  const uint64_t size;
  VkBuffer handle = VK_NULL_HANDLE;
  /// No block's for an imported buffer.
  Allocation allocation;
  VkDeviceMemory imported_memory = VK_NULL_HANDLE;
  std::shared_ptr<const void> lender;
  /// How often unfinished recordings refer to the buffer.
  std::atomic<uint32_t> uses = 0;
};

/// Host memory imported as it lies, which `lender` keeps unchanged; images are bound to it.
struct HostMemory : DeviceObject {
  HostMemory(std::shared_ptr<Context> owner, VkDeviceMemory imported,
             std::shared_ptr<const void> keeper)
      : DeviceObject(std::move(owner)), handle(imported), lender(std::move(keeper)) {}
  ~HostMemory() { vkFreeMemory(context->device, handle, nullptr); }

  VkDeviceMemory const handle;
  const std::shared_ptr<const void> lender;
};

/// The texels behind one or more textures.
struct Image : DeviceObject {
  Image(std::shared_ptr<Context> owner, const TextureDesc& desc);
  /// An image that belongs to `keeper`, such as a swapchain.
  Image(std::shared_ptr<Context> owner, const TextureDesc& desc, VkImage borrowed,
        std::shared_ptr<const void> keeper);
  /// A linear image of its own, bound to host memory that it keeps.
  Image(const TextureDesc& desc, VkImage made, std::shared_ptr<const HostMemory> memory);
  ~Image();

  const Extent size;
  const TextureUsage usage;
  VkImage handle = VK_NULL_HANDLE;
  std::optional<Allocation> allocation;
  std::shared_ptr<const void> lender;
  /// Destroyed before its memory goes.
  std::shared_ptr<const HostMemory> host_memory;
};

struct Texture : DeviceObject {
  Texture(std::shared_ptr<Image> texels, Format seen_as);
  ~Texture();

  const std::shared_ptr<Image> image;
  const Format format;
  /// Null where the image's usage has no call for them.
  VkImageView view = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

struct Sampler : DeviceObject {
  Sampler(std::shared_ptr<Context> owner, Filter filter);
  ~Sampler();

  VkSampler handle = VK_NULL_HANDLE;
};

struct QuerySet : DeviceObject {
  QuerySet(std::shared_ptr<Context> owner, uint32_t slots);
  ~QuerySet();

  const uint32_t count;
  VkQueryPool handle = VK_NULL_HANDLE;
};

/// Also the source of its groups' descriptor sets, which it recycles.
struct BindGroupLayout : DeviceObject {
  BindGroupLayout(std::shared_ptr<Context> owner, std::vector<BindingType> bindings);
  ~BindGroupLayout();

  VkDescriptorSet take_set();
  void give_back(VkDescriptorSet set);

  const std::vector<BindingType> types;
  VkDescriptorSetLayout handle = VK_NULL_HANDLE;

 private:
  void add_pool();

  std::mutex mutex_;
  std::vector<VkDescriptorPool> pools_;
  std::vector<VkDescriptorSet> free_sets_;
};

struct BindGroup : DeviceObject {
  BindGroup(std::shared_ptr<BindGroupLayout> shape, std::vector<Binding> resources);
  ~BindGroup();

  const std::shared_ptr<BindGroupLayout> layout;
  const std::vector<Binding> bindings;
  VkDescriptorSet const handle;
};

struct PipelineLayout : DeviceObject {
  PipelineLayout(std::shared_ptr<Context> owner, std::vector<gpu::BindGroupLayout> layouts,
                 uint32_t immediate_size);
  ~PipelineLayout();

  const std::vector<gpu::BindGroupLayout> groups;
  const uint32_t immediate_bytes;
  VkPipelineLayout handle = VK_NULL_HANDLE;
};

struct ShaderModule : DeviceObject {
  ShaderModule(std::shared_ptr<Context> owner, std::span<const std::byte> spirv);
  ~ShaderModule();

  VkShaderModule handle = VK_NULL_HANDLE;
};

struct Pipeline : DeviceObject {
  explicit Pipeline(const RenderPipelineDesc& desc);
  explicit Pipeline(const ComputePipelineDesc& desc);
  ~Pipeline();

  const std::shared_ptr<PipelineLayout> layout;
  const VkPipelineBindPoint bind_point;
  VkPipeline handle = VK_NULL_HANDLE;
};

/// The stages that see every binding and the immediate data.
inline constexpr VkShaderStageFlags all_stages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

inline constexpr VkImageSubresourceRange whole_image{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

VkImageUsageFlags to_vulkan(TextureUsage usage);

}  // namespace weft::gpu::vulkan
