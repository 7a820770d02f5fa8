#include "weft/gpu/surface.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "base/fatal.h"
#include "weft/gpu/vulkan/barriers.h"
#include "weft/gpu/vulkan/objects.h"
#include "weft/gpu/vulkan/present_thread.h"
#include "weft/gpu/vulkan/queue.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu {
namespace vulkan {
namespace {

constexpr size_t frames_in_flight = 2;
constexpr uint64_t patience_nanoseconds = 1'000'000'000;

struct AlphaModeFacts {
  AlphaMode mode;
  VkCompositeAlphaFlagBitsKHR bit;
  std::string_view name;
};

constexpr std::array<AlphaModeFacts, 4> alpha_modes{{
    {AlphaMode::Opaque, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, "opaque"},
    {AlphaMode::Premultiplied, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, "premultiplied"},
    {AlphaMode::PostMultiplied, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, "post-multiplied"},
    {AlphaMode::Inherit, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, "inherit"},
}};

const AlphaModeFacts& facts_of(AlphaMode mode) {
  return alpha_modes.at(std::to_underlying(mode));
}

SurfaceStatus status_of(VkResult result) {
  switch (result) {
    case VK_SUCCESS: return SurfaceStatus::Good;
    case VK_SUBOPTIMAL_KHR: return SurfaceStatus::Suboptimal;
    case VK_TIMEOUT:
    case VK_NOT_READY: return SurfaceStatus::Timeout;
    case VK_ERROR_OUT_OF_DATE_KHR: return SurfaceStatus::Outdated;
    default: return SurfaceStatus::Lost;
  }
}

/// Where the window system dictates a size, its least and greatest extent are both that size.
Extent allowed_size(Extent wanted, const VkSurfaceCapabilitiesKHR& limits) {
  const auto fit = [](uint32_t side, uint32_t least, uint32_t most) {
    return std::min(std::max(side, least), most);
  };
  return {fit(wanted.width, limits.minImageExtent.width, limits.maxImageExtent.width),
          fit(wanted.height, limits.minImageExtent.height, limits.maxImageExtent.height)};
}

uint32_t image_count(uint32_t frame_latency, const VkSurfaceCapabilitiesKHR& limits) {
  const uint32_t wanted = std::max(frame_latency <= 1 ? 2U : 3U, limits.minImageCount);
  return limits.maxImageCount == 0 ? wanted : std::min(wanted, limits.maxImageCount);
}

/// Lives as long as its images do, and owns the semaphores that order their use.
struct Swapchain : DeviceObject {
  using DeviceObject::DeviceObject;

  ~Swapchain() {
    vkDestroySwapchainKHR(context->device, handle, nullptr);
    for (VkSemaphore semaphore : semaphores)
      vkDestroySemaphore(context->device, semaphore, nullptr);
  }

  VkSemaphore make_semaphore() {
    const VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    check(vkCreateSemaphore(context->device, &info, nullptr, &semaphores.emplace_back()),
          "a semaphore");
    return semaphores.back();
  }

  VkSwapchainKHR handle = VK_NULL_HANDLE;
  std::vector<VkSemaphore> semaphores;
};

}  // namespace

class Surface : Owner {
 public:
  Surface(std::shared_ptr<Instance> instance, VkSurfaceKHR handle)
      : instance_(std::move(instance)), handle_(handle) {}
  ~Surface() { release_swapchain(); }

  bool is_supported_by(const Adapter& adapter) const {
    VkBool32 supported = VK_FALSE;
    return adapter.instance == instance_ && adapter.has_swapchain &&
           vkGetPhysicalDeviceSurfaceSupportKHR(adapter.handle, adapter.queue_family, handle_,
                                                &supported) == VK_SUCCESS &&
           supported == VK_TRUE;
  }

  SurfaceCapabilities capabilities(const Adapter& adapter) const;
  std::expected<void, std::string> configure(std::shared_ptr<Queue> queue,
                                             const SurfaceConfig& config);
  SurfaceFrame acquire();
  SurfaceStatus present(std::span<const Region> changed);
  std::optional<SurfaceStatus> settle_present();
  bool presenting(std::function<void()> when_made) { return presents_.busy(std::move(when_made)); }

  bool visible = true;

 private:
  struct Slot {
    gpu::Texture texture;
    /// Signalled when the image may be shown.
    VkSemaphore drawn = VK_NULL_HANDLE;
  };

  /// A semaphore for acquiring, free again once the submission that waited on it has completed.
  struct AcquireSemaphore {
    VkSemaphore handle = VK_NULL_HANDLE;
    Submission waited_by{};
  };
  static constexpr Submission taken{std::numeric_limits<uint64_t>::max()};

  /// The image for the next frame, which the surface's thread acquires once it has presented the
  /// last: a software device's acquisition asks the display server, after the image that the
  /// present sent, whether the window has changed. Written on that thread, and read only once its
  /// present has been made.
  struct Ahead {
    /// Which of `acquire_semaphores_` the acquisition signals.
    size_t semaphore = 0;
    std::optional<VkResult> result;
    uint32_t index = 0;
  };

  std::optional<std::string_view> objection_to(const SurfaceConfig& config) const;
  VkPresentModeKHR present_mode(PresentMode wanted) const;
  /// Whether the swapchain can stay as it is. A configuration equal to the last one asks for a
  /// new swapchain: that is how a surface is repaired.
  bool keeps_swapchain(const SurfaceConfig& config, const VkSurfaceCapabilitiesKHR& limits) const;
  VkResult create_swapchain(const SurfaceConfig& config, const VkSurfaceCapabilitiesKHR& limits,
                            VkSwapchainKHR previous);
  std::shared_ptr<Swapchain> release_swapchain();
  size_t free_acquire_semaphore();
  void note(SurfaceStatus status);
  void pace();

  const Adapter& adapter() const { return queue_->context->adapter; }

  std::shared_ptr<Instance> instance_;
  VkSurfaceKHR handle_;
  std::shared_ptr<Queue> queue_;

  std::shared_ptr<Swapchain> swapchain_;
  /// What `swapchain_` was made for.
  std::optional<SurfaceConfig> configured_;
  bool has_no_area_ = false;
  std::vector<Slot> slots_;
  std::vector<AcquireSemaphore> acquire_semaphores_;
  std::optional<uint32_t> acquired_;
  std::shared_ptr<Ahead> ahead_;
  std::deque<Submission> presented_;
  /// Last, so that the present on its way is made before anything above goes.
  PresentThread presents_;
};

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  SurfaceCapabilities capabilities;
  VkSurfaceCapabilitiesKHR limits;
  if (!is_supported_by(adapter) ||
      vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter.handle, handle_, &limits) != VK_SUCCESS) {
    return capabilities;
  }
  for (const VkSurfaceFormatKHR& offered : enumerate<VkSurfaceFormatKHR>(
           vkGetPhysicalDeviceSurfaceFormatsKHR, adapter.handle, handle_)) {
    const std::optional<Format> format = from_vulkan(offered.format);
    if (format && offered.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      capabilities.formats.push_back(*format);
    }
  }
  for (const AlphaModeFacts& alpha : alpha_modes) {
    if ((limits.supportedCompositeAlpha & alpha.bit) != 0) {
      capabilities.alpha_modes.push_back(alpha.mode);
    }
  }
  capabilities.copy_source = (limits.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
  capabilities.copy_target = (limits.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
  return capabilities;
}

std::optional<std::string_view> Surface::objection_to(const SurfaceConfig& config) const {
  const SurfaceCapabilities offered = capabilities(adapter());
  if (offered.formats.empty()) return "the device cannot present to the window";
  if (std::ranges::count(offered.formats, config.format) == 0) return "the format is not offered";
  if (std::ranges::count(offered.alpha_modes, config.alpha_mode) == 0) {
    return "the alpha mode is not offered";
  }
  if (config.copy_source && !offered.copy_source) return "frames cannot be copied from";
  if (config.copy_target && !offered.copy_target) return "frames cannot be copied into";
  if (config.target_format() != config.format &&
      (!adapter().has_swapchain_view_formats ||
       without_srgb(config.target_format()) != without_srgb(config.format))) {
    return "the view format is not offered";
  }
  return std::nullopt;
}

VkPresentModeKHR Surface::present_mode(PresentMode wanted) const {
  if (wanted == PresentMode::Immediate) {
    const auto offered = enumerate<VkPresentModeKHR>(vkGetPhysicalDeviceSurfacePresentModesKHR,
                                                     adapter().handle, handle_);
    for (const VkPresentModeKHR mode :
         {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
      if (std::ranges::count(offered, mode) > 0) return mode;
    }
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

std::expected<void, std::string> Surface::configure(std::shared_ptr<Queue> queue,
                                                    const SurfaceConfig& config) {
  const auto refuse = [&](std::string_view reason) {
    return std::unexpected(
        fmt::format("{} ({}x{}, {}, {}, {})", reason, config.size.width, config.size.height,
                    name_of(config.format), facts_of(config.alpha_mode).name,
                    config.present_mode == PresentMode::Immediate ? "immediate" : "vertical sync"));
  };

  if (queue != queue_) release_swapchain();
  queue_ = std::move(queue);
  if (const auto objection = objection_to(config)) return refuse(*objection);

  VkSurfaceCapabilitiesKHR limits;
  VkResult result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter().handle, handle_, &limits);
  if (result == VK_SUCCESS && keeps_swapchain(config, limits)) {
    configured_ = config;
    return {};
  }
  const std::shared_ptr<Swapchain> previous = release_swapchain();
  has_no_area_ = result == VK_SUCCESS && allowed_size(config.size, limits).empty();
  if (result == VK_SUCCESS && !has_no_area_) {
    result = create_swapchain(config, limits, previous ? previous->handle : VK_NULL_HANDLE);
  }
  if (result != VK_SUCCESS) return refuse(describe(result));
  configured_ = config;
  return {};
}

bool Surface::keeps_swapchain(const SurfaceConfig& config,
                              const VkSurfaceCapabilitiesKHR& limits) const {
  if (!swapchain_ || !configured_ || *configured_ == config) return false;
  SurfaceConfig same_latency = config;
  same_latency.frame_latency = configured_->frame_latency;
  return same_latency == *configured_ && image_count(config.frame_latency, limits) ==
                                             image_count(configured_->frame_latency, limits);
}

VkResult Surface::create_swapchain(const SurfaceConfig& config,
                                   const VkSurfaceCapabilitiesKHR& limits,
                                   VkSwapchainKHR previous) {
  const bool other_format = config.target_format() != config.format;
  const TextureDesc frame{.size = allowed_size(config.size, limits),
                          .format = config.target_format(),
                          .usage = {.attachment = true, .copy_source = config.copy_source}};

  const std::array formats{to_vulkan(config.format), to_vulkan(frame.format)};
  const VkImageFormatListCreateInfo format_list{
      .sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO,
      .viewFormatCount = count_of(formats),
      .pViewFormats = formats.data()};
  const bool can_stay_upright =
      (limits.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0;
  const VkSwapchainCreateInfoKHR info{
      .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
      .pNext = other_format ? &format_list : nullptr,
      .flags =
          other_format ? VkSwapchainCreateFlagsKHR{VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR} : 0,
      .surface = handle_,
      .minImageCount = image_count(config.frame_latency, limits),
      .imageFormat = formats[0],
      .imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
      .imageExtent = {frame.size.width, frame.size.height},
      .imageArrayLayers = 1,
      .imageUsage = to_vulkan(frame.usage) |
                    (config.copy_target ? VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_DST_BIT} : 0),
      .preTransform =
          can_stay_upright ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR : limits.currentTransform,
      .compositeAlpha = facts_of(config.alpha_mode).bit,
      .presentMode = present_mode(config.present_mode),
      // Backdrop blur reads pixels back, also those that another window covers.
      .clipped = config.copy_source ? VK_FALSE : VK_TRUE,
      .oldSwapchain = previous,
  };
  const std::shared_ptr<Context>& context = queue_->context;
  VkSwapchainKHR handle = VK_NULL_HANDLE;
  const VkResult result = vkCreateSwapchainKHR(context->device, &info, nullptr, &handle);
  if (result != VK_SUCCESS) return result;

  swapchain_ = std::make_shared<Swapchain>(context);
  swapchain_->handle = handle;
  for (VkImage borrowed : enumerate<VkImage>(vkGetSwapchainImagesKHR, context->device, handle)) {
    auto image = std::make_shared<Image>(context, frame, borrowed, swapchain_);
    slots_.push_back({gpu::Texture(std::make_shared<Texture>(std::move(image), frame.format)),
                      swapchain_->make_semaphore()});
  }
  return VK_SUCCESS;
}

std::shared_ptr<Swapchain> Surface::release_swapchain() {
  // The swapchain takes one call at a time.
  presents_.wait();
  if (swapchain_) queue_->drain();
  configured_.reset();
  slots_.clear();
  acquire_semaphores_.clear();
  acquired_.reset();
  // An image acquired ahead goes with its swapchain, unused.
  ahead_.reset();
  presented_.clear();
  return std::move(swapchain_);
}

size_t Surface::free_acquire_semaphore() {
  const Submission completed = queue_->retire();
  for (size_t index = 0; index < acquire_semaphores_.size(); ++index) {
    if (acquire_semaphores_[index].waited_by <= completed) return index;
  }
  acquire_semaphores_.push_back({swapchain_->make_semaphore()});
  return acquire_semaphores_.size() - 1;
}

void Surface::pace() {
  // Each present is made once its frame has been drawn, so a surface whose presents have all been
  // made waits for nothing here.
  if (presented_.size() < frames_in_flight) return;
  // A stalled GPU delays the frame, but does not hang the window.
  queue_->wait(presented_.front(), patience_nanoseconds);
  presented_.pop_front();
}

SurfaceFrame Surface::acquire() {
  if (!visible || has_no_area_) return {SurfaceStatus::Occluded};
  if (queue_ && queue_->is_lost()) return {SurfaceStatus::Lost};
  if (!swapchain_) return {SurfaceStatus::Outdated};
  if (acquired_) return {SurfaceStatus::Good, slots_[*acquired_].texture};

  pace();
  // A swapchain takes one call at a time: the present before this frame is made first. Its result
  // stays for `settle_present`.
  presents_.wait();
  VkResult result = VK_NOT_READY;
  uint32_t index = 0;
  size_t semaphore_index = 0;
  if (const std::shared_ptr<Ahead> ahead = std::exchange(ahead_, nullptr); ahead && ahead->result) {
    result = *ahead->result;
    index = ahead->index;
    semaphore_index = ahead->semaphore;
  } else {
    // The first frame of a swapchain, or after a present that failed. The thread that draws must
    // not wait for the display to give an image back: without one free, the frame is tried again
    // later.
    if (ahead) acquire_semaphores_[ahead->semaphore].waited_by = {};
    semaphore_index = free_acquire_semaphore();
    result =
        vkAcquireNextImageKHR(queue_->context->device, swapchain_->handle, 0,
                              acquire_semaphores_[semaphore_index].handle, VK_NULL_HANDLE, &index);
  }
  AcquireSemaphore& semaphore = acquire_semaphores_[semaphore_index];
  const SurfaceStatus status = status_of(result);
  note(status);
  if (status != SurfaceStatus::Good && status != SurfaceStatus::Suboptimal) {
    // Nothing will signal it.
    semaphore.waited_by = {};
    return {status};
  }

  // From here on the image is a texture like any other, at rest for whatever is submitted next.
  const gpu::Texture& texture = slots_[index].texture;
  const Image& image = *texture.object()->image;
  std::unique_ptr<Recording> recording = queue_->start_recording();
  image_barrier(recording->commands(), image, access::undefined, resting(image));
  recording->keep(texture.object());
  semaphore.waited_by = queue_->submit(std::move(recording), {.wait = semaphore.handle});
  acquired_ = index;
  return {status, texture};
}

SurfaceStatus Surface::present(std::span<const Region> changed) {
  base::require(acquired_.has_value(), "a frame must be acquired before it is presented");
  const uint32_t index = *std::exchange(acquired_, std::nullopt);
  const Slot& slot = slots_[index];

  const Image& image = *slot.texture.object()->image;
  std::unique_ptr<Recording> recording = queue_->start_recording();
  image_barrier(recording->commands(), image, resting(image), access::presented);
  recording->keep(slot.texture.object());
  const Submission drawn = queue_->submit(std::move(recording), {.signal = slot.drawn});
  presented_.push_back(drawn);
  if (queue_->is_lost()) return SurfaceStatus::Lost;

  std::vector<VkRectLayerKHR> rectangles;
  if (adapter().has_incremental_present) {
    for (const Region& region : changed) {
      rectangles.push_back(
          {{static_cast<int32_t>(region.origin.x), static_cast<int32_t>(region.origin.y)},
           {region.size.width, region.size.height},
           0});
    }
  }
  // The next frame's image is acquired on the surface's thread too, right after this present.
  ahead_ = std::make_shared<Ahead>(Ahead{.semaphore = free_acquire_semaphore()});
  acquire_semaphores_[ahead_->semaphore].waited_by = taken;

  // The swapchain and the semaphores live as long as the present needs them: the slots go only
  // after the present thread has been waited for.
  presents_.hand([queue = queue_, swapchain = swapchain_, drawn, semaphore = slot.drawn, index,
                  rectangles = std::move(rectangles), ahead = ahead_,
                  next = acquire_semaphores_[ahead_->semaphore].handle] {
    // The frame is drawn before the queue is taken: a software device's present would otherwise
    // wait for its rasterizer with the queue held, and the next frame's submissions behind it.
    queue->reach(drawn);
    const VkPresentRegionKHR regions{count_of(rectangles), rectangles.data()};
    const VkPresentRegionsKHR incremental{
        .sType = VK_STRUCTURE_TYPE_PRESENT_REGIONS_KHR, .swapchainCount = 1, .pRegions = &regions};
    const VkResult shown = queue->present({.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                           .pNext = rectangles.empty() ? nullptr : &incremental,
                                           .waitSemaphoreCount = 1,
                                           .pWaitSemaphores = &semaphore,
                                           .swapchainCount = 1,
                                           .pSwapchains = &swapchain->handle,
                                           .pImageIndices = &index});
    if (shown == VK_SUCCESS || shown == VK_SUBOPTIMAL_KHR) {
      ahead->result =
          vkAcquireNextImageKHR(queue->context->device, swapchain->handle, patience_nanoseconds,
                                next, VK_NULL_HANDLE, &ahead->index);
    }
    return shown;
  });
  return SurfaceStatus::Good;
}

std::optional<SurfaceStatus> Surface::settle_present() {
  const std::optional<VkResult> result = presents_.settle();
  if (!result) return std::nullopt;
  const SurfaceStatus status = status_of(*result);
  note(status);
  return status;
}

void Surface::note(SurfaceStatus status) {
  // The swapchain no longer fits the window, whatever the configuration.
  if (status != SurfaceStatus::Good && status != SurfaceStatus::Timeout) configured_.reset();
}

}  // namespace vulkan

Surface Surface::adopt(const Instance& instance, uint64_t native_surface) {
  base::require(native_surface != 0, "a window without a Vulkan surface");
  return Surface(std::make_shared<vulkan::Surface>(instance.object(),
                                                   reinterpret_cast<VkSurfaceKHR>(native_surface)));
}

bool Surface::is_supported_by(const Adapter& adapter) const {
  return object_->is_supported_by(*adapter.object());
}

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  return object_->capabilities(*adapter.object());
}

std::expected<void, std::string> Surface::configure(const Device& device,
                                                    const SurfaceConfig& config) {
  return object_->configure(device.object(), config);
}

void Surface::set_visible(bool visible) {
  object_->visible = visible;
}

SurfaceFrame Surface::acquire() {
  return object_->acquire();
}

SurfaceStatus Surface::present(std::span<const Region> changed) {
  return object_->present(changed);
}

std::optional<SurfaceStatus> Surface::settle_present() {
  return object_->settle_present();
}

bool Surface::presenting(std::function<void()> when_made) const {
  return object_->presenting(std::move(when_made));
}

}  // namespace weft::gpu
