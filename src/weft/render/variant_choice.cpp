#include "weft/render/variant_choice.h"

#include <algorithm>
#include <limits>

namespace weft::render {

static_assert(shader_variants.size() <= 16, "a step has a bit for each variant");

uint8_t VariantChoice::Ways::best() const {
  return static_cast<uint8_t>(std::ranges::min_element(costs) - costs.begin());
}

VariantChoice::Step VariantChoice::Ways::add(VariantSet usable, Record record) {
  Step step{.best_before = best()};
  const float least = costs[step.best_before];
  settled += least;
  for (size_t index = 0; index < costs.size(); ++index) {
    const ShaderVariant& variant = shader_variants[index];
    const float staying = costs[index] - least;
    if (staying > variant_switch_nanoseconds) step.switches |= 1 << index;
    const bool can_draw = ((usable >> index) & 1) != 0 && variant.has(record.needed);
    costs[index] = can_draw ? std::min(staying, variant_switch_nanoseconds) +
                                  record.pixels * variant.nanoseconds_per_pixel
                            : std::numeric_limits<float>::infinity();
  }
  return step;
}

void VariantChoice::start(VariantSet made) {
  usable_ = made | VariantSet{1} << whole_shader;
  ways_ = {};
  could_save_ = 0;
  records_.clear();
  steps_.clear();
}

void VariantChoice::add(Features needed, float pixels) {
  const Record record{needed, pixels};
  steps_.push_back(ways_.add(usable_, record));
  if (usable_ == every_variant) return;

  records_.push_back(record);
  // The variants are cheapest first, so only those before the first usable one can save.
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (!shader_variants[index].has(needed)) continue;
    if (((usable_ >> index) & 1) != 0) break;
    if (pixels > 0) could_save_ |= 1 << index;
  }
}

std::span<const uint8_t> VariantChoice::finish() {
  chosen_.resize(steps_.size());
  uint8_t variant = ways_.best();
  for (size_t index = steps_.size(); index-- > 0;) {
    chosen_[index] = variant;
    if (((steps_[index].switches >> variant) & 1) != 0) variant = steps_[index].best_before;
  }

  // Each candidate is tried on its own, with what is made already.
  savings_.fill(0);
  const double least = ways_.least_total();
  for (size_t candidate = 0; candidate < shader_variants.size(); ++candidate) {
    if (((could_save_ >> candidate) & 1) == 0) continue;
    const auto usable = static_cast<VariantSet>(usable_ | 1 << candidate);
    Ways with;
    for (const Record record : records_) with.add(usable, record);
    savings_[candidate] = std::max(0.0, least - with.least_total());
  }
  return chosen_;
}

}  // namespace weft::render
