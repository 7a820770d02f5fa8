/*
 * Compares the listening elements under the pointer with the previous set and queues a HoverChange
 * for each difference. look() fills next_ and apply() makes it within_, so look() comes first.
 * Elements without delays are told at once; for the others settle_delays() starts, keeps or drops
 * a timer, and fire_due_delays() tells them when it runs out. What those were last told is kept in
 * reported_, which may lag behind within_.
 */
#include "weft/runtime/pointer/hover_reports.h"

#include <algorithm>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/state/pointer_state.h"

namespace weft::runtime {
namespace {

bool has(const std::vector<KeyPath>& paths, const KeyPath& path) {
  return std::ranges::find(paths, path) != paths.end();
}

bool has_hover_delays(const Node& node) {
  return node.handlers->hover_delays != el::HoverDelays{};
}

}  // namespace

void HoverReports::look() {
  next_.clear();
  if (pointer_.position) {
    hits_.for_each_under(*pointer_.position, [&](NodeIndex index) {
      const Node& node = tree_[index];
      // A node can have several hit areas under the point, but may enter only once.
      if (node.handlers->on_hover_change && !has(next_, node.path)) next_.push_back(node.path);
    });
  }
  if (!pointer_.press_key) return;
  // A press that wanders off leaves neither its element nor those around it.
  for (const KeyPath& path : within_) {
    if (has(next_, path) || !pointer_.press_key.inside(path)) continue;
    const auto index = tree_.find(path);
    if (index && !tree_.blocked(*index)) next_.push_back(path);
  }
}

void HoverReports::apply(bool hold) {
  if (hold) {
    // Starting from the old set means that nothing can enter during a hold.
    next_ = within_;
    std::erase_if(next_, [&](const KeyPath& path) {
      const auto index = tree_.find(path);
      return !index || tree_.blocked(*index);
    });
  }
  // Leaves are queued before enters.
  for (const KeyPath& path : within_) {
    if (!has(next_, path) && !is_delayed(path)) actions_.push(action::HoverChange{path, false});
  }
  for (const KeyPath& path : next_) {
    if (!has(within_, path) && !is_delayed(path)) actions_.push(action::HoverChange{path, true});
  }
  within_ = next_;
  settle_delays();
}

bool HoverReports::is_delayed(const KeyPath& path) const {
  // A leaving node is still looked up, so that its delays keep it from being told at once here.
  const auto index = tree_.find_or_leaving(path);
  return index && has_hover_delays(tree_[*index]);
}

void HoverReports::settle_delays() {
  // A copy, because settle_delay() changes both reported_ and delays_.
  candidates_ = reported_;
  const auto consider = [&](const KeyPath& path) {
    if (!has(candidates_, path)) candidates_.push_back(path);
  };
  for (const Delay& delay : delays_) consider(delay.path);
  for (const KeyPath& path : within_) {
    if (is_delayed(path)) consider(path);
  }
  std::sort(candidates_.begin(), candidates_.end());
  for (const KeyPath& path : candidates_) settle_delay(path);
  candidates_.clear();
}

void HoverReports::settle_delay(const KeyPath& path) {
  const auto index = tree_.find(path);
  const bool reported = has(reported_, path);
  // What a press brings under the pointer, such as a menu, waits until the pointer moves.
  const bool may_start = !pointer_.press_key && !pointer_.stationary;
  const bool wanted = index && has(within_, path) && (reported || may_start);

  const auto waiting = std::ranges::find(delays_, path, &Delay::path);
  if (waiting != delays_.end()) {
    // A timer already heading the right way keeps its due time; one that points the other way is
    // dropped.
    if (index && wanted != reported && waiting->entering == wanted) return;
    delays_.erase(waiting);
  }
  // A pointer that returns before the leave delay is over ends here: the timer is gone and nobody
  // is told.
  if (wanted == reported) return;

  // An element gone from the tree has no delays left, so its leave is reported at once.
  const el::HoverDelays delays = index ? tree_[*index].handlers->hover_delays : el::HoverDelays{};
  const float seconds = wanted ? delays.enter : delays.leave;
  if (!(seconds > 0)) return report_delayed(path, wanted);
  // With an enter delay of 0.5 at time 10, the report is due at 10.5.
  delays_.push_back({path, wanted, timeline_.now() + seconds});
  timeline_.wake_at(delays_.back().due);
}

void HoverReports::report_delayed(const KeyPath& path, bool entering) {
  std::erase(reported_, path);
  if (entering) reported_.push_back(path);
  actions_.push(action::HoverChange{path, entering});
}

void HoverReports::fire_due_delays() {
  // The small margin lets a wake-up that lands just short of the due time count.
  const auto due = [limit = timeline_.clock() + 1e-6](const Delay& delay) {
    return delay.due <= limit;
  };
  for (const Delay& delay : delays_) {
    if (due(delay)) report_delayed(delay.path, delay.entering);
  }
  std::erase_if(delays_, due);
}

void HoverReports::drop_pending_enters() {
  std::erase_if(delays_, [](const Delay& delay) { return delay.entering; });
}

void HoverReports::forget(const Node& node) {
  if (within_.empty() && reported_.empty() && delays_.empty()) return;
  // A node that was leaving may have a live successor, to which the path now refers.
  if (const auto live = tree_.find(node.path); live && tree_[*live].id != node.id) return;

  const bool was_within = std::erase(within_, node.path) > 0;
  const bool was_reported = std::erase(reported_, node.path) > 0;
  std::erase_if(delays_, [&](const Delay& delay) { return delay.path == node.path; });
  const el::FlagHandler& handler = node.handlers->on_hover_change;
  // Only an element that was last told that hover is on needs the closing report; for delayed ones
  // reported_ knows, for others within_.
  if (!handler || !(has_hover_delays(node) ? was_reported : was_within)) return;
  // The handler is kept aside because the node will be gone from the tree when the action runs.
  pointer_.orphan_hover_handlers.push_back({node.path, handler});
  actions_.push(action::HoverChange{node.path, false});
}

}  // namespace weft::runtime
