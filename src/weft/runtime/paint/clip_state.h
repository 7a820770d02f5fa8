#pragma once

// Clips as the walk narrows them. Lengths are device pixels.

#include <optional>

#include "weft/display/clip.h"

namespace weft::runtime {

using display::Bounds;

/// How far a corner's curve reaches along its edges.
constexpr float corner_extent(float radius) {
  return radius >= 0 ? radius : radius * -1.52866483f;
}
/// That of the largest corner.
float corner_extent(Corners radii);
/// Limits each radius to half the shorter side.
Corners fitted(Corners radii, Size size);

/// Soft edges: each fades in over its width, inwards from that edge of `from`.
struct Fades {
  Edges widths;
  Bounds from = display::unbounded;

  /// An edge holds one fade. A new one wins if it is as wide, or if the old one ends outside it.
  void add(const Fades& other);
  /// Replaces the left and right edges, the top and bottom ones, or all.
  void take_edges(const Fades& other, bool left_and_right, bool top_and_bottom);
};

struct RoundedBounds {
  Bounds bounds = display::unbounded;
  Corners radii;

  bool is_rounded() const { return radii != Corners{}; }
  /// The shared area; nothing when an edge of one cuts through a rounded corner of the other.
  std::optional<RoundedBounds> intersection(const RoundedBounds& other) const;
};

/// The clip that each instance carries for itself.
class ClipState {
 public:
  const display::Clip& packed() const { return packed_; }
  const Fades& fades() const { return fades_; }

  /// False, and unchanged, when one instance cannot carry both clips.
  [[nodiscard]] bool narrow(const RoundedBounds& to);
  /// Gives up the rounded corners where `narrow` would fail.
  void narrow_loosely(const Bounds& to);
  void set_fades(const Fades& fades);

 private:
  void pack();

  display::Clip packed_;
  Corners radii_;
  Fades fades_;
};

}  // namespace weft::runtime
