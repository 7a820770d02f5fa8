#include "weft/runtime/motion/motion_applier.h"

#include "weft/runtime/frame/live_latch.h"
#include "weft/runtime/frame/paint_order.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/motion/motion_state.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

void MotionApplier::apply(const Applying& commit) {
  motion_.time_scale = commit.speed;
  motion_.reduced_motion = commit.reduced_motion;
  ++invalidation_.applies;

  for (const Node& node : commit.next.nodes()) {
    if (node.scroll()) scroll_.states.try_emplace(node.id);
  }

  std::swap(tree_, commit.next);
  update_layer_paint_order(tree_, holds_, motion_);
  live_.subscribe();
  focus_.repair_after_commit();
}

void MotionApplier::catch_loops_up() {}

std::vector<bool> MotionApplier::drew_nothing() const {
  return std::vector<bool>(tree_.size());
}

void MotionApplier::forget(NodeId id) {
  motion_.loops.erase(id);
  motion_.grows.erase(id);
  motion_.stacks.erase(id);
  motion_.reveal_states.erase(id);
}

}  // namespace weft::runtime
