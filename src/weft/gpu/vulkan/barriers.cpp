#include "weft/gpu/vulkan/barriers.h"

namespace weft::gpu::vulkan {

Access resting(const Image& image) {
  if (image.usage.sampled) return access::sampled;
  return image.usage.attachment ? access::attachment : access::copy_write;
}

void image_barrier(VkCommandBuffer commands, const Image& image, Access from, Access to) {
  const VkImageMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                     .srcAccessMask = from.kinds,
                                     .dstAccessMask = to.kinds,
                                     .oldLayout = from.layout,
                                     .newLayout = to.layout,
                                     .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .image = image.handle,
                                     .subresourceRange = whole_image};
  vkCmdPipelineBarrier(commands, from.stages, to.stages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void acquire_external(VkCommandBuffer commands, const Image& image, Access from, Access to,
                      uint32_t family) {
  const VkImageMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                     .srcAccessMask = from.kinds,
                                     .dstAccessMask = to.kinds,
                                     .oldLayout = from.layout,
                                     .newLayout = to.layout,
                                     .srcQueueFamilyIndex = VK_QUEUE_FAMILY_EXTERNAL,
                                     .dstQueueFamilyIndex = family,
                                     .image = image.handle,
                                     .subresourceRange = whole_image};
  vkCmdPipelineBarrier(commands, from.stages, to.stages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void buffer_barrier(VkCommandBuffer commands, Access from, Access to) {
  const VkMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                                .srcAccessMask = from.kinds,
                                .dstAccessMask = to.kinds};
  vkCmdPipelineBarrier(commands, from.stages, to.stages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace weft::gpu::vulkan
