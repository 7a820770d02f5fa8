/*
 * Ends nested layers from the inside out and measures each from the instances and surfaces
 * recorded since it began. A cached layer is first offered to the cache; if that declines, the
 * layer ends as an ordinary one, or is dropped when nothing in it shows.
 */
#include "weft/runtime/paint/layer_stack.h"

#include "weft/runtime/paint/layer_cache.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

using display::Bounds;
using display::Instance;
using display::Kind;

Bounds reach_of(const Instance& instance) {
  const Bounds box = Bounds::of(instance.rect);
  switch (instance.kind()) {
    case Kind::LayerBegin: {
      // The blur is added before the turn so that it turns with the box, about the layer's pivot.
      // A glyph turns about its own centre.
      const Bounds blurred = box.outset(display::blur_reach(instance.layer_blur()));
      const float radians = instance.turn_radians();
      return radians == 0 ? blurred : blurred.turned(radians, instance.turn_pivot()).outset(1);
    }
    case Kind::Glyph: {
      const float radians = instance.as_glyph().radians;
      return radians == 0 ? box : box.turned(radians, instance.rect.center());
    }
    case Kind::EffectSlot: return box.outset(instance.as_effect_slot().outset + 1);
    default: return box.outset(instance.overdraw());
  }
}

}  // namespace

std::optional<Bounds> drawn_bounds(const display::DisplayList& list, display::LayerScope scope) {
  std::optional<Bounds> drawn;
  const auto add = [&](const Bounds& area) {
    // Contents clipped away entirely are skipped, so they can't stretch the area.
    if (!area.empty()) drawn = drawn ? drawn->united(area) : area;
  };
  // An inner layer has ended, so its begin record stands for all that is in it.
  int depth = 0;
  for (const Instance& instance : std::span(list.instances).subspan(scope.begin + 1)) {
    const Kind kind = instance.kind();
    if (depth == 0) add(reach_of(instance).intersection(instance.clip));
    // Updated after the test, so an inner begin is still counted at depth 0 while its contents and
    // its end, met at depth 1, are not.
    depth += (kind == Kind::LayerBegin) - (kind == Kind::LayerEnd);
  }
  for (const auto& surface : std::span(list.surfaces).subspan(scope.surfaces_begin)) {
    add(Bounds::of(surface.rect).outset(1).intersection(surface.clip.bounds));
  }
  return drawn;
}

void LayerStack::open(NodeIndex owner, const Instance& begin, bool cached) {
  open_.push_back({owner, list_.begin_layer(begin), cached});
}

// Can stop at the first layer that holds the node, since the layers further out enclose that one.
void LayerStack::close_outside(NodeIndex next) {
  while (!open_.empty() && !tree_.contains(open_.back().owner, next)) close_innermost();
}

void LayerStack::close_all() {
  while (!open_.empty()) close_innermost();
}

void LayerStack::close_innermost() {
  const OpenLayer layer = open_.back();
  open_.pop_back();
  // Measured before the cache is asked, because close may cut the contents from the list.
  const auto drawn = drawn_bounds(list_, layer.scope);
  if (layer.cached && cache_.close(layer.scope, drawn)) return;
  if (drawn) {
    // An enclosing layer reads this rect when it is measured in turn.
    list_.instances[layer.scope.begin].rect = drawn->rounded_out().rect();
    list_.end_layer(layer.scope);
  } else {
    list_.drop_layer(layer.scope);
  }
}

}  // namespace weft::runtime
