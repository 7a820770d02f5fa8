#pragma once

#include <variant>
#include <vector>

#include "weft/core/color.h"
#include "weft/core/geometry.h"

namespace weft {

/// A small vector drawing, which can be shown partly traced.
struct Shape {
  struct Fill {
    std::vector<Point> points{};
    Color color{};

    bool operator==(const Fill&) const = default;
  };

  struct Stroke {
    std::vector<Point> points{};
    Color color{};
    /// In the shape's own units.
    float width = 1;
    bool closed = false;
    bool round_caps = true;

    bool operator==(const Stroke&) const = default;
  };

  using Op = std::variant<Fill, Stroke>;

  std::vector<Op> ops{};
  /// The box, in the shape's own units, that is mapped onto the element.
  Size view{};

  /// The strokes traced up to a fraction of their total length, and the fills faded in as the
  /// trace reaches their place in the order.
  Shape drawn(float progress) const;
  /// Whether there is more than one piece, so that translucency needs a layer.
  bool overlaps() const;

  bool operator==(const Shape&) const = default;
};

}  // namespace weft
