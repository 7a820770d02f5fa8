#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <vulkan/vulkan.h>

#include "weft/gpu/commands.h"
#include "weft/gpu/vulkan/objects.h"

namespace weft::gpu::vulkan {

/// A command buffer, with references to all that its commands touch.
class Recording : DeviceObject {
 public:
  explicit Recording(std::shared_ptr<Context> owner);
  ~Recording();

  VkCommandBuffer commands() const { return commands_; }

  void keep(std::shared_ptr<const void> object) { kept_.push_back(std::move(object)); }
  /// Also marks the buffer as in use, which keeps the CPU from writing it in place.
  void keep_buffer(const gpu::Buffer& buffer);
  void on_completion(Completion completion) { completions_.push_back(std::move(completion)); }

  void begin();
  void end();
  /// Lets go of everything and tells the completions. Afterwards it can begin again.
  void complete(bool ran);

  bool pass_is_open = false;

 private:
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<const void>> kept_;
  std::vector<std::shared_ptr<Buffer>> buffers_;
  std::vector<Completion> completions_;
};

/// Binary semaphores that tie a submission to a swapchain.
struct PresentSync {
  VkSemaphore wait = VK_NULL_HANDLE;
  VkSemaphore signal = VK_NULL_HANDLE;
};

/// The device's queue. Every submission advances one timeline semaphore, and its recordings are
/// retired once the timeline has passed it. Thread-safe; completions run without the lock.
class Queue : public DeviceObject {
 public:
  static constexpr uint64_t forever = std::numeric_limits<uint64_t>::max();

  explicit Queue(std::shared_ptr<Context> owner);
  ~Queue();

  std::unique_ptr<Recording> start_recording();

  /// Has a new image cleared and put to rest ahead of the next submission.
  void initialize(std::shared_ptr<Image> image);
  /// Has a new linear image over host memory that the host wrote put to rest ahead of the next
  /// submission, its texels as they are.
  void adopt(std::shared_ptr<Image> image);

  /// The recording may be null.
  Submission submit(std::unique_ptr<Recording> recording, PresentSync sync = {});
  VkResult present(const VkPresentInfoKHR& info);

  /// Retires finished work, and returns the last submission that has completed.
  Submission retire();
  /// False after a time-out or the loss of the device.
  bool wait(Submission submission, uint64_t timeout_nanoseconds = forever);
  /// Waits as `wait` does, but retires nothing, so that no completion runs on the calling thread.
  bool reach(Submission submission, uint64_t timeout_nanoseconds = forever);
  /// Also waits for presentation, which is not on the timeline.
  void drain();

  Submission last_submission() const { return Submission{last_.load()}; }
  bool is_lost() const { return lost_; }

 private:
  struct InFlight {
    uint64_t value = 0;
    std::unique_ptr<Recording> recording;
  };

  std::unique_ptr<Recording> start_recording_locked();
  /// Whether a call went well. Running out of memory stops the program; a loss is remembered.
  bool succeeded(VkResult result);

  VkQueue queue_ = VK_NULL_HANDLE;
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  std::atomic<uint64_t> last_ = 0;
  std::atomic<bool> lost_ = false;

  std::mutex mutex_;
  std::unique_ptr<Recording> setup_;
  std::deque<InFlight> in_flight_;
  std::vector<std::unique_ptr<Recording>> spare_;
};

}  // namespace weft::gpu::vulkan
