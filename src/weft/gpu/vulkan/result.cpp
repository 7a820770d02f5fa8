/*
 * Turns Vulkan's result codes into words, and stops the program with them when a call that had to
 * succeed did not.
 */
#include "weft/gpu/vulkan/result.h"

#include <fmt/core.h>

#include "base/fatal.h"

namespace weft::gpu::vulkan {

std::string describe(VkResult result) {
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of GPU memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "the driver failed to start";
    case VK_ERROR_DEVICE_LOST: return "the device was lost";
    case VK_ERROR_LAYER_NOT_PRESENT: return "the validation layers are not installed";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "the driver lacks an extension";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "the driver lacks a feature";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "no compatible driver";
    case VK_ERROR_SURFACE_LOST_KHR: return "the window is gone";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "the window is already presented to";
    // Other codes are given by number.
    default: return fmt::format("Vulkan result {}", static_cast<int>(result));
  }
}

// Anything but plain success is fatal, even codes that are not errors, such as a time-out. `what`
// completes the sentence: "could not make a buffer: out of GPU memory".
void check(VkResult result, std::string_view what) {
  if (result != VK_SUCCESS)
    base::fatal(fmt::format("could not make {}: {}", what, describe(result)));
}

}  // namespace weft::gpu::vulkan
