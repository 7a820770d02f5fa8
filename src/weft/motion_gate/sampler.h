#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "weft/motion_gate/check/raster.h"
#include "weft/motion_gate/check/recording.h"

namespace weft::runtime {
class Runtime;
}

namespace weft::motion_gate {

/// Records what a headless run shows, frame by frame, for the motion lint.
class Sampler {
 public:
  /// For a viewport in points.
  Sampler(float width, float height, double fps) : recording_(width, height, fps) {}

  /// Input that was applied before the next frame.
  void input(std::string name) { recording_.input(std::move(name)); }
  /// Samples the frame that the runtime has just stepped, and takes its commit reasons.
  /// `awake`: the step asked for another frame.
  void frame(runtime::Runtime& runtime, bool awake);

  const check::Recording& recording() const { return recording_; }

 private:
  check::Recording recording_;
  /// The last picture, and what it was made from.
  std::uint64_t raster_hash_ = 0;
  bool raster_srgb_ = false;
  float raster_scale_ = 0;
  std::shared_ptr<const check::raster::Grid> raster_;
};

/// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

}  // namespace weft::motion_gate
