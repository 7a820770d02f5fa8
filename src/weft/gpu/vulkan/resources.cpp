/*
 * Makes the Vulkan objects behind buffers, textures, samplers and query sets, destroys them again,
 * and answers the public handles' questions from them. Each object holds the context it was made
 * with, since its destructor needs the device. Buffers and images differ in who owns their memory:
 * it may come from the context's allocator, be imported or belong to the host, or the whole image
 * may be borrowed. Their destructors tell these cases apart by which member is set. Failures to
 * create an object go to `check`, which stops the program.
 */
#include "weft/gpu/resources.h"

#include <algorithm>

#include "base/fatal.h"
#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu {
namespace vulkan {
namespace {

VkBufferUsageFlags usage_flags(BufferUse use) {
  constexpr VkBufferUsageFlags copies =
      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  switch (use) {
    case BufferUse::Vertex: return copies | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    case BufferUse::Uniform: return copies | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    case BufferUse::Storage: return copies | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    // Upload and readback buffers serve only as ends of copies.
    default: return copies;
  }
}

MemoryUse memory_use(BufferUse use) {
  switch (use) {
    case BufferUse::Upload: return MemoryUse::Upload;
    case BufferUse::Readback: return MemoryUse::Readback;
    default: return MemoryUse::DeviceBuffer;
  }
}

}  // namespace

// Can come out as zero. The use as a copy target is not covered here: whoever creates the image
// adds it.
VkImageUsageFlags to_vulkan(TextureUsage usage) {
  VkImageUsageFlags flags = 0;
  if (usage.sampled) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (usage.attachment) flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (usage.copy_source) flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  return flags;
}

Buffer::Buffer(std::shared_ptr<Context> owner, const BufferDesc& desc)
    : DeviceObject(std::move(owner)), size(desc.size) {
  // Vulkan refuses a buffer of no bytes, so at least 4 are asked for while `size` keeps the wanted
  // number: a buffer of 0 bytes takes up 4, but its bounds checks still see 0.
  const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                .size = std::max<uint64_t>(size, 4),
                                .usage = usage_flags(desc.use)};
  check(vkCreateBuffer(context->device, &info, nullptr, &handle), "a buffer");

  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(context->device, handle, &needs);
  // The allocation is a range within a block of memory, hence the offset in the binding.
  allocation = context->memory().allocate(needs, memory_use(desc.use));
  check(vkBindBufferMemory(context->device, handle, allocation.block->memory, allocation.offset),
        "a buffer");
  context->set_label(VK_OBJECT_TYPE_BUFFER, handle, desc.label);
  ++context->live_buffers;
}

// Takes over a buffer and the memory imported for it, and the destructor frees both. Nothing is
// bound or labelled here. The keeper is released only after the destructor's body has run, so what
// it holds outlasts the Vulkan handles.
Buffer::Buffer(std::shared_ptr<Context> owner, uint64_t bytes, VkBuffer made,
               VkDeviceMemory imported, std::shared_ptr<const void> keeper)
    : DeviceObject(std::move(owner)),
      size(bytes),
      handle(made),
      imported_memory(imported),
      lender(std::move(keeper)) {
  ++context->live_buffers;
}

Buffer::~Buffer() {
  vkDestroyBuffer(context->device, handle, nullptr);
  // Imported memory never came from the context's allocator, so it must not be returned there.
  if (imported_memory != VK_NULL_HANDLE) {
    vkFreeMemory(context->device, imported_memory, nullptr);
  } else {
    context->memory().free(allocation);
  }
  --context->live_buffers;
}

Image::Image(std::shared_ptr<Context> owner, const TextureDesc& desc)
    : DeviceObject(std::move(owner)), size(desc.size), usage(desc.usage) {
  base::require(!size.empty() && std::max(size.width, size.height) <=
                                     context->adapter.limits.maxImageDimension2D,
                "a texture's sides must lie between 1 and the device's limit");
  // The mutable flag lets `Texture` make views in a format other than the image's own. Being a
  // copy target is added whatever the usage says, because `Queue::initialize` clears the image
  // with a transfer command.
  const VkImageCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
      .flags = usage.other_formats ? VkImageCreateFlags{VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT} : 0,
      .imageType = VK_IMAGE_TYPE_2D,
      .format = to_vulkan(desc.format),
      .extent = {size.width, size.height, 1},
      .mipLevels = 1,
      .arrayLayers = 1,
      .samples = VK_SAMPLE_COUNT_1_BIT,
      .tiling = VK_IMAGE_TILING_OPTIMAL,
      .usage = to_vulkan(usage) | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
  };
  check(vkCreateImage(context->device, &info, nullptr, &handle), "a texture");

  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(context->device, handle, &needs);
  allocation = context->memory().allocate(needs, MemoryUse::Texture);
  check(vkBindImageMemory(context->device, handle, allocation->block->memory, allocation->offset),
        "a texture");
  context->set_label(VK_OBJECT_TYPE_IMAGE, handle, desc.label);
  ++context->live_textures;
}

// Wraps an image that something else owns, such as a swapchain, which the keeper holds alive. It
// is not counted among the live textures, and the destructor leaves it alone.
Image::Image(std::shared_ptr<Context> owner, const TextureDesc& desc, VkImage borrowed,
             std::shared_ptr<const void> keeper)
    : DeviceObject(std::move(owner)),
      size(desc.size),
      usage(desc.usage),
      handle(borrowed),
      lender(std::move(keeper)) {}

// Reading the context from `memory` is sound although `memory` is moved from below: the base class
// is initialized before any member.
Image::Image(const TextureDesc& desc, VkImage made, std::shared_ptr<const HostMemory> memory)
    : DeviceObject(memory->context),
      size(desc.size),
      usage(desc.usage),
      handle(made),
      host_memory(std::move(memory)) {
  context->set_label(VK_OBJECT_TYPE_IMAGE, handle, desc.label);
  ++context->live_textures;
}

Image::~Image() {
  // Neither kind of memory means a borrowed image: its lender destroys it, and it was never added
  // to the count.
  if (!allocation && !host_memory) return;
  vkDestroyImage(context->device, handle, nullptr);
  // Comes after the image is destroyed, since the allocator may give the range to someone else.
  // Host memory is let go later still, with the members.
  if (allocation) context->memory().free(*allocation);
  --context->live_textures;
}

Texture::Texture(std::shared_ptr<Image> texels, Format seen_as)
    : DeviceObject(texels->context), image(std::move(texels)), format(seen_as) {
  // An image that is only copied needs no view, and Vulkan allows none without a fitting usage.
  // Both handles then stay null.
  if (!image->usage.sampled && !image->usage.attachment) return;
  // The view takes this texture's format, not the image's, so several textures can read the same
  // texels differently.
  const VkImageViewCreateInfo view_info{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                        .image = image->handle,
                                        .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                        .format = to_vulkan(format),
                                        .subresourceRange = whole_image};
  check(vkCreateImageView(context->device, &view_info, nullptr, &view), "a texture view");

  if (!image->usage.attachment) return;
  // The load operation plays no part in whether a render pass fits a framebuffer, so this one also
  // serves passes of the same format that clear instead of loading.
  const VkFramebufferCreateInfo framebuffer_info{
      .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
      .renderPass = context->render_pass(format, VK_ATTACHMENT_LOAD_OP_LOAD),
      .attachmentCount = 1,
      .pAttachments = &view,
      .width = image->size.width,
      .height = image->size.height,
      .layers = 1};
  check(vkCreateFramebuffer(context->device, &framebuffer_info, nullptr, &framebuffer),
        "a framebuffer");
}

Texture::~Texture() {
  // The framebuffer refers to the view, so it goes first. Vulkan ignores null handles, which
  // covers textures that were given neither.
  vkDestroyFramebuffer(context->device, framebuffer, nullptr);
  vkDestroyImageView(context->device, view, nullptr);
}

Sampler::Sampler(std::shared_ptr<Context> owner, Filter filter) : DeviceObject(std::move(owner)) {
  const VkFilter mode = filter == Filter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  // Clamping keeps linear filtering at one edge from mixing in texels of the opposite edge.
  const VkSamplerCreateInfo info{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                                 .magFilter = mode,
                                 .minFilter = mode,
                                 .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                 .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                 .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE};
  check(vkCreateSampler(context->device, &info, nullptr, &handle), "a sampler");
}

Sampler::~Sampler() {
  vkDestroySampler(context->device, handle, nullptr);
}

QuerySet::QuerySet(std::shared_ptr<Context> owner, uint32_t slots)
    : DeviceObject(std::move(owner)), count(std::max(slots, 1U)) {
  base::require(context->adapter.has_timestamps, "this device has no timestamps");
  const VkQueryPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                   .queryType = VK_QUERY_TYPE_TIMESTAMP,
                                   .queryCount = count};
  check(vkCreateQueryPool(context->device, &info, nullptr, &handle), "a query set");
  // New queries are in no defined state, and must be reset before they are written or read.
  vkResetQueryPool(context->device, handle, 0, count);
}

QuerySet::~QuerySet() {
  vkDestroyQueryPool(context->device, handle, nullptr);
}

}  // namespace vulkan

uint64_t Buffer::size() const {
  return object_->size;
}

// The span covers the size asked for, not the padding that a very small buffer gets.
std::span<std::byte> Buffer::mapped() const {
  std::byte* bytes = object_->allocation.mapped();
  base::require(bytes != nullptr, "only upload and readback buffers are mapped");
  return {bytes, object_->size};
}

// Answers false, having written nothing, when the memory is not mapped or a recording still holds
// the buffer; the caller then needs another way, such as a copy. The count of uses rises in
// `Recording::keep_buffer` and falls when that recording completes. A range past the end stops the
// program in either case.
bool Buffer::write_in_place(uint64_t offset, std::span<const std::byte> bytes) const {
  base::require(offset + bytes.size() <= size(), "a write past the end of a buffer");
  std::byte* memory = object_->allocation.mapped();
  if (memory == nullptr || object_->uses > 0) return false;
  std::ranges::copy(bytes, memory + offset);
  return true;
}

Extent Texture::size() const {
  return object_->image->size;
}

Format Texture::format() const {
  return object_->format;
}

TextureUsage Texture::usage() const {
  return object_->image->usage;
}

// The result shares the image and its texels, and keeps them alive. The same format gives back the
// same object; another makes a new view, and may differ from the present one only in being sRGB or
// not.
Texture Texture::viewed_as(Format other) const {
  if (other == format()) return *this;
  base::require(usage().other_formats && without_srgb(other) == without_srgb(format()),
                "this texture cannot be viewed in that format");
  return Texture(std::make_shared<vulkan::Texture>(object_->image, other));
}

std::optional<uint64_t> QuerySet::nanoseconds(uint32_t index) const {
  base::require(index < object_->count, "a query past the end of its set");
  const vulkan::Context& context = *object_->context;
  uint64_t ticks = 0;
  // Asks without waiting, so a timestamp that the GPU has not written yet gives none.
  if (vkGetQueryPoolResults(context.device, object_->handle, index, 1, sizeof ticks, &ticks,
                            sizeof ticks, VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) {
    return std::nullopt;
  }
  // The period is the number of nanoseconds in a tick, and the fraction is cut off: 3 ticks at a
  // period of 2.5 give 7.
  return static_cast<uint64_t>(static_cast<long double>(ticks) *
                               static_cast<long double>(context.adapter.limits.timestampPeriod));
}

}  // namespace weft::gpu
