/*
 * Takes a release first to the element that had the focus at the press and then to the one that
 * has it now, unless an input method consumed the press. Presses are counted separately during a
 * composition and outside one, and releases count them down again. The counts hold only as long as
 * `note_key_down` hears of the presses before their releases arrive.
 */
#include "weft/runtime/input/key_up_router.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

void KeyUpRouter::note_key_down(bool repeat) {
  if (composing(tree_, keyboard_, app_)) {
    // Adds 1 for a press and 0 for a repeat, so a held key is counted once, as it is released
    // once.
    composing_downs_ += !repeat;
    taken_by_ime_ = true;
  } else if (!repeat) {
    // A new press outside a composition drops what was still counted for the input method, so that
    // a release which failed to arrive cannot hold back later ones.
    composing_downs_ = 0;
    taken_by_ime_ = false;
    pressed_on_ = keyboard_.focus;
    ++downs_;
  }
}

void KeyUpRouter::note_unrouted_release() {
  if (composing_downs_ > 0 && composing(tree_, keyboard_, app_)) --composing_downs_;
}

void KeyUpRouter::release_all() {
  pressed_on_ = {};
  downs_ = composing_downs_ = 0;
  taken_by_ime_ = false;
}

bool KeyUpRouter::swallow_for_ime() {
  if (composing(tree_, keyboard_, app_)) {
    // Subtracts 1 or 0, so the unsigned count cannot wrap below zero.
    composing_downs_ -= composing_downs_ > 0;
    return true;
  }
  // With no key counted, the flag alone holds back exactly one release and is cleared by it.
  if (composing_downs_ == 0) return std::exchange(taken_by_ime_, false);
  // If two keys went down in a composition that has since ended, their releases take the count
  // from 2 to 1 to 0, and both are swallowed. The last one clears the flag, so a third release is
  // routed.
  if (--composing_downs_ == 0) taken_by_ime_ = false;
  return true;
}

bool KeyUpRouter::route(const Key& key, el::Tx& tx) {
  if (swallow_for_ime()) return false;
  tx.input.focus_key = focused_key(tree_, keyboard_);
  const auto pressed_on = tree_.find(pressed_on_);
  const auto focused = tree_.find(keyboard_.focus);
  // Read before `pressed_on_` is cleared and before a handler can move the focus, as the log line
  // below depends on both.
  const bool secure = is_secure_input(tree_, keyboard_, pressed_on_) ||
                      is_secure_input(tree_, keyboard_, keyboard_.focus);
  if (downs_ > 0) --downs_;
  // While other keys are still down the owner is kept for their releases. The bookkeeping comes
  // before the early return, so it stays right even when no element listens.
  if (downs_ == 0) pressed_on_ = {};
  if (!tree_.summary().any_key_up) return false;

  for (NodeIndex index : candidates(pressed_on, focused)) {
    const el::KeyUpHandler& handler = tree_[index].focus->on_key_up;
    if (handler && handler(app_.states(), key, tx)) {
      if (log_.on()) log_.input({"key-up ", secure ? "[redacted]" : to_string(key)});
      return true;
    }
    tx.paint_only = false;
  }
  return false;
}

std::vector<NodeIndex> KeyUpRouter::candidates(std::optional<NodeIndex> pressed_on,
                                               std::optional<NodeIndex> focused) const {
  const auto chain_from = [&](std::optional<NodeIndex> start) {
    std::vector<NodeIndex> chain;
    for (auto at = start; at && !tree_.blocked(*at); at = tree_.parent(*at)) chain.push_back(*at);
    return chain;
  };
  const auto holds = [](const std::vector<NodeIndex>& nodes, NodeIndex index) {
    return std::ranges::find(nodes, index) != nodes.end();
  };

  // The ancestors that both chains share come last, in the focused element's order.
  const std::vector<NodeIndex> focus_chain = chain_from(focused);
  std::vector<NodeIndex> nodes = chain_from(pressed_on);
  // With a press chain of button, row, list and a focus chain of field, list, the result is
  // button, row, field, list.
  std::erase_if(nodes, [&](NodeIndex index) { return holds(focus_chain, index); });
  nodes.insert(nodes.end(), focus_chain.begin(), focus_chain.end());

  const bool on_bare_modal =
      focused && focused == tree_.modal_root() && (!pressed_on || pressed_on == focused);
  // With no candidates, or with the focus on the modal root itself, the remaining unblocked key-up
  // handlers are asked too, from the highest index down to 0.
  if (!nodes.empty() && !on_bare_modal) return nodes;
  for (NodeIndex index = tree_.live_count(); index-- > 0;) {
    if (tree_[index].focus->on_key_up && !tree_.blocked(index) && !holds(nodes, index)) {
      nodes.push_back(index);
    }
  }
  return nodes;
}

}  // namespace weft::runtime
