#pragma once

#include <string_view>

namespace weft {

/// A monochrome vector icon. Its address is its identity in the glyph atlas, so define icons as
/// `inline constexpr` or static objects and pass them by pointer or reference.
struct Icon {
  std::string_view name;
  /// SVG `path`, `rect`, `circle`, `ellipse` and `line` elements, with no enclosing `svg`.
  std::string_view source;
  /// The side of the square in which the source is drawn.
  float view = 24;
};

}  // namespace weft
