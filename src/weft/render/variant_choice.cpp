/*
 * Finds the cheapest way to spread shader variants over a list of records by dynamic programming.
 * A forward pass keeps, for each usable variant, the least cost of a way that ends in it, and a
 * backward pass reads the choices off the steps noted on the way. The made variants are first
 * widened where some record has no drawer among them, which prices each candidate set with the
 * same forward pass. The list is then walked once more for each variant that might have saved
 * something.
 */
#include "weft/render/variant_choice.h"

#include <algorithm>
#include <bitset>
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

VariantChoice::Ways::Ways(const VariantCosts& costs, VariantSet usable) : costs_of_(costs) {
  // An infinite cost keeps a variant out of every way. The usable ones all begin at zero, so the
  // first record is never charged for a switch.
  costs_.fill(std::numeric_limits<float>::infinity());
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (!holds(usable, index)) continue;
    columns_[column_count_++] = static_cast<uint8_t>(index);
    costs_[index] = 0;
  }
  best_ = columns_[0];
}

// Takes one record further. Say a switch costs 3, the costs so far are 5 for variant 0 and 0 for
// variant 1, and the record costs them 2 and 8. Variant 0 is better reached by switching, so its
// bit is set and it costs 3 + 2 = 5; variant 1 stays and costs 8. The best is now variant 0. Some
// usable variant must be able to draw the record, or no cost stays finite.
VariantChoice::Step VariantChoice::Ways::add(Record record) {
  Step step{.best_before = best_};
  const float least = costs_[best_];
  settled_ += least;
  float next_least = std::numeric_limits<float>::infinity();
  for (size_t column = 0; column < column_count_; ++column) {
    const uint8_t index = columns_[column];
    const float staying = costs_[index] - least;
    // On a tie the way stays in its variant.
    if (staying > costs_of_.switch_nanoseconds) step.switches |= 1 << index;
    const float cost = holds(record.drawers, index)
                           ? std::min(staying, costs_of_.switch_nanoseconds) +
                                 record.pixels * costs_of_.nanoseconds_per_pixel[index]
                           : std::numeric_limits<float>::infinity();
    costs_[index] = cost;
    if (cost < next_least) {
      next_least = cost;
      best_ = index;
    }
  }
  return step;
}

void VariantChoice::start(VariantSet made) {
  made_ = static_cast<VariantSet>(made & costs_->offered);
  records_.clear();
}

void VariantChoice::add(Features needed, float pixels) {
  records_.push_back({static_cast<VariantSet>(drawers_of(needed) & costs_->offered), pixels});
}

double VariantChoice::least_total(VariantSet usable) const {
  Ways ways(*costs_, usable);
  for (const Record record : records_) ways.add(record);
  return ways.least_total();
}

VariantSet VariantChoice::needed_for_all() const {
  // What could draw each kind of record that the made ones cannot, each kind once.
  std::bitset<size_t{1} << shader_variants.size()> short_of;
  VariantSet candidates = 0;
  for (const Record record : records_) {
    if ((record.drawers & made_) != 0) continue;
    short_of.set(record.drawers);
    candidates |= record.drawers;
  }
  if (short_of.none()) return 0;
  std::array<VariantSet, short_of.size()> drawers_by_kind{};
  size_t kinds = 0;
  for (size_t drawers = 0; drawers < short_of.size(); ++drawers) {
    if (short_of[drawers]) drawers_by_kind[kinds++] = static_cast<VariantSet>(drawers);
  }
  const auto draws_all = [&](VariantSet set) {
    return std::all_of(drawers_by_kind.begin(), drawers_by_kind.begin() + kinds,
                       [&](VariantSet drawers) { return (drawers & set) != 0; });
  };

  VariantSet cheapest = whole_shader;
  // The loop below steps through the subsets by letting the subtraction carry: candidates 0b1010
  // give 0b0010, 0b1000, 0b1010 and then 0, which ends it.
  double least = std::numeric_limits<double>::infinity();
  // Every set of candidates but the empty one, in counting order.
  for (auto set = static_cast<VariantSet>(candidates & -candidates); set != 0;
       set = static_cast<VariantSet>((set - candidates) & candidates)) {
    double making = 0;
    for (size_t index = 0; index < shader_variants.size(); ++index) {
      if (holds(set, index)) making += costs_->making_nanoseconds[index];
    }
    // Making alone is a lower bound of the total, so this drops a set before the longer walk over
    // the records.
    if (making >= least || !draws_all(set)) continue;
    // One that draws something more on top is for the savings to take up.
    bool each_needed = true;
    for (size_t index = 0; index < shader_variants.size() && each_needed; ++index) {
      each_needed = !holds(set, index) || !draws_all(static_cast<VariantSet>(set & ~(1 << index)));
    }
    if (!each_needed) continue;
    if (const double total = making + least_total(made_ | set); total < least) {
      least = total;
      cheapest = set;
    }
  }
  return cheapest;
}

std::span<const uint8_t> VariantChoice::finish() {
  usable_ = made_ | needed_for_all();

  Ways ways(*costs_, usable_);
  steps_.clear();
  // Only variants cheaper than every usable one for some record can save anything. The variants
  // are cheapest first.
  VariantSet could_save = 0;
  for (const Record record : records_) {
    steps_.push_back(ways.add(record));
    // With drawers 0b1110 and only 0b1000 usable, the lowest usable bit less one is 0b0111, which
    // leaves variants 1 and 2 as cheaper ones.
    const auto usable_drawers = static_cast<VariantSet>(record.drawers & usable_);
    const auto cheaper = static_cast<VariantSet>((usable_drawers & -usable_drawers) - 1);
    if (record.pixels > 0) could_save |= record.drawers & cheaper;
  }

  chosen_.resize(steps_.size());
  uint8_t variant = ways.best();
  // The bit at a record tells how the way came into it, so the variant changes only after this
  // record has its own, for the record before.
  for (size_t index = steps_.size(); index-- > 0;) {
    chosen_[index] = variant;
    if (((steps_[index].switches >> variant) & 1) != 0) variant = steps_[index].best_before;
  }

  savings_.fill(0);
  const double least = ways.least_total();
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (!holds(could_save, index)) continue;
    const auto with = static_cast<VariantSet>(usable_ | 1 << index);
    // A larger set cannot cost more, but rounding could make the difference slightly negative.
    savings_[index] = std::max(0.0, least - least_total(with));
  }
  return chosen_;
}

}  // namespace weft::render
