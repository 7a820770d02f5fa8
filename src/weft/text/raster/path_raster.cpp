/*
 * Turns paths into 8-bit coverage with FreeType's rasterizer. A fill copies the path's points
 * straight into FreeType's outline arrays, while a stroke first runs each subpath through an
 * `FT_Stroker` and exports the borders that come out. Both then hand the outline to `render`,
 * which draws into the caller's mask. Nothing is reported on failure: a path with too many points,
 * or a stroke that cannot be made, leaves the mask as it was.
 */
#include "weft/text/raster/path_raster.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include <freetype/freetype.h>
#include <freetype/ftoutln.h>
#include <freetype/ftstroke.h>

#include "base/number.h"

namespace weft::text {
namespace {

using Verb = PathCommand::Verb;

constexpr double kUnitsPerPixel = 64;
/// Strokes are worked out on a finer grid, where the tiny segments that draw dots survive.
constexpr FT_Pos kStrokeRefinement = 64;
// In 16.16 fixed point, so the limit is 4.0.
constexpr FT_Fixed kMiterLimit = 4 << 16;

// Saturates, so that a huge coordinate stops at the end of the 32-bit range. 1.5 pixels become 96
// units at 64 to the pixel, and 6144 on the stroker's finer grid.
FT_Pos to_units(double pixels, double units_per_pixel) {
  return base::saturate_cast<std::int32_t>(std::round(pixels * units_per_pixel));
}

/// The arrays behind an `FT_Outline`, whose element types differ between FreeType's versions.
struct OutlineStorage {
  using Tag = std::remove_pointer_t<decltype(FT_Outline::tags)>;
  using Index = std::remove_pointer_t<decltype(FT_Outline::contours)>;

  // Counting points is enough, since a contour has at least one. This must hold before `view` is
  // called, which narrows both counts to FreeType's types.
  bool fits() const { return points.size() <= FT_OUTLINE_POINTS_MAX; }

  // Borrows the vectors, which must outlive the outline and not be resized while it is in use.
  // Flags of 0 select the nonzero winding rule.
  FT_Outline view() {
    return {static_cast<Index>(contour_ends.size()),
            static_cast<Index>(points.size()),
            points.data(),
            tags.data(),
            contour_ends.data(),
            0};
  }

  std::vector<FT_Vector> points;
  std::vector<Tag> tags;
  std::vector<Index> contour_ends;
};

void render(const FreeType& freetype, FT_Outline outline, Mask& mask) {
  // The positive pitch puts the top row first in the buffer, although y points up in the outline.
  // The buffer must already hold width times height bytes.
  FT_Bitmap bitmap{.rows = mask.height,
                   .width = mask.width,
                   .pitch = static_cast<int>(mask.width),
                   .buffer = mask.coverage.data(),
                   .num_grays = 256,
                   .pixel_mode = FT_PIXEL_MODE_GRAY};
  FT_Outline_Get_Bitmap(freetype.get(), &outline, &bitmap);
}

/// Traces one subpath, which starts with its move and may end with a close.
void trace_subpath(FT_Stroker stroker, std::span<const PathCommand> subpath) {
  // A move on its own draws nothing, not even a dot.
  if (subpath.size() < 2) return;
  const auto vector = [](PathPoint point) {
    return FT_Vector{to_units(point.x, kUnitsPerPixel * kStrokeRefinement),
                     to_units(point.y, kUnitsPerPixel * kStrokeRefinement)};
  };
  const PathPoint origin = subpath.front().end();
  const bool is_dot = std::ranges::all_of(subpath, [&](const PathCommand& command) {
    return std::ranges::count(command.points(), origin) == std::ssize(command.points());
  });
  FT_Vector start = vector(origin);
  // A dot is begun as open even when it ends with a close, because a closed subpath gets no caps.
  FT_Stroker_BeginSubPath(stroker, &start, is_dot || subpath.back().verb != Verb::Close);
  if (is_dot) {  // It shows as its two caps, but only if it has some length.
    // One unit is 1/4096 of a pixel here, enough to give the segment a direction but too little to
    // see.
    ++start.x;
    FT_Stroker_LineTo(stroker, &start);
    subpath = {};
  }
  for (const PathCommand& command : subpath) {
    FT_Vector points[3];
    std::ranges::transform(command.storage, points, vector);
    if (command.verb == Verb::Line) FT_Stroker_LineTo(stroker, &points[0]);
    if (command.verb == Verb::Quad) FT_Stroker_ConicTo(stroker, &points[0], &points[1]);
    if (command.verb == Verb::Cubic)
      FT_Stroker_CubicTo(stroker, &points[0], &points[1], &points[2]);
  }
  FT_Stroker_EndSubPath(stroker);
}

void set_pen(FT_Stroker stroker, const Stroke& stroke) {
  constexpr FT_Stroker_LineCap kCaps[] = {FT_STROKER_LINECAP_BUTT, FT_STROKER_LINECAP_ROUND,
                                          FT_STROKER_LINECAP_SQUARE};
  constexpr FT_Stroker_LineJoin kJoins[] = {FT_STROKER_LINEJOIN_MITER_FIXED,
                                            FT_STROKER_LINEJOIN_ROUND, FT_STROKER_LINEJOIN_BEVEL};
  // The enum values index both tables, so their order must match `Stroke::Cap` and `Stroke::Join`.
  // FreeType takes a radius, hence half the width: a pen 2 pixels wide gives 4096. Setting the pen
  // also rewinds the stroker, so it has to come before the first subpath is traced.
  FT_Stroker_Set(stroker, to_units(stroke.width / 2, kUnitsPerPixel * kStrokeRefinement),
                 kCaps[static_cast<int>(stroke.cap)], kJoins[static_cast<int>(stroke.join)],
                 kMiterLimit);
}

}  // namespace

void fill_path(const FreeType& freetype, const Path& path, FillRule rule, Mask& mask) {
  OutlineStorage storage;
  for (const PathCommand& command : path) {
    // FreeType closes the contours of an outline by itself.
    if (command.verb == Verb::Close) continue;
    // The new end is filled in below. A path must start with a move, or there is no contour to
    // update.
    if (command.verb == Verb::Move) storage.contour_ends.emplace_back();
    for (const PathPoint point : command.points()) {
      storage.points.push_back(
          {to_units(point.x, kUnitsPerPixel), to_units(point.y, kUnitsPerPixel)});
      storage.tags.push_back(command.verb == Verb::Quad ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_CUBIC);
    }
    // Only a command's last point lies on the curve, so a cubic is tagged cubic, cubic, on.
    storage.tags.back() = FT_CURVE_TAG_ON;
    // With too many points the cast can wrap, but `fits` then rejects the outline before FreeType
    // reads it.
    storage.contour_ends.back() = static_cast<OutlineStorage::Index>(storage.points.size() - 1);
  }
  if (!storage.fits()) return;
  FT_Outline outline = storage.view();
  if (rule == FillRule::EvenOdd) outline.flags = FT_OUTLINE_EVEN_ODD_FILL;
  render(freetype, outline, mask);
}

void stroke_path(const FreeType& freetype, const Path& path, const Stroke& stroke, Mask& mask) {
  FT_Stroker stroker = nullptr;
  // Negated so that a NaN width is turned away too.
  if (!(stroke.width > 0) || FT_Stroker_New(freetype.get(), &stroker) != 0) return;
  const std::unique_ptr<FT_StrokerRec_, decltype(&FT_Stroker_Done)> owner(stroker, FT_Stroker_Done);
  set_pen(stroker, stroke);
  for (auto first = path.begin(); first != path.end();) {
    // The search starts after the subpath's own move, or it would stop there and never advance.
    const auto end = std::ranges::find(first + 1, path.end(), Verb::Move, &PathCommand::verb);
    trace_subpath(stroker, {first, end});
    first = end;
  }

  FT_UInt point_count = 0;
  FT_UInt contour_count = 0;
  if (FT_Stroker_GetCounts(stroker, &point_count, &contour_count) != 0) return;
  OutlineStorage storage;
  storage.points.resize(point_count);
  storage.tags.resize(point_count);
  storage.contour_ends.resize(contour_count);
  if (!storage.fits()) return;
  FT_Outline outline = storage.view();
  outline.n_points = outline.n_contours = 0;  // Exporting appends.
  FT_Stroker_Export(stroker, &outline);
  // Returns from the fine grid to 1/64 pixel, adding half a step before dividing: 100 becomes 132
  // / 64 = 2. The outline points at this same array, so it sees the new values.
  for (FT_Vector& point : storage.points) {
    point = {(point.x + kStrokeRefinement / 2) / kStrokeRefinement,
             (point.y + kStrokeRefinement / 2) / kStrokeRefinement};
  }
  render(freetype, outline, mask);
}

// A mask without any bytes counts as blank.
bool is_blank(const Mask& mask) {
  return std::ranges::all_of(mask.coverage, [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace weft::text
