/*
 * Creates the Vulkan instance and lists the adapters that can be used. The options decide which
 * extensions and checks are enabled; with validation on, a debug messenger passes filtered
 * messages to the caller's function. Each physical device is inspected once, and what it can do is
 * stored in an adapter for the device code to read later. Adapters share ownership of the
 * instance, which therefore outlives them. The environment changes that leave out drivers have to
 * happen before an instance is created.
 */
#include "weft/gpu/vulkan/instance.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

#include <dlfcn.h>
#include <fmt/core.h>

#include "base/mapped_pages.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu {
namespace {

using vulkan::count_of;
using vulkan::enumerate;

/// Timeline semaphores came with this version.
constexpr uint32_t api_version = VK_API_VERSION_1_2;

constexpr std::array surface_extensions{"VK_KHR_surface", "VK_KHR_xcb_surface",
                                        "VK_KHR_xlib_surface", "VK_KHR_wayland_surface"};
constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

bool offers(const std::vector<VkExtensionProperties>& extensions, std::string_view name) {
  // The name is a char array; comparing it with a string_view compares the text up to the zero
  // byte, not the addresses.
  return std::ranges::any_of(
      extensions, [&](const auto& extension) { return extension.extensionName == name; });
}

// Surface extensions are optional and are left out where not offered. The returned pointers refer
// to string literals, so they stay valid after `offered` is gone.
std::vector<const char*> wanted_extensions(const InstanceOptions& options) {
  std::vector<const char*> wanted;
  if (options.presentation) {
    const auto offered = enumerate<VkExtensionProperties>(vkEnumerateInstanceExtensionProperties,
                                                          static_cast<const char*>(nullptr));
    for (const char* name : surface_extensions) {
      if (offers(offered, name)) wanted.push_back(name);
    }
  }
  // These are not looked up in `offered`, so asking for validation where they are missing makes
  // vkCreateInstance fail, and `create` returns that as its error.
  if (options.validation) {
    wanted.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    wanted.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  }
  return wanted;
}

/// The advice of the best-practice checks that is about correctness rather than speed: what the
/// rules allow a driver to throw away. The rest is advice for one vendor's GPUs or another's.
constexpr std::array<std::string_view, 1> heeded_best_practices{
    "UNASSIGNED-BestPractices-TransitionUndefinedToReadOnly",
};

// Messages outside the best-practice family pass, including those without a name, which count as
// an empty one. Inside the family only listed names pass: the one ending in
// TransitionUndefinedToReadOnly is reported, and another with the same prefix is dropped.
bool heeded(const VkDebugUtilsMessengerCallbackDataEXT& data) {
  const std::string_view id = data.pMessageIdName != nullptr ? data.pMessageIdName : "";
  return !id.starts_with("UNASSIGNED-BestPractices-") ||
         std::ranges::find(heeded_best_practices, id) != heeded_best_practices.end();
}

// Vulkan calls this from inside the call that caused the message, on that call's thread, so the
// caller's function may run on several threads. Returning VK_FALSE lets the call go on; VK_TRUE
// would abort it.
VKAPI_ATTR VkBool32 VKAPI_CALL report(VkDebugUtilsMessageSeverityFlagBitsEXT /*severity*/,
                                      VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                      const VkDebugUtilsMessengerCallbackDataEXT* data,
                                      void* instance) {
  if (!heeded(*data)) return VK_FALSE;
  static_cast<vulkan::Instance*>(instance)->options.validation(data->pMessage);
  return VK_FALSE;
}

// The messenger keeps the bare address of `instance`, so the object must not move and must outlive
// the messenger. Its options have to be set beforehand, since `report` calls through them.
void listen_to_validation(vulkan::Instance& instance) {
  const VkDebugUtilsMessengerCreateInfoEXT info{
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
      .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
      .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT,
      .pfnUserCallback = report,
      .pUserData = &instance,
  };
  // The loader does not export extension functions as symbols, so this one is looked up by name on
  // an instance that enabled the extension.
  const auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
      vkGetInstanceProcAddr(instance.handle, "vkCreateDebugUtilsMessengerEXT"));
  vulkan::check(create(instance.handle, &info, nullptr, &instance.messenger), "a debug messenger");
}

DeviceType device_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
  }
}

// The driver structure is filled through the pNext chain. It is part of Vulkan 1.2, so this is
// called only after `inspect` has checked the device's version.
std::string driver_name(VkPhysicalDevice device) {
  VkPhysicalDeviceDriverProperties driver{.sType =
                                              VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceProperties2 properties{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
                                         .pNext = &driver};
  vkGetPhysicalDeviceProperties2(device, &properties);
  return driver.driverName;
}

// Vendor 0x1234, device 0xab and driver version 31 give "1234:00ab driver 1f cache " and then the
// 16 bytes of the cache UUID as 32 hex digits. A change in any of these gives a different
// identity.
std::string identity_of(const VkPhysicalDeviceProperties& properties) {
  std::string cache;
  for (const uint8_t byte : properties.pipelineCacheUUID) cache += fmt::format("{:02x}", byte);
  return fmt::format("{:04x}:{:04x} driver {:x} cache {}", properties.vendorID, properties.deviceID,
                     properties.driverVersion, cache);
}

/// What host memory must be aligned to for a buffer to be made over it in place, copied from; 0
/// where the device imports none.
uint64_t host_import_alignment_of(VkPhysicalDevice device,
                                  const std::vector<VkExtensionProperties>& extensions) {
  // Offering the extension is not enough: the device is also asked whether a copy-source buffer,
  // the kind `import_host_memory` makes, can be imported from a host allocation.
  if (!offers(extensions, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME)) return 0;
  const VkPhysicalDeviceExternalBufferInfo buffer{
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_BUFFER_INFO,
      .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
      .handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT};
  VkExternalBufferProperties external{.sType = VK_STRUCTURE_TYPE_EXTERNAL_BUFFER_PROPERTIES};
  vkGetPhysicalDeviceExternalBufferProperties(device, &buffer, &external);
  if ((external.externalMemoryProperties.externalMemoryFeatures &
       VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) == 0) {
    return 0;
  }
  VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
  VkPhysicalDeviceProperties2 properties{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2,
                                         .pNext = &host};
  vkGetPhysicalDeviceProperties2(device, &properties);
  // At least 1, because 0 already means that nothing can be imported.
  return std::max<uint64_t>(host.minImportedHostPointerAlignment, 1);
}

/// None for a device that is too old or cannot draw.
std::optional<vulkan::Adapter> inspect(const std::shared_ptr<vulkan::Instance>& instance,
                                       VkPhysicalDevice device) {
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(device, &properties);
  // Comes before the other queries, as some of them use structures that older devices do not know.
  if (properties.apiVersion < api_version) return std::nullopt;

  const auto families =
      enumerate<VkQueueFamilyProperties>(vkGetPhysicalDeviceQueueFamilyProperties, device);
  // One family has to do both, since a device is opened with a single queue. The first match wins.
  const auto family = std::ranges::find_if(families, [](const auto& candidate) {
    constexpr VkQueueFlags needed = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    return (candidate.queueFlags & needed) == needed;
  });
  if (family == families.end()) return std::nullopt;

  const auto extensions = enumerate<VkExtensionProperties>(
      vkEnumerateDeviceExtensionProperties, device, static_cast<const char*>(nullptr));
  // The device's swapchain extension depends on the instance's surface extension. An instance
  // created without presentation therefore gives adapters without a swapchain, whatever the device
  // offers, and the two flags below that depend on it are false as well.
  const bool has_swapchain =
      std::ranges::count(instance->extensions, VK_KHR_SURFACE_EXTENSION_NAME) > 0 &&
      offers(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // Vulkan names a queue family by its position in the enumerated list, so the distance from the
  // start is the index. A family with 0 valid timestamp bits cannot write timestamps.
  return vulkan::Adapter{
      .instance = instance,
      .handle = device,
      .info = {properties.deviceName, driver_name(device), device_type(properties.deviceType),
               identity_of(properties)},
      .limits = properties.limits,
      .queue_family = static_cast<uint32_t>(family - families.begin()),
      .has_timestamps = family->timestampValidBits > 0,
      .has_swapchain = has_swapchain,
      .has_swapchain_view_formats =
          has_swapchain && offers(extensions, VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME),
      .has_incremental_present =
          has_swapchain && offers(extensions, VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME),
      .host_import_alignment = host_import_alignment_of(device, extensions),
  };
}

/// Under the sanitizers, keeps the drivers and layers that the loader opened loaded until exit, and
/// the GL drivers that the window system's integration opened beside them. They are unloaded with
/// the last instance or display: what their statics still held would then read as leaks from a
/// module that nobody can name, and the race checker, told to ignore a driver's own locking,
/// refuses to see it go. They are found in the process's mappings rather than in the dynamic
/// loader's list: the loader writes that list under a lock the race checker cannot see, so reading
/// it while another thread opens a library reads as a race.
void keep_drivers_for_the_sanitizers() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  std::ifstream maps("/proc/self/maps");
  // A library is mapped in several pieces, each with its own line, so a set keeps each path once.
  std::set<std::string> paths;
  for (std::string line; std::getline(maps, line);) {
    // The path is the last field of a line and begins at the first slash; anonymous mappings have
    // none and are skipped. From "/usr/lib/libvulkan_x.so" the file name is "libvulkan_x.so",
    // which matches the first prefix.
    const std::size_t slash = line.find('/');
    if (slash == line.npos) continue;
    const std::string_view path = std::string_view(line).substr(slash);
    const std::string_view file = path.substr(path.find_last_of('/') + 1);
    if (file.starts_with("libvulkan_") || file.starts_with("libVkLayer_") ||
        file.ends_with("_dri.so")) {
      paths.emplace(path);
    }
  }
  for (const std::string& path : paths) {
    // RTLD_NOLOAD opens nothing new, and RTLD_NODELETE marks the library already loaded as one
    // that stays. The returned handle is dropped on purpose, as it is never to be closed.
    dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
#endif
}

}  // namespace

vulkan::Instance::~Instance() {
  // Again, for what the window system's integration opened after the instance was made.
  keep_drivers_for_the_sanitizers();
  // The messenger belongs to the instance and has to go first; it is null where validation is off.
  if (messenger != VK_NULL_HANDLE) {
    const auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(handle, "vkDestroyDebugUtilsMessengerEXT"));
    destroy(handle, messenger, nullptr);
  }
  vkDestroyInstance(handle, nullptr);
}

// Works through the environment that the Vulkan loader reads, so it has an effect only if called
// before the loader looks for drivers. As setenv can race with other threads that read the
// environment, it belongs early in the program.
void leave_out_drivers_without_devices() {
  // If any of these is set, someone has already chosen the drivers, and that choice is left alone.
  for (const char* chosen : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES",
                             "VK_LOADER_DRIVERS_SELECT", "VK_LOADER_DRIVERS_DISABLE"}) {
    if (std::getenv(chosen) != nullptr) return;
  }
  // The device nodes through which drivers reach a GPU: the kernel's, NVIDIA's, and WSL's.
  std::error_code error;
  for (const char* node : {"/dev/dri", "/dev/nvidiactl", "/dev/nvidia0", "/dev/dxg"}) {
    // An error leaves it unknown whether the node is there, and counts as present: loading a
    // driver for nothing costs less than hiding a GPU.
    if (std::filesystem::exists(node, error) || error) return;
  }
  // By their manifests' names. Software devices, and drivers unknown here, still load.
  setenv("VK_LOADER_DRIVERS_DISABLE",
         "*radeon*,*intel*,*nouveau*,*freedreno*,*broadcom*,*panfrost*,*asahi*,*virtio*,*powervr*,"
         "*nvidia*,*amd*",
         0);
}

void release_idle_compiler_code() {
  base::release_file_pages("libLLVM");
}

std::expected<Instance, std::string> Instance::create(InstanceOptions options) {
  // Read now, because `options` is moved into the instance further down.
  const bool validates = static_cast<bool>(options.validation);
  const std::vector<const char*> extensions = wanted_extensions(options);

  const std::array<VkValidationFeatureEnableEXT, 2> checks{
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT,
      VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT};
  const VkValidationFeaturesEXT validation{.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT,
                                           .enabledValidationFeatureCount = count_of(checks),
                                           .pEnabledValidationFeatures = checks.data()};
  const VkApplicationInfo application{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                      .pEngineName = "weft",
                                      .apiVersion = api_version};
  // Without validation the layer count is 0, so the layer name is ignored, and the checks are not
  // chained in.
  const VkInstanceCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
      .pNext = validates ? &validation : nullptr,
      .pApplicationInfo = &application,
      .enabledLayerCount = validates ? 1U : 0U,
      .ppEnabledLayerNames = &validation_layer,
      .enabledExtensionCount = count_of(extensions),
      .ppEnabledExtensionNames = extensions.data(),
  };
  VkInstance handle = VK_NULL_HANDLE;
  if (const VkResult result = vkCreateInstance(&info, nullptr, &handle); result != VK_SUCCESS) {
    return std::unexpected(
        fmt::format("no GPU adapter: {}; {}", vulkan::describe(result), driver_advice));
  }
  keep_drivers_for_the_sanitizers();

  // On the heap from the start, so that the address given to the messenger stays the same when
  // ownership passes to the returned `Instance`.
  auto instance = std::make_shared<vulkan::Instance>();
  instance->options = std::move(options);
  // Copied into owned strings, as `inspect` later searches them to see whether surfaces were
  // enabled.
  instance->extensions.assign(extensions.begin(), extensions.end());
  instance->handle = handle;
  if (validates) listen_to_validation(*instance);
  return Instance(std::move(instance));
}

std::vector<Adapter> Instance::adapters() const {
  std::vector<Adapter> adapters;
  for (VkPhysicalDevice device :
       enumerate<VkPhysicalDevice>(vkEnumeratePhysicalDevices, object_->handle)) {
    // Devices that `inspect` turns down are left out, so the list can be empty even though the
    // instance was created.
    if (auto adapter = inspect(object_, device)) {
      adapters.emplace_back(std::make_shared<vulkan::Adapter>(std::move(*adapter)));
    }
  }
  return adapters;
}

void* Instance::native_handle() const {
  return object_->handle;
}

std::span<const std::string> Instance::extensions() const {
  // A view into the shared instance, valid for as long as something keeps that instance alive.
  return object_->extensions;
}

const AdapterInfo& Adapter::info() const {
  return object_->info;
}

}  // namespace weft::gpu
