/*
 * Brings each scroll viewport's range and offset in line with the layout, reading rects from the
 * tree and writing the scroll model's states.
 */
#include "weft/runtime/motion/motion_tracks.h"

#include <algorithm>

#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

bool MotionTracks::step_growth(float) {
  return false;
}

bool MotionTracks::step_scroll(float) {
  for (auto& [id, state] : scroll_.states) {
    const auto viewport = tree_.index_of(id);
    if (!viewport) continue;
    const Rect& box = tree_[*viewport].rect;
    // Starting from the viewport's own rect keeps both ends from going below 0. A box from 0 to
    // 100 with a child reaching 250 ends at 150.
    Rect content = box;
    for (NodeIndex child : tree_.children(*viewport)) content = content.united(tree_[child].rect);
    state.x.end = content.right() - box.right();
    state.y.end = content.bottom() - box.bottom();
    state.x.offset = std::min(state.x.offset, state.x.end);
    state.y.offset = std::min(state.y.offset, state.y.end);
    state.wheel_input = false;
  }
  return false;
}

}  // namespace weft::runtime
