/*
 * Holds vector paths as flat lists of drawing commands, the form shared by parsing, outline
 * geometry and rasterizing. Each command stores its points inline and its verb decides how many of
 * them count, so code that only moves points can go through `for_each_point` without looking at
 * verbs.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace weft::text {

struct PathPoint {
  double x = 0;
  double y = 0;

  PathPoint operator+(PathPoint other) const { return {x + other.x, y + other.y}; }
  PathPoint operator-(PathPoint other) const { return {x - other.x, y - other.y}; }
  PathPoint operator*(double factor) const { return {x * factor, y * factor}; }
  bool operator==(const PathPoint&) const = default;
};

struct PathCommand {
  enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

  static PathCommand move(PathPoint to) { return {Verb::Move, {to}}; }
  static PathCommand line(PathPoint to) { return {Verb::Line, {to}}; }
  static PathCommand quad(PathPoint control, PathPoint to) { return {Verb::Quad, {control, to}}; }
  static PathCommand cubic(PathPoint first, PathPoint second, PathPoint to) {
    return {Verb::Cubic, {first, second, to}};
  }
  static PathCommand close() { return {Verb::Close}; }

  /// The control points, then the end point.
  std::span<PathPoint> points() { return {storage.data(), point_count()}; }
  std::span<const PathPoint> points() const { return {storage.data(), point_count()}; }
  /// Not for `Close`.
  PathPoint end() const { return points().back(); }

  std::size_t point_count() const {
    // Indexed by `Verb`, so the order must follow the enumerators.
    constexpr std::array<std::size_t, 5> kCounts{1, 1, 2, 3, 0};
    return kCounts[static_cast<std::size_t>(verb)];
  }

  // Compares unused slots too; the factories leave those at zero, so equal commands compare equal.
  bool operator==(const PathCommand&) const = default;

  Verb verb = Verb::Close;
  std::array<PathPoint, 3> storage{};
};

/// Every contour begins with a move.
using Path = std::vector<PathCommand>;

// Control points are changed along with end points, which keeps curves true under scaling,
// shifting and flipping. A close has no points and is passed over.
template <typename Change>
void for_each_point(Path& path, Change change) {
  for (PathCommand& command : path) {
    for (PathPoint& point : command.points()) change(point);
  }
}

}  // namespace weft::text
