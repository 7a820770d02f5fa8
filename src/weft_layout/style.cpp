/*
 * Holds the setters of a style that do more than store one field, and its comparison. Seldom-used
 * properties go through `modify_cold`, which swaps in a new immutable part rather than editing the
 * one that copies of the style may share. `operator==` relies on that part being absent whenever
 * it would hold only defaults.
 */
#include "weft_layout/style.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "weft/core/floats_equal.h"

namespace weft_layout {

void CompactStyle::modify_cold(auto change) {
  const Cold before = cold_ ? *cold_ : Cold{};
  Cold after = before;
  change(after);
  if (after != before) cold_ = after == Cold{} ? nullptr : std::make_shared<const Cold>(after);
}

void CompactStyle::set_padding_all(Length length) {
  for (Side side : {Side::Left, Side::Top, Side::Right, Side::Bottom}) set_padding(side, length);
}

void CompactStyle::set_gap(float between_columns, float between_rows) {
  set_gap(Axis::X, Length::points(between_columns));
  set_gap(Axis::Y, Length::points(between_rows));
}

// Overwrites the shrink factor and the basis, so set those afterwards if they should differ.
void CompactStyle::set_grow(float factor) {
  flex_grow = factor;
  flex_shrink = 1;
  set_basis(Length::percent(0));
}

void CompactStyle::set_margin(Side side, float points) {
  modify_cold([&](Cold& cold) { cold.margin[index(side)] = points; });
}

void CompactStyle::set_margin_y(float points) {
  set_margin_top(points);
  set_margin_bottom(points);
}

void CompactStyle::set_absolute_inset(Length left, Length top, Length right, Length bottom) {
  absolute = true;
  // The order must match `Side`, whose values index the array.
  modify_cold([&](Cold& cold) { cold.inset = {left, top, right, bottom}; });
}

void CompactStyle::set_aspect_ratio(std::optional<float> ratio) {
  // Written as a negation so that NaN, which isn't greater than 0, is dropped too.
  if (ratio && !(*ratio > 0 && std::isfinite(*ratio))) ratio.reset();
  modify_cold([&](Cold& cold) { cold.aspect_ratio = ratio; });
}

void CompactStyle::set_equal_columns(unsigned count) {
  display = Display::Grid;
  // Clamped before it narrows to 16 bits: 70000 becomes 65535 instead of wrapping to 4464, and 0
  // becomes 1.
  modify_cold([&](Cold& cold) { cold.columns = std::clamp(count, 1u, unsigned{UINT16_MAX}); });
}

void CompactStyle::set_grid_cell(std::uint16_t column) {
  modify_cold([&](Cold& cold) { cold.cell = column; });
}

bool CompactStyle::operator==(const CompactStyle& other) const {
  // Every commit compares each node's style with the one it had, and finds most of them equal;
  // so each part is compared whole, and the enums as one word.
  const auto choices = [](const CompactStyle& s) {
    // Each enum is one byte wide, so the eight fill the word without overlapping; `Wrap::Wrap` at
    // byte 2, for instance, adds 65536.
    const auto at = [](auto choice, unsigned byte) {
      return std::uint64_t{std::to_underlying(choice)} << 8 * byte;
    };
    return at(s.display, 0) | at(s.direction, 1) | at(s.wrap, 2) | at(s.overflow_x, 3) |
           at(s.overflow_y, 4) | at(s.justify_content, 5) | at(s.align_content, 6) |
           at(s.align_items, 7);
  };
  const std::array<float, 2> flex{flex_grow, flex_shrink};
  const std::array<float, 2> other_flex{other.flex_grow, other.flex_shrink};
  const bool hot_equal = weft::floats_equal<Basis + 1>(values_.data(), other.values_.data()) &
                         weft::floats_equal<2>(flex.data(), other_flex.data()) &
                         (kinds_ == other.kinds_) & (choices(*this) == choices(other)) &
                         (align_self == other.align_self) & (absolute == other.absolute);
  // Styles that share a cold part match by pointer alone. If just one has such a part they differ,
  // since it never holds only defaults.
  return hot_equal && (cold_ == other.cold_ || (cold_ && other.cold_ && *cold_ == *other.cold_));
}

}  // namespace weft_layout
