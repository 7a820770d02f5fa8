#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/gpu/device.h"
#include "weft/gpu/types.h"

namespace weft::gpu {

namespace vulkan {
struct Adapter;
struct Instance;
}  // namespace vulkan

struct AdapterInfo {
  std::string name;
  std::string driver;
  DeviceType type = DeviceType::Other;
  /// Names the device and the exact build of its driver: what a driver compiles for one
  /// identity holds for another only if the two are equal.
  std::string identity;
};

/// A GPU, or a software stand-in for one, that has all the renderer needs.
class Adapter : public Handle<vulkan::Adapter> {
 public:
  using Handle::Handle;

  const AdapterInfo& info() const;
  /// Whether `data` is a pipeline cache that this device made with this build of its driver.
  bool made_pipeline_cache(std::span<const std::byte> data) const;
  /// Seeds the device's pipeline cache with what `Device::pipeline_cache` gave on an earlier
  /// device; what another device or driver build made is left out.
  std::expected<Device, std::string> open_device(
      std::span<const std::byte> pipeline_cache = {}) const;
};

struct InstanceOptions {
  /// Whether windows will be drawn. Without it nothing ever talks to a display server.
  bool presentation = false;
  /// When set, the validation layers run, synchronization checks and the best practices that
  /// concern correctness included, and report here from any thread.
  std::function<void(std::string_view message)> validation;
};

/// The connection to the system's Vulkan drivers.
class Instance : public Handle<vulkan::Instance> {
 public:
  using Handle::Handle;

  static std::expected<Instance, std::string> create(InstanceOptions options = {});

  std::vector<Adapter> adapters() const;

  /// The `VkInstance`, for a window toolkit to adopt and make surfaces on. It stays ours, so keep
  /// this handle for as long as the toolkit uses it.
  void* native_handle() const;
  /// The names of the instance extensions that are enabled.
  std::span<const std::string> extensions() const;
};

/// Where the machine has no GPU that a driver could open, keeps the Vulkan loader from loading the
/// drivers of GPUs: each would find nothing, and yet stay mapped, some 2 MiB apiece. Does nothing
/// where the user chose drivers. It sets the environment, so call it before other threads start.
void leave_out_drivers_without_devices();

/// Unmaps the resident pages of the drivers' shader compiler (LLVM, which the software device
/// compiles with): those that its static constructors touched across the whole library as it was
/// loaded, and those that compiles since have run. A later compile maps in what it runs again, from
/// the page cache. Any thread; best after a device is made and after a run of compiles.
void release_idle_compiler_code();

/// Ends the errors that mean this machine has nothing to draw with.
inline constexpr std::string_view driver_advice =
    "install a Vulkan 1.2 driver (the package mesa-vulkan-drivers also works without a GPU)";

}  // namespace weft::gpu
