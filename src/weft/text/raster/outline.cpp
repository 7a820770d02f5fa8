/*
 * Thickens glyph outlines and breaks their curves into lines. `dilate` collects the path into
 * contours of cubics and lines, makes the whole outline run counter-clockwise so that the outside
 * is on the right, and shifts each monotonic piece outwards, with straight lines bridging the
 * gaps. `flatten` works on the path commands directly, halving each curve until it is nearly
 * straight.
 */
#include "weft/text/raster/outline.h"

#include <algorithm>
#include <cmath>
#include <ranges>
#include <utility>

namespace weft::text {
namespace {

using Verb = PathCommand::Verb;

// Bounds the recursion for curves too large to become flat sooner.
constexpr int kMaxFlattenDepth = 22;
/// Limits on the squared second differences of a curve that is drawn as one line.
constexpr double kQuadFlatness = 0.64;
// Raising a quadratic to a cubic divides its second differences by 3, and so their squares by 9;
// the two limits thus agree on the same curve.
constexpr double kCubicFlatness = kQuadFlatness / 9;

PathPoint between(PathPoint from, PathPoint to, double t) {
  return from + (to - from) * t;
}

double cross(PathPoint a, PathPoint b) {
  return a.x * b.y - a.y * b.x;
}

// De Casteljau's construction. Both halves hold the very same middle point, so no gap opens
// between them.
std::pair<Cubic, Cubic> split(const Cubic& cubic, double t) {
  const PathPoint a = between(cubic[0], cubic[1], t);
  const PathPoint b = between(cubic[1], cubic[2], t);
  const PathPoint c = between(cubic[2], cubic[3], t);
  const PathPoint ab = between(a, b, t);
  const PathPoint bc = between(b, c, t);
  const PathPoint middle = between(ab, bc, t);
  return {{cubic[0], a, ab, middle}, {middle, bc, c, cubic[3]}};
}

/// Where the derivative of a one-dimensional cubic is 0, strictly inside it and in rising order.
std::vector<double> extrema(double p0, double p1, double p2, double p3) {
  // A quarter of the discriminant of `a * t * t + 2 * b * t + (p1 - p0)`, the derivative divided
  // by 3. For heights 0, 1, 1, 0, `a` is 0 and `b` is -1, which puts the one root at 0.5.
  const double discriminant = (p0 - p1) * p3 + p2 * (p2 - p0) + p1 * (p1 - p2);
  if (discriminant < 0) return {};
  const double a = (p3 - p0) + 3 * (p1 - p2);
  const double b = p0 - 2 * p1 + p2;
  // Adding the root with the sign of `b` avoids subtracting nearly equal numbers; the second root
  // then comes from the product of the two.
  const double q = -(b + std::copysign(std::sqrt(discriminant), b));
  // A division by zero gives no number between 0 and 1, and so no root.
  std::vector<double> roots =
      a == 0 ? std::vector{(p0 - p1) / (2 * b)} : std::vector{q / a, (p1 - p0) / q};
  std::erase_if(roots, [](double root) { return !(root >= 1e-10 && root <= 1 - 1e-10); });
  std::ranges::sort(roots);
  // Nearly equal roots count as one, which spares the caller a sliver of a curve.
  if (roots.size() == 2 && roots[1] - roots[0] <= 1e-12) roots.pop_back();
  return roots;
}

/// A line, or a curve raised to a cubic. A line's control points are its ends.
struct Segment {
  Cubic points;
  bool is_line = false;
};

using Contour = std::vector<Segment>;

std::vector<Contour> contours_of(const Path& outline) {
  std::vector<Contour> contours;
  PathPoint start;
  PathPoint from;
  for (const PathCommand& command : outline) {
    // A close becomes a line back to the start, unless the contour is there already. Lines of no
    // length are dropped, having no direction to be moved in.
    const PathPoint to = command.verb == Verb::Close ? start : command.end();
    const auto [first, second, third] = command.storage;
    if (command.verb == Verb::Move) {
      contours.emplace_back();
      start = to;
    } else if (command.verb == Verb::Cubic) {
      contours.back().push_back({{from, first, second, to}});
    } else if (command.verb == Verb::Quad) {
      contours.back().push_back(
          {{from, between(from, first, 2.0 / 3), between(to, first, 2.0 / 3), to}});
    } else if (from != to) {
      contours.back().push_back({{from, from, to, to}, true});
    }
    from = to;
  }
  return contours;
}

/// Positive for an outline that runs counter-clockwise.
double twice_signed_area(const std::vector<Contour>& contours) {
  double area = 0;
  for (const Segment& segment : contours | std::views::join) {
    const auto [a, b, c, d] = segment.points;
    // For a line this reduces to `cross(a, d)`, the usual polygon sum. A unit square that runs
    // counter-clockwise gives 2.
    area += (6 * cross(a, b) + 3 * cross(a, c) + cross(a, d) + 3 * cross(b, c) + 3 * cross(b, d) +
             6 * cross(c, d)) /
            10;
  }
  return area;
}

void reverse(Contour& contour) {
  std::ranges::reverse(contour);
  for (Segment& segment : contour) std::ranges::reverse(segment.points);
}

double sign(double value) {
  return (value > 0) - (value < 0);
}

/// Appends a monotonic segment moved to its right-hand side. Taking that side along the axes, in
/// place of the true normal, keeps curves exact and grows the shape by a square.
void append_moved(Path& path, const Segment& segment, double amount) {
  const auto [from, first, second, to] = segment.points;
  // With an amount of 0.5, a bottom edge running right stays put, a top edge running left rises by
  // 1, and a right side running up moves right by 0.5 and up by 0.5. The constant part of y is
  // what keeps the baseline in place.
  const PathPoint offset{amount * sign(to.y - from.y), amount - amount * sign(to.x - from.x)};
  const bool begins_contour = path.empty() || path.back().verb == Verb::Close;
  path.push_back(begins_contour ? PathCommand::move(from + offset)
                                : PathCommand::line(from + offset));
  path.push_back(segment.is_line
                     ? PathCommand::line(to + offset)
                     : PathCommand::cubic(first + offset, second + offset, to + offset));
}

void append_dilated(Path& path, const Segment& segment, double amount) {
  if (segment.is_line) return append_moved(path, segment, amount);
  // The offset depends on the signs between a piece's ends alone, so a curve must not turn back
  // along either axis within one piece.
  for (const Cubic& part : monotonic_parts(segment.points, Axis::X)) {
    for (const Cubic& piece : monotonic_parts(part, Axis::Y)) append_moved(path, {piece}, amount);
  }
}

bool is_flat(PathPoint before, PathPoint at, PathPoint after, double limit) {
  const PathPoint bend = before + after - at * 2;
  // The limit allows 0.8 pixels along each axis, which keeps the middle of a quadratic within 0.2
  // of its chord. Written as a negation so that NaN counts as flat and ends the recursion.
  return !(bend.x * bend.x > limit || bend.y * bend.y > limit);
}

void flatten_quad(Path& path, PathPoint from, PathPoint control, PathPoint to, int depth) {
  if (depth > kMaxFlattenDepth || is_flat(from, control, to, kQuadFlatness)) {
    return path.push_back(PathCommand::line(to));
  }
  const PathPoint first = between(from, control, 0.5);
  const PathPoint second = between(control, to, 0.5);
  const PathPoint middle = between(first, second, 0.5);
  // Each halving divides the bend by 4, so a bend of 8 goes to 2 and then 0.5, and gives four
  // lines.
  flatten_quad(path, from, first, middle, depth + 1);
  flatten_quad(path, middle, second, to, depth + 1);
}

void flatten_cubic(Path& path, const Cubic& cubic, int depth) {
  if (depth > kMaxFlattenDepth || (is_flat(cubic[0], cubic[1], cubic[2], kCubicFlatness) &&
                                   is_flat(cubic[1], cubic[2], cubic[3], kCubicFlatness))) {
    return path.push_back(PathCommand::line(cubic[3]));
  }
  const auto [first, second] = split(cubic, 0.5);
  flatten_cubic(path, first, depth + 1);
  flatten_cubic(path, second, depth + 1);
}

}  // namespace

std::vector<Cubic> monotonic_parts(const Cubic& cubic, Axis axis) {
  const auto along = axis == Axis::X ? &PathPoint::x : &PathPoint::y;
  std::vector<Cubic> parts{cubic};
  double previous = 0;
  for (const double root :
       extrema(cubic[0].*along, cubic[1].*along, cubic[2].*along, cubic[3].*along)) {
    // The last part covers only what follows the previous root, so the next one is restated within
    // it: after 0.25, a root at 0.5 splits the rest at 0.25 / 0.75, a third of the way.
    const auto [before, after] = split(parts.back(), (root - previous) / (1 - previous));
    parts.back() = before;
    parts.push_back(after);
    previous = root;
  }
  return parts;
}

Path dilate(const Path& outline, double amount) {
  std::vector<Contour> contours = contours_of(outline);
  // The sum over all contours decides, and all are reversed together, so holes keep running
  // against the shapes around them.
  if (twice_signed_area(contours) < 0) std::ranges::for_each(contours, reverse);

  Path dilated;
  for (const Contour& contour : contours) {
    for (const Segment& segment : contour) append_dilated(dilated, segment, amount);
    if (!contour.empty()) dilated.push_back(PathCommand::close());
  }
  return dilated;
}

Path flatten(const Path& outline) {
  Path flat;
  PathPoint from;
  for (const PathCommand& command : outline) {
    const auto [first, second, third] = command.storage;
    if (command.verb == Verb::Quad) {
      flatten_quad(flat, from, first, second, 0);
    } else if (command.verb == Verb::Cubic) {
      flatten_cubic(flat, {from, first, second, third}, 0);
    } else {
      flat.push_back(command);
    }
    // A close has no end point to read, and the move of the next contour sets `from` afresh.
    if (command.verb != Verb::Close) from = command.end();
  }
  return flat;
}

}  // namespace weft::text
