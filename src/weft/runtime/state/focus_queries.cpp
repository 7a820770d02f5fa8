/*
 * Derives answers about the focus from a tree and the keyboard record, keeping no state of its
 * own. A subtree is the run of indexes from its root up to `subtree_end`, so forward scans meet
 * the root first and the first match has the lowest index. The focus is held as a path because its
 * element may not be mounted, and the lookups allow for that. Questions about inputs go through
 * `input_at`, and those about pasting build on `paste_target` and `window_paste_handlers`.
 */
#include "weft/runtime/state/focus_queries.h"

#include <algorithm>
#include <limits>
#include <map>

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/tree_keys.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

std::optional<NodeIndex> focus_group_of(const NodeTree& tree, NodeIndex index) {
  for (NodeIndex ancestor : tree.ancestors(index)) {
    if (tree[ancestor].focus->group) return ancestor;
  }
  return std::nullopt;
}

bool is_list_role(std::string_view role) {
  return role == "list" || role == "tree" || role == "grid" || role == "menu" || role == "listbox";
}

namespace {

// A node counts by its own role or by that of its nearest group only; a list further out, beyond
// another group, does not count.
bool in_list(const NodeTree& tree, NodeIndex index) {
  if (is_list_role(tree[index].role)) return true;
  const auto group = focus_group_of(tree, index);
  return group && is_list_role(tree[*group].role);
}

}  // namespace

KeyPath list_under(const NodeTree& tree, NodeIndex root) {
  std::optional<NodeIndex> first_list;
  for (NodeIndex index = root; index < tree.subtree_end(root); ++index) {
    const Node& node = tree[index];
    if (!node.takes_focus() || node.input || !tree.reachable(index)) continue;
    if (!in_list(tree, index)) continue;
    // A selected item ends the scan at once, even after an earlier candidate was noted;
    // `first_list` matters only when the whole subtree holds no selected one.
    if (node.focus->selected) return node.path;
    if (!first_list) first_list = index;
  }
  return first_list ? tree[*first_list].path : KeyPath();
}

KeyPath start_under(const NodeTree& tree, NodeIndex root) {
  if (KeyPath list = list_under(tree, root)) return list;
  for (NodeIndex index = root; index < tree.subtree_end(root); ++index) {
    const Node& node = tree[index];
    // Unlike `list_under`, this passes over elements with a negative tab index.
    if (node.takes_focus() && !node.input && node.focus->tab_index >= 0 && tree.reachable(index))
      return node.path;
  }
  return {};
}

KeyPath nearest_list(const NodeTree& tree, NodeIndex from) {
  for (NodeIndex ancestor : tree.ancestors(from)) {
    // Climbing stops at the edge of the modal scope, so the keyboard is not sent to a list behind
    // an open modal.
    if (!tree.in_modal_scope(ancestor)) break;
    if (KeyPath list = list_under(tree, ancestor)) return list;
  }
  return {};
}

std::vector<NodeIndex> tab_order(const NodeTree& tree, const KeyboardState& keyboard) {
  // Ranks the members of a group for its single stop: the focused one beats a selected one, which
  // beats the rest.
  const auto claim = [&](NodeIndex member) {
    return tree[member].path == keyboard.focus ? 2 : tree[member].focus->selected ? 1 : 0;
  };

  std::vector<NodeIndex> stops;
  std::map<NodeIndex, NodeIndex> stop_of_group;
  for (NodeIndex index = 0; index < tree.live_count(); ++index) {
    const Node& node = tree[index];
    if (!node.takes_focus() || node.focus->tab_index < 0 || !tree.reachable(index)) continue;
    if (const auto group = focus_group_of(tree, index)) {
      // The first member seen becomes the stop, and a later one replaces it only with a strictly
      // higher claim, so ties keep the lowest index.
      NodeIndex& stop = stop_of_group.try_emplace(*group, index).first->second;
      if (claim(index) > claim(stop)) stop = index;
    } else {
      stops.push_back(index);
    }
  }
  for (const auto& [group, stop] : stop_of_group) stops.push_back(stop);

  // Positive tab indexes come first in ascending order, then the zeros in tree order: nodes 3, 4,
  // 5 and 6 with tab indexes 0, 2, 0 and 1 give 6, 4, 3, 5. The node index in the pair is needed
  // because group stops were appended after the others and this sort is not stable.
  std::ranges::sort(stops, {}, [&](NodeIndex index) {
    const std::int32_t tab_index = tree[index].focus->tab_index;
    return std::pair(tab_index > 0 ? tab_index : std::numeric_limits<std::int32_t>::max(), index);
  });
  return stops;
}

std::optional<std::size_t> focused_link_of(const NodeTree& tree, const KeyboardState& keyboard,
                                           NodeIndex index) {
  const Node& node = tree[index];
  // An absent link compares less than any size, so it passes this test and is returned as it is,
  // still absent.
  if (node.path != keyboard.focus || keyboard.focused_link >= node.text->links.size()) {
    return std::nullopt;
  }
  return keyboard.focused_link;
}

std::optional<std::string> focused_key(const NodeTree& tree, const KeyboardState& keyboard) {
  if (!keyboard.focus) return std::nullopt;
  const auto index = tree.find(keyboard.focus);
  // The focus can rest on an element that is not mounted, and then its path is all there is to
  // name it by.
  if (!index) return std::string(keyboard.focus.last_segment());
  const Node& node = tree[*index];
  if (const auto link = focused_link_of(tree, keyboard, *index))
    return node.text->links[*link].target;
  return std::string(node.key().value_or(node.path.last_segment()));
}

const el::InputSpec* input_at(const NodeTree& tree, const KeyboardState& keyboard,
                              const KeyPath& path) {
  // A mounted input comes first, in its later copy if there is one. The kept inputs are asked when
  // the path is not mounted or its node has no input.
  if (const auto index = tree.find(path); index && tree[*index].input)
    return keyboard.input_copies.input_of(tree, tree[*index]).get();
  const auto* kept = lookup(keyboard.kept_inputs, path);
  return kept ? kept->get() : nullptr;
}

const el::InputSpec* focused_input(const NodeTree& tree, const KeyboardState& keyboard) {
  return keyboard.focus ? input_at(tree, keyboard, keyboard.focus) : nullptr;
}

bool is_secure_input(const NodeTree& tree, const KeyboardState& keyboard, const KeyPath& path) {
  const el::InputSpec* input = input_at(tree, keyboard, path);
  return input && input->secure;
}

edit::TextEdit* model_of(const el::InputSpec& input, States states) {
  edit::TextEdit* model = input.on_edit ? input.on_edit(states) : nullptr;
  if (!model) return nullptr;
  model->mode = input.single_line ? edit::InputMode::SingleLine : edit::InputMode::MultiLine;
  // Secrecy is only ever turned on here: an input that is not secure leaves a secure model as it
  // was. The line mode, in contrast, is set on each call.
  if (input.secure && !model->is_secure()) model->set_secure(true);
  return model;
}

bool composing(const NodeTree& tree, const KeyboardState& keyboard, const Application& app) {
  const el::InputSpec* input = focused_input(tree, keyboard);
  // With no input focused, a composition can only belong to the application's input-method hook,
  // which must be both set and active.
  if (!input) return app.on_ime && keyboard.ime_hook_active;
  // Asks `on_edit` directly rather than through `model_of`, which would also write to the model.
  // An input without `on_edit` is judged by its own edit.
  const edit::TextEdit* model = input->on_edit ? input->on_edit(app.states()) : &input->edit;
  return model && model->preedit();
}

bool focus_ring_visible(const NodeTree& tree, const KeyboardState& keyboard, NodeIndex index) {
  if (!keyboard.focus_visible || !keyboard.focus) return false;
  for (NodeIndex at : tree.up_from(index)) {
    // This test must come before the focusable one, since the focused element is usually focusable
    // itself. Any other focusable element on the way up ends the search, as the node then belongs
    // to that one.
    if (tree[at].path == keyboard.focus) return true;
    if (tree[at].focus->focusable) break;
  }
  return false;
}

std::optional<NodeIndex> default_ring_owner(const NodeTree& tree, const KeyboardState& keyboard) {
  const auto focused = keyboard.focus_visible ? tree.find(keyboard.focus) : std::nullopt;
  if (!focused || tree[*focused].input || tree[*focused].focus->highlight ||
      focused_link_of(tree, keyboard, *focused)) {
    return std::nullopt;
  }
  if (const auto group = focus_group_of(tree, *focused); group && is_list_role(tree[*group].role)) {
    return std::nullopt;
  }
  // One part that styles or refuses a ring is enough to withhold the default one, but parts inside
  // a nested focusable element don't count, because `focus_ring_visible` is false for them.
  for (NodeIndex part = *focused; part < tree.subtree_end(*focused); ++part) {
    const bool has_own_ring = tree[part].focus->ring || tree[part].focus->no_ring;
    if (has_own_ring && focus_ring_visible(tree, keyboard, part)) return std::nullopt;
  }
  return focused;
}

std::optional<NodeIndex> application_root(const NodeTree& tree, const Application& app) {
  const NodeIndex root = app.stage ? app.stage->hosted_root(TreeKeys(tree)) : 0;
  // Covers an empty tree too, where index 0 is not below a live count of 0.
  return root < tree.live_count() ? std::optional(root) : std::nullopt;
}

const el::Handlers* window_paste_handlers(const NodeTree& tree, const Application& app) {
  // An open modal replaces the root altogether: if it has no paste handler the answer is null,
  // with no falling back on the root behind it.
  const auto root = tree.modal_root() ? tree.modal_root() : application_root(tree, app);
  return root && tree[*root].handlers->on_paste ? tree[*root].handlers.get() : nullptr;
}

KeyPath paste_target(const NodeTree& tree, const KeyboardState& keyboard) {
  const el::InputSpec* input = focused_input(tree, keyboard);
  return input && input->on_edit ? keyboard.focus : KeyPath();
}

bool accepts_paste(const NodeTree& tree, const KeyboardState& keyboard, const Application& app) {
  return paste_target(tree, keyboard) || window_paste_handlers(tree, app);
}

PasteForms paste_forms(const NodeTree& tree, const KeyboardState& keyboard, const Application& app,
                       const KeyPath& target) {
  // An empty target stands for a paste outside any input, as `paste_target` answers it.
  if (!target) {
    const el::Handlers* handlers = window_paste_handlers(tree, app);
    return handlers && handlers->paste_all_flavours ? PasteForms::All : PasteForms::Plain;
  }
  const el::InputSpec* input = input_at(tree, keyboard, target);
  if (!input) return PasteForms::Plain;
  // An input's own paste handler outranks the rich check, and a secure edit gets plain text even
  // when it is rich.
  if (input->on_input_paste) return PasteForms::All;
  return input->edit.rich && !input->edit.is_secure() ? PasteForms::Rich : PasteForms::Plain;
}

}  // namespace weft::runtime
