#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "weft/text/decorations.h"

namespace weft::text {

/// The room around a pill's text, in points.
struct PillMetrics {
  explicit PillMetrics(float font_size);

  /// The widths, in whole device pixels, of the boxes that layout puts before and after the text.
  float start_box_width(bool has_icon, float scale) const;
  float end_box_width(float scale) const;

  float margin;
  float padding;
  float icon_size;
  float icon_gap;
};

/// Where a pill's icon goes, in device pixels.
struct ChipIcon {
  const Icon* icon = nullptr;
  Point position{};
  std::uint32_t size = 0;
  std::optional<Color> color{};
};

struct ChipStyle {
  /// For pills without a fill of their own.
  Color default_fill{};
  /// Of the text, in points.
  float font_size = 13;
  float scale = 1;
};

/// Appends one rectangle for each piece of a pill on each line, and the pills' icons. `pills` is
/// the list that the layout was made from.
void pill_chips(const Layout& layout, std::span<const PillChip> pills, Point origin,
                const ChipStyle& style, std::vector<PaintedDeco>& chips,
                std::vector<ChipIcon>& icons);

}  // namespace weft::text
