/*
 * Opens a logical device on an adapter and makes the GPU objects that run on it. Opening builds a
 * context around the Vulkan device and a queue around the context; the device's methods reach both
 * through that queue. Most of the code lets buffers and textures read host memory in place: it
 * asks what the device can import, makes the Vulkan objects, checks their needs against the memory
 * given, then imports and binds it. A refusal there comes back as text or an empty result, and
 * what was made so far is destroyed first. Submissions are increasing numbers, compared to tell
 * which work is done.
 */
#include "weft/gpu/device.h"

#include <algorithm>
#include <bit>
#include <vector>

#include <fmt/core.h>

#include "weft/gpu/instance.h"
#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/pipeline_cache.h"
#include "weft/gpu/vulkan/queue.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu {
namespace {

constexpr VkExternalMemoryHandleTypeFlagBits host_allocation =
    VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;

}  // namespace

bool Adapter::made_pipeline_cache(std::span<const std::byte> data) const {
  return vulkan::made_by(data, object_->handle);
}

// Turns what was learnt when the adapter was inspected into the extensions to enable, makes the
// Vulkan device with one queue, and hands it to a new context. The context gets a copy of the
// adapter, so the device does not depend on this `Adapter` staying around.
std::expected<Device, std::string> Adapter::open_device(
    std::span<const std::byte> pipeline_cache) const {
  std::vector<const char*> extensions;
  if (object_->has_swapchain) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  if (object_->has_swapchain_view_formats) {
    extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
  }
  if (object_->has_incremental_present) {
    extensions.push_back(VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME);
  }
  // The context tests the same value before it looks up the import function, which can be had only
  // where this extension is enabled.
  if (object_->host_import_alignment != 0) {
    extensions.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  }

  // The create info points at this, so it has to live until vkCreateDevice returns, as do
  // `features`, `queue` and `extensions`.
  const float priority = 1;
  // One queue serves for both drawing and compute, as the family was chosen for having both
  // abilities.
  const VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                      .queueFamilyIndex = object_->queue_family,
                                      .queueCount = 1,
                                      .pQueuePriorities = &priority};
  // Features are off unless asked for here. This structure belongs to Vulkan 1.2, which adapters
  // must have to be listed at all.
  const VkPhysicalDeviceVulkan12Features features{
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
      .hostQueryReset = VK_TRUE,
      .timelineSemaphore = VK_TRUE};
  const VkDeviceCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
      .pNext = &features,
      .queueCreateInfoCount = 1,
      .pQueueCreateInfos = &queue,
      .enabledExtensionCount = vulkan::count_of(extensions),
      .ppEnabledExtensionNames = extensions.data(),
  };
  VkDevice device = VK_NULL_HANDLE;
  // On failure no device exists, so there is nothing to destroy before returning.
  if (const VkResult result = vkCreateDevice(object_->handle, &info, nullptr, &device);
      result != VK_SUCCESS) {
    return std::unexpected(vulkan::describe(result));
  }
  // Loading the compiler ran its static constructors, all over it, and none will run again.
  release_idle_compiler_code();
  return Device(std::make_shared<vulkan::Queue>(
      std::make_shared<vulkan::Context>(*object_, device, pipeline_cache)));
}

std::vector<std::byte> Device::pipeline_cache() const {
  const vulkan::Context& context = *object_->context;
  return vulkan::pipeline_cache_data(context.device, context.pipeline_cache);
}

uint32_t Device::max_texture_side() const {
  return object_->context->adapter.limits.maxImageDimension2D;
}

bool Device::has_timestamps() const {
  return object_->context->adapter.has_timestamps;
}

DeviceType Device::type() const {
  return object_->context->adapter.info.type;
}

DeviceCounters Device::counters() const {
  vulkan::Context& context = *object_->context;
  // Each counter is read by itself, so while other threads make or drop objects the figures need
  // not belong to one moment.
  return {context.live_buffers, context.live_textures, context.live_bind_groups,
          context.live_pipelines, context.memory().used_bytes()};
}

Buffer Device::create_buffer(const BufferDesc& desc) const {
  return Buffer(std::make_shared<vulkan::Buffer>(object_->context, desc));
}

std::optional<uint64_t> Device::host_import_alignment() const {
  const uint64_t alignment = object_->context->adapter.host_import_alignment;
  // The adapter stores 0 for "imports none"; callers get an empty optional instead, so they cannot
  // divide by it by mistake.
  if (alignment == 0) return std::nullopt;
  return alignment;
}

namespace {

/// The memory types that can hold the host memory, or why none can.
std::expected<uint32_t, std::string> host_memory_types(const vulkan::Context& context,
                                                       std::optional<uint64_t> alignment,
                                                       std::span<const std::byte> memory) {
  // Both are needed: the alignment comes from the adapter, but the function is looked up on the
  // device and may still be null.
  if (!alignment || context.host_pointer_properties == nullptr) {
    return std::unexpected("this GPU device imports no host memory");
  }
  const auto start = std::bit_cast<uintptr_t>(memory.data());
  // With an alignment of 4096, a start of 8192 and a length of 12288 pass, while a length of 12000
  // is refused. Empty memory would pass both remainders, so it is tested for separately.
  if (memory.empty() || start % *alignment != 0 || memory.size() % *alignment != 0) {
    return std::unexpected(
        fmt::format("host memory must start and end on multiples of {} bytes", *alignment));
  }
  VkMemoryHostPointerPropertiesEXT pointer{
      .sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
  // The device reads it only.
  if (const VkResult result = context.host_pointer_properties(
          context.device, host_allocation, const_cast<std::byte*>(memory.data()), &pointer);
      result != VK_SUCCESS) {
    return std::unexpected("the host memory cannot be imported: " + vulkan::describe(result));
  }
  // Bit n stands for memory type n. This says what the pointer allows; callers still have to
  // intersect it with what their buffer or image allows.
  return pointer.memoryTypeBits;
}

// Builds a mask in the same form as Vulkan's memoryTypeBits, so that it can be combined with them:
// if types 0 and 2 of four are coherent, the result is binary 101.
uint32_t coherent_memory_types(const vulkan::Context& context) {
  VkPhysicalDeviceMemoryProperties properties{};
  vkGetPhysicalDeviceMemoryProperties(context.adapter.handle, &properties);
  uint32_t types = 0;
  for (uint32_t type = 0; type < properties.memoryTypeCount; ++type) {
    if ((properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0) {
      types |= 1u << type;
    }
  }
  return types;
}

std::expected<VkDeviceMemory, std::string> import_memory(const vulkan::Context& context,
                                                         std::span<const std::byte> memory,
                                                         uint32_t types) {
  // Tested before the coherent types are taken out, so that the message tells memory that fits
  // nowhere from memory that fits but would need flushes.
  if (types == 0) return std::unexpected("no memory of this GPU device can hold the host memory");
  // The host writes these bytes without telling the device, so only memory whose host writes
  // reach the device without a flush will do; without it the caller copies the texels instead.
  types &= coherent_memory_types(context);
  if (types == 0) {
    return std::unexpected("no memory of this GPU device sees the host's writes without a flush");
  }
  // Importing does not take the host memory over: freeing the VkDeviceMemory leaves the bytes to
  // their owner, who has to keep them valid for as long as the import exists.
  const VkImportMemoryHostPointerInfoEXT import{
      .sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT,
      .handleType = host_allocation,
      .pHostPointer = const_cast<std::byte*>(memory.data())};
  // The lowest type left is taken: binary 0110 gives index 1. The mask cannot be zero here, for
  // which countr_zero would give 32, no valid index. The size is already a multiple of the import
  // alignment, as `host_memory_types` checked.
  const VkMemoryAllocateInfo allocate{
      .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
      .pNext = &import,
      .allocationSize = memory.size(),
      .memoryTypeIndex = static_cast<uint32_t>(std::countr_zero(types))};
  VkDeviceMemory imported = VK_NULL_HANDLE;
  if (const VkResult result = vkAllocateMemory(context.device, &allocate, nullptr, &imported);
      result != VK_SUCCESS) {
    return std::unexpected("the host memory cannot be imported: " + vulkan::describe(result));
  }
  return imported;
}

// Has static storage because `host_image_info` returns a structure that points at it; a local
// there would be gone by the time the image is made.
constexpr VkExternalMemoryImageCreateInfo external_image{
    .sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO, .handleTypes = host_allocation};

/// A sampled image with linear rows, over imported host memory, whose texels the host wrote.
VkImageCreateInfo host_image_info(VkFormat format, Extent size, VkImageUsageFlags usage) {
  // Both the probe in `host_texture_layout` and the real import build their images from this, so
  // the layout that callers are told comes from the same kind of image as the one made later.
  // Linear tiling gives the rows a defined pitch that the host can write to.
  return {.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
          .pNext = &external_image,
          .imageType = VK_IMAGE_TYPE_2D,
          .format = format,
          .extent = {size.width, size.height, 1},
          .mipLevels = 1,
          .arrayLayers = 1,
          .samples = VK_SAMPLE_COUNT_1_BIT,
          .tiling = VK_IMAGE_TILING_LINEAR,
          .usage = usage,
          .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
          // Which images over external memory must start in.
          .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
}

/// Whether the device samples, and filters, linear images of the format and size over imported
/// host memory.
bool makes_host_images(const vulkan::Context& context, VkFormat format, Extent size,
                       VkImageUsageFlags usage) {
  // Asks in two steps: first whether the format has the needed features with linear tiling, then
  // whether an image of this usage can be imported from host memory at this size.
  if (context.host_pointer_properties == nullptr || size.empty()) return false;
  VkFormatProperties features;
  vkGetPhysicalDeviceFormatProperties(context.adapter.handle, format, &features);
  VkFormatFeatureFlags needed =
      VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
  if ((usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0) needed |= VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
  // Compares with the whole mask, since a nonzero result would also come from a format that can be
  // sampled but not filtered.
  if ((features.linearTilingFeatures & needed) != needed) return false;

  const VkPhysicalDeviceExternalImageFormatInfo external{
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO,
      .handleType = host_allocation};
  const VkPhysicalDeviceImageFormatInfo2 info{
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2,
      .pNext = &external,
      .format = format,
      .type = VK_IMAGE_TYPE_2D,
      .tiling = VK_IMAGE_TILING_LINEAR,
      .usage = usage};
  // Chained behind the general properties, so the one query below fills in both the largest size
  // and whether the memory can be imported.
  VkExternalImageFormatProperties importing{.sType =
                                                VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
  VkImageFormatProperties2 properties{.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2,
                                      .pNext = &importing};
  // An unsupported combination is reported as an error code, so here a failure is an ordinary
  // "no".
  if (vkGetPhysicalDeviceImageFormatProperties2(context.adapter.handle, &info, &properties) !=
      VK_SUCCESS) {
    return false;
  }
  const VkExtent3D& most = properties.imageFormatProperties.maxExtent;
  return (importing.externalMemoryProperties.externalMemoryFeatures &
          VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) != 0 &&
         size.width <= most.width && size.height <= most.height;
}

/// Where the image's texels lie in the memory it is bound to.
VkSubresourceLayout rows_of(VkDevice device, VkImage image) {
  // The mip level and array layer stay 0, the only ones these images have. Vulkan answers this
  // query for linear images, not for optimally tiled ones.
  const VkImageSubresource texels{.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT};
  VkSubresourceLayout layout;
  vkGetImageSubresourceLayout(device, image, &texels, &layout);
  return layout;
}

}  // namespace

// Makes a copy-source buffer over the caller's bytes without copying them. The buffer comes first
// because its memory needs can be asked only once it exists; until the end it is a bare handle,
// which each failing path has to destroy. `keeper` goes into the finished buffer along with the
// memory.
std::expected<Buffer, std::string> Device::import_host_memory(std::span<const std::byte> memory,
                                                              std::shared_ptr<const void> keeper,
                                                              std::string_view label) const {
  const std::shared_ptr<vulkan::Context>& context = object_->context;
  const auto pointer_types = host_memory_types(*context, host_import_alignment(), memory);
  if (!pointer_types) return std::unexpected(pointer_types.error());

  const VkExternalMemoryBufferCreateInfo external{
      .sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO,
      .handleTypes = host_allocation};
  const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                .pNext = &external,
                                .size = memory.size(),
                                .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT};
  VkBuffer buffer = VK_NULL_HANDLE;
  vulkan::check(vkCreateBuffer(context->device, &info, nullptr, &buffer), "a buffer");
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(context->device, buffer, &needs);
  // A driver may want more bytes than the buffer holds, and the import cannot grow past the
  // caller's memory: with 4096 bytes given and 4352 needed, this refuses.
  if (needs.size > memory.size()) {
    vkDestroyBuffer(context->device, buffer, nullptr);
    return std::unexpected("no memory of this GPU device can hold the host memory");
  }
  // The type has to suit both the buffer and the pointer: binary 0111 and 0110 leave 0110.
  const auto imported = import_memory(*context, memory, needs.memoryTypeBits & *pointer_types);
  if (!imported) {
    vkDestroyBuffer(context->device, buffer, nullptr);
    return std::unexpected(imported.error());
  }
  if (const VkResult result = vkBindBufferMemory(context->device, buffer, *imported, 0);
      result != VK_SUCCESS) {
    vkFreeMemory(context->device, *imported, nullptr);
    vkDestroyBuffer(context->device, buffer, nullptr);
    return std::unexpected("the host memory cannot be imported: " + vulkan::describe(result));
  }
  context->set_label(VK_OBJECT_TYPE_BUFFER, buffer, label);
  return Buffer(std::make_shared<vulkan::Buffer>(context, memory.size(), buffer, *imported,
                                                 std::move(keeper)));
}

// Tells callers how to lay out texels so that `import_host_textures` will accept them. The pitch
// is the driver's choice, so an image is made just to read it and is destroyed without ever having
// memory bound.
std::optional<HostTextureLayout> Device::host_texture_layout(Format format, Extent size) const {
  const vulkan::Context& context = *object_->context;
  const VkFormat texels = vulkan::to_vulkan(format);
  if (!host_import_alignment() ||
      !makes_host_images(context, texels, size, VK_IMAGE_USAGE_SAMPLED_BIT)) {
    return std::nullopt;
  }
  const VkImageCreateInfo info = host_image_info(texels, size, VK_IMAGE_USAGE_SAMPLED_BIT);
  VkImage probe = VK_NULL_HANDLE;
  if (vkCreateImage(context.device, &info, nullptr, &probe) != VK_SUCCESS) return std::nullopt;
  const VkSubresourceLayout rows = rows_of(context.device, probe);
  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(context.device, probe, &needs);
  vkDestroyImage(context.device, probe, nullptr);
  // Texels that start past the memory's start would be a plane's offset more to match.
  if (rows.offset != 0) return std::nullopt;
  // `size` is what the image needs, which can be more than row pitch times height, so room for it
  // has to be set aside as it stands.
  return HostTextureLayout{.row_pitch = rows.rowPitch,
                           .alignment = std::max<uint64_t>(needs.alignment, 1),
                           .size = needs.size};
}

// Makes one image per plane, all over a single import of the memory. The first loop creates and
// checks them while narrowing the memory types, then the memory is imported, then all are bound,
// and only then are they wrapped as textures. With no planes the memory is still imported, and the
// result is an empty list.
std::expected<std::vector<Texture>, std::string> Device::import_host_textures(
    std::span<const std::byte> memory, std::shared_ptr<const void> keeper,
    std::span<const HostTexels> texels, std::string_view label) const {
  const std::shared_ptr<vulkan::Context>& context = object_->context;
  const auto pointer_types = host_memory_types(*context, host_import_alignment(), memory);
  if (!pointer_types) return std::unexpected(pointer_types.error());

  std::vector<VkImage> images;
  // The images are bare handles until the last loop, so any return before it goes through here to
  // destroy those made so far.
  const auto fail = [&](std::string why) {
    for (VkImage image : images) vkDestroyImage(context->device, image, nullptr);
    return std::unexpected(std::move(why));
  };
  uint32_t types = *pointer_types;
  for (const HostTexels& plane : texels) {
    const VkFormat format = vulkan::to_vulkan(plane.format);
    const VkImageUsageFlags usage =
        VK_IMAGE_USAGE_SAMPLED_BIT |
        (plane.copy_source ? VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_SRC_BIT} : 0);
    if (!makes_host_images(*context, format, plane.size, usage)) {
      return fail("this GPU device makes no textures over host memory of this format and size");
    }
    const VkImageCreateInfo info = host_image_info(format, plane.size, usage);
    VkImage image = VK_NULL_HANDLE;
    if (const VkResult result = vkCreateImage(context->device, &info, nullptr, &image);
        result != VK_SUCCESS) {
      return fail("a texture over host memory: " + vulkan::describe(result));
    }
    // Recorded before the checks below, so that `fail` destroys this image too when one of them
    // refuses it.
    images.push_back(image);
    const VkSubresourceLayout rows = rows_of(context->device, image);
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(context->device, image, &needs);
    // Vulkan is not told a pitch here but picks one, so the caller's rows have to match it
    // exactly. If the device lays rows 2048 bytes apart and the plane has them 1920 apart, each
    // row after the first would be read from the wrong place.
    if (rows.offset != 0 || rows.rowPitch != plane.row_pitch) {
      return fail(fmt::format("the GPU device lays out rows {} bytes apart, not {}", rows.rowPitch,
                              plane.row_pitch));
    }
    // In 12288 bytes with an alignment of 4096, a plane that needs 8192 bytes fits at offset 4096,
    // ending exactly at the end, but not at 8192. The max keeps the remainder defined if the
    // alignment is 0.
    if (plane.offset % std::max<uint64_t>(needs.alignment, 1) != 0 ||
        plane.offset + needs.size > memory.size()) {
      return fail(
          fmt::format("a texture over host memory must lie inside it from a multiple of {} bytes",
                      needs.alignment));
    }
    // One allocation serves all planes, so a type must suit each of them: binary 1110 and then
    // 0111 leave 0110. If nothing is left, `import_memory` refuses.
    types &= needs.memoryTypeBits;
  }
  const auto imported = import_memory(*context, memory, types);
  if (!imported) return fail(imported.error());
  // The planes share one allocation, so one shared object stands for it and for the caller's
  // `keeper`, and is passed to each image.
  const auto held = std::make_shared<const vulkan::HostMemory>(context, *imported, keeper);
  // All planes are bound before the first is wrapped, so `fail` runs only while the handles belong
  // to `images` alone; otherwise it could destroy an image that a wrapper also holds.
  for (size_t plane = 0; plane < images.size(); ++plane) {
    if (const VkResult result =
            vkBindImageMemory(context->device, images[plane], *imported, texels[plane].offset);
        result != VK_SUCCESS) {
      return fail("the host memory cannot be imported: " + vulkan::describe(result));
    }
  }
  std::vector<Texture> textures;
  for (size_t plane = 0; plane < images.size(); ++plane) {
    const TextureDesc desc{label,
                           texels[plane].size,
                           texels[plane].format,
                           {.sampled = true, .copy_source = texels[plane].copy_source}};
    auto image = std::make_shared<vulkan::Image>(desc, images[plane], held);
    // The host has already written these texels, so the image goes through `adopt`, where a new
    // texture goes through `initialize`.
    object_->adopt(image);
    textures.emplace_back(std::make_shared<vulkan::Texture>(std::move(image), desc.format));
  }
  return textures;
}

Texture Device::create_texture(const TextureDesc& desc) const {
  auto image = std::make_shared<vulkan::Image>(object_->context, desc);
  // Done before the texture is returned, so the caller cannot submit work that uses it ahead of
  // this step.
  object_->initialize(image);
  return Texture(std::make_shared<vulkan::Texture>(std::move(image), desc.format));
}

Sampler Device::create_sampler(Filter filter) const {
  return Sampler(std::make_shared<vulkan::Sampler>(object_->context, filter));
}

QuerySet Device::create_query_set(uint32_t count) const {
  return QuerySet(std::make_shared<vulkan::QuerySet>(object_->context, count));
}

BindGroupLayout Device::create_bind_group_layout(
    std::initializer_list<BindingType> bindings) const {
  return BindGroupLayout(std::make_shared<vulkan::BindGroupLayout>(object_->context, bindings));
}

BindGroup Device::create_bind_group(const BindGroupLayout& layout,
                                    std::initializer_list<Binding> bindings) const {
  // No context is passed, unlike for most objects here: the group is built from its layout, which
  // was made on one.
  return BindGroup(std::make_shared<vulkan::BindGroup>(layout.object(), bindings));
}

PipelineLayout Device::create_pipeline_layout(std::initializer_list<BindGroupLayout> groups,
                                              uint32_t immediate_bytes) const {
  return PipelineLayout(
      std::make_shared<vulkan::PipelineLayout>(object_->context, groups, immediate_bytes));
}

ShaderModule Device::create_shader_module(std::span<const std::byte> spirv) const {
  return ShaderModule(std::make_shared<vulkan::ShaderModule>(object_->context, spirv));
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDesc& desc) const {
  return RenderPipeline(std::make_shared<vulkan::Pipeline>(desc));
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDesc& desc) const {
  return ComputePipeline(std::make_shared<vulkan::Pipeline>(desc));
}

Submission Device::submit(CommandEncoder encoder) const {
  // The recording is moved out of the encoder, which was taken by value, so it is spent after this
  // call.
  return object_->submit(std::move(encoder.recording_));
}

bool Device::poll() const {
  // True when nothing submitted up to this call is still pending. It retires finished work on the
  // way, through `has_completed`.
  return has_completed(object_->last_submission());
}

bool Device::has_completed(Submission submission) const {
  // Submission numbers grow, so one comparison covers all earlier work: if `retire` returns 7,
  // submissions 5 and 7 are complete and 8 is not.
  return object_->retire() >= submission;
}

bool Device::wait(Submission submission) const {
  return object_->wait(submission);
}

bool Device::wait_idle() const {
  // Submits an empty recording to get a number later than all work submitted before it, then waits
  // for that number.
  return wait(object_->submit(nullptr));
}

Submission Device::last_submission() const {
  return object_->last_submission();
}

bool Device::wait_quietly(Submission submission) const {
  return object_->reach(submission);
}

bool Device::is_lost() const {
  return object_->is_lost();
}

}  // namespace weft::gpu
