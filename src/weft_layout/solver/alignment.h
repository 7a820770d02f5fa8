#pragma once

#include <algorithm>
#include <cstddef>

#include "weft_layout/style.h"

namespace weft_layout {

inline Align alignment_of(const CompactStyle& item, const CompactStyle& container) {
  return item.align_self.value_or(container.align_items);
}

/// The share of the spare room that goes before an aligned box.
inline float leading_share(Align align) {
  return align == Align::Center ? 0.5f : align == Align::End ? 1 : 0;
}

/// Spare room shared out along a run of boxes, in the direction of the flow.
struct Spacing {
  float leading = 0;
  float between = 0;
};

inline Spacing distribute(Justify justify, float spare, std::size_t count, bool reversed) {
  // Overflowing boxes that wanted room around them stay at the top left, where they can be read.
  const Spacing overflowing{reversed ? spare : 0};
  switch (justify) {
    case Justify::Stretch:
    case Justify::Start: return {};
    case Justify::Center: return {spare / 2};
    case Justify::End: return {spare};
    case Justify::SpaceBetween: return {0, count > 1 ? std::max(spare, 0.f) / (count - 1) : 0};
    case Justify::SpaceAround:
      return spare < 0 ? overflowing : Spacing{spare / count / 2, spare / count};
    case Justify::SpaceEvenly:
      return spare < 0 ? overflowing : Spacing{spare / (count + 1), spare / (count + 1)};
  }
  return {};
}

inline Axis main_axis(const CompactStyle& container) {
  bool is_row =
      container.direction == Direction::Row || container.direction == Direction::RowReverse;
  return is_row ? Axis::X : Axis::Y;
}

/// Whether a flex container fills `axis` from the right or the bottom.
inline bool is_reversed(const CompactStyle& container, Axis axis) {
  return axis == main_axis(container) ? container.direction >= Direction::RowReverse
                                      : container.wrap == Wrap::WrapReverse;
}

}  // namespace weft_layout
