#include "weft/render/spring_tracks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fatal.h"
#include "weft_motion/layer.h"

namespace weft::render {

SpringTime SpringTime::at(double seconds) {
  const auto whole = static_cast<float>(std::floor(seconds));
  return {whole, static_cast<float>(seconds - double{whole})};
}

SpringTrack SpringTrack::of(const weft_motion::Layer& spring, float goal) {
  using weft_motion::LayerKind;
  base::require(spring.kind <= LayerKind::Overdamped, "only springs can run on the GPU");
  if (spring.kind == LayerKind::Rest) return resting_at(goal);

  const auto& [a, b, c, d, decay, frequency] = spring.coef;
  return {.coefficients = {a, b, c, d},
          .decay_rate = decay,
          .angular_frequency = frequency,
          .goal = goal,
          .kind = std::to_underlying(spring.kind),
          .start = SpringTime::at(spring.start_time),
          .duration = static_cast<float>(spring.end_time - spring.start_time)};
}

double SpringTrack::settles_at() const {
  return double{start.whole} + double{start.fraction} + double{duration};
}

double SpringNode::settles_at() const {
  return std::max({x.settles_at(), y.settles_at(), opacity.settles_at()});
}

}  // namespace weft::render
