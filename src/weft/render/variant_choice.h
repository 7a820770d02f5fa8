#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "weft/render/shader_variant.h"

namespace weft::render {

/// Gives each record of a list a shader variant, at the least total cost. A large record is worth a
/// switch to the cheapest variant that can draw it; a small one stays with its neighbours'.
class VariantChoice {
 public:
  void start();
  void add(Features needed, float pixels);
  /// For each record that was added, an index into `shader_variants`.
  std::span<const uint8_t> finish();

 private:
  struct Step {
    /// The variant that the cheapest way up to the record before ends in.
    uint8_t best_before = 0;
    /// A bit for each variant that is best reached by switching from that one.
    uint16_t switches = 0;
  };

  uint8_t best() const;

  /// The cost of the cheapest way through the records so far that ends in each variant.
  std::array<float, shader_variants.size()> costs_{};
  std::vector<Step> steps_;
  std::vector<uint8_t> chosen_;
};

}  // namespace weft::render
