/*
 * Works out how a partly traced drawing looks and whether its pieces may overlap. Strokes share
 * one trace that runs through them in order, measured by their summed length, while a fill takes
 * no length and fades in as the trace nears its place.
 */
#include "weft/el/shape.h"

#include <algorithm>

namespace weft {
namespace {

/// A fill fades in over this much of the traced length before it.
constexpr float kFillFadeLength = 8;

std::size_t segment_count(const Shape::Stroke& stroke) {
  const std::size_t points = stroke.points.size();
  if (points < 2) return 0;
  // The closing segment counts only from three points on; with two it would just retrace the
  // first.
  return stroke.closed && points > 2 ? points : points - 1;
}

Vec2 segment(const Shape::Stroke& stroke, std::size_t index) {
  return stroke.points[(index + 1) % stroke.points.size()] - stroke.points[index];
}

float length_of(const Shape::Stroke& stroke) {
  float length = 0;
  for (std::size_t i = 0; i < segment_count(stroke); ++i) length += segment(stroke, i).length();
  return length;
}

// Needs at least one point. With two segments of length 10 and a distance of 15, the first is kept
// whole and the second is halved. The result is open, even if the stroke was closed.
Shape::Stroke cut_after(const Shape::Stroke& stroke, float distance) {
  Shape::Stroke cut = stroke;
  cut.closed = false;
  cut.points.resize(1);
  for (std::size_t i = 0; i < segment_count(stroke); ++i) {
    const Vec2 step = segment(stroke, i);
    const float length = step.length();
    if (length >= distance) {
      cut.points.push_back(stroke.points[i] + step * (length > 0 ? distance / length : 0));
      break;
    }
    cut.points.push_back(stroke.points[i] + step);
    distance -= length;
  }
  return cut;
}

float fill_opacity(float length_before, float traced) {
  // With no stroke length before it, a fill is opaque from the start.
  if (length_before <= 0) return 1;
  // A shorter run before the fill shortens the fade. With 20 before it the fade covers 12 to 20,
  // so a trace of 16 gives 0.5.
  const float span = std::min(length_before, kFillFadeLength);
  return std::clamp((traced - (length_before - span)) / span, 0.0f, 1.0f);
}

}  // namespace

Shape Shape::drawn(float progress) const {
  // Written as a negation so that NaN also gives the whole shape.
  if (!(progress < 1)) return *this;
  progress = std::max(progress, 0.0f);

  float total = 0;
  for (const Op& op : ops) {
    if (const auto* stroke = std::get_if<Stroke>(&op)) total += length_of(*stroke);
  }
  const float traced = progress * total;

  Shape partial{.view = view};
  float passed = 0;
  for (const Op& op : ops) {
    if (const auto* fill = std::get_if<Fill>(&op)) {
      // Without any stroke length there is no trace to follow, so fills fade with the progress
      // itself.
      const float opacity = total > 0 ? fill_opacity(passed, traced) : progress;
      if (opacity == 0) continue;
      partial.ops.emplace_back(Fill{fill->points, fill->color.with_alpha(fill->color.a * opacity)});
      continue;
    }
    const auto& stroke = std::get<Stroke>(op);
    const float length = length_of(stroke);
    if (passed + length <= traced) {
      partial.ops.emplace_back(stroke);
    } else if (passed < traced) {
      partial.ops.emplace_back(cut_after(stroke, traced - passed));
    }
    passed += length;
  }
  return partial;
}

bool Shape::overlaps() const {
  std::size_t pieces = 0;
  for (const Op& op : ops) {
    const auto* stroke = std::get_if<Stroke>(&op);
    if (!stroke) {
      ++pieces;
    } else if (!stroke->points.empty()) {
      // An open stroke has one piece fewer than points; the check for empty ones keeps the
      // unsigned subtraction from wrapping.
      pieces += stroke->points.size() - (stroke->closed ? 0 : 1);
    }
  }
  return pieces > 1;
}

}  // namespace weft
