#include "weft_layout/style.h"

#include <algorithm>
#include <cmath>
#include <tuple>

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
  modify_cold([&](Cold& cold) { cold.inset = {left, top, right, bottom}; });
}

void CompactStyle::set_aspect_ratio(std::optional<float> ratio) {
  if (ratio && !(*ratio > 0 && std::isfinite(*ratio))) ratio.reset();
  modify_cold([&](Cold& cold) { cold.aspect_ratio = ratio; });
}

void CompactStyle::set_equal_columns(unsigned count) {
  display = Display::Grid;
  modify_cold([&](Cold& cold) { cold.columns = std::clamp(count, 1u, unsigned{UINT16_MAX}); });
}

void CompactStyle::set_grid_cell(std::uint16_t column) {
  modify_cold([&](Cold& cold) { cold.cell = column; });
}

bool CompactStyle::operator==(const CompactStyle& other) const {
  auto hot = [](const CompactStyle& s) {
    return std::tie(s.kinds_, s.values_, s.flex_grow, s.flex_shrink, s.display, s.direction, s.wrap,
                    s.overflow_x, s.overflow_y, s.justify_content, s.align_content, s.align_items,
                    s.align_self, s.absolute);
  };
  return hot(*this) == hot(other) &&
         (cold_ == other.cold_ || (cold_ && other.cold_ && *cold_ == *other.cold_));
}

}  // namespace weft_layout
