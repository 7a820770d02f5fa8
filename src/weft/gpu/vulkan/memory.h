#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

#include <vulkan/vulkan.h>

#include "weft/gpu/range_allocator.h"
#include "weft/gpu/vulkan/instance.h"

namespace weft::gpu::vulkan {

enum class MemoryUse : uint8_t {
  Texture,
  /// A buffer that shaders read: on the GPU, and within the CPU's reach where that is possible.
  DeviceBuffer,
  Upload,
  Readback,
};

struct MemoryBlock {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint32_t type = 0;
  /// Textures and buffers never share a block, so their granularity rule never applies.
  bool for_textures = false;
  std::byte* mapped = nullptr;
  RangeAllocator ranges;
};

struct Allocation {
  MemoryBlock* block = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;

  /// Null when the CPU cannot reach the memory, or it is no block's. Otherwise the memory is
  /// coherent.
  std::byte* mapped() const {
    return block != nullptr && block->mapped != nullptr ? block->mapped + offset : nullptr;
  }
};

/// Cuts a few large driver allocations into the many that resources need. Thread-safe.
class MemoryAllocator : Owner {
 public:
  MemoryAllocator(VkPhysicalDevice adapter, VkDevice device);
  ~MemoryAllocator();

  Allocation allocate(const VkMemoryRequirements& needs, MemoryUse use);
  void free(const Allocation& allocation);
  uint64_t used_bytes() const;

 private:
  std::optional<Allocation> allocate_from(uint32_t type, bool for_textures,
                                          const VkMemoryRequirements& needs);
  MemoryBlock* add_block(uint32_t type, bool for_textures, uint64_t size);

  VkDevice device_;
  VkPhysicalDeviceMemoryProperties properties_{};
  mutable std::mutex mutex_;
  std::list<MemoryBlock> blocks_;
};

}  // namespace weft::gpu::vulkan
