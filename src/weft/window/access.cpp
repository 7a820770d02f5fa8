#include "weft/window/access.h"

#include <string>
#include <utility>

#include "weft/runtime/host_event.h"
#include "weft/runtime/runtime.h"

namespace weft::window::access {

platform::access::Tree tree_of(std::span<const runtime::ElementInfo> elements) {
  platform::access::Tree tree;
  tree.nodes.reserve(elements.size());
  for (const runtime::ElementInfo& element : elements) {
    tree.nodes.push_back({.path = element.path,
                          .parent = element.parent,
                          .role = std::string(element.role),
                          // The text is none for a secret.
                          .name = element.label.value_or(element.text.value_or("")),
                          .description = element.help.value_or(""),
                          .frame = element.rect,
                          .focusable = element.focusable,
                          .focused = element.focused,
                          .disabled = element.inert,
                          .pressable = element.pressable && !element.inert,
                          .selected = element.item_selected,
                          .expanded = element.expanded,
                          .level = element.level});
  }
  return tree;
}

void Bridge::follow(runtime::Runtime& runtime, platform::Window& window, std::uint64_t presents) {
  if (!window.wants_access_tree()) {
    handed_.reset();
    return;
  }
  if (handed_ && presents == presents_) return;
  presents_ = presents;
  platform::access::Tree tree = tree_of(runtime.shown_elements());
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
