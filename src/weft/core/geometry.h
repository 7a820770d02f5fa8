#pragma once

#include <algorithm>
#include <cmath>

// Plain geometry. The y axis points down. Whoever holds a value says whether it is in points or
// in device pixels.
namespace weft {

/// A position or an offset.
struct Vec2 {
  float x = 0;
  float y = 0;

  constexpr Vec2 operator+(Vec2 other) const { return {x + other.x, y + other.y}; }
  constexpr Vec2 operator-(Vec2 other) const { return {x - other.x, y - other.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float factor) const { return {x * factor, y * factor}; }
  constexpr Vec2 operator/(float divisor) const { return {x / divisor, y / divisor}; }
  constexpr Vec2& operator+=(Vec2 other) { return *this = *this + other; }
  constexpr Vec2& operator-=(Vec2 other) { return *this = *this - other; }
  float length() const { return std::sqrt(x * x + y * y); }

  bool operator==(const Vec2&) const = default;
};

using Point = Vec2;

struct Size {
  float width = 0;
  float height = 0;

  constexpr Size operator*(float factor) const { return {width * factor, height * factor}; }
  constexpr Size operator/(float divisor) const { return {width / divisor, height / divisor}; }
  constexpr bool empty() const { return !(width > 0 && height > 0); }

  bool operator==(const Size&) const = default;
};

/// A distance for each side of a box, in CSS order.
struct Edges {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;

  static constexpr Edges all(float value) { return {value, value, value, value}; }
  static constexpr Edges xy(float x, float y) { return {y, x, y, x}; }

  constexpr float horizontal() const { return left + right; }
  constexpr float vertical() const { return top + bottom; }
  constexpr Edges operator*(float factor) const {
    return {top * factor, right * factor, bottom * factor, left * factor};
  }

  bool operator==(const Edges&) const = default;
};

/// Corner radii. A negative radius asks for a continuous corner of that size.
struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;

  static constexpr Corners all(float radius) { return {radius, radius, radius, radius}; }

  constexpr Corners operator*(float factor) const {
    return {top_left * factor, top_right * factor, bottom_right * factor, bottom_left * factor};
  }

  bool operator==(const Corners&) const = default;
};

/// An axis-aligned rectangle. Nothing reorders its edges: a size may be negative, and such a
/// rectangle is empty.
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  static constexpr Rect at(Point origin, Size size) {
    return {origin.x, origin.y, size.width, size.height};
  }
  static constexpr Rect from_edges(float left, float top, float right, float bottom) {
    return {left, top, right - left, bottom - top};
  }

  constexpr float right() const { return x + width; }
  constexpr float bottom() const { return y + height; }
  constexpr Point origin() const { return {x, y}; }
  constexpr Size size() const { return {width, height}; }
  constexpr Point center() const { return {x + width / 2, y + height / 2}; }
  constexpr bool empty() const { return size().empty(); }

  /// The left and top edges are inside, the right and bottom edges outside.
  constexpr bool contains(Point point) const {
    return point.x >= x && point.x < right() && point.y >= y && point.y < bottom();
  }
  constexpr bool contains(const Rect& other) const {
    return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
  }
  /// Whether the two share some area; touching edges do not count.
  constexpr bool intersects(const Rect& other) const { return !intersection(other).empty(); }

  /// The shared area, with a width or height of 0 when there is none.
  constexpr Rect intersection(const Rect& other) const {
    const float left = std::max(x, other.x);
    const float top = std::max(y, other.y);
    return from_edges(left, top, std::max(left, std::min(right(), other.right())),
                      std::max(top, std::min(bottom(), other.bottom())));
  }
  /// The smallest rectangle around both, empty ones included.
  constexpr Rect united(const Rect& other) const {
    return from_edges(std::min(x, other.x), std::min(y, other.y), std::max(right(), other.right()),
                      std::max(bottom(), other.bottom()));
  }

  constexpr Rect translated(Vec2 by) const { return {x + by.x, y + by.y, width, height}; }
  /// Scales about (0, 0), as a change of units does.
  constexpr Rect scaled(float factor) const {
    return {x * factor, y * factor, width * factor, height * factor};
  }
  constexpr Rect inset(Edges by) const {
    return {x + by.left, y + by.top, width - by.horizontal(), height - by.vertical()};
  }
  constexpr Rect inset(float by) const { return inset(Edges::all(by)); }
  constexpr Rect outset(Edges by) const { return inset(by * -1); }
  constexpr Rect outset(float by) const { return inset(-by); }

  bool operator==(const Rect&) const = default;
};

}  // namespace weft
