#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "weft/gpu/vulkan/objects.h"

// Work is not submitted in the order it was recorded in, so no command can know what came before
// it. Instead each one finds its resources at rest, and leaves them so: an image in its one resting
// layout, and every write visible to whatever may come next.
namespace weft::gpu::vulkan {

/// A way of using a resource. Buffers have no layout.
struct Access {
  VkPipelineStageFlags stages = 0;
  VkAccessFlags kinds = 0;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

namespace access {

/// The state of an image whose contents don't matter.
inline constexpr Access undefined{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED};
inline constexpr Access copy_read{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
inline constexpr Access copy_write{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
inline constexpr Access attachment{
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
inline constexpr Access sampled{
    VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
    VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
inline constexpr Access presented{VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                                  VK_IMAGE_LAYOUT_PRESENT_SRC_KHR};
inline constexpr Access compute{VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT};
/// Everything that reads a buffer without a barrier of its own, the CPU included.
inline constexpr Access resting_buffer{
    VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | sampled.stages | VK_PIPELINE_STAGE_TRANSFER_BIT |
        VK_PIPELINE_STAGE_HOST_BIT,
    VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_READ_BIT |
        VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_HOST_READ_BIT};

}  // namespace access

Access resting(const Image& image);

void image_barrier(VkCommandBuffer commands, const Image& image, Access from, Access to);
/// Takes an image over external memory, whose texels were written outside this device's queues as
/// `from` lays them out, for the queue of `family`. Its layout is undefined only to this device's
/// records, so the barrier names the one the texels were written in, and they are kept.
void acquire_external(VkCommandBuffer commands, const Image& image, Access from, Access to,
                      uint32_t family);
/// Covers all buffers.
void buffer_barrier(VkCommandBuffer commands, Access from, Access to);

/// Takes an image out of its rest while a command is recorded.
class ImageUse : Owner {
 public:
  ImageUse(VkCommandBuffer commands, const Image& image, Access use)
      : commands_(commands), image_(image), use_(use) {
    image_barrier(commands_, image_, resting(image_), use_);
  }
  ~ImageUse() { image_barrier(commands_, image_, use_, resting(image_)); }

 private:
  VkCommandBuffer commands_;
  const Image& image_;
  Access use_;
};

/// Surrounds a command that writes to buffers.
class BufferWrite : Owner {
 public:
  BufferWrite(VkCommandBuffer commands, Access use) : commands_(commands), use_(use) {
    buffer_barrier(commands_, access::resting_buffer, use_);
  }
  ~BufferWrite() { buffer_barrier(commands_, use_, access::resting_buffer); }

 private:
  VkCommandBuffer commands_;
  Access use_;
};

}  // namespace weft::gpu::vulkan
