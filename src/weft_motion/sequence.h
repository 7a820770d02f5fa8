#pragma once

#include <span>

#include "weft_motion/easing.h"

namespace weft_motion {

/// A keyframe, and also the pose that sampling a sequence yields.
struct Beat {
  double at = 0;  ///< seconds from the start of the sequence
  float value = 0;
  float alpha = 1;           ///< a factor on opacity
  Easing easing = Linear{};  ///< of the segment that ends here

  bool operator==(const Beat&) const = default;
};

/// At least one beat, in ascending time. The beats are static data, not owned.
struct Sequence {
  std::span<const Beat> beats;
  double duration = 0;

  Beat sample(double time) const;
  /// The pose at a fraction of the time up to the last beat.
  Beat sample_progress(double progress) const;

  bool operator==(const Sequence& other) const;
};

}  // namespace weft_motion
