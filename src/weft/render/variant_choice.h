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
/// Only variants already made are chosen from, and the whole shader, which can draw anything. For
/// each of the others the choice also tells what it would have saved on the list, so that a caller
/// can make it once it has earned its making.
class VariantChoice {
 public:
  void start(VariantSet made = every_variant);
  void add(Features needed, float pixels);
  /// For each record that was added, an index into `shader_variants`.
  std::span<const uint8_t> finish();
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
    Features needed = 0;
    float pixels = 0;
  };

  /// The cheapest ways through the records so far, by the variant that each ends in.
  struct Ways {
    /// Less `settled`, which keeps them small and so precise.
    Costs costs{};
    double settled = 0;

    uint8_t best() const;
    double least_total() const { return settled + costs[best()]; }
    Step add(VariantSet usable, Record record);
  };

  VariantSet usable_ = every_variant;
  Ways ways_;
  /// The unmade variants that are cheaper than every usable one for some record.
  VariantSet could_save_ = 0;
  std::vector<Record> records_;
  std::vector<Step> steps_;
  std::vector<uint8_t> chosen_;
  std::array<double, shader_variants.size()> savings_{};
};

}  // namespace weft::render
