/*
 * Works out which shader features a record needs and picks the cheapest variant offered that has
 * them. `features_for` joins the bit of the record's kind with flags for its shape and clip, and
 * `VariantCosts::variant_with` looks for a variant containing all of those bits.
 */
#include "weft/render/shader_variant.h"

#include <algorithm>

namespace weft::render {
namespace {

using display::Instance;
using display::Kind;

Features shape_features(const Instance& instance, Kind kind) {
  switch (kind) {
    case Kind::Glyph: {
      const display::Glyph glyph = instance.as_glyph();
      return glyph.texel_size.width > 0 || glyph.radians != 0 ? feature::transforms : 0;
    }
    case Kind::LayerBegin:
      return instance.composite_source().width > 0 || instance.turn_radians() != 0
                 ? feature::transforms
                 : 0;
    // Only the hole in a shadow has an outline.
    case Kind::Shadow: {
      const auto hole = instance.hole();
      return hole && hole->radius < 0 ? feature::continuous_corners : 0;
    }
    default: {
      const std::optional<Corners> radii = instance.outline_corners();
      // A negative radius marks a continuous corner, and one is enough: radii 8, 8, -8 and 8 have
      // the minimum -8.
      return radii && std::min({radii->top_left, radii->top_right, radii->bottom_right,
                                radii->bottom_left}) < 0
                 ? feature::continuous_corners
                 : 0;
    }
  }
}

/// Most of what scrolls within a soft clip lies clear of its edges, and is spared the arithmetic.
bool clip_softens(const Instance& instance, Features needed) {
  // Only upright, unstretched boxes and glyphs are tested against the clip; the rest are assumed
  // to be softened, which costs time but never a missing feature.
  if ((needed & feature::boxes_and_text) == 0 || (needed & feature::transforms) != 0) return true;
  return instance.clipping().softens(
      display::Bounds::of(instance.rect).outset(instance.overdraw()));
}

}  // namespace

Features features_for(const Instance& instance, bool may_move) {
  const Kind kind = instance.kind();
  const Features needed = feature::of(kind) | shape_features(instance, kind);

  const display::Clip clip = instance.clipping();
  if (!clip.has_fades() && !clip.is_rounded()) return needed;
  // A record that may move skips the test, as where it lies now says nothing of where it will be
  // drawn.
  if (!may_move && !clip_softens(instance, needed)) return needed;
  return needed | (clip.has_continuous_corners() ? feature::any_outline : feature::soft_clips);
}

Features VariantCosts::variant_with(Features needed) const {
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    // Where only the whole shader is offered, as in `gpu_costs`, every request ends at the last
    // index.
    if (offers(index) && shader_variants[index].has(needed)) return shader_variants[index].features;
  }
  return shader_variants.back().features;
}

Features VariantCosts::commonest() const {
  return variant_with(feature::boxes_and_text);
}

const VariantCosts& variant_costs(gpu::DeviceType type) {
  return type == gpu::DeviceType::Cpu ? software_costs : gpu_costs;
}

}  // namespace weft::render
