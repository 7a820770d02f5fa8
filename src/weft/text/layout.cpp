#include "weft/text/layout.h"

#include <cmath>
#include <utility>

namespace weft::text {

Layout::Layout(std::shared_ptr<const ShapedText> shaped, std::vector<Line> lines,
               std::vector<LineItem> items, float width, float height, RewrapRange rewrap)
    : shaped_(std::move(shaped)),
      lines_(std::move(lines)),
      items_(std::move(items)),
      width_(width),
      height_(height),
      rewrap_(rewrap) {}

void Layout::give_up_arrays(std::vector<Line>& lines, std::vector<LineItem>& items) {
  lines = std::move(lines_);
  items = std::move(items_);
  lines_.clear();
  items_.clear();
}

std::size_t Layout::line_at(float y) const {
  const auto line =
      std::ranges::upper_bound(lines_.begin(), lines_.end() - 1, y, {}, &Line::bottom);
  return static_cast<std::size_t>(line - lines_.begin());
}

VerticalReach Layout::reach(const Line& line, std::size_t start, std::size_t end) const {
  VerticalReach reach;
  for (const LineItem& item : items(line)) {
    if (!item.overlaps(start, end)) continue;
    const FontMetrics& metrics = run(item).metrics;
    reach.ascent = std::max(reach.ascent, metrics.ascent);
    reach.descent = std::max(reach.descent, std::abs(metrics.descent));
  }
  return reach;
}

float stream_height_lag(const Layout& layout, float width_px, float scale) {
  const Line& last = layout.lines().back();
  const float hidden_share = layout.lines().size() == 1 ? 0.52f : 0.82f;
  const float filled = std::clamp(last.filled_width() / std::max(width_px, 1.0f), 0.0f, 1.0f);
  return std::round(hidden_share * (last.line_height / scale) * (1 - filled) * 64) / 64;
}

}  // namespace weft::text
