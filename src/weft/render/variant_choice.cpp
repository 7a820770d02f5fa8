#include "weft/render/variant_choice.h"

#include <algorithm>
#include <limits>

namespace weft::render {

static_assert(shader_variants.size() <= 16, "a step has a bit for each variant");

void VariantChoice::start() {
  costs_.fill(0);
  steps_.clear();
}

uint8_t VariantChoice::best() const {
  return static_cast<uint8_t>(std::ranges::min_element(costs_) - costs_.begin());
}

void VariantChoice::add(Features needed, float pixels) {
  Step step{.best_before = best()};
  // Only differences matter, and keeping the costs small keeps them precise.
  const float least = costs_[step.best_before];
  for (size_t index = 0; index < costs_.size(); ++index) {
    const ShaderVariant& variant = shader_variants[index];
    const float staying = costs_[index] - least;
    if (staying > variant_switch_nanoseconds) step.switches |= 1 << index;
    costs_[index] = variant.has(needed) ? std::min(staying, variant_switch_nanoseconds) +
                                              pixels * variant.nanoseconds_per_pixel
                                        : std::numeric_limits<float>::infinity();
  }
  steps_.push_back(step);
}

std::span<const uint8_t> VariantChoice::finish() {
  chosen_.resize(steps_.size());
  uint8_t variant = best();
  for (size_t index = steps_.size(); index-- > 0;) {
    chosen_[index] = variant;
    if (((steps_[index].switches >> variant) & 1) != 0) variant = steps_[index].best_before;
  }
  return chosen_;
}

}  // namespace weft::render
