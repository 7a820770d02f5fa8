#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "weft/render/shader_variant.h"

namespace weft::render {

/// Gives each record of a list a shader variant, at the least total cost. A large record is worth a
/// switch to the cheapest variant that can draw it; a small one stays with its neighbours'.
///
/// Variants cost their making too, so the choice is among those already made. Where they cannot
/// draw the whole list, more are taken: of the sets of variants that draw all the rest between them
/// and need each of their members for it, the one for which making them and drawing the list cost
/// least. The whole shader alone always can, but takes the longest to make. For every other
/// variant the choice tells what it would have saved on the list, so that the caller can make it
/// once it has earned that.
class VariantChoice {
 public:
  /// Chooses among the variants that the device offers, by what they cost there.
  explicit VariantChoice(const VariantCosts& costs = software_costs) : costs_(&costs) {}

  void start(VariantSet made = every_variant);
  void add(Features needed, float pixels);
  /// For each record that was added, an index into `shader_variants`.
  std::span<const uint8_t> finish();

  /// After `finish`: the variants chosen from, those made and those the list needed, if any.
  VariantSet usable() const { return usable_; }
  /// By variant, after `finish`: the nanoseconds that the list would take less with it made too.
  const std::array<double, shader_variants.size()>& savings() const { return savings_; }

 private:
  using Costs = std::array<float, shader_variants.size()>;

  struct Step {
    /// The variant that the cheapest way up to the record before ends in.
    uint8_t best_before = 0;
    /// A bit for each variant that is best reached by switching from that one.
    uint16_t switches = 0;
  };

  struct Record {
    /// The variants that can draw it.
    VariantSet drawers = 0;
    float pixels = 0;
  };

  /// The cheapest ways through the records so far that use only some variants, by the variant that
  /// each ends in.
  class Ways {
   public:
    Ways(const VariantCosts& costs, VariantSet usable);

    double least_total() const { return settled_ + costs_[best_]; }
    uint8_t best() const { return best_; }
    Step add(Record record);

   private:
    const VariantCosts& costs_of_;
    /// Of the usable variants, in order.
    std::array<uint8_t, shader_variants.size()> columns_{};
    size_t column_count_ = 0;
    /// Less `settled_`, which keeps them small and so precise.
    Costs costs_{};
    double settled_ = 0;
    uint8_t best_ = 0;
  };

  double least_total(VariantSet usable) const;
  VariantSet needed_for_all() const;

  const VariantCosts* costs_;
  VariantSet made_ = every_variant;
  VariantSet usable_ = every_variant;
  std::vector<Record> records_;
  std::vector<Step> steps_;
  std::vector<uint8_t> chosen_;
  std::array<double, shader_variants.size()> savings_{};
};

}  // namespace weft::render
