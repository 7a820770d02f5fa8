/*
 * Records the pipeline barriers that move images between layouts and make writes visible to later
 * work. Image barriers, with or without a change of queue family, go through one helper, while
 * buffers share a global memory barrier that needs no handle.
 */
#include "weft/gpu/vulkan/barriers.h"

namespace weft::gpu::vulkan {

// The order of the tests matters: an image that is both sampled and an attachment rests as
// sampled, so shaders read it without a barrier and a render pass has to take it out and put it
// back.
Access resting(const Image& image) {
  if (image.usage.sampled) return access::sampled;
  return image.usage.attachment ? access::attachment : access::copy_write;
}

namespace {

void image_barrier(VkCommandBuffer commands, const Image& image, Access from, Access to,
                   uint32_t from_family, uint32_t to_family) {
  // The old layout must be the one the image is in, or undefined, which lets the driver discard
  // the texels.
  const VkImageMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                     .srcAccessMask = from.kinds,
                                     .dstAccessMask = to.kinds,
                                     .oldLayout = from.layout,
                                     .newLayout = to.layout,
                                     .srcQueueFamilyIndex = from_family,
                                     .dstQueueFamilyIndex = to_family,
                                     .image = image.handle,
                                     .subresourceRange = whole_image};
  vkCmdPipelineBarrier(commands, from.stages, to.stages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace

void image_barrier(VkCommandBuffer commands, const Image& image, Access from, Access to) {
  // Ignored families mean that no queue ownership changes hands.
  image_barrier(commands, image, from, to, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
}

void acquire_external(VkCommandBuffer commands, const Image& image, Access from, Access to,
                      uint32_t family) {
  image_barrier(commands, image, from, to, VK_QUEUE_FAMILY_EXTERNAL, family);
}

void buffer_barrier(VkCommandBuffer commands, Access from, Access to) {
  const VkMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                                .srcAccessMask = from.kinds,
                                .dstAccessMask = to.kinds};
  vkCmdPipelineBarrier(commands, from.stages, to.stages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace weft::gpu::vulkan
