#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "weft_kit/builder.h"

namespace weft_kit {

enum class SegmentLayout : std::uint8_t {
  /// Equal shares of a given width.
  Fixed,
  /// Equal shares of the parent's width; nothing slides.
  FullWidth,
  /// Every segment is as wide as the widest label needs.
  EqualColumns,
};

/// A row of exclusive choices, keyed "segment0", "segment1" and so on.
class SegmentedControl : public Builder<SegmentedControl> {
 public:
  using PickHandler = el::Handler<void(std::size_t, Tx&)>;

  SegmentedControl(std::vector<std::string> segments, std::optional<std::size_t> selected)
      : segments_(std::move(segments)), selected_(selected) {}

  /// Also called for a press on the selected segment.
  SegmentedControl&& on_pick(PickHandler handler) { return set(on_pick_, std::move(handler)); }
  /// Segments past the end of the list are `Normal`.
  SegmentedControl&& states(std::vector<ActionState> all) { return set(states_, std::move(all)); }
  /// One tooltip for each segment.
  SegmentedControl&& helps(std::vector<std::string> all) { return set(helps_, std::move(all)); }
  SegmentedControl&& layout(SegmentLayout layout) { return set(layout_, layout); }
  /// For the `Fixed` layout.
  SegmentedControl&& width(float width) { return set(width_, width); }

  El build(const Kit& kit);

 private:
  El indicator(const Kit& kit) const;
  El segment(const Kit& kit, std::size_t index) const;

  std::vector<std::string> segments_;
  std::optional<std::size_t> selected_;
  std::vector<ActionState> states_;
  std::vector<std::string> helps_;
  PickHandler on_pick_;
  SegmentLayout layout_ = SegmentLayout::Fixed;
  float width_ = 232;
};

}  // namespace weft_kit
