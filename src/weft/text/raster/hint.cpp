/*
 * Fits a font's x-height and cap height to the pixel grid by a piecewise linear map of heights.
 * `autohint` scales the landmarks to pixels, chooses whole-pixel targets without regard to the
 * actual dilation, and then builds the map for that dilation. `ZoneMap::apply` later sends single
 * heights through it.
 */
#include "weft/text/raster/hint.h"

#include <algorithm>
#include <cmath>

namespace weft::text {
namespace {

/// The landmarks of a font at one size, in pixels.
struct Heights {
  double x = 0;
  double cap = 0;
  double top = 0;
  double stem = 0;
};

/// The whole pixels on which the x-height and the cap height are to land.
struct Targets {
  double x = 0;
  double cap = 0;
};

double ratio(double numerator, double divisor) {
  // An empty zone gets the ratio 0, as there is nothing in it to stretch.
  return divisor == 0 ? 0 : numerator / divisor;
}

Targets nearest_targets(const Heights& heights, double dilation) {
  return {std::trunc(heights.x + 2 * dilation + 0.5), std::trunc(heights.cap + 2 * dilation + 0.5)};
}

ZoneMap zone_map(const Heights& heights, Targets targets, double dilation) {
  ZoneMap map{.base_stem_top = dilation + heights.stem,
              .x_height = {dilation + heights.x, targets.x - dilation}};
  map.lower_ratio =
      ratio(map.x_height.to - map.base_stem_top, map.x_height.from - map.base_stem_top);

  const auto put_cap_height_at = [&](double target) {
    map.cap_height = {dilation + heights.cap, target};
    // Both the old and the new stem bottom lie `stem + 2 * dilation` under their cap height, so
    // the stem is shifted whole and keeps its thickness.
    map.cap_stem_bottom = {heights.cap - heights.stem - dilation,
                           target - heights.stem - 2 * dilation};
    map.middle_ratio = ratio(map.cap_stem_bottom.to - map.x_height.to,
                             map.cap_stem_bottom.from - map.x_height.from);
    const double top = dilation + heights.top;
    map.upper_ratio = ratio(top - target, top - map.cap_height.from);
  };
  put_cap_height_at(targets.cap - dilation);
  // Capitals stay unsnapped if the middle would shrink too much or outgrow the lower zone. Without
  // dilation, an x-height of 6, a cap height of 8.4, a stem of 0.96 and a cap target of 9 stretch
  // the middle from 1.44 to 2.04, or 1.42 times against 1 below, so the cap height stays at 8.4.
  if (!(map.middle_ratio >= 0.75 && map.middle_ratio - map.lower_ratio <= 0.3)) {
    put_cap_height_at(dilation + heights.cap);
    // Set outright, because `ratio` gives 0 when the font's top is its cap height.
    map.upper_ratio = 1;
  }
  return map;
}

/// The targets that distort least for light and dark text alike, so that both land on the same
/// pixels.
Targets best_targets(const Heights& heights, double size) {
  const double typical_dilation = std::min(size * 0.015125, 0.3);
  const Targets dilated = nearest_targets(heights, typical_dilation);
  const Targets plain = nearest_targets(heights, 0);
  const auto distortion = [&](Targets targets) {
    double sum = 0;
    for (const double dilation : {typical_dilation, 0.0}) {
      const ZoneMap map = zone_map(heights, targets, dilation);
      sum += std::abs(map.lower_ratio - 1) + std::abs(map.middle_ratio - 1);
    }
    return sum;
  };
  // An x-height of 6.3 with a dilation of 0.18 aims at 7, but at 6 without it; the smaller
  // distortion over both dilations then decides, and a tie goes to the dilated targets.
  return dilated.x == plain.x || distortion(dilated) <= distortion(plain) ? dilated : plain;
}

}  // namespace

double ZoneMap::apply(double y) const {
  // Everything under the top of the baseline stem, descenders included, stays put.
  if (y < base_stem_top) return y;
  if (y <= x_height.from) return base_stem_top + (y - base_stem_top) * lower_ratio;
  if (y <= cap_stem_bottom.from) return x_height.to + (y - x_height.from) * middle_ratio;
  if (y <= cap_height.from) return y + (cap_stem_bottom.to - cap_stem_bottom.from);
  return cap_height.to + (y - cap_height.from) * upper_ratio;
}

bool is_hinted_size(double size) {
  return size >= 7 && size <= 18 && size == std::trunc(size);
}

std::optional<ZoneMap> autohint(const HintMetrics& metrics, double size, double dilation) {
  if (!is_hinted_size(size) || metrics.x_height == metrics.cap_height) return std::nullopt;
  const double pixels_per_unit = size / metrics.units_per_em;
  // The bounds leave room between the stems: with an x-height of 500, a cap height of 700 and no
  // known stem, the least of 700, 166.5 and 100 is taken.
  const double stem =
      std::min({metrics.stem != 0 ? metrics.stem : metrics.cap_height, 0.333 * metrics.x_height,
                (metrics.cap_height - metrics.x_height) / 2});
  const Heights heights{pixels_per_unit * metrics.x_height, pixels_per_unit * metrics.cap_height,
                        pixels_per_unit * metrics.top, pixels_per_unit * stem};
  const ZoneMap map = zone_map(heights, best_targets(heights, size), dilation);
  if (metrics.x_height / metrics.cap_height > 0.85 && map.middle_ratio < 0.33) return std::nullopt;
  return map;
}

}  // namespace weft::text
