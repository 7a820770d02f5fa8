#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "weft/display/instance.h"
#include "weft/render/instance_buffer.h"
#include "weft/render/shader_variant.h"

namespace weft::render {

/// A run of records that one draw call can take.
struct Segment {
  InstanceRange range;
  Features variant = 0;
  uint32_t glyph_page = 0;
  uint32_t image_page = 0;

  bool operator==(const Segment&) const = default;
};

/// Sorts an instance list into segments and the markers that lie between them. Moving or
/// recolouring records changes none of this, so it is redone only when what a record needs changes.
class Batches {
 public:
  /// `changed` covers every record that differs from the last call's.
  void update(std::span<const display::Instance> instances, std::span<const InstanceRange> changed);

  /// In list order. No segment holds a marker.
  std::span<const Segment> segments() const { return segments_; }
  /// The indices of the records that begin and end layers.
  std::span<const uint32_t> scope_markers() const { return scope_markers_; }
  /// The indices of the effect slots and backdrop blurs.
  std::span<const uint32_t> slots() const { return slots_; }

 private:
  struct Needs {
    static Needs of(const display::Instance& instance);

    Features features = 0;
    uint32_t page = 0;

    bool has(display::Kind kind) const { return (features & feature::of(kind)) != 0; }
    bool operator==(const Needs&) const = default;
  };

  void rebuild();
  void add_to_segment(uint32_t index, Needs needs);

  std::vector<Needs> needs_;
  std::vector<Segment> segments_;
  std::vector<uint32_t> scope_markers_;
  std::vector<uint32_t> slots_;
};

}  // namespace weft::render
