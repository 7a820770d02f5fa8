#pragma once

#include <span>

#include "weft/tooling/args.h"
#include "weft/tooling/script/event.h"

namespace weft::tooling {

/// Which frames a run steps through, dumps and takes its snapshot at. Frame i is at i / fps
/// seconds.
struct Timeline {
  static Outcome<Timeline> of(const Args& args, std::span<const Ev> events);

  double time_of(std::uint64_t frame) const { return frame * dt; }
  bool dumps(std::uint64_t frame) const { return frame >= start && frame - start < frames; }

  double fps = 60;
  double dt = 1 / fps;
  std::uint64_t start = 0;   ///< The first dumped frame.
  std::uint64_t frames = 0;  ///< How many are dumped.
  std::uint64_t at = 0;      ///< The snapshot's frame.
  std::uint64_t end = 0;     ///< The last frame that is run.
};

}  // namespace weft::tooling
