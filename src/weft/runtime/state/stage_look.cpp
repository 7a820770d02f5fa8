/*
 * Answers a stage's questions by reading the window's records at the moment of the call, caching
 * nothing. Focus questions first resolve the focused path in the tree, and key tests climb from a
 * node through `within`.
 */
#include "weft/runtime/state/stage_look.h"

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

Size StageLook::viewport() const {
  return env_.viewport();
}

float StageLook::time_scale() const {
  return motion_.time_scale;
}

const KeyPath& StageLook::focus() const {
  return keyboard_.focus;
}

bool StageLook::focus_follows_pointer() const {
  return keyboard_.pointer_focus;
}

std::optional<std::string_view> StageLook::focused_key() const {
  const auto node = keyboard_.focus ? tree_.find(keyboard_.focus) : std::nullopt;
  // Only the element's own key is given: a focused link, an element without a key or an unmounted
  // focus does not get the substitutes that the free `focused_key` finds.
  return node ? tree_[*node].key() : std::nullopt;
}

bool StageLook::within(NodeIndex index, const KeyTest& test) const {
  for (NodeIndex up : tree_.up_from(index)) {
    const auto own = tree_[up].key();
    if (own && test(*own)) return true;
  }
  return false;
}

std::optional<bool> StageLook::focus_within(const KeyTest& test) const {
  const auto node = keyboard_.focus ? tree_.find(keyboard_.focus) : std::nullopt;
  // No answer means that the focus is not on a mounted element, which differs from false.
  return node ? std::optional(within(*node, test)) : std::nullopt;
}

bool StageLook::focus_takes_text() const {
  // A kept input that is not mounted counts as well.
  return focused_input(tree_, keyboard_) != nullptr;
}

std::vector<KeyPath> StageLook::focusable_within(const KeyTest& test) const {
  std::vector<KeyPath> paths;
  for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
    const Node& node = tree_[index];
    // Tab indexes play no part here, so this can list elements that Tab skips.
    if (node.takes_focus() && tree_.reachable(index) && within(index, test))
      paths.push_back(node.path);
  }
  return paths;
}

std::optional<KeyPath> StageLook::path_of_key(std::string_view key) const {
  const auto found = tree_.find_key(key);
  return found ? std::optional(tree_[*found].path) : std::nullopt;
}

}  // namespace weft::runtime
