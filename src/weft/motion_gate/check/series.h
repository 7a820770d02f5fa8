#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace weft::motion_gate::check::series {

/// A quantity in one frame, scaled so that 1 is one threshold step of its rule.
using Six = std::array<float, 6>;
using Sample = std::optional<Six>;

struct Limits {
  /// Fewest and most still steps between the two legs of a changes-twice.
  std::size_t min_rest = 2;
  std::size_t max_rest = 15;
  /// Frames a flash may take to come back.
  std::size_t window = 24;
  float snap = 1;
  /// Also what each leg of a changes-twice must reach.
  float flash = 0.5f;
  /// A step shorter than this rests.
  float still = 0.04f;
};

struct Event {
  std::string_view rule;
  std::size_t at = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  float size = 0;

  bool operator==(const Event&) const = default;
};

/// The rule table's snap, flash and changes-twice thresholds, with the windows at `fps` frames a
/// second, and what counts as resting.
Limits limits(double fps, float still);

float distance(const Six& a, const Six& b);
/// From `p` to the segment from `a` to `b`.
float off_path(const Six& p, const Six& a, const Six& b);

/// The snaps, flashes and changes-twice of a series, by frame. `weight` scales the thresholds of
/// each frame's tests.
std::vector<Event> events(std::span<const Sample> series, const Limits& limits,
                          const std::function<float(std::size_t)>& weight);

}  // namespace weft::motion_gate::check::series
