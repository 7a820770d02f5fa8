#include "weft/runtime/commit/focus_request.h"

#include <algorithm>

#include "weft/runtime/state/focus_queries.h"

namespace weft::runtime {
namespace {

using edit::TextEdit;
using Histories = std::vector<std::weak_ptr<const edit::History>>;

bool flagged(const Cold<el::InputSpec>& input) {
  return input && input->edit.focused;
}

bool lists(const Histories& histories, const TextEdit& edit) {
  return std::ranges::any_of(histories,
                             [&](const auto& history) { return edit.matches_history(history); });
}

/// Whether an input of the tree, or a kept one, shows the model with this history.
bool shows(const NodeTree& tree, const KeyboardState& keyboard,
           const std::weak_ptr<const edit::History>& history) {
  return std::ranges::any_of(
             tree.inputs(),
             [&](NodeIndex index) { return tree[index].input->edit.matches_history(history); }) ||
         std::ranges::any_of(keyboard.kept_inputs, [&](const auto& kept) {
           return kept.second->edit.matches_history(history);
         });
}

struct Candidates {
  const NodeTree& committed;
  const NodeTree& next;
  const KeyboardState& keyboard;
  const Histories& departed;

  /// The first shown flagged input that passes, or else the first such kept one.
  template <class Test>
  KeyPath first_flagged(Test test) const {
    for (NodeIndex index : next.inputs()) {
      const Node& node = next[index];
      if (flagged(node.input) && next.shown(index) && test(node.path, node.input->edit))
        return node.path;
    }
    for (const auto& [path, input] : keyboard.kept_inputs) {
      if (flagged(input) && test(path, input->edit)) return path;
    }
    return {};
  }

  bool focus_is_kept_input() const {
    const auto* kept = lookup(keyboard.kept_inputs, keyboard.focus);
    return kept && flagged(*kept);
  }

  KeyPath newly_flagged() const {
    const auto focused = next.find(keyboard.focus);
    const bool typing = (focused && !next[*focused].flags.inert && flagged(next[*focused].input)) ||
                        focus_is_kept_input();
    return first_flagged([&](const KeyPath& path, const TextEdit& edit) {
      const auto was_flagged = [&](NodeIndex index) {
        const Node& before = committed[index];
        const Cold<el::InputSpec>& input = keyboard.input_copies.input_of(committed, before);
        return flagged(input) && (before.path == path || input->edit.shares_history(edit));
      };
      return path != keyboard.focus && std::ranges::none_of(committed.inputs(), was_flagged) &&
             !(typing && lists(departed, edit));
    });
  }

  KeyPath returned_focus() const {
    const KeyPath& focus = keyboard.focus ? keyboard.focus : keyboard.requested_focus;
    if (!focus) return {};
    for (NodeIndex index = committed.live_count(); index-- > 0;) {
      const Node& node = committed[index];
      if (!node.focus || !node.focus->return_key || next.find(node.path)) continue;
      const auto scope = is_placeholder(index) ? node.parent : index;
      if (!scope || !focus.inside(committed[*scope].path)) continue;
      if (KeyPath target = target_under(*node.focus->return_key)) return target;
    }
    return {};
  }

  /// An empty element that stands for its parent.
  bool is_placeholder(NodeIndex index) const {
    const Node& node = committed[index];
    return committed.subtree_end(index) == index + 1 && !node.focus->focusable && !node.input &&
           node.local.size() == Size{};
  }

  /// The selected item under the named element, else the first list, grid or tree there, else its
  /// first other control, else its first input: the focus comes back to what the region shows,
  /// and a text field that it came back to unasked would take the arrows and letters meant for it.
  /// A radio button comes last of all, since the first arrow there would choose another setting.
  KeyPath target_under(std::string_view key) const {
    const auto root = next.find_key(key);
    if (!root) return {};
    KeyPath first_list;
    KeyPath first_control;
    KeyPath first_input;
    KeyPath first_radio;
    for (NodeIndex index = *root; index < next.subtree_end(*root); ++index) {
      const Node& node = next[index];
      if (!node.takes_focus() || !next.shown(index)) continue;
      const bool radio = node.role == "radio";
      if (node.focus->selected && !radio) return node.path;
      KeyPath& first = radio                     ? first_radio
                       : node.input              ? first_input
                       : is_list_role(node.role) ? first_list
                                                 : first_control;
      if (!first) first = node.path;
    }
    for (const KeyPath* path : {&first_list, &first_control, &first_input}) {
      if (*path) return *path;
    }
    return first_radio;
  }

  KeyPath current_focus() const {
    const auto index = next.find(keyboard.focus);
    const bool stays = index && next.shown(*index) &&
                       (next[*index].focus->focusable || flagged(next[*index].input));
    return stays || focus_is_kept_input() ? keyboard.focus : KeyPath();
  }
};

}  // namespace

KeyPath FocusRequest::decide(const NodeTree& committed, const NodeTree& next,
                             const KeyboardState& keyboard,
                             const std::optional<std::string>& asked_into) {
  for (NodeIndex index : committed.inputs()) {
    const Node& node = committed[index];
    const Cold<el::InputSpec>& input = keyboard.input_copies.input_of(committed, node);
    if (!flagged(input) || next.find(node.path)) continue;
    auto history = input->edit.weak_history();
    if (!shows(next, keyboard, history) && !lists(departed_, input->edit)) {
      departed_.push_back(std::move(history));
    }
  }

  if (keyboard.focus && keyboard.focus != started_at_) settled_ = true;
  const Candidates candidates{committed, next, keyboard, departed_};
  if (KeyPath path = candidates.newly_flagged()) return path;
  if (KeyPath path = asked_into ? candidates.target_under(*asked_into) : KeyPath()) {
    settled_ = true;
    return path;
  }
  if (KeyPath path = candidates.returned_focus()) return path;
  const bool starts = !settled_ || (keyboard.unplaced && !keyboard.focus);
  if (KeyPath path = starts ? starting_focus(next) : KeyPath()) return path;
  if (KeyPath path = candidates.current_focus()) return path;
  return candidates.first_flagged([](const KeyPath&, const TextEdit&) { return true; });
}

// Until the focus has been anywhere but where it started, it goes where the view says it starts,
// and follows that as the window fills in: to the table list while the tables load, then to the
// rows once they come. After that, a focus that is lost stays lost rather than jumping back there,
// unless a modal closed with nowhere to give it back to.
KeyPath FocusRequest::starting_focus(const NodeTree& next) {
  const auto start = next.focus_start();
  KeyPath path = start ? start_under(next, *start) : KeyPath();
  if (path) started_at_ = path;
  return path;
}

void FocusRequest::prune(const NodeTree& next, const KeyboardState& keyboard) {
  std::erase_if(departed_, [&](const auto& history) {
    return history.expired() || shows(next, keyboard, history);
  });
}

}  // namespace weft::runtime
