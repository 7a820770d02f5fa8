/*
 * Splits a time into two floats and sums such parts again as doubles; a node settles when the last
 * of its three springs does.
 */
#include "weft/render/spring_tracks.h"

#include <algorithm>
#include <cmath>

namespace weft::render {

SpringTime SpringTime::at(double seconds) {
  const auto whole = static_cast<float>(std::floor(seconds));
  return {whole, static_cast<float>(seconds - double{whole})};
}

double SpringTrack::settles_at() const {
  return double{start.whole} + double{start.fraction} + double{duration};
}

double SpringNode::settles_at() const {
  return std::max({x.settles_at(), y.settles_at(), opacity.settles_at()});
}

}  // namespace weft::render
