// The presenting thread of a surface. Only one present is ever on its way: handing over the next
// waits for it, which is the back-pressure that keeps the recording thread at most a frame ahead
// of the display. A recording thread that must not wait asks `busy` first, and is called back
// once the present is made.

#include "weft/gpu/vulkan/present_thread.h"

#include <utility>

#include <pthread.h>

namespace weft::gpu::vulkan {

PresentThread::PresentThread() : thread_([this] { run(); }) {
  pthread_setname_np(thread_.native_handle(), "weft-present");
}

PresentThread::~PresentThread() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !waiting_ && !presenting_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PresentThread::hand(Present present) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !waiting_ && !presenting_; });
    waiting_ = std::move(present);
    result_.reset();
  }
  changed_.notify_all();
}

void PresentThread::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !waiting_ && !presenting_; });
}

std::optional<VkResult> PresentThread::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !waiting_ && !presenting_; });
  return std::exchange(result_, std::nullopt);
}

bool PresentThread::busy(std::function<void()> then) {
  const std::lock_guard lock(mutex_);
  const bool on_its_way = waiting_ || presenting_;
  if (on_its_way && then) then_ = std::move(then);
  return on_its_way;
}

void PresentThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return waiting_ || stopping_; });
    if (!waiting_) return;
    Present present = std::move(*waiting_);
    waiting_.reset();
    presenting_ = true;
    lock.unlock();
    const VkResult result = present();
    // Whatever the present kept goes before its end is told.
    present = nullptr;
    lock.lock();
    presenting_ = false;
    result_ = result;
    changed_.notify_all();
    if (std::function<void()> then = std::exchange(then_, nullptr)) {
      lock.unlock();
      then();
      lock.lock();
    }
  }
}

}  // namespace weft::gpu::vulkan
