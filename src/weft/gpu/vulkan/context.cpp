/*
 * Converts between the engine's formats and Vulkan's, and owns a logical device with what is made
 * once for it: the pipeline cache, the memory allocator and the render passes. Passes are made on
 * first request and kept per format and load operation until the context ends. Its destructor
 * takes everything down before the device itself.
 */
#include "weft/gpu/vulkan/context.h"

#include <algorithm>
#include <array>
#include <string>

#include "weft/gpu/vulkan/pipeline_cache.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu::vulkan {
namespace {

// The position is the enum's value, so a new format goes at the same place here as in `Format`:
// value 2 gives VK_FORMAT_R8G8B8A8_UNORM, and finding that at index 2 gives value 2 back.
constexpr std::array formats_in_enum_order{
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_SRGB,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16_SFLOAT,
};

}  // namespace

VkFormat to_vulkan(Format format) {
  // A value past the table's end throws std::out_of_range rather than reading beyond it.
  return formats_in_enum_order.at(std::to_underlying(format));
}

std::optional<Format> from_vulkan(VkFormat format) {
  const auto* found = std::ranges::find(formats_in_enum_order, format);
  if (found == formats_in_enum_order.end()) return std::nullopt;
  return static_cast<Format>(found - formats_in_enum_order.begin());
}

// Members initialise in the order of their declaration, so `adapter` is filled from `opened`
// before the later initialisers read it. Inside them, `pipeline_cache` as an argument means the
// parameter, which hides the member.
Context::Context(Adapter opened, VkDevice handle, std::span<const std::byte> pipeline_cache)
    : adapter(std::move(opened)),
      device(handle),
      pipeline_cache(open_pipeline_cache(handle, adapter.handle, pipeline_cache)),
      host_pointer_properties(
          adapter.host_import_alignment == 0
              ? nullptr
              : reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
                    vkGetDeviceProcAddr(handle, "vkGetMemoryHostPointerPropertiesEXT"))),
      memory_(std::in_place, adapter.handle, handle) {}

Context::~Context() {
  for (const auto& [key, pass] : render_passes_) vkDestroyRenderPass(device, pass, nullptr);
  // Left to itself, the optional would be destroyed after this body, when the device is already
  // gone.
  memory_.reset();
  vkDestroyPipelineCache(device, pipeline_cache, nullptr);
  vkDestroyDevice(device, nullptr);
}

VkRenderPass Context::render_pass(Format format, VkAttachmentLoadOp load) {
  // Held through the creation too, so two threads that ask for the same new pass do not both make
  // it.
  const std::lock_guard lock(render_passes_mutex_);
  // A new key gets a null handle, which marks a pass still to be made; the reference lets the
  // creation below write straight into the map.
  VkRenderPass& pass = render_passes_[{format, load}];
  if (pass != VK_NULL_HANDLE) return pass;

  // Layouts change in barriers around the pass, so it needs no dependencies of its own.
  const VkAttachmentDescription attachment{
      .format = to_vulkan(format),
      .samples = VK_SAMPLE_COUNT_1_BIT,
      .loadOp = load,
      .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
      .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
      .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
      .initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
      .finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
  };
  const VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkSubpassDescription subpass{.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                     .colorAttachmentCount = 1,
                                     .pColorAttachments = &color};
  const VkRenderPassCreateInfo info{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                    .attachmentCount = 1,
                                    .pAttachments = &attachment,
                                    .subpassCount = 1,
                                    .pSubpasses = &subpass};
  check(vkCreateRenderPass(device, &info, nullptr, &pass), "a render pass");
  return pass;
}

void Context::set_label(VkObjectType type, const void* handle, std::string_view label) const {
  if (adapter.instance->messenger == VK_NULL_HANDLE || label.empty()) return;
  // A string_view need not end in a zero byte, which Vulkan expects of the name.
  const std::string name(label);
  const VkDebugUtilsObjectNameInfoEXT info{
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
      .objectType = type,
      .objectHandle = reinterpret_cast<uint64_t>(handle),
      .pObjectName = name.c_str()};
  const auto set_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
      vkGetInstanceProcAddr(adapter.instance->handle, "vkSetDebugUtilsObjectNameEXT"));
  set_name(device, &info);
}

}  // namespace weft::gpu::vulkan
