#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
  /// What its records need between them, which any variant that has it draws alike.
  Features needs = 0;
  uint32_t glyph_page = 0;
  uint32_t image_page = 0;

  bool operator==(const Segment&) const = default;
};

/// Sorts an instance list into segments and the markers that lie between them. That is
/// redone only when what a record needs changes, which moving or recolouring it seldom does.
///
/// Segments are drawn with the variants already `made`, one that the list cannot be drawn without,
/// and those that have paid for their making: each call is a frame, and adds to every unmade
/// variant what it would have saved on that frame. One is taken up once its savings reach what
/// making it costs, on the very frame that does so, which may be the first.
class Batches {
 public:
  /// Draws with the variants that the device offers, by what they cost there.
  explicit Batches(const VariantCosts& costs = software_costs) : costs_(&costs), choice_(costs) {}

  /// `changed` covers every record that differs from the last call's. Records `may_move` when
  /// springs draw them elsewhere than the list says.
  void update(std::span<const display::Instance> instances, std::span<const InstanceRange> changed,
              bool may_move, VariantSet made);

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
  /// The unmade variant whose savings with this frame's have paid for its making, if any.
  std::optional<uint8_t> paid_for() const;
  void add_to_segment(uint32_t index, Needs needs, Features variant);

  const VariantCosts* costs_;
  std::vector<Needs> needs_;
  VariantChoice choice_;
  /// What the segments may be drawn with: the variants made and those taken up.
  VariantSet usable_ = 0;
  VariantSet taken_up_ = 0;
  /// By variant: what it would have saved on the frames so far, and on the current one.
  std::array<double, shader_variants.size()> earned_{};
  std::array<double, shader_variants.size()> savings_{};
  std::vector<Segment> segments_;
  std::vector<uint32_t> scope_markers_;
  std::vector<uint32_t> slots_;
};

}  // namespace weft::render
