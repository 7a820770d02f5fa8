#include "weft_kit/table/column_window.h"

#include <algorithm>

namespace weft_kit::table {
namespace {

/// How far beyond each side of the view cells are built, as a share of the view's width. A
/// sideways scroll is answered a frame late, and this is what may come into view meanwhile.
constexpr float kMargin = 0.25f;

float room_before(std::span<const float> rights, std::size_t column) {
  return column == 0 ? 0 : rights[column - 1];
}

/// The columns that reach into the range of points from `from` up to `to`.
ColumnWindow spanning(std::span<const float> rights, float from, float to) {
  const auto first =
      static_cast<std::size_t>(std::ranges::upper_bound(rights, from) - rights.begin());
  const auto ending =
      static_cast<std::size_t>(std::ranges::lower_bound(rights, to) - rights.begin());
  const std::size_t end = std::max(first, std::min(ending + 1, rights.size()));
  return {first, end, room_before(rights, first)};
}

}  // namespace

ColumnWindow ColumnWindow::around(std::span<const float> rights, float left, float width,
                                  float step, const ColumnWindow& kept) {
  if (!(width > 0) || rights.empty()) return all(rights.size());
  const float margin = width * kMargin;
  const float right = left + width;
  // What may come into view before the next report, on either side.
  const float leftwards = std::max(-step, 0.0f);
  const float rightwards = std::max(step, 0.0f);
  if (kept.first <= kept.end && kept.end <= rights.size()) {
    const ColumnWindow needed =
        spanning(rights, left - margin / 2 - leftwards, right + margin / 2 + rightwards);
    const ColumnWindow allowed =
        spanning(rights, left - 2 * (margin + leftwards), right + 2 * (margin + rightwards));
    if (kept.first <= needed.first && kept.end >= needed.end && kept.first >= allowed.first &&
        kept.end <= allowed.end) {
      return {kept.first, kept.end, room_before(rights, kept.first)};
    }
  }
  return spanning(rights, left - margin - 2 * leftwards, right + margin + 2 * rightwards);
}

bool ColumnWindow::covers(std::span<const float> rights, float left, float width,
                          float step) const {
  if (end > rights.size()) return false;
  const ColumnWindow needed =
      spanning(rights, left - std::max(-step, 0.0f), left + width + std::max(step, 0.0f));
  return first <= needed.first && end >= needed.end;
}

ColumnMove ColumnMove::start(const ColumnWindow& from, std::uint64_t from_version, float rows) {
  // A row beyond either edge may be mounted too.
  return {.from = from, .from_version = from_version, .extent = std::max(rows, 0.0f) / 2 + 1};
}

bool ColumnMove::advance(int frames, float middle) {
  if (frames <= 1) return false;
  reach += std::max((extent - reach) / static_cast<float>(frames), extent / kFrames);
  const bool first = high < low;
  low = first ? middle - reach : std::min(low, middle - reach);
  high = first ? middle + reach : std::max(high, middle + reach);
  return reach < extent;
}

}  // namespace weft_kit::table
