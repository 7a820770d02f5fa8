#include "weft/gpu/device.h"

#include <bit>
#include <vector>

#include <fmt/core.h>

#include "weft/gpu/instance.h"
#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/queue.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu {
namespace {

constexpr VkExternalMemoryHandleTypeFlagBits host_allocation =
    VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;

}  // namespace

std::expected<Device, std::string> Adapter::open_device() const {
  std::vector<const char*> extensions;
  if (object_->has_swapchain) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  if (object_->has_swapchain_view_formats) {
    extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
  }
  if (object_->has_incremental_present) {
    extensions.push_back(VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME);
  }
  if (object_->host_import_alignment != 0) {
    extensions.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  }

  const float priority = 1;
  const VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                      .queueFamilyIndex = object_->queue_family,
                                      .queueCount = 1,
                                      .pQueuePriorities = &priority};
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
  if (const VkResult result = vkCreateDevice(object_->handle, &info, nullptr, &device);
      result != VK_SUCCESS) {
    return std::unexpected(vulkan::describe(result));
  }
  // Loading the compiler ran its static constructors, all over it, and none will run again.
  release_idle_compiler_code();
  return Device(
      std::make_shared<vulkan::Queue>(std::make_shared<vulkan::Context>(*object_, device)));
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
  return {context.live_buffers, context.live_textures, context.live_bind_groups,
          context.live_pipelines, context.memory().used_bytes()};
}

Buffer Device::create_buffer(const BufferDesc& desc) const {
  return Buffer(std::make_shared<vulkan::Buffer>(object_->context, desc));
}

std::optional<uint64_t> Device::host_import_alignment() const {
  const uint64_t alignment = object_->context->adapter.host_import_alignment;
  if (alignment == 0) return std::nullopt;
  return alignment;
}

std::expected<Buffer, std::string> Device::import_host_memory(std::span<const std::byte> memory,
                                                              std::shared_ptr<const void> keeper,
                                                              std::string_view label) const {
  const std::shared_ptr<vulkan::Context>& context = object_->context;
  const std::optional<uint64_t> alignment = host_import_alignment();
  if (!alignment || context->host_pointer_properties == nullptr) {
    return std::unexpected("this GPU device imports no host memory");
  }
  // The device reads it only: it is the copy source of what it imports.
  void* start = const_cast<std::byte*>(memory.data());
  if (memory.empty() || std::bit_cast<uintptr_t>(start) % *alignment != 0 ||
      memory.size() % *alignment != 0) {
    return std::unexpected(
        fmt::format("host memory must start and end on multiples of {} bytes", *alignment));
  }
  VkMemoryHostPointerPropertiesEXT pointer{
      .sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
  if (const VkResult result =
          context->host_pointer_properties(context->device, host_allocation, start, &pointer);
      result != VK_SUCCESS) {
    return std::unexpected("the host memory cannot be imported: " + vulkan::describe(result));
  }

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
  const uint32_t types = needs.memoryTypeBits & pointer.memoryTypeBits;
  if (types == 0 || needs.size > memory.size()) {
    vkDestroyBuffer(context->device, buffer, nullptr);
    return std::unexpected("no memory of this GPU device can hold the host memory");
  }
  const VkImportMemoryHostPointerInfoEXT import{
      .sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT,
      .handleType = host_allocation,
      .pHostPointer = start};
  const VkMemoryAllocateInfo allocate{
      .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
      .pNext = &import,
      .allocationSize = memory.size(),
      .memoryTypeIndex = static_cast<uint32_t>(std::countr_zero(types))};
  VkDeviceMemory imported = VK_NULL_HANDLE;
  VkResult result = vkAllocateMemory(context->device, &allocate, nullptr, &imported);
  if (result == VK_SUCCESS) result = vkBindBufferMemory(context->device, buffer, imported, 0);
  if (result != VK_SUCCESS) {
    vkFreeMemory(context->device, imported, nullptr);
    vkDestroyBuffer(context->device, buffer, nullptr);
    return std::unexpected("the host memory cannot be imported: " + vulkan::describe(result));
  }
  context->set_label(VK_OBJECT_TYPE_BUFFER, buffer, label);
  return Buffer(std::make_shared<vulkan::Buffer>(context, memory.size(), buffer, imported,
                                                 std::move(keeper)));
}

Texture Device::create_texture(const TextureDesc& desc) const {
  auto image = std::make_shared<vulkan::Image>(object_->context, desc);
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
  return object_->submit(std::move(encoder.recording_));
}

bool Device::poll() const {
  return has_completed(object_->last_submission());
}

bool Device::has_completed(Submission submission) const {
  return object_->retire() >= submission;
}

bool Device::wait(Submission submission) const {
  return object_->wait(submission);
}

bool Device::wait_idle() const {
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
