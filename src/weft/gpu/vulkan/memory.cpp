/*
 * Serves memory requests out of larger blocks taken from the driver. A request walks the property
 * sets for its use, best first, and the memory types that have them, until an existing block has
 * room or a new one can be made. Freeing hands the range back to its block and may return the
 * block to the driver. The blocks are shared state under one mutex, which the public methods take
 * and the private helpers expect to be held.
 */
#include "weft/gpu/vulkan/memory.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "base/fatal.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu::vulkan {
namespace {

constexpr uint64_t shared_block_bytes = uint64_t{8} << 20;
/// Anything larger gets a block of its own, which goes back to the driver with it.
constexpr uint64_t max_shared_bytes = shared_block_bytes / 4;

constexpr VkMemoryPropertyFlags on_device = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags mappable =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

/// The properties that memory must have, best first.
std::array<VkMemoryPropertyFlags, 3> choices_for(MemoryUse use) {
  // A value of 0 matches every type the resource allows, so textures and device buffers can fall
  // back to any memory. Uploads and readbacks never drop `mappable`, since the CPU has to reach
  // them; their lists repeat it to fill the array.
  switch (use) {
    case MemoryUse::Texture: return {on_device, 0, 0};
    case MemoryUse::DeviceBuffer: return {on_device | mappable, on_device, 0};
    case MemoryUse::Upload: return {mappable, mappable, mappable};
    case MemoryUse::Readback: break;
  }
  return {mappable | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, mappable, mappable};
}

}  // namespace

MemoryAllocator::MemoryAllocator(VkPhysicalDevice adapter, VkDevice device) : device_(device) {
  vkGetPhysicalDeviceMemoryProperties(adapter, &properties_);
}

MemoryAllocator::~MemoryAllocator() {
  for (const MemoryBlock& block : blocks_) vkFreeMemory(device_, block.memory, nullptr);
}

Allocation MemoryAllocator::allocate(const VkMemoryRequirements& needs, MemoryUse use) {
  const std::lock_guard lock(mutex_);
  for (const VkMemoryPropertyFlags wanted : choices_for(use)) {
    for (uint32_t type = 0; type < properties_.memoryTypeCount; ++type) {
      const bool allowed = ((needs.memoryTypeBits >> type) & 1) != 0;
      if (!allowed || (properties_.memoryTypes[type].propertyFlags & wanted) != wanted) continue;
      // A failed driver allocation isn't the end: the search goes on to the next type, then to the
      // next weaker property set.
      if (const auto allocation = allocate_from(type, use == MemoryUse::Texture, needs)) {
        return *allocation;
      }
    }
  }
  base::fatal(fmt::format("out of GPU memory: {} more bytes were needed", needs.size));
}

std::optional<Allocation> MemoryAllocator::allocate_from(uint32_t type, bool for_textures,
                                                         const VkMemoryRequirements& needs) {
  const bool shares_block = needs.size <= max_shared_bytes;
  if (shares_block) {
    for (MemoryBlock& block : blocks_) {
      if (block.type != type || block.for_textures != for_textures) continue;
      if (const auto offset = block.ranges.allocate(needs.size, needs.alignment)) {
        return Allocation{&block, *offset, needs.size};
      }
    }
  }
  // A request of 3 MiB is over the 2 MiB limit and gets a block of just that size; one of 1 MiB
  // opens an 8 MiB block that later requests can share.
  MemoryBlock* block =
      add_block(type, for_textures, shares_block ? shared_block_bytes : needs.size);
  if (block == nullptr) return std::nullopt;
  return Allocation{block, block->ranges.allocate(needs.size, needs.alignment).value(), needs.size};
}

MemoryBlock* MemoryAllocator::add_block(uint32_t type, bool for_textures, uint64_t size) {
  const VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                  .allocationSize = size,
                                  .memoryTypeIndex = type};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (vkAllocateMemory(device_, &info, nullptr, &memory) != VK_SUCCESS) return nullptr;

  void* mapped = nullptr;
  // Vulkan allows a memory object only one mapping at a time, so the whole block is mapped once,
  // for its lifetime, and allocations add their offset. Freeing the memory unmaps it.
  if (!for_textures && (properties_.memoryTypes[type].propertyFlags & mappable) == mappable) {
    check(vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "a memory mapping");
  }
  blocks_.push_back(
      {memory, type, for_textures, static_cast<std::byte*>(mapped), RangeAllocator(size)});
  // A list never moves its elements, so this pointer, which allocations keep, holds until the
  // block is removed.
  return &blocks_.back();
}

void MemoryAllocator::free(const Allocation& allocation) {
  const std::lock_guard lock(mutex_);
  MemoryBlock& block = *allocation.block;
  block.ranges.free(allocation.offset, allocation.size);
  if (block.ranges.used() > 0) return;

  // The last shared block of a kind stays, or a lone short-lived resource would cost a driver
  // allocation each time.
  const auto is_shared_alike = [&](const MemoryBlock& other) {
    return other.type == block.type && other.for_textures == block.for_textures &&
           other.ranges.capacity() == shared_block_bytes;
  };
  // The count includes `block` itself, so 1 means that no other block like it is left.
  if (is_shared_alike(block) && std::ranges::count_if(blocks_, is_shared_alike) == 1) return;

  vkFreeMemory(device_, block.memory, nullptr);
  blocks_.remove_if([&](const MemoryBlock& other) { return &other == &block; });
}

uint64_t MemoryAllocator::used_bytes() const {
  const std::lock_guard lock(mutex_);
  uint64_t bytes = 0;
  for (const MemoryBlock& block : blocks_) bytes += block.ranges.used();
  return bytes;
}

}  // namespace weft::gpu::vulkan
