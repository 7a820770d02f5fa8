#pragma once

#include <cstdint>

namespace weft::runtime {

/// What a host should do when its loop wakes with no frame scheduled.
enum class RestingWake : std::uint8_t {
  Sleep,
  /// The application was polled and wants a frame: call `resting_wake_frame`, then draw.
  Polled,
  Draw,
};

}  // namespace weft::runtime
