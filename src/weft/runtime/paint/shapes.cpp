/*
 * Turns a shape's strokes and fills into segments and triangles in the display list. push_shape
 * works out an operation's colour with the placement's opacity and hands it on if it is strong
 * enough to see. Fills go through EarClipper, which reports indices of the untransformed points,
 * so that the writer can tell the polygon's own edges from the cuts between triangles before it
 * moves the corners to device pixels.
 */
#include "weft/runtime/paint/shapes.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/text/glyphs.h"

namespace weft::runtime {
namespace {

using display::Instance;
using display::Triangle;

// Twice the signed area of the triangle; the sign tells on which side of the line through the
// first two points the third one lies.
float cross(Point from, Point a, Point b) {
  return (a.x - from.x) * (b.y - from.y) - (a.y - from.y) * (b.x - from.x);
}

/// Cuts a simple polygon into triangles, by clipping one ear after another.
class EarClipper {
 public:
  explicit EarClipper(std::span<const Point> points) : points_(points), left_(points.size()) {
    std::iota(left_.begin(), left_.end(), 0);
    float area = 0;
    for (std::size_t at = 0; at < points.size(); ++at) {
      area += cross({}, points[at], points[(at + 1) % points.size()]);
    }
    // The square (0,0), (1,0), (1,1), (0,1) sums to 2 and gives 1; the same points in reverse give
    // -1. Multiplying by this makes turn work for both directions.
    winding_ = area > 0 ? 1 : -1;
  }

  /// Calls `emit(a, b, c)` with indices of the points.
  template <class Emit>
  void run(Emit emit) {
    std::size_t at = 0;
    std::size_t failures = 0;
    while (left_.size() > 3 && failures <= 2 * left_.size()) {
      const std::size_t count = left_.size();
      at %= count;
      const std::size_t a = left_[(at + count - 1) % count];
      const std::size_t b = left_[at];
      const std::size_t c = left_[(at + 1) % count];
      const bool ear = turn(a, b, c) > 0 && !covers_a_point(a, b, c);
      if (ear) emit(a, b, c);
      // After a full round without an ear, a corner in line with its neighbours is dropped without
      // a triangle. With four corners left that begins at the fourth failure, and the loop gives
      // up after the ninth.
      if (ear || (++failures >= count && turn(a, b, c) == 0)) {
        left_.erase(left_.begin() + static_cast<std::ptrdiff_t>(at));
        failures = 0;
      } else {
        ++at;
      }
    }
    // The last triangle, or a fan over a polygon that crosses itself.
    for (std::size_t next = 1; next + 1 < left_.size(); ++next) {
      if (turn(left_[0], left_[next], left_[next + 1]) != 0) {
        emit(left_[0], left_[next], left_[next + 1]);
      }
    }
  }

 private:
  /// Positive at a convex corner.
  float turn(std::size_t a, std::size_t b, std::size_t c) const {
    return winding_ * cross(points_[a], points_[b], points_[c]);
  }

  bool covers_a_point(std::size_t a, std::size_t b, std::size_t c) const {
    return std::ranges::any_of(left_, [&](std::size_t other) {
      // A point on an edge counts as covered, and so does a second point at the place of a corner.
      return other != a && other != b && other != c && turn(a, b, other) >= 0 &&
             turn(b, c, other) >= 0 && turn(c, a, other) >= 0;
    });
  }

  std::span<const Point> points_;
  std::vector<std::size_t> left_;
  float winding_ = 1;
};

struct ShapeWriter {
  display::DisplayList& list;
  const ShapePlacement& placement;

  Point place(Point point) const {
    return placement.origin + Vec2{point.x * placement.scale.x, point.y * placement.scale.y};
  }

  void write(const Shape::Stroke& stroke, display::Premul color) const {
    const std::size_t count = stroke.points.size();
    // Four points make four segments when closed and three when open.
    for (std::size_t at = 0; at + (stroke.closed ? 0 : 1) < count; ++at) {
      const display::Stroke segment{
          place(stroke.points[at]), place(stroke.points[(at + 1) % count]),
          stroke.width * placement.stroke_scale / 2, color, stroke.round_caps};
      list.push(Instance::stroke(segment).clipped(placement.clip));
    }
  }

  void write(const Shape::Fill& fill, display::Premul color) const {
    const std::vector<Point>& points = fill.points;
    // Corners keep the polygon's order, so its own edges run from a point to the next.
    const auto soft = [&](std::size_t from, std::size_t to, std::uint8_t edge) {
      // In a pentagon the triangle 4, 0, 1 gets flags for 4 to 0 and 0 to 1, but not for the cut
      // from 1 to 4.
      return (from + 1) % points.size() == to ? edge : 0;
    };
    EarClipper(points).run([&](std::size_t a, std::size_t b, std::size_t c) {
      const int edges = soft(a, b, Triangle::edge_ab) | soft(b, c, Triangle::edge_bc) |
                        soft(c, a, Triangle::edge_ca);
      const Triangle triangle{place(points[a]), place(points[b]), place(points[c]), color,
                              static_cast<std::uint8_t>(edges)};
      list.push(Instance::triangle(triangle).clipped(placement.clip));
    });
  }
};

}  // namespace

void push_shape(display::DisplayList& list, const Shape& shape, const ShapePlacement& placement) {
  const auto write = [&](const auto& op) {
    const display::Premul color = premul(op.color, placement.srgb, placement.opacity);
    if (color.a > kFaintestAlpha) ShapeWriter{list, placement}.write(op, color);
  };
  for (const Shape::Op& op : shape.ops) std::visit(write, op);
}

}  // namespace weft::runtime
