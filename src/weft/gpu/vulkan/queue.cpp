/*
 * Passes command buffers to the device's queue and takes them back once the timeline semaphore
 * shows that they have run. A recording goes from the spare list through the caller to `submit`,
 * which files it in flight under a timeline value; `retire` completes it when the counter gets
 * there and puts it back among the spares. Commands that prepare new images gather in one setup
 * recording, sent ahead of the caller's next one. The mutex guards these lists and the calls on
 * the queue itself, while the last value and the loss of the device are atomics that can be read
 * without it.
 */
#include "weft/gpu/vulkan/queue.h"

#include <array>
#include <utility>

#include "base/fatal.h"
#include "weft/gpu/vulkan/barriers.h"
#include "weft/gpu/vulkan/result.h"

namespace weft::gpu::vulkan {
namespace {

// Bounds the idle command pools kept after a burst of work: with eight spares in the list,
// `retire` destroys the next recording instead.
constexpr size_t max_spare_recordings = 8;

}  // namespace

Recording::Recording(std::shared_ptr<Context> owner) : DeviceObject(std::move(owner)) {
  // A pool for each recording lets threads record without a shared lock.
  const VkCommandPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                          .flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                          .queueFamilyIndex = context->adapter.queue_family};
  check(vkCreateCommandPool(context->device, &pool_info, nullptr, &pool_), "a command pool");
  const VkCommandBufferAllocateInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                         .commandPool = pool_,
                                         .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                         .commandBufferCount = 1};
  check(vkAllocateCommandBuffers(context->device, &info, &commands_), "a command buffer");
}

Recording::~Recording() {
  // A recording dropped without being submitted still lowers its buffers' use counts and tells its
  // completions false. One that `retire` has completed finds its lists empty here.
  complete(false);
  vkDestroyCommandPool(context->device, pool_, nullptr);
}

// Counts once for each call: a buffer kept twice is listed twice, so `complete` lowers its count
// twice as well.
void Recording::keep_buffer(const gpu::Buffer& buffer) {
  ++buffer.object()->uses;
  buffers_.push_back(buffer.object());
}

void Recording::begin() {
  const VkCommandBufferBeginInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                      .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
  check(vkBeginCommandBuffer(commands_, &info), "a command buffer");
}

void Recording::end() {
  base::require(!pass_is_open, "a pass must end before its encoder is submitted");
  check(vkEndCommandBuffer(commands_), "a command buffer");
}

void Recording::complete(bool ran) {
  // The pool was made without the flag for resetting single command buffers, so the buffer is
  // reset through its pool. The GPU must be done with it by now.
  check(vkResetCommandPool(context->device, pool_, 0), "a command buffer");
  for (const auto& buffer : buffers_) --buffer->uses;
  buffers_.clear();
  kept_.clear();
  // Runs after the use counts have dropped, so a completion can already find a buffer free for
  // `write_in_place`.
  for (Completion& completion : completions_) completion(ran);
  completions_.clear();
}

Queue::Queue(std::shared_ptr<Context> owner) : DeviceObject(std::move(owner)) {
  vkGetDeviceQueue(context->device, context->adapter.queue_family, 0, &queue_);
  // The counter starts at zero and the first submission gets 1, so a submission of zero counts as
  // completed from the start.
  const VkSemaphoreTypeCreateInfo type{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
                                       .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE};
  const VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO,
                                   .pNext = &type};
  check(vkCreateSemaphore(context->device, &info, nullptr, &timeline_), "a timeline");
}

Queue::~Queue() {
  drain();
  vkDestroySemaphore(context->device, timeline_, nullptr);
}

std::unique_ptr<Recording> Queue::start_recording() {
  const std::lock_guard lock(mutex_);
  return start_recording_locked();
}

// For callers that hold the mutex already, such as `initialize` and `adopt`; locking it a second
// time would deadlock.
std::unique_ptr<Recording> Queue::start_recording_locked() {
  if (spare_.empty()) spare_.push_back(std::make_unique<Recording>(context));
  std::unique_ptr<Recording> recording = std::move(spare_.back());
  spare_.pop_back();
  recording->begin();
  return recording;
}

void Queue::initialize(std::shared_ptr<Image> image) {
  const std::lock_guard lock(mutex_);
  if (!setup_) setup_ = start_recording_locked();
  VkCommandBuffer commands = setup_->commands();
  const VkClearColorValue zeros{};
  // Coming from the undefined layout discards whatever the memory held, which is harmless because
  // the clear writes every texel.
  image_barrier(commands, *image, access::undefined, access::copy_write);
  vkCmdClearColorImage(commands, image->handle, access::copy_write.layout, &zeros, 1, &whole_image);
  image_barrier(commands, *image, access::copy_write, resting(*image));
  // The setup recording holds the image until the clear has run, even if the caller lets go of it
  // sooner. The move comes last because the barriers still read through the pointer.
  setup_->keep(std::move(image));
}

void Queue::adopt(std::shared_ptr<Image> image) {
  const std::lock_guard lock(mutex_);
  if (!setup_) setup_ = start_recording_locked();
  // An image over external memory must be made undefined, and a move out of that layout may
  // throw its texels away. The host wrote them in linear rows, which are defined in the general
  // layout, so the image is taken over from outside the device as lying in that one.
  constexpr Access written_by_the_host{VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_WRITE_BIT,
                                       VK_IMAGE_LAYOUT_GENERAL};
  acquire_external(setup_->commands(), *image, written_by_the_host, resting(*image),
                   context->adapter.queue_family);
  setup_->keep(std::move(image));
}

Submission Queue::submit(std::unique_ptr<Recording> recording, PresentSync sync) {
  std::unique_lock lock(mutex_);
  // With a null recording, only waiting setup work is sent. With neither, nothing is submitted,
  // `sync` goes unused and the answer is the submission before.
  if (!setup_ && !recording) return last_submission();

  // Both parts share one value: after submission 4, setup and recording are both filed under 5,
  // and both retire when the counter reaches 5.
  const uint64_t value = last_ + 1;
  std::array<VkCommandBuffer, 2> commands{};
  uint32_t command_count = 0;
  // Setup goes first, so that new images are in their resting layout before the caller's commands
  // use them.
  for (std::unique_ptr<Recording>* part : {&setup_, &recording}) {
    if (!*part) continue;
    (*part)->end();
    commands.at(command_count++) = (*part)->commands();
    in_flight_.push_back({value, std::move(*part)});
  }

  const std::array signals{timeline_, sync.signal};
  // The second value belongs to a binary semaphore and is ignored, but Vulkan wants as many values
  // as semaphores.
  const std::array<uint64_t, 2> signal_values{value, 0};
  const uint32_t signal_count = sync.signal == VK_NULL_HANDLE ? 1 : 2;
  const VkPipelineStageFlags waiting_stages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  const VkTimelineSemaphoreSubmitInfo timeline{
      .sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
      .signalSemaphoreValueCount = signal_count,
      .pSignalSemaphoreValues = signal_values.data()};
  const VkSubmitInfo info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                          .pNext = &timeline,
                          .waitSemaphoreCount = sync.wait == VK_NULL_HANDLE ? 0U : 1U,
                          .pWaitSemaphores = &sync.wait,
                          .pWaitDstStageMask = &waiting_stages,
                          .commandBufferCount = command_count,
                          .pCommandBuffers = commands.data(),
                          .signalSemaphoreCount = signal_count,
                          .pSignalSemaphores = signals.data()};
  // After a loss nothing more is sent, yet the value still advances, so that `retire` lets the
  // recordings go and tells their completions false.
  if (!lost_) succeeded(vkQueueSubmit(queue_, 1, &info, VK_NULL_HANDLE));
  last_ = value;
  // `retire` takes the mutex itself.
  lock.unlock();

  retire();
  return Submission{value};
}

VkResult Queue::present(const VkPresentInfoKHR& info) {
  const std::lock_guard lock(mutex_);
  // The result does not pass through `succeeded`, which would stop the program on an outdated
  // swapchain; the surface has to see that answer.
  if (lost_) return VK_ERROR_DEVICE_LOST;
  const VkResult result = vkQueuePresentKHR(queue_, &info);
  if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
  return result;
}

Submission Queue::retire() {
  uint64_t reached = 0;
  const bool ran =
      !lost_ && succeeded(vkGetSemaphoreCounterValue(context->device, timeline_, &reached));
  // A lost device's counter will not advance any more, so everything submitted counts as reached,
  // though not as run.
  if (!ran) reached = last_;

  std::unique_lock lock(mutex_);
  // Values rise from front to back, so the first one not reached ends the search. The lock is
  // dropped around `complete` so that a completion may call the queue, and the front is looked at
  // afresh each time round.
  while (!in_flight_.empty() && in_flight_.front().value <= reached) {
    std::unique_ptr<Recording> recording = std::move(in_flight_.front().recording);
    in_flight_.pop_front();
    lock.unlock();
    recording->complete(ran);
    lock.lock();
    if (spare_.size() < max_spare_recordings) spare_.push_back(std::move(recording));
  }
  return Submission{reached};
}

bool Queue::wait(Submission submission, uint64_t timeout_nanoseconds) {
  const bool reached = reach(submission, timeout_nanoseconds);
  retire();
  return reached;
}

// Takes no lock, so other threads can submit and present during the wait.
bool Queue::reach(Submission submission, uint64_t timeout_nanoseconds) {
  base::require(submission <= last_submission(), "waiting for work that was never submitted");
  const uint64_t value = std::to_underlying(submission);
  const VkSemaphoreWaitInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                                 .semaphoreCount = 1,
                                 .pSemaphores = &timeline_,
                                 .pValues = &value};
  return !lost_ && succeeded(vkWaitSemaphores(context->device, &info, timeout_nanoseconds));
}

void Queue::drain() {
  {
    // Vulkan wants the queue to itself during this wait, so submissions from other threads are
    // held up. The scope ends before `retire`, which locks again.
    const std::lock_guard lock(mutex_);
    succeeded(vkQueueWaitIdle(queue_));
  }
  retire();
}

bool Queue::succeeded(VkResult result) {
  if (result == VK_ERROR_DEVICE_LOST) {
    // A time-out is an ordinary answer and only yields false; errors other than a loss end the
    // program in `check`.
    lost_ = true;
  } else if (result != VK_TIMEOUT) {
    check(result, "a submission");
  }
  return result == VK_SUCCESS;
}

}  // namespace weft::gpu::vulkan
