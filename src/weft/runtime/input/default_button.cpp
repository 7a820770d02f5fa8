/*
 * Settles who gets Return: `takes_return` tells whether the focused node keeps it, and
 * `press_default_button` finds and presses the button it is for otherwise.
 */
#include "weft/runtime/input/default_button.h"

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

// A menu's trigger opens it with Return, so a dialog's default button never takes the key from it.
bool takes_return(const NodeTree& tree, const KeyboardState& keyboard, NodeIndex index) {
  if (focused_link_of(tree, keyboard, index) || tree[index].focus->highlight) return true;
  if (tree[index].role == "combobox") return true;
  const auto group = focus_group_of(tree, index);
  return group && is_list_role(tree[*group].role);
}

bool press_default_button(const NodeTree& tree, const Application& app, EventSink& log,
                          el::Tx& tx) {
  // Counts down, so the last button in the tree wins; three live nodes are tried as 2, 1, 0.
  for (NodeIndex index = tree.live_count(); index-- > 0;) {
    const Node& node = tree[index];
    if (!node.focus->default_button || !node.handlers->on_press || !tree.reachable(index)) continue;
    // A repeat still finds its button and answers true, but neither logs nor presses.
    if (!tx.input.repeat) {
      log.input({"default ", node.path.view()});
      node.handlers->on_press(app.states(), tx);
    }
    return true;
  }
  return false;
}

}  // namespace weft::runtime
