#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <vulkan/vulkan.h>

// A surface's presents, made on a thread of their own: on a software device the present waits for
// the rasterizer to finish the frame and then writes the whole image to the display server, which
// the thread that records the next frame need not sit through.
namespace weft::gpu::vulkan {

/// Runs one present at a time, in the order handed over. Its methods are called from one thread,
/// the surface's owner; the present runs on the presenting thread.
class PresentThread {
 public:
  using Present = std::move_only_function<VkResult()>;

  PresentThread();
  /// Waits for the present on its way.
  ~PresentThread();
  PresentThread(const PresentThread&) = delete;
  PresentThread& operator=(const PresentThread&) = delete;

  /// Waits for the present before, then hands this one over.
  void hand(Present present);
  /// Waits until the present handed over last has been made.
  void wait();
  /// Waits as `wait` does, and answers the present's result once: none when no present was
  /// handed over since the last answer.
  std::optional<VkResult> settle();
  /// Whether a present is still on its way. Does not wait. While one is, `then` is called once it
  /// has been made, on the presenting thread and after its result is kept, in place of any that an
  /// earlier call left.
  bool busy(std::function<void()> then = {});

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Present> waiting_;
  bool presenting_ = false;
  std::optional<VkResult> result_;
  /// For whoever found the present on its way.
  std::function<void()> then_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace weft::gpu::vulkan
