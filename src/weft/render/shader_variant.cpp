#include "weft/render/shader_variant.h"

#include <algorithm>
#include <array>

namespace weft::render {
namespace {

using display::Kind;

constexpr Features everything = ~Features{0};
constexpr Features boxes_and_text = feature::of(Kind::Box) | feature::of(Kind::Glyph);

/// Each costs a pipeline per target format, and a software device a compilation on first use.
constexpr std::array cheapest_first{
    boxes_and_text,
    everything,
};

bool has_continuous_corners(const display::Instance& instance) {
  const Corners& radii = instance.radii;
  return std::min({radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left}) < 0;
}

}  // namespace

Features features_for(const display::Instance& instance) {
  constexpr uint32_t continuous_clip_bit = 0x8000'0000;
  const Kind kind = instance.kind();
  const display::Clip clip = instance.clipping();

  Features needed = feature::of(kind);
  if (clip.has_fades() || clip.is_rounded()) needed |= feature::soft_clips;
  if ((clip.fade[3] & continuous_clip_bit) != 0) needed |= feature::continuous_corners;

  const bool is_scaled = instance.uv.z > 0;
  switch (kind) {
    case Kind::Glyph:
      if (is_scaled || instance.params.x != 0) needed |= feature::transforms;
      break;
    case Kind::LayerBegin:
      if (is_scaled || instance.turn_radians() != 0) needed |= feature::transforms;
      break;
    case Kind::Stroke:
    case Kind::Triangle: break;
    default:
      if (has_continuous_corners(instance)) needed |= feature::continuous_corners;
  }
  return needed;
}

Features variant_with(Features needed) {
  return *std::ranges::find_if(cheapest_first,
                               [&](Features variant) { return (variant & needed) == needed; });
}

}  // namespace weft::render
