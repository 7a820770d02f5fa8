#pragma once

#include <optional>

namespace weft::text {

/// A font's vertical landmarks, in font units.
struct HintMetrics {
  double units_per_em = 0;
  double x_height = 0;
  double cap_height = 0;
  /// The top of its bounding box.
  double top = 0;
  /// The thickness of a horizontal stem; 0 when it is not known.
  double stem = 0;
};

/// A continuous stretching of heights that puts the dilated x-height and cap height on whole
/// pixels. The stems at the baseline and at the cap height keep their thickness.
struct ZoneMap {
  /// A height before and after the mapping.
  struct Landmark {
    double from = 0;
    double to = 0;
  };

  double apply(double y) const;

  double base_stem_top = 0;
  Landmark x_height;
  Landmark cap_stem_bottom;
  Landmark cap_height;
  /// How much the zones below the x-height, below the cap stem and above the cap height grow.
  double lower_ratio = 0;
  double middle_ratio = 0;
  double upper_ratio = 0;
};

/// Only whole sizes from 7 to 18 pixels are hinted.
bool is_hinted_size(double size);

/// Nothing where snapping would distort the letters.
std::optional<ZoneMap> autohint(const HintMetrics& metrics, double size, double dilation);

}  // namespace weft::text
