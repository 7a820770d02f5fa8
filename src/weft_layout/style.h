#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace weft_layout {

/// A size, padding, gap or inset as a view states it.
struct Length {
  enum class Kind : std::uint8_t { Auto, Points, Percent, MaxContent };

  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr Length automatic() { return {}; }
  static constexpr Length points(float value) { return {Kind::Points, value}; }
  /// 1.0 is 100 %.
  static constexpr Length percent(float fraction) { return {Kind::Percent, fraction}; }
  /// For widths only; a height reads it as automatic.
  static constexpr Length max_content() { return {Kind::MaxContent}; }

  constexpr bool is_auto() const { return kind == Kind::Auto; }
  bool operator==(const Length&) const = default;
};

enum class Axis : std::uint8_t { X, Y };
enum class Side : std::uint8_t { Left, Top, Right, Bottom };

enum class Display : std::uint8_t { Flex, Grid, None };
enum class Direction : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class Wrap : std::uint8_t { None, Wrap, WrapReverse };

/// Hidden and Scroll let a box shrink below its content; Clip, like Visible, doesn't.
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };

/// Where an item sits across its line. Start and End follow the flex direction.
enum class Align : std::uint8_t { Stretch, Start, Center, End };

/// How spare room is shared among items or lines. Stretch means Start for items.
enum class Justify : std::uint8_t {
  Stretch,
  Start,
  Center,
  End,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};

/// A box's layout properties, with their CSS meaning under `box-sizing: border-box`. Every box is
/// the containing block of its absolute children, and borders take no room.
///
/// The properties few boxes set live in a shared cold part, which exists only while one of them
/// differs from its default, so a typical style is copied and compared without touching the heap.
class CompactStyle {
 public:
  Length size(Axis axis) const { return get(Size + index(axis)); }
  Length min_size(Axis axis) const { return get(MinSize + index(axis)); }
  Length max_size(Axis axis) const { return get(MaxSize + index(axis)); }
  Length width() const { return size(Axis::X); }
  Length height() const { return size(Axis::Y); }
  Length padding(Side side) const { return get(Padding + index(side)); }
  /// Between neighbours along `axis`.
  Length gap(Axis axis) const { return get(Gap + index(axis)); }
  Length basis() const { return get(Basis); }

  void set_width(Length length) { set(Size, length); }
  void set_height(Length length) { set(Size + 1, length); }
  void set_min_width(Length length) { set(MinSize, length); }
  void set_min_height(Length length) { set(MinSize + 1, length); }
  void set_max_width(Length length) { set(MaxSize, length); }
  void set_max_height(Length length) { set(MaxSize + 1, length); }
  void set_basis(Length length) { set(Basis, length); }

  void set_pad_left(float points) { set_padding(Side::Left, Length::points(points)); }
  void set_pad_top(float points) { set_padding(Side::Top, Length::points(points)); }
  void set_pad_right(float points) { set_padding(Side::Right, Length::points(points)); }
  void set_pad_bottom(float points) { set_padding(Side::Bottom, Length::points(points)); }
  void set_padding(Side side, Length length) { set(Padding + index(side), length); }
  void set_padding_all(Length length);

  void set_gap(Axis axis, Length length) { set(Gap + index(axis), length); }
  void set_gap(float between_columns, float between_rows);

  /// CSS `flex: factor`: shares the container's room, from a basis of zero, and may shrink. In a
  /// container that is sized by its content, the box starts from its own content instead.
  void set_grow(float factor);
  void set_flex_shrink(float factor) { flex_shrink = factor; }

  bool has_cold_part() const { return cold_ != nullptr; }
  float margin(Side side) const { return cold_ ? cold_->margin[index(side)] : 0; }
  Length inset(Side side) const { return cold_ ? cold_->inset[index(side)] : Length{}; }
  /// Width over height.
  std::optional<float> aspect_ratio() const { return cold_ ? cold_->aspect_ratio : std::nullopt; }
  std::uint16_t columns() const { return cold_ ? cold_->columns : 1; }
  std::optional<std::uint16_t> grid_cell() const { return cold_ ? cold_->cell : std::nullopt; }

  void set_margin(Side side, float points);
  void set_margin_left(float points) { set_margin(Side::Left, points); }
  void set_margin_top(float points) { set_margin(Side::Top, points); }
  void set_margin_right(float points) { set_margin(Side::Right, points); }
  void set_margin_bottom(float points) { set_margin(Side::Bottom, points); }
  void set_margin_y(float points);

  /// Takes the box out of the flow. On an axis with no inset it sits where a lone child would.
  void set_absolute_inset(Length left, Length top, Length right, Length bottom);
  /// A ratio that isn't positive and finite counts as none.
  void set_aspect_ratio(std::optional<float> ratio);
  /// Makes the box a grid of `count` (at least one) columns of `1fr`.
  void set_equal_columns(unsigned count);
  /// Puts the box in the first row of its grid, in this column from 0. Cells may be shared.
  void set_grid_cell(std::uint16_t column);

  bool is_scroll_container() const {
    return overflow_x >= Overflow::Hidden || overflow_y >= Overflow::Hidden;
  }

  bool operator==(const CompactStyle& other) const;

  float flex_grow = 0;
  float flex_shrink = 0;  ///< Unlike in CSS, a fresh box doesn't shrink.
  Display display = Display::Flex;
  Direction direction = Direction::Row;
  Wrap wrap = Wrap::None;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  Justify justify_content = Justify::Stretch;
  Justify align_content = Justify::Stretch;
  Align align_items = Align::Stretch;
  std::optional<Align> align_self;
  bool absolute = false;

 private:
  enum Field : unsigned { Size = 0, MinSize = 2, MaxSize = 4, Padding = 6, Gap = 10, Basis = 12 };

  struct Cold {
    std::array<float, 4> margin{};
    std::array<Length, 4> inset{};
    std::optional<float> aspect_ratio;
    std::uint16_t columns = 1;
    std::optional<std::uint16_t> cell;

    bool operator==(const Cold&) const = default;
  };

  static constexpr unsigned index(Axis axis) { return static_cast<unsigned>(axis); }
  static constexpr unsigned index(Side side) { return static_cast<unsigned>(side); }

  Length get(unsigned field) const {
    return {static_cast<Length::Kind>(kinds_ >> 2 * field & 3), values_[field]};
  }
  void set(unsigned field, Length length) {
    kinds_ = (kinds_ & ~(3u << 2 * field)) | static_cast<unsigned>(length.kind) << 2 * field;
    values_[field] = length.value;
  }
  void modify_cold(auto change);

  std::uint32_t kinds_ = 0b01'01'01'01'01'01u << 2 * Padding;  // Paddings and gaps are 0 points.
  std::array<float, Basis + 1> values_{};
  std::shared_ptr<const Cold> cold_;
};

}  // namespace weft_layout
