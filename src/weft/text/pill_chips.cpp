/*
 * Turns the pills of a finished layout into painted backgrounds, one rounded rectangle for each
 * line that shows part of a pill, with the icon on the piece that holds the start box. The box
 * widths and the chip edges come from the same metrics, so the padding drawn here matches the room
 * those widths ask for. Lines are walked in order, and a list of open pills carries each one from
 * the line of its start box to the lines it wraps onto.
 */
#include "weft/text/pill_chips.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/number.h"

namespace weft::text {
namespace {

/// What one line holds of one pill.
struct PillPiece {
  // The inverted bounds make an untouched piece empty, and the first `cover` replaces both.
  float left = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  std::optional<LineItem> start_box;

  bool empty() const { return left > right; }
  void cover(float from, float to) {
    left = std::min(left, from);
    right = std::max(right, to);
  }
};

/// The pill's boxes less their margins, and its text less the spaces that hang at a wrap.
PillPiece measure_piece(const Layout& layout, const Line& line, const PillChip& pill,
                        std::uint32_t pill_index, float margin) {
  // The hanging spaces of a right-to-left line lie at its left end, so the filled part begins
  // after them.
  const float filled_left = line.start_x() + (line.rtl ? line.trailing_whitespace : 0);
  const float filled_right = filled_left + line.filled_width();
  PillPiece piece;
  for (const LineItem& item : layout.items(line)) {
    if (item.overlaps(pill.start, pill.end)) {
      // Text wholly inside the hanging spaces gets a `from` beyond its `to`. With the filled part
      // ending at 95, an item from 100 to 110 covers 100 to 95, which leaves an untouched piece
      // empty and a started one as it was.
      piece.cover(std::max(item.x, filled_left), std::min(item.right(), filled_right));
    } else if (layout.is_box(item) && layout.run(item).pill == pill_index) {
      piece.cover(item.x + margin, item.right() - margin);
      if (layout.cluster(item.first_cluster).kind == Cluster::Kind::PillStart) {
        piece.start_box = item;
      }
    }
  }
  return piece;
}

ChipIcon place_icon(const PillChip& pill, const Rect& chip, bool at_right, const ChipStyle& style) {
  const PillMetrics metrics(style.font_size);
  // At 13 points and scale 1.5 the icon takes 12 * 1.5 = 18 pixels. The lower bound keeps a tiny
  // icon from vanishing.
  const float size = std::max(std::round(metrics.icon_size * style.scale), 1.0f);
  const float padding = metrics.padding * style.scale;
  return {pill.icon,
          {std::round(at_right ? chip.right() - padding - size : chip.x + padding),
           std::round((chip.y + chip.bottom() - size) / 2)},
          base::saturate_cast<std::uint32_t>(size),
          pill.color};
}

}  // namespace

PillMetrics::PillMetrics(float font_size)
    : margin(std::max(0.12f * font_size, 1.5f)),
      padding(std::max(0.36f * font_size, 3.0f)),
      icon_size(std::round(0.95f * font_size)),
      icon_gap(std::max(0.22f * font_size, 2.0f)) {}

float PillMetrics::start_box_width(bool has_icon, float scale) const {
  // Rounded once, over the sum: at 13 points and scale 1, a box with an icon is 1.56 + 4.68 + 12 +
  // 2.86 = 21.1, so 21 pixels, and one without is 6.
  return std::round((margin + padding + (has_icon ? icon_size + icon_gap : 0)) * scale);
}

float PillMetrics::end_box_width(float scale) const {
  return start_box_width(false, scale);
}

void pill_chips(const Layout& layout, std::span<const PillChip> pills, Point origin,
                const ChipStyle& style, std::vector<PaintedDeco>& chips,
                std::vector<ChipIcon>& icons) {
  if (pills.empty()) return;
  const float margin = PillMetrics(style.font_size).margin * style.scale;
  // A pill is open from the line of its start box to the line on which its text ends.
  std::vector<std::uint32_t> open;
  for (const Line& line : layout.lines()) {
    // Ended pills go before new ones are added, so a pill that starts on this line is measured on
    // it whatever its end.
    std::erase_if(open, [&](std::uint32_t index) { return pills[index].end <= line.text_start; });
    for (const LineItem& item : layout.items(line)) {
      const bool starts = layout.cluster(item.first_cluster).kind == Cluster::Kind::PillStart;
      const std::uint32_t pill = layout.run(item).pill;
      if (starts && pill < pills.size()) open.push_back(pill);
    }

    for (const std::uint32_t index : open) {
      const PillChip& pill = pills[index];
      const PillPiece piece = measure_piece(layout, line, pill, index, margin);
      if (piece.empty()) continue;
      const VerticalReach reach = layout.reach(line, pill.start, pill.end);
      const float baseline = origin.y + line.baseline;
      // The top and the bottom are rounded separately and the height is their difference, so both
      // edges fall on whole pixels, one point beyond the text's reach.
      const float top = std::round(baseline - reach.ascent - style.scale);
      const Rect chip{std::round(piece.left + origin.x), top, std::round(piece.right - piece.left),
                      std::round(baseline + reach.descent + style.scale) - top};
      chips.push_back({.rect = chip,
                       .fill = pill.fill.value_or(style.default_fill),
                       .radius = std::min(5 * style.scale, chip.height / 2)});
      if (piece.start_box && pill.icon != nullptr) {
        icons.push_back(place_icon(pill, chip, piece.start_box->is_rtl(), style));
      }
    }
  }
}

}  // namespace weft::text
