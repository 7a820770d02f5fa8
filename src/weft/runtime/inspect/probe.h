#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "weft/core/color.h"
#include "weft/core/pixels.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

/// What the motion lint tells apart in an element's look.
enum class PaintChannel : std::uint8_t {
  Fill,
  Border,
  TextColor,
  Shadow,
  Gradient,
  Outline,
  Radius,
  BorderWidth,
  Blur,
  BackdropBlur,
  ShadowBlur,
  Effect,
  Image,
};

/// One bit for each `PaintChannel`.
using PaintChannels = std::uint16_t;

constexpr PaintChannels bit(PaintChannel channel) {
  return static_cast<PaintChannels>(1U << std::to_underlying(channel));
}

/// The channels that an element may change within one frame: those of its box when `all` is set,
/// and its blur as `blur` says, or else as `all` does.
PaintChannels at_once(bool all, std::optional<bool> blur);

/// An element's look as a viewer sees it in one frame. Lengths are points. The element's own
/// opacity is in the alpha of every colour but the outline's.
struct Paint {
  std::optional<Pixels::Signature> image;
  /// With the hover and press tints over it.
  Color fill;
  Color border;
  Color text_color;
  /// Of the first outer shadow.
  Color shadow;
  Color gradient;
  Color outline;
  Color gradient_end;
  float hover = 0;
  float press = 0;
  std::optional<std::array<float, 4>> effect;
  float radius = 0;
  float border_width = 0;
  float blur = 0;
  float backdrop_blur = 0;
  /// How far that shadow reaches.
  float shadow_blur = 0;
  /// The place in the paint order.
  std::uint32_t z = 0;
  /// The declared-motion bits of the element and its ancestors.
  std::uint16_t intent = 0;
  PaintChannels at_once = 0;
  /// The element never animates.
  bool instant = false;
};

/// By key path and whether the element is leaving.
using Paints = std::map<std::pair<std::string, bool>, Paint>;

/// The look of every element that the scene presents.
Paints paints(const NodeTree& tree, const LayerOrder& layers, const LiveValues& live,
              const weft_motion::Scene& scene, const PaintRecords& records);

}  // namespace weft::runtime
