#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "weft/display/instance.h"
#include "weft/render/instance_buffer.h"
#include "weft/render/shader_variant.h"
#include "weft/render/variant_choice.h"

namespace weft::render {

/// A run of records that one draw call can take.
struct Segment {
  InstanceRange range;
  Features variant = 0;
  uint32_t glyph_page = 0;
  uint32_t image_page = 0;

  bool operator==(const Segment&) const = default;
};

/// Sorts an instance list into segments and the markers that lie between them. That is
/// redone only when what a record needs changes, which moving or recolouring it seldom does.
class Batches {
 public:
  /// `changed` covers every record that differs from the last call's. Records `may_move` when
  /// springs draw them elsewhere than the list says.
  void update(std::span<const display::Instance> instances, std::span<const InstanceRange> changed,
              bool may_move);

  /// In list order. No segment holds a marker.
  std::span<const Segment> segments() const { return segments_; }
  /// The indices of the records that begin and end layers.
  std::span<const uint32_t> scope_markers() const { return scope_markers_; }
  /// The indices of the effect slots and backdrop blurs.
  std::span<const uint32_t> slots() const { return slots_; }

 private:
  struct Needs {
    Features features = 0;
    uint32_t page = 0;

    bool has(display::Kind kind) const { return (features & feature::of(kind)) != 0; }
    bool operator==(const Needs&) const = default;
  };

  void rebuild(std::span<const display::Instance> instances);
  void add_to_segment(uint32_t index, Needs needs, Features variant);

  std::vector<Needs> needs_;
  VariantChoice choice_;
  std::vector<Segment> segments_;
  std::vector<uint32_t> scope_markers_;
  std::vector<uint32_t> slots_;
};

}  // namespace weft::render
