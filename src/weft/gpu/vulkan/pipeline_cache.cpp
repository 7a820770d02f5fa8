// Seeding and reading the device's pipeline cache. A driver is meant to refuse data that another
// device or build made, but some take it on trust, so the header is checked here first.

#include "weft/gpu/vulkan/pipeline_cache.h"

#include <cstring>

namespace weft::gpu::vulkan {

bool made_by(std::span<const std::byte> data, VkPhysicalDevice device) {
  VkPipelineCacheHeaderVersionOne header;
  if (data.size() < sizeof header) return false;
  std::memcpy(&header, data.data(), sizeof header);
  if (header.headerSize < sizeof header || header.headerSize > data.size() ||
      header.headerVersion != VK_PIPELINE_CACHE_HEADER_VERSION_ONE) {
    return false;
  }
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(device, &properties);
  return header.vendorID == properties.vendorID && header.deviceID == properties.deviceID &&
         std::memcmp(header.pipelineCacheUUID, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

VkPipelineCache open_pipeline_cache(VkDevice device, VkPhysicalDevice physical,
                                    std::span<const std::byte> seed) {
  const bool seeded = made_by(seed, physical);
  VkPipelineCacheCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO,
                                 .initialDataSize = seeded ? seed.size() : 0,
                                 .pInitialData = seeded ? seed.data() : nullptr};
  VkPipelineCache cache = VK_NULL_HANDLE;
  if (vkCreatePipelineCache(device, &info, nullptr, &cache) == VK_SUCCESS) return cache;
  if (!seeded) return VK_NULL_HANDLE;
  // Data that passed the header may still be refused; an empty cache serves as well.
  info.initialDataSize = 0;
  info.pInitialData = nullptr;
  if (vkCreatePipelineCache(device, &info, nullptr, &cache) == VK_SUCCESS) return cache;
  return VK_NULL_HANDLE;
}

std::vector<std::byte> pipeline_cache_data(VkDevice device, VkPipelineCache cache) {
  if (cache == VK_NULL_HANDLE) return {};
  std::size_t size = 0;
  if (vkGetPipelineCacheData(device, cache, &size, nullptr) != VK_SUCCESS) return {};
  std::vector<std::byte> data(size);
  // VK_INCOMPLETE, should the cache grow meanwhile, leaves a whole but shorter cache.
  if (const VkResult result = vkGetPipelineCacheData(device, cache, &size, data.data());
      result != VK_SUCCESS && result != VK_INCOMPLETE) {
    return {};
  }
  data.resize(size);
  return data;
}

}  // namespace weft::gpu::vulkan
