#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "weft/render/offscreen.h"
#include "weft/tooling/outcome.h"
#include "weft/tooling/record/image.h"

namespace weft::tooling {

/// Where frames go once they are read back.
using Delivery = std::move_only_function<Outcome<>(Image)>;

/// Copies of an offscreen target on their way back from the GPU: up to three in flight, so that
/// the frame loop need not wait for the GPU, delivered in order.
class ReadbackRing {
 public:
  explicit ReadbackRing(gpu::Device device) : device_(std::move(device)) {}

  /// A buffer for the next copy of `target`; when the ring is full, the oldest frame is
  /// delivered first to make room.
  Outcome<gpu::Buffer> next(const render::Offscreen& target);
  /// The copy into `buffer` was submitted as `submission`.
  void sent(gpu::Buffer buffer, gpu::Submission submission, Delivery deliver);
  /// Delivers the frames that are ready.
  Outcome<> collect(const render::Offscreen& target);
  /// Waits for every frame, and delivers it.
  Outcome<> finish(const render::Offscreen& target);

 private:
  struct InFlight {
    gpu::Buffer buffer;
    gpu::Submission submission;
    Delivery deliver;
  };

  Outcome<> deliver_oldest(const render::Offscreen& target);

  gpu::Device device_;
  std::vector<gpu::Buffer> free_;
  std::deque<InFlight> in_flight_;
};

/// Draws frames and reads them back.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  /// Takes the current frame.
  virtual Outcome<> capture(Delivery deliver) = 0;
  virtual Outcome<> collect() = 0;
  virtual Outcome<> finish() = 0;
};

}  // namespace weft::tooling
