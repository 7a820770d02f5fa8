/*
 * Turns the runtime's elements into a flat tree for assistive technology and carries requests
 * back. tree_of copies each element to a node, then moves the focus from a grid to its selected
 * cell. Bridge::follow hands a tree to the window only when the window wants one, and when it
 * differs from the tree handed over last. Bridge::act goes the other way and passes a press or a
 * focus to the runtime.
 */
#include "weft/window/access.h"

#include <algorithm>
#include <string>
#include <utility>

#include "weft/runtime/host_event.h"
#include "weft/runtime/runtime.h"

namespace weft::window::access {

namespace {

// Climbs the parent links, so a node does not lie inside itself, and a root ends the climb with
// false.
bool lies_inside(const platform::access::Tree& tree, std::size_t node, std::size_t outer) {
  for (std::optional<std::size_t> at = tree.nodes[node].parent; at; at = tree.nodes[*at].parent) {
    if (*at == outer) return true;
  }
  return false;
}

/// A focused grid keeps the keyboard while its cursor walks the cells, so the cell under the
/// cursor is the one that assistive technology is told has the focus, and each move of the
/// cursor is a move of the focus.
void hand_focus_to_cursor(platform::access::Tree& tree) {
  const auto grid = std::ranges::find_if(tree.nodes, [](const platform::access::Node& node) {
    return node.focused && node.role == "grid";
  });
  if (grid == tree.nodes.end()) return;
  const auto at = static_cast<std::size_t>(grid - tree.nodes.begin());
  for (std::size_t index = at + 1; index < tree.nodes.size(); ++index) {
    platform::access::Node& cell = tree.nodes[index];
    // A selected cell of another grid is passed over; with no match the grid keeps the focus.
    if (cell.role != "gridcell" || !cell.selected || !lies_inside(tree, index, at)) continue;
    tree.nodes[at].focused = false;
    cell.focused = cell.focusable = true;
    return;
  }
}

}  // namespace

platform::access::Tree tree_of(std::span<const runtime::ElementInfo> elements) {
  platform::access::Tree tree;
  tree.nodes.reserve(elements.size());
  for (const runtime::ElementInfo& element : elements) {
    // Parents are indices into the list, so the nodes must keep the elements' order, one for one.
    tree.nodes.push_back({.path = element.path,
                          .parent = element.parent,
                          .role = std::string(element.role),
                          // The text is none for a secret.
                          .name = element.label.value_or(element.text.value_or("")),
                          .description = element.help.value_or(""),
                          .frame = element.rect,
                          .focusable = element.focusable,
                          .focused = element.focused,
                          .disabled = element.inert || element.unavailable,
                          .pressable = element.pressable && !element.inert,
                          .selected = element.item_selected,
                          .expanded = element.expanded,
                          .level = element.level});
  }
  hand_focus_to_cursor(tree);
  return tree;
}

void Bridge::follow(runtime::Runtime& runtime, platform::Window& window, std::uint64_t presents) {
  if (!window.wants_access_tree()) {
    handed_.reset();
    return;
  }
  if (handed_ && presents == presents_) return;
  // Noted before the comparison, so that an unchanged tree is not built again until another frame
  // is presented.
  presents_ = presents;
  platform::access::Tree tree = tree_of(runtime.shown_elements());
  // An empty `handed_` equals no tree, so the first one after a reset goes out.
  if (handed_ == tree) return;
  window.set_access_tree(tree);
  handed_ = std::move(tree);
}

bool Bridge::act(runtime::Runtime& runtime, const platform::event::AccessAction& asked) {
  using Assisted = runtime::host_event::Assisted;
  const Assisted::Act act =
      asked.action == platform::access::Action::Press ? Assisted::Act::Press : Assisted::Act::Focus;
  return runtime.handle(Assisted{asked.path, act});
}

}  // namespace weft::window::access
