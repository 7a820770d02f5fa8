/*
 * Turns the nested layer scopes of a display list into a flat plan: whether to skip each, draw it
 * in place or give it a texture, and which pixels that covers. One walk over the markers is
 * enough, because a parent is planned before its children and its mode and bounds feed into
 * theirs. The markers must be balanced and in list order.
 */
#include "weft/render/layer_plan.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "weft/render/pixel_bounds.h"

namespace weft::render {
namespace {

using display::Bounds;
using display::Instance;

// A cache key alone is reason enough, as there must be a texture to keep. Inside a plus-lighter
// parent even a plain scope gets its own.
bool needs_isolation(const Instance& begin, const Layer& parent) {
  return begin.layer_opacity() != 1 || begin.layer_blur() > 0 || begin.is_plus_lighter() ||
         parent.plus_lighter || begin.turn_radians() != 0 || begin.cache_key() ||
         !begin.clipping().is_none();
}

/// The part of the layer's own, unturned space that lands within its clip and its parent's texture.
Bounds visible_part(const Instance& begin, const Layer& parent) {
  const Bounds visible = begin.clip.intersection(parent.bounds);
  if (visible.empty() || begin.turn_radians() == 0) return visible;
  constexpr float filter_reach = 1;
  return visible.turned(-begin.turn_radians(), begin.turn_pivot()).outset(filter_reach);
}

/// Gives up what lies before `visible` first, and then what lies at the far end.
Bounds cut_to_side(Bounds bounds, const Bounds& visible, float side) {
  // With side 100 and bounds from 0 to 300, a visible left of 50 gives 50 to 150, and one of 250
  // gives 200 to 300. Bounds that fit already stay as they are.
  bounds.left = std::max(bounds.left, std::min(std::floor(visible.left), bounds.right - side));
  bounds.top = std::max(bounds.top, std::min(std::floor(visible.top), bounds.bottom - side));
  bounds.right = std::min(bounds.right, bounds.left + side);
  bounds.bottom = std::min(bounds.bottom, bounds.top + side);
  return bounds;
}

Layer plan_layer(const Instance& begin, const Layer& parent, float max_side) {
  // Hiding passes down to nested layers. The negated test also hides a layer whose opacity is NaN.
  if (parent.mode == LayerMode::Hidden || !(begin.layer_opacity() > 0)) return {};
  if (!needs_isolation(begin, parent)) return {.mode = LayerMode::InPlace, .bounds = parent.bounds};

  Layer layer{.mode = LayerMode::Isolated,
              .key = begin.cache_key(),
              .blur = std::min(begin.layer_blur(), display::max_layer_blur),
              .plus_lighter = begin.is_plus_lighter()};
  const float reach = display::blur_reach(layer.blur);
  // A cache marker's rect includes the reach already.
  const Bounds drawn = Bounds::of(begin.rect).outset(layer.key ? 0 : reach);
  const Bounds visible = visible_part(begin, parent);
  if (begin.rect.empty() || visible.empty() || drawn.intersection(visible).empty()) return {};

  layer.bounds = drawn.rounded_out();
  // A cached layer too large for one texture loses its key, and is then cut down like an uncached
  // one.
  if (std::max(layer.bounds.width(), layer.bounds.height()) > max_side) layer.key.reset();
  if (!layer.key) {
    // Contents just outside the visible part still blur into it, so they are kept up to the blur's
    // reach.
    layer.bounds =
        cut_to_side(drawn.intersection(visible.outset(reach)).rounded_out(), visible, max_side);
  }
  return layer;
}

bool holds_surfaces(const Layer& layer, std::span<const display::SurfaceDraw> surfaces) {
  // Needs surfaces sorted by instance_at. For a scope from 4 to 9, positions 5 to 9 are inside; 4
  // comes before the begin record and is not.
  const auto first =
      std::ranges::upper_bound(surfaces, layer.begin, {}, &display::SurfaceDraw::instance_at);
  return first != surfaces.end() && first->instance_at <= layer.end;
}

}  // namespace

void plan_layers(const display::DisplayList& list, std::span<const uint32_t> scope_markers,
                 LayerLimits limits, std::vector<Layer>& layers) {
  const Layer frame{.mode = LayerMode::InPlace, .bounds = bounds_of(limits.frame)};
  layers.clear();
  // The innermost open scope; the parent links serve as the stack. It is an index because
  // push_back may move the layers.
  std::optional<uint32_t> open;

  for (const uint32_t index : scope_markers) {
    const Instance& marker = list.instances[index];
    if (marker.kind() == display::Kind::LayerBegin) {
      Layer layer = plan_layer(marker, open ? layers[*open] : frame,
                               static_cast<float>(limits.max_texture_side));
      layer.begin = index;
      layer.parent = open;
      open = static_cast<uint32_t>(layers.size());
      layers.push_back(layer);
    } else {
      base::require(open.has_value(), "unbalanced layer end");
      Layer& layer = layers[*open];
      // Set before the search for surfaces, which reads it.
      layer.end = index;
      layer.holds_surfaces = holds_surfaces(layer, list.surfaces);
      open = layer.parent;
    }
  }
  base::require(!open, "unclosed layer scope");
}

}  // namespace weft::render
