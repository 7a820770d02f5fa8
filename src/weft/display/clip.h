#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "weft/core/geometry.h"

// Everything in weft::display is measured in the window's device pixels.
namespace weft::display {

/// A rectangle by its edges, which, unlike a size, survive intersection without rounding.
struct Bounds {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  static constexpr Bounds of(const Rect& rect) {
    return {rect.x, rect.y, rect.right(), rect.bottom()};
  }

  constexpr Rect rect() const { return Rect::from_edges(left, top, right, bottom); }
  constexpr float width() const { return right - left; }
  constexpr float height() const { return bottom - top; }
  constexpr bool empty() const { return !(right > left && bottom > top); }

  /// Without a shared area the edges cross, which is empty and clips everything away.
  constexpr Bounds intersection(const Bounds& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }
  constexpr Bounds united(const Bounds& other) const {
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
  }
  constexpr Bounds outset(float by) const { return {left - by, top - by, right + by, bottom + by}; }
  /// Out to whole pixels.
  Bounds rounded_out() const;
  /// The box around these bounds after a clockwise turn about `pivot`.
  Bounds turned(float radians, Point pivot) const;

  bool operator==(const Bounds&) const = default;
};

/// The clip of a record that is not clipped.
inline constexpr Bounds unbounded{-1e6f, -1e6f, 1e6f, 1e6f};

/// A clip's soft edges and rounded corners, as the shaders read them: the left and top fade widths
/// as half floats; the right and bottom ones; where each fade starts; the corner radii.
using FadeWords = std::array<std::uint32_t, 4>;

/// The first three fade words, for edges that fade over `widths` inward from `fade_rect` and are
/// cut hard at `clip`. To fade from the clip itself, pass it twice.
FadeWords pack_fade(Edges widths, const Bounds& fade_rect, const Bounds& clip);

/// The last fade word; 0 for square corners. Equal radii are exact. Unequal ones are kept to half
/// a pixel (two pixels once one exceeds 63.5), and are all continuous if one is.
std::uint32_t pack_clip_radii(const Bounds& clip, Corners radii);

/// All the clipping that one record can carry. More than that takes a layer.
struct Clip {
  Bounds bounds = unbounded;
  FadeWords fade{};

  bool is_none() const { return *this == Clip{}; }
  bool is_rounded() const { return fade[3] != 0; }
  bool has_fades() const { return (fade[0] | fade[1]) != 0; }
  bool has_continuous_corners() const;
  /// Whether a fade or a rounded corner may touch the area. If not, the bounds alone clip it.
  bool softens(const Bounds& area) const;
  /// With these corners in place of its own.
  Clip rounded(Corners radii) const {
    return {bounds, {fade[0], fade[1], fade[2], pack_clip_radii(bounds, radii)}};
  }

  bool operator==(const Clip&) const = default;
};

}  // namespace weft::display
