/*
 * Keeps submitted GPU copies in a queue and turns them into images, oldest first. Buffers go round
 * from next to sent, into flight, and back to the free list once unpacked, so new ones are created
 * only while none is free.
 */
#include "weft/tooling/record/readback_ring.h"

#include "base/try.h"

namespace weft::tooling {
namespace {

constexpr std::size_t most_in_flight = 3;

}  // namespace

Outcome<gpu::Buffer> ReadbackRing::next(const render::Offscreen& target) {
  if (in_flight_.size() == most_in_flight) TRY(deliver_oldest(target));
  if (free_.empty()) return target.create_readback_buffer();
  gpu::Buffer buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

void ReadbackRing::sent(gpu::Buffer buffer, gpu::Submission submission, Delivery deliver) {
  in_flight_.push_back({std::move(buffer), submission, std::move(deliver)});
}

Outcome<> ReadbackRing::collect(const render::Offscreen& target) {
  // Stops at the first copy that is not complete, even if later ones are, which keeps delivery in
  // order.
  while (!in_flight_.empty() && device_.has_completed(in_flight_.front().submission))
    TRY(deliver_oldest(target));
  return {};
}

Outcome<> ReadbackRing::finish(const render::Offscreen& target) {
  while (!in_flight_.empty()) TRY(deliver_oldest(target));
  return {};
}

Outcome<> ReadbackRing::deliver_oldest(const render::Offscreen& target) {
  InFlight frame = std::move(in_flight_.front());
  in_flight_.pop_front();
  if (!device_.wait(frame.submission)) return failure("the GPU device was lost");
  Image image{target.size().width, target.size().height, target.unpack(frame.buffer)};
  // The image owns its pixels by now, so the buffer can be reused even if the delivery fails.
  free_.push_back(std::move(frame.buffer));
  return frame.deliver(std::move(image));
}

}  // namespace weft::tooling
