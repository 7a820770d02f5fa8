#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <vulkan/vulkan.h>

#include "weft/gpu/types.h"
#include "weft/gpu/vulkan/instance.h"
#include "weft/gpu/vulkan/memory.h"

namespace weft::gpu::vulkan {

VkFormat to_vulkan(Format format);
std::optional<Format> from_vulkan(VkFormat format);

/// The logical device, which every object made on it keeps alive. Submitted work lives in `Queue`
/// instead: it holds such objects, and would otherwise close a cycle.
class Context : Owner {
 public:
  /// The pipeline cache is seeded with `pipeline_cache` where this device and driver made it.
  Context(Adapter opened, VkDevice handle, std::span<const std::byte> pipeline_cache = {});
  ~Context();

  MemoryAllocator& memory() { return *memory_; }

  /// A pass over one colour attachment. Those of one format are compatible with each other.
  VkRenderPass render_pass(Format format, VkAttachmentLoadOp load);

  /// Names an object in the validation layers' messages.
  void set_label(VkObjectType type, const void* handle, std::string_view label) const;

  const Adapter adapter;
  VkDevice const device;
  /// Null where the driver makes none. Used from any thread: the driver guards it.
  VkPipelineCache const pipeline_cache;
  /// Null where the adapter imports no host memory.
  PFN_vkGetMemoryHostPointerPropertiesEXT const host_pointer_properties;

  std::atomic<int64_t> live_buffers = 0;
  std::atomic<int64_t> live_textures = 0;
  std::atomic<int64_t> live_bind_groups = 0;
  std::atomic<int64_t> live_pipelines = 0;

 private:
  std::optional<MemoryAllocator> memory_;
  std::mutex render_passes_mutex_;
  std::map<std::pair<Format, VkAttachmentLoadOp>, VkRenderPass> render_passes_;
};

}  // namespace weft::gpu::vulkan
