#include "weft/runtime/paint/row_placer.h"

#include <cmath>

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

void RowPlacer::place_all() {
  places_.clear();
  for (const auto& [id, stack] : motion_.stacks) {
    if (const auto index = tree_.index_of(id)) place_rows(*index, stack);
    for (const auto& slide : stack.slides.slides()) {
      if (const auto index = tree_.index_of(slide.content)) displace(*index).offset += slide.offset;
    }
  }
}

RowPlace& RowPlacer::displace(NodeIndex index) {
  places_.resize(tree_.size());
  return places_[index];
}

// A row moves by what the rows above it differ from their layout, so that a resting stack is drawn
// exactly as laid out. Rows move by whole pixels, which keeps their text sharp.
void RowPlacer::place_rows(NodeIndex stack_index, const Stack& stack) {
  const Node& owner = tree_[stack_index];
  const weft_motion::Presented* presented = scene_.presented(owner.id);
  if (!presented) return;
  const auto on_pixels = [&](float length) {
    return std::round(length * env_.scale()) / env_.scale();
  };

  float shift = 0;
  // Where layout would put the next row, below the top of the stack.
  float next_top = stack.top_inset;
  for (NodeId id : stack.rows) {
    const weft_motion::GrowTrack* track = lookup(motion_.grows, id);
    if (!track) continue;
    const auto row = tree_.index_of(id);
    const float above = shift;
    RowPlace place{.offset = on_pixels(above), .lift = on_pixels(track->lift())};
    float laid_height = 0;

    const bool laid_out = row && (!tree_.leaving(*row) || tree_.leaving(stack_index));
    if (laid_out) {
      laid_height = tree_[*row].local.height;
      next_top = tree_[*row].local.bottom() + stack.gap;
    } else if (const auto world = scene_.world(id)) {
      place.offset += presented->origin.y + next_top - world->y;
    }
    shift += track->current - laid_height;
    const float extent = laid_height + on_pixels(shift) - on_pixels(above);
    if (!laid_out) shift += stack.gap;

    if (!laid_out || extent != laid_height || place.lift > 0 || track->edge > 0) {
      place.extent = std::fmax(extent, 0.0f);
      place.feather = track->edge;
    }
    if (!row || !(place.extent || place.offset != 0)) continue;
    place.offset += displace(*row).offset;
    displace(*row) = place;
  }
}

}  // namespace weft::runtime
