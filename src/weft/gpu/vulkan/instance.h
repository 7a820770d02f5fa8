#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "weft/gpu/instance.h"

namespace weft::gpu::vulkan {

/// The base of the backend's objects, each of which is the one owner of its Vulkan handles.
struct Owner {
  Owner() = default;
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
};

struct Instance : Owner {
  ~Instance();

  InstanceOptions options;
  std::vector<std::string> extensions;
  VkInstance handle = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
};

struct Adapter {
  std::shared_ptr<Instance> instance;
  VkPhysicalDevice handle = VK_NULL_HANDLE;
  AdapterInfo info;
  VkPhysicalDeviceLimits limits{};
  /// The family of the one queue that draws, computes, copies and presents.
  uint32_t queue_family = 0;
  bool has_timestamps = false;
  bool has_swapchain = false;
  bool has_swapchain_view_formats = false;
  /// Whether presents may say which parts of a frame changed.
  bool has_incremental_present = false;
  /// What the start and the size of host memory that buffers import in place must be multiples
  /// of; 0 where the device imports none.
  uint64_t host_import_alignment = 0;
};

}  // namespace weft::gpu::vulkan
