/*
 * Keeps an image's frame, mutex and change source in one block that its copies share. Both setters
 * check the byte counts and then go through `replace`, which installs the frame under the lock and
 * notifies afterwards.
 */
#include "weft/core/pixels.h"

#include <utility>

#include "base/fatal.h"

namespace weft {
namespace {

void require_whole_image(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  // Divides the byte count rather than multiplying by 4, which could overflow 64 bits for huge
  // sizes. A 2 by 3 image needs 24 bytes: 24 / 4 = 6.
  base::require(bytes % 4 == 0 && bytes / 4 == std::uint64_t{width} * height,
                "rgba must hold width * height pixels");
}

}  // namespace

struct Pixels::Shared {
  live::Source source;
  std::mutex mutex;
  Frame frame;
};

Pixels::Pixels() : shared_(std::make_shared<Shared>()) {}

void Pixels::set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  require_whole_image(width, height, rgba.size());
  replace({width, height, std::move(rgba), {}});
}

void Pixels::set_levels(std::vector<Mip> levels) {
  base::require(!levels.empty(), "a decoded image needs at least one level");
  for (const Mip& level : levels) require_whole_image(level.width, level.height, level.rgba.size());
  replace({levels.front().width, levels.front().height, {}, std::move(levels)});
}

void Pixels::replace(Frame frame) {
  {
    const std::lock_guard lock(shared_->mutex);
    frame.generation = shared_->frame.generation + 1;
    // The old frame ends up in the parameter, so its buffers are freed after the lock is released.
    std::swap(shared_->frame, frame);
  }
  // Runs outside the lock, since a wake-up callback may run on this thread and read the image.
  shared_->source.notify();
}

std::uint64_t Pixels::id() const {
  return shared_->source.id();
}

PixelSize Pixels::size() const {
  const Locked frame = lock();
  return {frame->width, frame->height};
}

Pixels::Signature Pixels::signature() const {
  return {id(), lock()->generation};
}

// The mutex is not recursive: a thread that holds the result must let it go before it calls
// `size`, `signature` or a setter.
Pixels::Locked Pixels::lock() const {
  return {shared_->mutex, shared_->frame};
}

std::shared_ptr<live::Source> Pixels::source() const {
  // Points at the source but shares ownership of the whole block, which therefore outlives the
  // last `Pixels`.
  return {shared_, &shared_->source};
}

}  // namespace weft
