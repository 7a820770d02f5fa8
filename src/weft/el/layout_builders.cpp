/*
 * Fills in an element's layout through chained calls, each returning a reference to the same
 * element, so nothing is moved until a receiver constructs from it. Sizes, spacing and alignment
 * go into the style; viewport, anchor, sticky and fit settings go into the extras; virtual list
 * settings go into the list part. Order matters in two places: viewport settings take effect only
 * after a scroll call, and anchor_fit() only after anchored().
 */
#include <algorithm>

#include "weft/el/el_data.h"

namespace weft::el {
namespace {

namespace layout = weft_layout;
using layout::Length;

// A missing inset becomes automatic, which differs from 0: zero pins the edge, automatic leaves it
// free.
Length inset_of(std::optional<float> points) {
  return points ? Length::points(*points) : Length::automatic();
}

// Keeps an existing scroll spec, so calling a second scroll method preserves settings such as the
// fade but replaces the axis: scroll_y() followed by scroll_x() scrolls horizontally only.
void make_viewport(ElData& element, ScrollAxis axis) {
  auto& scroll = element.extras.write().scroll;
  if (!scroll) scroll.emplace();
  scroll->axis = axis;
  using enum layout::Overflow;
  // The axis must be stored first, since these tests read it. The axis that does not scroll is
  // clipped: Vertical gives Hidden for x and Scroll for y.
  element.style.overflow_x = scroll->scrolls_x() ? Scroll : Hidden;
  element.style.overflow_y = scroll->scrolls_y() ? Scroll : Hidden;
}

// Looks through the read side first, so asking an element without a viewport does not open its
// extras for writing. The null result turns the viewport settings below into no-ops.
ScrollSpec* viewport_of(ElData& element) {
  return element.extras->scroll ? &*element.extras.write().scroll : nullptr;
}

}  // namespace

El&& El::w(float width) {
  data_->style.set_width(Length::points(width));
  return std::move(*this);
}

El&& El::h(float height) {
  data_->style.set_height(Length::points(height));
  return std::move(*this);
}

El&& El::size(float width, float height) {
  return w(width).h(height);
}

El&& El::w_full() {
  return w_fraction(1);
}

El&& El::h_full() {
  return h_fraction(1);
}

// The fraction is relative to 1, as w_full() shows: 0.5 asks for half.
El&& El::w_fraction(float fraction) {
  data_->style.set_width(Length::percent(fraction));
  return std::move(*this);
}

El&& El::h_fraction(float fraction) {
  data_->style.set_height(Length::percent(fraction));
  return std::move(*this);
}

El&& El::min_w(float width) {
  data_->style.set_min_width(Length::points(width));
  return std::move(*this);
}

El&& El::min_h(float height) {
  data_->style.set_min_height(Length::points(height));
  return std::move(*this);
}

El&& El::max_w(float width) {
  data_->style.set_max_width(Length::points(width));
  return std::move(*this);
}

El&& El::max_h(float height) {
  data_->style.set_max_height(Length::points(height));
  return std::move(*this);
}

El&& El::aspect_ratio(float ratio) {
  data_->style.set_aspect_ratio(ratio);
  return std::move(*this);
}

// Stored in the extras and independent of the style's aspect ratio, which aspect_ratio() sets.
El&& El::fit(float ratio) {
  data_->extras.write().fit = ratio;
  return std::move(*this);
}

El&& El::grow(float share) {
  data_->style.set_grow(share);
  return std::move(*this);
}

// Also drops the minimum width to 0, because in flexbox an automatic minimum keeps an item from
// shrinking below its content. This replaces an earlier min_w(), so a minimum that should stay
// must be set afterwards.
El&& El::shrink() {
  data_->style.set_flex_shrink(1);
  return min_w(0);
}

El&& El::padding(float all) {
  data_->style.set_padding_all(Length::points(all));
  return std::move(*this);
}

El&& El::px(float horizontal) {
  return pl(horizontal).pr(horizontal);
}

El&& El::py(float vertical) {
  return pt(vertical).pb(vertical);
}

El&& El::pt(float top) {
  data_->style.set_pad_top(top);
  return std::move(*this);
}

El&& El::pr(float right) {
  data_->style.set_pad_right(right);
  return std::move(*this);
}

El&& El::pb(float bottom) {
  data_->style.set_pad_bottom(bottom);
  return std::move(*this);
}

El&& El::pl(float left) {
  data_->style.set_pad_left(left);
  return std::move(*this);
}

El&& El::my(float vertical) {
  data_->style.set_margin_y(vertical);
  return std::move(*this);
}

El&& El::mt(float top) {
  data_->style.set_margin_top(top);
  return std::move(*this);
}

El&& El::mr(float right) {
  data_->style.set_margin_right(right);
  return std::move(*this);
}

El&& El::mb(float bottom) {
  data_->style.set_margin_bottom(bottom);
  return std::move(*this);
}

El&& El::ml(float left) {
  data_->style.set_margin_left(left);
  return std::move(*this);
}

// One value serves both axes; the vertical one is what gap_y() reads for a plain column.
El&& El::gap(float gap) {
  data_->style.set_gap(gap, gap);
  return std::move(*this);
}

// Changes the direction alone; the display mode stays, so a hidden element remains hidden.
El&& El::flex_row() {
  data_->style.direction = layout::Direction::Row;
  return std::move(*this);
}

El&& El::flex_column() {
  data_->style.direction = layout::Direction::Column;
  return std::move(*this);
}

// A wrapping column no longer counts as a plain one in the height estimates: its gap reads as 0
// and siblings' claims are not subtracted.
El&& El::flex_wrap() {
  data_->style.wrap = layout::Wrap::Wrap;
  return std::move(*this);
}

El&& El::items_start() {
  data_->style.align_items = layout::Align::Start;
  return std::move(*this);
}

El&& El::items_center() {
  data_->style.align_items = layout::Align::Center;
  return std::move(*this);
}

El&& El::items_end() {
  data_->style.align_items = layout::Align::End;
  return std::move(*this);
}

El&& El::items_stretch() {
  data_->style.align_items = layout::Align::Stretch;
  return std::move(*this);
}

El&& El::justify_start() {
  data_->style.justify_content = layout::Justify::Start;
  return std::move(*this);
}

El&& El::justify_center() {
  data_->style.justify_content = layout::Justify::Center;
  return std::move(*this);
}

El&& El::justify_end() {
  data_->style.justify_content = layout::Justify::End;
  return std::move(*this);
}

El&& El::justify_between() {
  data_->style.justify_content = layout::Justify::SpaceBetween;
  return std::move(*this);
}

// Centres on both axes: items_center() handles the cross axis and justify_center() the main one.
El&& El::center() {
  return items_center().justify_center();
}

El&& El::equal_columns(std::size_t count) {
  data_->style.set_equal_columns(static_cast<unsigned>(count));
  return std::move(*this);
}

// The self_ methods override, for this element alone, the alignment its parent sets for its items.
El&& El::self_start() {
  data_->style.align_self = layout::Align::Start;
  return std::move(*this);
}

El&& El::self_center() {
  data_->style.align_self = layout::Align::Center;
  return std::move(*this);
}

El&& El::self_end() {
  data_->style.align_self = layout::Align::End;
  return std::move(*this);
}

El&& El::self_stretch() {
  data_->style.align_self = layout::Align::Stretch;
  return std::move(*this);
}

El&& El::grid_cell(std::uint16_t column) {
  data_->style.set_grid_cell(column);
  return std::move(*this);
}

// Right and bottom stay automatic, so the position is fixed but the far edges are not. The height
// estimate for such a child is therefore unbounded.
El&& El::absolute(float left, float top) {
  return pin({.left = left, .top = top});
}

El&& El::pin(Insets insets) {
  data_->style.set_absolute_inset(inset_of(insets.left), inset_of(insets.top),
                                  inset_of(insets.right), inset_of(insets.bottom));
  return std::move(*this);
}

// These are four real zeros and not missing insets, so all four edges are held and the child's
// estimated height is the full available one.
El&& El::cover() {
  return pin({0.0f, 0.0f, 0.0f, 0.0f});
}

// Takes the element out of the flow. A second call replaces the whole anchor, including a fit set
// by anchor_fit(). The initialiser follows the field order of Anchor, which differs from the
// parameter order here.
El&& El::anchored(std::string key, Side side, Align align, float gap) {
  data_->style.absolute = true;
  data_->extras.write().anchor = Anchor{std::move(key), gap, side, align};
  return std::move(*this);
}

El&& El::anchor_fit() {
  if (data_->extras->anchor) data_->extras.write().anchor.write().fit = true;
  return std::move(*this);
}

// Passing false leaves the display mode as it was; it does not show an element that an earlier
// call hid.
El&& El::hidden(bool hidden) {
  if (hidden) data_->style.display = layout::Display::None;
  return std::move(*this);
}

El&& El::overflow_hidden() {
  // A viewport already clips its other axis, and writing Hidden here would stop it from scrolling.
  // In the reverse order the scroll call overwrites both values, so the result is the same.
  if (!data_->style.is_scroll_container()) {
    data_->style.overflow_x = data_->style.overflow_y = layout::Overflow::Hidden;
  }
  return std::move(*this);
}

El&& El::scroll_y() {
  make_viewport(*data_, ScrollAxis::Vertical);
  return std::move(*this);
}

El&& El::scroll_x() {
  make_viewport(*data_, ScrollAxis::Horizontal);
  return std::move(*this);
}

El&& El::scroll_both() {
  make_viewport(*data_, ScrollAxis::Both);
  return std::move(*this);
}

El&& El::stick_to_bottom(bool stick_to_bottom) {
  if (ScrollSpec* scroll = viewport_of(*data_)) scroll->stick_to_bottom = stick_to_bottom;
  return std::move(*this);
}

El&& El::scroll_anchoring() {
  if (ScrollSpec* scroll = viewport_of(*data_)) scroll->anchoring = true;
  return std::move(*this);
}

El&& El::scroll_fade(float length) {
  if (ScrollSpec* scroll = viewport_of(*data_)) scroll->edge_fade = length;
  return std::move(*this);
}

El&& El::reveal_margin(float margin) {
  if (ScrollSpec* scroll = viewport_of(*data_)) scroll->reveal_margin = margin;
  return std::move(*this);
}

El&& El::sticky(Sticky sticky) {
  data_->extras.write().sticky = std::move(sticky);
  return std::move(*this);
}

El&& El::virtualize(float row_estimate) {
  // The estimate is at least 1, so code that divides by it never meets zero: both 0 and -5 become
  // 1.
  data_->list.write().row_estimate = std::max(1.0f, row_estimate);
  // Supplying rows through virtual_rows() does not set this flag; it is set here alone among these
  // builders.
  data_->has_virtual = true;
  return std::move(*this);
}

El&& El::virtual_rows(RowSource rows) {
  data_->list.write().rows = std::move(rows);
  return std::move(*this);
}

El&& El::overscan(float distance) {
  data_->list.write().overscan = distance;
  return std::move(*this);
}

El&& El::rows_version(std::uint64_t version) {
  data_->list.write().rows_version = version;
  return std::move(*this);
}

}  // namespace weft::el
