/*
 * Evaluates a sequence of timed beats by easing between the two around a given time, and holds the
 * first or last beat outside them. The beats must be in time order.
 */
#include "weft_motion/sequence.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"

namespace weft_motion {
namespace {

void require_beats(const Sequence& sequence) {
  base::require(!sequence.beats.empty(), "a sequence needs at least one beat");
}

}  // namespace

Beat Sequence::sample(double time) const {
  require_beats(*this);
  if (time <= 0) return beats.front();
  // The strict comparison lets beats share a time: with beats at 0, 1, 1 and 2, time 1 continues
  // from the second of the pair.
  const auto to = std::find_if(beats.begin() + 1, beats.end(),
                               [&](const Beat& beat) { return time < beat.at; });
  if (to == beats.end()) return beats.back();

  const Beat& from = *(to - 1);
  const float eased = to->easing.eval(static_cast<float>((time - from.at) / (to->at - from.at)));
  return {.at = time,
          .value = from.value + eased * (to->value - from.value),
          .alpha = std::fmax(from.alpha + eased * (to->alpha - from.alpha), 0.0f),
          .easing = to->easing};
}

Beat Sequence::sample_progress(double progress) const {
  require_beats(*this);
  return sample(progress * beats.back().at);
}

bool Sequence::operator==(const Sequence& other) const {
  return duration == other.duration && std::ranges::equal(beats, other.beats);
}

}  // namespace weft_motion
