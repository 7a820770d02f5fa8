#pragma once

#include <cstdint>

namespace weft::el {

/// The kinds of motion that `El::declare_motion` says are intended in a subtree, so that the
/// motion lint leaves them alone.
namespace declared {
/// Passing its resting place.
inline constexpr std::uint16_t overshoot = 0x01;
/// Heading the wrong way first; with `jiggle`, turning back at all.
inline constexpr std::uint16_t reversal = 0x02;
inline constexpr std::uint16_t jiggle = 0x04;
/// Speeding up or slowing down from one frame to the next, or moving in kicks.
inline constexpr std::uint16_t jerk = 0x08;
/// Moving, or changing its look, in one frame.
inline constexpr std::uint16_t jump = 0x10;
/// Appearing, leaving or changing its words or look in one frame.
inline constexpr std::uint16_t appear = 0x20;
/// Dipping out and back.
inline constexpr std::uint16_t flash = 0x40;
}  // namespace declared

}  // namespace weft::el
