#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "weft/core/icon.h"
#include "weft/core/pixels.h"
#include "weft/display/image_fit.h"
#include "weft/el/cold.h"
#include "weft/el/look.h"
#include "weft_motion/curve.h"
#include "weft_motion/transition.h"

namespace weft {
struct Shape;
class NativeSurface;
}  // namespace weft

namespace weft::el {

/// A vertical gradient, drawn over the fill.
struct TwoColorGradient {
  Color top{};
  Color bottom{};

  bool operator==(const TwoColorGradient&) const = default;
};

struct Gradient {
  enum class Kind : std::uint8_t { Radial, Linear };
  static constexpr std::size_t max_stops = 8;

  /// Ascending positions in 0..1; at least two.
  std::vector<GradientStop> stops{};
  Kind kind = Kind::Linear;
  float angle = 0;
  /// For a radial gradient, in fractions of the element's size.
  Vec2 center{0.5f, 0.5f};
  Vec2 radii{0.5f, 0.5f};

  bool operator==(const Gradient&) const = default;
};

/// Drops non-finite stops, clamps and sorts the rest, and keeps the first eight. A single stop
/// becomes a solid run of two.
std::vector<GradientStop> normalize_gradient_stops(std::vector<GradientStop> stops);

struct Dash {
  float dash = 0;
  float gap = 0;

  bool operator==(const Dash&) const = default;
};

/// The opacity of a subtree at rest and while the enclosing row is hovered.
struct GroupOpacity {
  float rest = 1;
  float hovered = 1;

  bool operator==(const GroupOpacity&) const = default;
};

struct AnimPair {
  weft_motion::Anim enter{};
  weft_motion::Anim leave{};

  bool operator==(const AnimPair&) const = default;
};

/// The visuals that few elements have.
struct VisualCold {
  std::vector<Shadow> shadows;
  std::optional<TwoColorGradient> gradient2;
  Cold<Gradient> gradient;
  std::optional<Color> border_bottom_color;
  std::optional<Dash> border_dash;
  std::optional<Outline> outline;

  /// Clips the children, with this corner radius or with `clip_radii`.
  std::optional<float> clip_rounded;
  std::optional<Corners> clip_radii;
  /// Clips the children with soft edges of these widths.
  std::optional<Edges> clip_edges;

  const Icon* icon = nullptr;
  Color icon_tint{};
  /// Radians.
  float icon_turn = 0;
  std::shared_ptr<const Shape> shape;
  std::optional<Pixels> image;
  std::shared_ptr<NativeSurface> surface;
  display::FitMode image_fit = display::FitMode::Contain;
  display::FitAlignment image_align{};

  std::optional<GroupOpacity> group_opacity;
  /// The colour that text and icons take while the enclosing row is hovered.
  std::optional<Color> group_color;
  std::optional<EffectSlot> effect;
  float backdrop_blur = 0;
  std::optional<std::uint8_t> material;
  float material_strength = 1;
  /// Enters a cached layer's fingerprint, for content that paint cannot see changing.
  std::optional<std::uint64_t> content_version;
  /// The pivot of scale and rotation, in fractions of the element's size.
  std::optional<Vec2> origin;
  /// The node of a renderer's spring tracks that moves and fades what the element and its
  /// descendants draw; 0 keeps the parent's.
  std::uint32_t spring_id = 0;

  Cold<AnimPair> hover_motion;
  Cold<AnimPair> press_motion;
  Cold<weft_motion::Anim> offset_motion;
  Cold<weft_motion::Anim> scale_motion;
  Cold<weft_motion::Anim> rotation_motion;
  Cold<weft_motion::Anim> blur_motion;
  Cold<weft_motion::Anim> paint_motion;
  Cold<weft_motion::Transition> child_exit;
  /// The element's own spring is the instant one.
  bool motion_off = false;
  /// One bit per motion-lint rule whose findings are intended here.
  std::uint16_t declared_motion = 0;

  bool operator==(const VisualCold&) const = default;
};

/// The visuals that every pass reads. A zero colour draws nothing.
struct Visual {
  Color fill{};
  Color border_color{};
  Color hover_color{};
  Color press_color{};
  Corners radii{};
  /// Applied after layout.
  Vec2 offset{};
  float rotation = 0;
  float blur = 0;
  float border_width = 0;
  float opacity = 1;

  bool continuous_corners = false;
  /// Reacts to hover without a hover colour, for its descendants' group opacity and colour.
  bool hover_group = false;
  /// While hovered, its ancestors are not.
  bool hover_alone = false;
  /// Painted after its siblings.
  bool raise = false;
  bool cache_layer = false;
  /// Cross-fading children add up instead of covering each other.
  bool plus_lighter = false;
  /// Stops the pointer even without handlers.
  bool hit = false;
  bool ride_trailing = false;

  Cold<VisualCold> cold;

  /// Member by member, as a defaulted one would be; compares the floats several at a time.
  bool operator==(const Visual& other) const;
};

}  // namespace weft::el
