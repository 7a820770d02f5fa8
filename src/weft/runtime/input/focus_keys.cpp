/*
 * Carries out Tab, Escape and the keys that operate the focused element, each operation answering
 * whether it took the key. The element is looked up from `keyboard_.focus` on each call, and moves
 * go through `focus_`, which also asks for the target to be revealed. `operate` tries its
 * behaviours in a fixed order: stepping a value, moving or typing within a focus group, then
 * pressing. Handlers get the application's states and the caller's `tx`, so what they ask for
 * takes effect with the rest of that transaction.
 */
#include "weft/runtime/input/focus_keys.h"

#include <algorithm>

#include "base/one_of.h"
#include "base/utf8.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/default_button.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

using base::is_one_of;

// Zero stands for "not a stepping key": `operate` tests for it before calling `step`, and `step`
// then reads it as Home or End.
int steps_for(const Key& key) {
  switch (key.kind) {
    case Key::Right:
    case Key::Up: return 1;
    case Key::Left:
    case Key::Down: return -1;
    case Key::PageUp: return 10;
    case Key::PageDown: return -10;
    default: return 0;
  }
}

// Going back adds `count - 1` because the position is unsigned and must not drop below zero: of 5,
// position 0 goes back to (0 + 4) % 5 = 4, and 4 goes forward to 0. `count` must not be zero.
std::size_t wrapping_neighbour(std::size_t position, std::size_t count, bool backward) {
  return (position + (backward ? count - 1 : 1)) % count;
}

}  // namespace

bool FocusKeys::tab(bool backward, el::Tx& tx) {
  const auto focused = tree_.find(keyboard_.focus);
  if (const auto link = focused ? focused_link_of(tree_, keyboard_, *focused) : std::nullopt) {
    // Only the outermost link in the direction of travel lets Tab leave the text. With three
    // links, Tab moves from 0 to 1 and from 1 to 2, and from 2 goes on to the next stop; Shift+Tab
    // leaves from 0.
    if (*link != (backward ? 0 : tree_[*focused].text->links.size() - 1)) {
      keyboard_.focused_link = backward ? *link - 1 : *link + 1;
      return true;
    }
  }

  const std::vector<NodeIndex> stops = tab_stops();
  // With nowhere to go, the key is still taken while a modal is open, so that it does not pass to
  // anything behind it.
  if (stops.empty()) return tree_.modal_root().has_value();
  // `focused` may be empty, or an element that is not a stop. Neither is found, and Tab then
  // enters at the first stop, or at the last when going backward.
  const auto current = std::ranges::find(stops, focused);
  const NodeIndex target =
      current != stops.end()
          ? stops[wrapping_neighbour(current - stops.begin(), stops.size(), backward)]
          : (backward ? stops.back() : stops.front());

  const std::size_t links = tree_[target].text->links.size();
  focus_and_reveal(target, tx);
  // Set once the focus has moved, since the link index counts within the newly focused text.
  // Entering a text with three links backward starts at link 2, so that repeated Shift+Tab visits
  // them in reverse.
  keyboard_.focused_link = links > 0 ? std::optional(backward ? links - 1 : 0) : std::nullopt;
  return true;
}

std::vector<NodeIndex> FocusKeys::tab_stops() const {
  std::vector<NodeIndex> stops = tab_order(tree_, keyboard_);
  if (env_.full_keyboard_access()) return stops;
  // Without full keyboard access, Tab stops only at inputs, elements with their own key handler,
  // and members of list-like groups. A lone button drops out; a row of a "list" stays.
  std::erase_if(stops, [&](NodeIndex index) {
    const auto group = focus_group_of(tree_, index);
    const bool listed = group && is_one_of(tree_[*group].role, {"list", "tree", "grid", "listbox"});
    return !listed && !tree_[index].input && !tree_[index].focus->on_key;
  });
  return stops;
}

bool FocusKeys::dismiss_modal(el::Tx& tx) {
  if (!tree_.modal_root()) return false;
  // A held Escape is taken but does nothing, so that one long press cannot go on to dismiss a
  // modal that opens or remains after the first.
  if (tx.input.repeat) return true;
  // Copied before the focus is cleared, so the call below does not depend on the node still being
  // there. A modal without a handler takes the key too, and loses the focus.
  const el::TxHandler dismiss = tree_[*tree_.modal_root()].handlers->modal->dismiss;
  focus_.clear_focus();
  if (dismiss) dismiss(app_.states(), tx);
  return true;
}

bool FocusKeys::operate(const KeyEvent& event, bool was_marked, el::Tx& tx) {
  const auto focused = tree_.find(keyboard_.focus);
  if (!focused || !tree_[*focused].takes_focus() || !tree_.reachable(*focused)) return false;
  const Node& node = tree_[*focused];
  const Key& key = event.key;
  // With Shift, only visible text goes on, so a capital letter can still reach type-ahead, while
  // Shift+Space, Shift+Enter and Shift with an arrow are declined.
  if (event.modifiers.shift && (key != Key::Text || base::utf8::trim(key.text.view()).empty())) {
    return false;
  }

  // Comes before the check for inputs, so that an input with `on_step` still steps. It also ends
  // the search: Home without an `on_edge` handler is declined, not tried as a group move.
  if (node.focus->on_step && (steps_for(key) != 0 || key == Key::Home || key == Key::End)) {
    return step(*focused, key, tx);
  }
  if (node.input) return false;

  // A highlight that does not show yet: the first key only reveals it.
  const bool hidden = node.focus->highlight && !was_marked;
  if (const auto group = focus_group_of(tree_, *focused)) {
    if (walk_group(*focused, *group, key, hidden, tx)) return true;
  } else if (node.role == "combobox" && (key == Key::Up || key == Key::Down || key == Key::Enter)) {
    // A repeat is taken without pressing, or holding the key would press the combobox again and
    // again.
    if (!tx.input.repeat) press(*focused, tx);
    return true;
  }
  return activate(*focused, key, hidden, tx);
}

bool FocusKeys::step(NodeIndex index, const Key& key, el::Tx& tx) {
  const el::FocusSpec& focus = *tree_[index].focus;
  if (const int steps = steps_for(key)) {
    focus.on_step(app_.states(), steps, tx);
    return true;
  }
  if (!focus.on_edge) return false;
  focus.on_edge(app_.states(), key == Key::End, tx);
  return true;
}

// `index` is sure to be among the members, since `operate` has checked that it takes focus and is
// reachable, and `group` is its own group. The scan covers the whole subtree but leaves out
// elements that belong to a nested group.
bool FocusKeys::walk_group(NodeIndex index, NodeIndex group, const Key& key, bool hidden,
                           el::Tx& tx) {
  std::vector<NodeIndex> members;
  for (NodeIndex member = group + 1; member < tree_.subtree_end(group); ++member) {
    if (tree_[member].takes_focus() && tree_.reachable(member) &&
        focus_group_of(tree_, member) == group) {
      members.push_back(member);
    }
  }
  const std::size_t current = std::ranges::find(members, index) - members.begin();

  auto position = member_for_move(members, current, group, key, hidden);
  if (position) {
    // An arrow, Home or End ends the search in progress, so the next letter starts a new one from
    // the new position.
    type_ahead_.clear();
  } else {
    position = member_for_text(members, current, group, key);
  }
  if (!position) return false;

  const NodeIndex target = members[*position];
  focus_and_reveal(target, tx);
  // Also applies when the target is the current member, as at the end of a list that does not
  // wrap.
  if (tree_[group].focus->follows || is_one_of(tree_[target].role, {"tab", "radio"})) {
    press(target, tx);
  }
  return true;
}

std::optional<std::size_t> FocusKeys::member_for_move(std::span<const NodeIndex> members,
                                                      std::size_t current, NodeIndex group,
                                                      const Key& key, bool hidden) const {
  const std::size_t last = members.size() - 1;
  if (key == Key::Home) return 0;
  if (key == Key::End) return last;

  const std::string_view role = tree_[group].role;
  const bool sideways = !is_one_of(role, {"menu", "listbox", "list", "tree"});
  const bool backward = key == Key::Up || (sideways && key == Key::Left);
  const bool forward = key == Key::Down || (sideways && key == Key::Right);
  if (!backward && !forward) return std::nullopt;

  // The first key reveals the highlight: Down shows the current member, while Up starts from the
  // last unless the current one is selected. With five members and the focus on an unselected 0,
  // Down gives 0 and Up gives 4.
  if (hidden) return forward || tree_[members[current]].focus->selected ? current : last;
  const bool at_end = current == (backward ? 0 : last);
  // These roles stop at their ends and still take the key; the others wrap. Down on the last of
  // four stays at 3 in a "list" and goes to 0 in a "menu".
  if (at_end && is_one_of(role, {"list", "tree", "grid"})) return current;
  return wrapping_neighbour(current, members.size(), backward);
}

std::optional<std::size_t> FocusKeys::member_for_text(std::span<const NodeIndex> members,
                                                      std::size_t current, NodeIndex group,
                                                      const Key& key) {
  if (key != Key::Text ||
      !is_one_of(tree_[group].role, {"menu", "listbox", "list", "tree", "tablist"})) {
    return std::nullopt;
  }
  std::vector<std::string_view> labels;
  for (NodeIndex member : members) {
    const std::optional<std::string>& label = tree_[member].extras->label;
    // A member without a label adds an empty one, which keeps label positions equal to member
    // positions.
    labels.push_back(label ? std::string_view(*label) : "");
  }
  return type_ahead_.select(labels, current, key.text.view(), timeline_.now());
}

bool FocusKeys::activate(NodeIndex index, const Key& key, bool hidden, el::Tx& tx) {
  if (!key.is_text(" ") && !(key == Key::Enter && takes_return(tree_, keyboard_, index))) {
    return false;
  }
  // Taken without pressing: a hidden highlight only gets revealed, and a held key presses once.
  if (hidden || tx.input.repeat) return true;
  if (const auto link = focused_link_of(tree_, keyboard_, index)) {
    links_.press(tree_[index].path, *link, tx);
  } else {
    press(index, tx);
  }
  return true;
}

void FocusKeys::focus_and_reveal(NodeIndex index, el::Tx& tx) {
  focus_.set_focus(tree_[index].path, true);
  tx.reveal(tree_[index].path.str());
}

// Does nothing without a handler; the callers count the key as taken either way.
void FocusKeys::press(NodeIndex index, el::Tx& tx) {
  if (const el::TxHandler& on_press = tree_[index].handlers->on_press) on_press(app_.states(), tx);
}

}  // namespace weft::runtime
