/*
 * Records instances and surface draws in paint order and closes layers over them. A scope
 * remembers where its layer began in both vectors, so closing it can count what the layer holds
 * and either fold it into its one item or append an end record. Where spring ids are kept, they
 * are edited in step with the instances, since both share an index.
 */
#include "weft/display/display_list.h"

#include <algorithm>

#include "base/fatal.h"

namespace weft::display {
namespace {

/// Whether the layer does something to its contents that no single item can do to itself.
bool needs_a_picture(const Instance& begin, bool has_contents) {
  // A turn alone matters only if there is something to turn; the other effects keep even an empty
  // layer.
  return begin.is_plus_lighter() || begin.layer_blur() != 0 || begin.cache_key() ||
         (has_contents && begin.turn_radians() != 0);
}

/// Gives the layer's clip to its one item, if that item can carry it.
bool move_clip(const Clip& layer, Clip& item) {
  // Two clips are never combined: an item that already has one refuses any layer clip, and a
  // rounded layer clip is always refused.
  if (layer.is_none()) return true;
  if (layer.is_rounded() || !item.is_none()) return false;
  item = layer;
  return true;
}

bool fold_into(const Instance& begin, Instance& item) {
  if (item.kind() == Kind::EffectSlot && begin.layer_opacity() != 1) return false;
  // Works on a copy, so a refused clip leaves the item as it was.
  Clip clip = item.clipping();
  if (!move_clip(begin.clipping(), clip)) return false;
  item = item.clipped(clip);
  item.fade_by(begin.layer_opacity());
  return true;
}

bool fold_into(const Instance& begin, SurfaceDraw& item) {
  if (!move_clip(begin.clipping(), item.clip)) return false;
  item.opacity *= begin.layer_opacity();
  // The begin record is about to be erased, which moves later indexes down by one. The surface was
  // pushed after that record, so this is at least 1 and cannot wrap.
  --item.instance_at;
  return true;
}

/// Makes the scope's begin record unnecessary, where that is possible.
bool fold(DisplayList& list, LayerScope scope) {
  const Instance& begin = list.instances[scope.begin];
  const std::size_t records = list.instances.size() - scope.begin - 1;
  const std::size_t surfaces = list.surfaces.size() - scope.surfaces_begin;
  // A nested layer that was kept has a begin and an end record, so it counts as two at least and
  // is not taken for a single item.
  if (records + surfaces > 1 || needs_a_picture(begin, records + surfaces == 1)) return false;

  if (records == 1) return fold_into(begin, list.instances.back());
  if (surfaces == 1) return fold_into(begin, list.surfaces.back());
  return !begin.clipping().is_rounded();
}

void require_open(const DisplayList& list, LayerScope scope) {
  base::require(scope.begin < list.instances.size() && scope.surfaces_begin <= list.surfaces.size(),
                "a layer scope outside its list");
}

}  // namespace

void DisplayList::clear() {
  instances.clear();
  surfaces.clear();
  spring_ids.clear();
}

void DisplayList::push_surface(SurfaceDraw draw) {
  draw.instance_at = static_cast<std::uint32_t>(instances.size());
  surfaces.push_back(std::move(draw));
}

LayerScope DisplayList::begin_layer(const Instance& begin) {
  push(begin);
  return {instances.size() - 1, surfaces.size()};
}

void DisplayList::end_layer(LayerScope scope) {
  require_open(*this, scope);
  const bool has_spring_id = scope.begin < spring_ids.size();
  if (fold(*this, scope)) {
    const auto offset = static_cast<std::ptrdiff_t>(scope.begin);
    instances.erase(instances.begin() + offset);
    // With the begin record at 3 and its item at 4, the item moves to 3, and its id must follow.
    if (has_spring_id) spring_ids.erase(spring_ids.begin() + offset);
  } else {
    push(Instance::layer_end());
    if (has_spring_id) spring_ids.push_back(spring_ids[scope.begin]);
  }
}

void DisplayList::drop_layer(LayerScope scope) {
  require_open(*this, scope);
  instances.resize(scope.begin);
  surfaces.resize(scope.surfaces_begin);
  if (spring_ids.size() > scope.begin) spring_ids.resize(scope.begin);
}

void DisplayList::end_cached_layer(LayerScope scope, const Rect& bounds, CacheKey key) {
  require_open(*this, scope);
  instances[scope.begin] = instances[scope.begin].cached(bounds, key);
  push(Instance::layer_end());
  if (spring_ids.empty()) return;
  const std::uint32_t id = scope.begin < spring_ids.size() ? spring_ids[scope.begin] : 0;
  // The contents of a resident layer were cut off: their ids go with them.
  spring_ids.resize(std::min(spring_ids.size(), instances.size() - 1));
  // Gives the begin record's id to the end record and to any contents without one. With the begin
  // record at 2, cut-off contents and the end record at 3, six ids shrink to three, then grow to
  // four.
  spring_ids.resize(instances.size(), id);
}

}  // namespace weft::display
