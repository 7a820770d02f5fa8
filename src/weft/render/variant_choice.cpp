#include "weft/render/variant_choice.h"

#include <algorithm>
#include <limits>

namespace weft::render {
namespace {

static_assert(shader_variants.size() <= 16, "a step has a bit for each variant");

/// The variants that can draw a record that needs these.
VariantSet drawers_of(Features needed) {
  VariantSet drawers = 0;
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (shader_variants[index].has(needed)) drawers |= 1 << index;
  }
  return drawers;
}

bool holds(VariantSet set, size_t index) {
  return ((set >> index) & 1) != 0;
}

}  // namespace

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
    costs[index] = holds(usable, index) && variant.has(record.needed)
                       ? std::min(staying, variant_switch_nanoseconds) +
                             record.pixels * variant.nanoseconds_per_pixel
                       : std::numeric_limits<float>::infinity();
  }
  return step;
}

void VariantChoice::start(VariantSet made) {
  made_ = made;
  records_.clear();
}

void VariantChoice::add(Features needed, float pixels) {
  records_.push_back({needed, pixels});
}

double VariantChoice::least_total(VariantSet usable) const {
  Ways ways;
  for (const Record record : records_) ways.add(usable, record);
  return ways.least_total();
}

VariantSet VariantChoice::needed_for_all() const {
  // Each variant that could stand in for the made ones wherever they fall short.
  VariantSet candidates = every_variant & ~made_;
  bool short_of_one = false;
  for (const Record record : records_) {
    const VariantSet drawers = drawers_of(record.needed);
    if ((drawers & made_) != 0) continue;
    short_of_one = true;
    candidates &= drawers;
  }
  if (!short_of_one) return 0;

  // Each costs the same to make, so the one that draws for least.
  VariantSet cheapest = VariantSet{1} << (shader_variants.size() - 1);
  double least = std::numeric_limits<double>::infinity();
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (!holds(candidates, index)) continue;
    const auto with = static_cast<VariantSet>(VariantSet{1} << index);
    if (const double total = least_total(made_ | with); total < least) {
      least = total;
      cheapest = with;
    }
  }
  return cheapest;
}

std::span<const uint8_t> VariantChoice::finish() {
  usable_ = made_ | needed_for_all();

  Ways ways;
  steps_.clear();
  // Only variants cheaper than every usable one for some record can save anything.
  VariantSet could_save = 0;
  for (const Record record : records_) {
    steps_.push_back(ways.add(usable_, record));
    // The variants are cheapest first.
    for (size_t index = 0; index < shader_variants.size(); ++index) {
      if (!shader_variants[index].has(record.needed)) continue;
      if (holds(usable_, index)) break;
      if (record.pixels > 0) could_save |= 1 << index;
    }
  }

  chosen_.resize(steps_.size());
  uint8_t variant = ways.best();
  for (size_t index = steps_.size(); index-- > 0;) {
    chosen_[index] = variant;
    if (((steps_[index].switches >> variant) & 1) != 0) variant = steps_[index].best_before;
  }

  savings_.fill(0);
  const double least = ways.least_total();
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (!holds(could_save, index)) continue;
    const auto with = static_cast<VariantSet>(usable_ | 1 << index);
    savings_[index] = std::max(0.0, least - least_total(with));
  }
  return chosen_;
}

}  // namespace weft::render
