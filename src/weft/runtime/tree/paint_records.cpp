/*
 * Answers where and how a node was last painted: its box, scale, turn and clip, and whether a
 * point hits it. The records are lists by the index a node had in that paint. `begin_paint` ties
 * them to a tree, and `follow` must then be given each later remap in order, so that
 * `painted_index` can lead a current index back to its record. Boxes are in points, while clips
 * and turns work in pixels, hence the `pixel_scale` of the point queries.
 */
#include "weft/runtime/tree/paint_records.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

constexpr float kSmallestScale = 0.0001f;

}  // namespace

float raster_scale(ScaleMotion motion, float scale) {
  if (motion == ScaleMotion::Unscaled) return 1;
  if (motion == ScaleMotion::Stepped) {
    // Rounds to the nearest quarter power of two, so a smoothly changing scale takes few distinct
    // values: 1.1 becomes 2^0.25, about 1.19. The floor keeps zero and negative scales out of the
    // logarithm.
    scale = std::exp2(std::round(4 * std::log2(std::fmax(scale, kSmallestScale))) / 4);
  }
  // Tested after the rounding, so a stepped 4.3 becomes 4 and is kept. NaN fails both comparisons
  // and gives 1.
  return scale >= 0.0625f && scale <= 4 ? scale : 1;
}

Point Turn::to_screen(Point point) const {
  return Point{a * point.x + b * point.y, c * point.x + d * point.y} + translation;
}

// A rotation is undone by its transpose.
Point Turn::from_screen(Point point) const {
  point -= translation;
  return {a * point.x + c * point.y, b * point.x + d * point.y};
}

Rect Turn::bbox(const Rect& inner) const {
  Rect box = Rect::at(to_screen(inner.origin()), {});
  for (Point corner : {Point{inner.right(), inner.y}, Point{inner.x, inner.bottom()},
                       Point{inner.right(), inner.bottom()}}) {
    box = box.united(Rect::at(to_screen(corner), {}));
  }
  return box;
}

void PaintRecords::begin_paint(const NodeTree& tree) {
  since_paint = NodeRemap::same(tree);
  moved = false;
}

void PaintRecords::follow(const NodeRemap& remap) {
  since_paint.then(remap);
  moved = true;
}

std::optional<NodeIndex> PaintRecords::painted_index(const NodeTree& tree, NodeIndex index) const {
  // A remap that missed a change of tree leads to another generation, and then no record is used.
  const auto painted = since_paint.leads_to(tree) ? since_paint.before_of(index) : std::nullopt;
  // A node that the paint skipped has no records of its own.
  if (!painted || *painted >= ids.size() || ids[*painted] != tree[index].id) return std::nullopt;
  return painted;
}

std::optional<Rect> PaintRecords::drawn_box(const NodeTree& tree, NodeIndex index) const {
  const auto painted = painted_index(tree, index);
  if (!painted || !(boxes[*painted].width > 0 || boxes[*painted].height > 0)) return std::nullopt;
  return boxes[*painted];
}

Rect PaintRecords::box_of(const NodeTree& tree, NodeIndex index) const {
  return drawn_box(tree, index).value_or(tree[index].rect);
}

float PaintRecords::scale_of(const NodeTree& tree, NodeIndex index) const {
  const auto painted = painted_index(tree, index);
  // The floor lets `local_point` divide by the result.
  return painted ? std::fmax(scales[*painted], kSmallestScale) : 1;
}

const Turn* PaintRecords::turn_of(const NodeTree& tree, NodeIndex index) const {
  if (turns.empty()) return nullptr;
  const auto painted = painted_index(tree, index);
  // `turn` counts from one, as 0 means none: 3 stands for `turns[2]`.
  return painted && inherited[*painted].turn ? &turns[inherited[*painted].turn - 1] : nullptr;
}

Rect PaintRecords::screen_clip_of(const NodeTree& tree, NodeIndex index) const {
  const auto painted = painted_index(tree, index);
  const Rect clip = painted ? inherited[*painted].clip : kUnboundedClip;
  const Turn* turn = turn_of(tree, index);
  if (!turn) return clip;
  // An unbounded clip is not turned, as the turn's own clip is then the only limit.
  return clip == kUnboundedClip ? turn->clip : turn->bbox(clip).intersection(turn->clip);
}

std::optional<bool> PaintRecords::drawn_contains(const NodeTree& tree, NodeIndex index, Point point,
                                                 float pixel_scale) const {
  const auto painted = painted_index(tree, index);
  if (!painted) return std::nullopt;
  const Inh& drawn = inherited[*painted];
  Point upright = point;
  if (const Turn* turn = drawn.turn ? turn_of(tree, index) : nullptr) {
    const Point pixel = point * pixel_scale;
    // The turn's clip is upright on the screen, so it is tested before the point is turned back;
    // the node's own clip is tested after.
    if (!turn->clip.contains(pixel)) return false;
    upright = turn->from_screen(pixel) / pixel_scale;
  }
  const Rect& box = (drawn.turn ? unturned_boxes : boxes)[*painted];
  return box.contains(upright) && drawn.clip.contains(upright * pixel_scale);
}

Point PaintRecords::local_point(const NodeTree& tree, NodeIndex index, Point point,
                                float pixel_scale) const {
  const auto painted = painted_index(tree, index);
  if (!painted) return point - tree[index].rect.origin();
  Point origin = boxes[*painted].origin();
  if (const Turn* turn = turn_of(tree, index)) {
    point = turn->from_screen(point * pixel_scale) / pixel_scale;
    origin = unturned_boxes[*painted].origin();
  }
  // With the box at 100 and a scale of 2, a point at 140 lies at 20 in the node.
  return (point - origin) / scale_of(tree, index);
}

}  // namespace weft::runtime
