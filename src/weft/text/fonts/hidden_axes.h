#pragma once

#include <cstdint>
#include <vector>

#include "weft/text/fonts/css_lists.h"

namespace weft::text {

struct VariationAxis {
  std::uint32_t tag = 0;
  float default_value = 0;
  float min = 0;
  float max = 0;
  bool hidden = false;
};

/// What a variable font's `fvar` table declares.
struct DesignSpace {
  std::vector<VariationAxis> axes;
  /// The named instances, each with a coordinate for every axis.
  std::vector<std::vector<float>> instances;

  const VariationAxis* axis(std::uint32_t tag) const;
};

/// The values that the named instances give the hidden axes, interpolated at a weight. Axes that
/// stay at their default are left out.
FontSettings hidden_axes(const DesignSpace& space, float weight);

}  // namespace weft::text
