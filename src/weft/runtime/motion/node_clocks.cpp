/*
 * Gives subtrees clocks that run at rates of their own, and keeps fading words and loops in place
 * when a rate changes. `set_rates` fills `rates_` for a new tree, `set_leaving_rates` extends it
 * for the nodes appended afterwards, and `update_loops` starts, retimes or disables loops on those
 * clocks.
 */
#include "weft/runtime/motion/node_clocks.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/host/timeline.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

void NodeClocks::set_rates(const NodeTree& tree) {
  // Rates kept from the last tree count too, so that a tree whose scales are all 1 again still
  // gets a pass that resets the scene's clocks.
  const bool needed = std::ranges::any_of(rates_, [](float rate) { return rate != 1; }) ||
                      std::ranges::any_of(tree.nodes(), [](const Node& node) {
                        return node.factors.time_scale != 1;
                      });
  rates_.clear();
  if (needed) set_rates_from(tree, 0);
}

void NodeClocks::set_leaving_rates(const NodeTree& tree) {
  if (!rates_.empty()) set_rates_from(tree, rates_.size());
}

void NodeClocks::set_rates_from(const NodeTree& tree, std::size_t first) {
  weft_motion::AnimationStore& store = scene_.store();
  for (auto index = static_cast<NodeIndex>(first); index < tree.size(); ++index) {
    const Node& node = tree[index];
    const float own = tree.leaving(index) ? 1 : node.factors.time_scale;
    // A parent comes before its children, so its product is ready: 0.5 inside 0.5 runs at 0.25.
    rates_.push_back(node.parent ? own * rates_[*node.parent] : own);

    // Another rate is another clock, on which words and loops must keep their places.
    const double before = store.node_time(node.id);
    store.set_node_time_scale(node.id, rates_.back());
    const double jump = store.node_time(node.id) - before;
    if (jump == 0) continue;
    if (RevealState* reveal = lookup(motion_.reveal_states, node.id)) {
      for (RevealState::Word& word : reveal->words) word.start += jump;
    }
    if (auto* loop = lookup(motion_.loops, node.id)) loop->shift(jump);
  }
}

void NodeClocks::update_loops(const NodeTree& tree, bool skips_runs) {
  catch_loops_up();
  if (motion_.loops.empty() && !tree.summary().any_loop) return;

  const weft_motion::AnimationStore& store = scene_.store();
  for (const Node& node : tree.nodes()) {
    const weft_motion::LoopSpec* spec = node.extras->looping.get();
    auto* loop = lookup(motion_.loops, node.id);
    if (!spec && !loop) continue;

    const double now = store.node_time(node.id);
    if (loop) {
      if (spec) loop->retime(*spec, now);
      loop->enabled(spec != nullptr, now);
    } else {
      // The frame that shows the loop first shows its very start.
      const double start = now + motion_.pending_frame_part * store.node_time_scale(node.id);
      loop = &motion_.loops.try_emplace(node.id, *spec, start).first->second;
    }
    if (skips_runs && spec && spec->is_run()) {
      // Moves the start back until a full period has passed: at 10, a run of 2 that started at 9.5
      // shifts by -1.5.
      loop->shift(std::min(now - (loop->start() + spec->period), 0.0));
    }
  }
}

void NodeClocks::catch_loops_up() {
  constexpr double kTolerance = 1.0 / 30;
  const Reading now{timeline_.clock(), motion_.clock + motion_.pending_frame_part};
  if (const auto last = std::exchange(last_reading_, now)) {
    const double lost = (now.wall - last->wall) * motion_.time_scale - (now.motion - last->motion);
    // Time that the motion clock gains is credited against later losses, but by no more than the
    // tolerance.
    drift_ = std::max(drift_ + lost, -kTolerance);
  }
  if (drift_ <= kTolerance) return;

  const double drift = std::exchange(drift_, 0);
  for (auto& [id, loop] : motion_.loops) {
    // A negative shift puts the start further in the past, and so the loop further on.
    if (!loop.spec().is_run()) loop.shift(-drift * scene_.store().node_time_scale(id));
  }
}

}  // namespace weft::runtime
