#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/text/layout.h"

// Carets, hit testing and the rectangles of text ranges, all in layout coordinates. An index inside
// a grapheme counts as the grapheme's start, and one beyond the text as its end.
namespace weft::text {

/// Whether a position belongs to the character after it or to the one before it. The two differ at
/// a soft wrap and where the direction changes.
enum class Affinity : std::uint8_t { Downstream, Upstream };

struct Cursor {
  std::size_t index = 0;
  Affinity affinity = Affinity::Downstream;

  bool operator==(const Cursor&) const = default;
};

/// The caret, from the line's outer top to its outer bottom, with its left edge at the position.
Rect cursor_geometry(const Layout& layout, Cursor cursor, float caret_width);

/// The cursor whose caret is nearest to the point.
Cursor cursor_from_point(const Layout& layout, Point point);

/// The start of the visual line that holds the index, or its end before any line break.
std::size_t line_edge(const Layout& layout, std::size_t index, bool to_end);

/// The index one line up or down. Up from the first line is 0; down from the last is nothing.
std::optional<std::size_t> move_line(const Layout& layout, std::size_t index, bool down);

struct RangeBox {
  Rect rect;
  std::size_t line = 0;
};

/// The rectangles that cover [start, end), line by line and from left to right. A covered line
/// break shows as a narrow marker.
std::vector<RangeBox> range_boxes(const Layout& layout, std::size_t start, std::size_t end,
                                  bool include_pills);

}  // namespace weft::text
