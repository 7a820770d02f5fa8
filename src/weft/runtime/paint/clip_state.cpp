/*
 * Intersects rounded clips, merges soft edges and repacks the result for the instances. `narrow`
 * asks `RoundedBounds::intersection` for one shape that stands for both clips, and that in turn
 * has `inherit_corners` test each input against the shared rectangle. The unpacked radii and fades
 * are kept beside the packed clip, because they are the input to the next change. Each change ends
 * in `pack`.
 */
#include "weft/runtime/paint/clip_state.h"

#include <algorithm>
#include <cmath>

namespace weft::runtime {
namespace {

// Member pointers let one loop body serve all four edges: `width` picks the fade width, `edge` the
// coordinate.
struct Side {
  float Edges::* width;
  float Bounds::* edge;
  /// The direction in which the inside lies.
  float inwards;

  // Positive where `inner` lies inside `outer`: right edges at 100 and 90 give (90 − 100) · −1 =
  // 10.
  float gap(const Bounds& outer, const Bounds& inner) const {
    return (inner.*edge - outer.*edge) * inwards;
  }
};

constexpr Side kLeft{&Edges::left, &Bounds::left, 1};
constexpr Side kTop{&Edges::top, &Bounds::top, 1};
constexpr Side kRight{&Edges::right, &Bounds::right, -1};
constexpr Side kBottom{&Edges::bottom, &Bounds::bottom, -1};

struct Corner {
  float Corners::* radius;
  Side across;
  Side down;
};

constexpr Corner kCorners[] = {{&Corners::top_left, kLeft, kTop},
                               {&Corners::top_right, kRight, kTop},
                               {&Corners::bottom_right, kRight, kBottom},
                               {&Corners::bottom_left, kLeft, kBottom}};

/// Gives `part`, which lies within `whole`, the corners of `whole` that reach it.
bool inherit_corners(const RoundedBounds& whole, RoundedBounds& part) {
  for (const Corner& corner : kCorners) {
    const float radius = whole.radii.*corner.radius;
    const float across = corner.across.gap(whole.bounds, part.bounds);
    const float down = corner.down.gap(whole.bounds, part.bounds);
    // The part misses this corner's curve. A square corner has extent 0, so it ends here for any
    // part within `whole`.
    if (std::max(across, down) >= corner_extent(radius)) continue;

    // How a corner is drawn depends on the room it has, so that must not have shrunk.
    const auto room = [](const Bounds& in) { return std::min(in.width(), in.height()) / 2; };
    // With radius 10 in a 100 × 100 whole, a part 100 × 12 has room 6, less than 10, and fails;
    // one 100 × 30 has room 15 and passes.
    const bool cramped = room(part.bounds) < std::min(corner_extent(radius), room(whole.bounds));
    if (across > 0 || down > 0 || cramped) return false;
    float& own = part.radii.*corner.radius;
    // Extents are compared, not radii, since a negative radius reaches further: −8 reaches about
    // 12.2 and so beats 10.
    if (corner_extent(radius) > corner_extent(own)) own = radius;
  }
  return true;
}

bool mixes_corner_styles(Corners radii) {
  const auto [least, most] =
      std::minmax({radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left});
  return least < 0 && most > 0;
}

}  // namespace

float corner_extent(Corners radii) {
  return std::max({corner_extent(radii.top_left), corner_extent(radii.top_right),
                   corner_extent(radii.bottom_right), corner_extent(radii.bottom_left)});
}

Corners fitted(Corners radii, Size size) {
  // Never negative, as `std::clamp` needs its lower bound not to exceed the upper. The sign of a
  // radius survives: −20 in a 30 × 30 box becomes −15.
  const float limit = std::max(std::min(size.width, size.height) / 2, 0.0f);
  for (const Corner& corner : kCorners) {
    radii.*corner.radius = std::clamp(radii.*corner.radius, -limit, limit);
  }
  return radii;
}

void Fades::add(const Fades& other) {
  for (const Side& side : {kLeft, kTop, kRight, kBottom}) {
    const float width = other.widths.*side.width;
    // A new fade 8 wide replaces one 12 wide only if its edge lies at least 12 further in. Width
    // and edge move together, as one means nothing without the other.
    if (width > 0 && std::max(width, side.gap(from, other.from)) >= widths.*side.width) {
      widths.*side.width = width;
      from.*side.edge = other.from.*side.edge;
    }
  }
}

// Unlike `add`, this copies a width of 0 too, so it can take a fade away.
void Fades::take_edges(const Fades& other, bool left_and_right, bool top_and_bottom) {
  const auto take = [&](const Side& side, bool wanted) {
    if (!wanted) return;
    widths.*side.width = other.widths.*side.width;
    from.*side.edge = other.from.*side.edge;
  };
  take(kLeft, left_and_right);
  take(kRight, left_and_right);
  take(kTop, top_and_bottom);
  take(kBottom, top_and_bottom);
}

std::optional<RoundedBounds> RoundedBounds::intersection(const RoundedBounds& other) const {
  RoundedBounds shared{bounds.intersection(other.bounds), {}};
  if (shared.bounds.empty() || !(is_rounded() || other.is_rounded())) return shared;
  // The second call sees the corners that the first one set, and so keeps the further-reaching of
  // two that coincide.
  if (!inherit_corners(*this, shared) || !inherit_corners(other, shared)) return std::nullopt;
  return mixes_corner_styles(shared.radii) ? std::nullopt : std::optional(shared);
}

bool ClipState::narrow(const RoundedBounds& to) {
  // Nothing is written until the shared shape is known, which is what leaves the clip unchanged on
  // failure.
  const auto shared = RoundedBounds{packed_.bounds, radii_}.intersection(to);
  if (!shared) return false;
  packed_.bounds = shared->bounds;
  radii_ = shared->radii;
  pack();
  return true;
}

void ClipState::narrow_loosely(const Bounds& to) {
  if (narrow({to, {}})) return;
  radii_ = {};
  packed_.bounds = packed_.bounds.intersection(to);
  pack();
}

void ClipState::set_fades(const Fades& fades) {
  fades_ = fades;
  pack();
}

// Must follow any change to the bounds as well as to the fades, because the fade words are packed
// relative to the bounds.
void ClipState::pack() {
  packed_.fade = fades_.widths == Edges{}
                     ? display::FadeWords{}
                     : display::pack_fade(fades_.widths, fades_.from, packed_.bounds);
  if (radii_ != Corners{}) packed_ = packed_.rounded(radii_);
}

}  // namespace weft::runtime
