#include "weft/runtime/input/focus_controller.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/input/staged_input.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

/// Answers whether the application's model changed.
bool sync_input_focus(Cold<el::InputSpec>& input, States states, bool focused) {
  edit::TextEdit* model = model_of(*input, states);
  if (!model) {
    if (input->edit.focused != focused) input.write().edit.focused = focused;
    return false;
  }

  const bool changed = model->focused != focused || (!focused && model->preedit());
  if (changed) {
    model->focused = focused;
    if (!focused) model->clear_preedit();
    model->break_history_group();
  }
  if (changed || input->edit.focused != focused) input.write().edit = *model;
  return changed;
}

}  // namespace

bool FocusController::set_focus(KeyPath path) {
  return set_focus(std::move(path), keyboard_.focus_visible);
}

bool FocusController::set_focus(KeyPath path, bool visible) {
  return place_focus(nullptr, std::nullopt, std::move(path), visible);
}

bool FocusController::set_focus_in(NodeTree& next, TreeKey key, KeyPath path, bool visible) {
  return place_focus(&next, key, std::move(path), visible);
}

bool FocusController::place_focus(NodeTree* next, std::optional<TreeKey> key, KeyPath path,
                                  bool visible) {
  const NodeTree& tree = next ? *next : tree_;
  clicks_.on_focus_change(path);
  bool changed = false;
  std::optional<el::Tx> released;
  if (path != keyboard_.focus) {
    outbox_.reset_input_method(Passkey<FocusController>(lifecycle_));
    keyboard_.focused_link.reset();
    keyboard_.pointer_focus = false;
    if (path) selection_.focus_moving(path, visible || input_at(tree, keyboard_, path));
    changed = release_keys_of_focused(tree, released);
  }
  changed |= sync_inputs(next, key, path);

  if (path) keyboard_.requested_focus = path;
  if (path) keyboard_.unplaced = false;
  keyboard_.focus = std::move(path);
  keyboard_.focus_visible = visible;
  stage_.focus_changed();
  if (released) {
    if (holding_) {
      held_.push_back(std::move(*released));
    } else {
      latch_released(std::move(*released));
    }
  }
  return changed;
}

// The element that loses the focus is offered the release before the focus leaves it; what its
// handler asks for is carried out once the focus has moved, so that it cannot move it meanwhile.
bool FocusController::release_keys_of_focused(const NodeTree& tree,
                                              std::optional<el::Tx>& released) {
  const auto focused = tree.find(keyboard_.focus);
  if (releasing_keys_ || !focused || !tree[*focused].focus->on_physical_key) return false;

  releasing_keys_ = true;
  el::Tx& tx = released.emplace(transactions_.open());
  const bool taken = offer_physical(tree, {PhysicalInput::Kind::ReleaseAll}, tx);
  releasing_keys_ = false;
  return taken;
}

// The move took the focus from the element that asked, so its blur leaves the focus where the move
// put it; what the view shows of the blur is still out of date.
void FocusController::latch_released(el::Tx tx) {
  if (std::exchange(tx.requests.blur, false)) {
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<FocusController>(lifecycle_)));
    if (!keyboard_.focus) keyboard_.requested_focus = {};
  }
  transactions_.finish(std::move(tx));
}

void FocusController::release_held() {
  holding_ = false;
  for (el::Tx& tx : std::exchange(held_, {})) latch_released(std::move(tx));
}

bool FocusController::offer_physical(const PhysicalInput& input, el::Tx& tx) {
  return offer_physical(tree_, input, tx);
}

bool FocusController::offer_physical(const NodeTree& tree, const PhysicalInput& input, el::Tx& tx) {
  const auto focused = tree.find(keyboard_.focus);
  if (!focused || !tree[*focused].focus->on_physical_key) return false;
  tx.input.repeat = input.repeat;
  return tree[*focused].focus->on_physical_key(app_.states(), input, tx);
}

// The committed nodes keep the copies that their commit made; the later ones stand beside them.
bool FocusController::sync_inputs(NodeTree* next, std::optional<TreeKey> key,
                                  const KeyPath& focus) {
  const States states = app_.states();
  bool changed = false;
  if (next) {
    for (NodeIndex index : next->inputs()) {
      Node& node = next->edit(index, *key);
      changed |= sync_input_focus(node.input, states, node.path == focus);
    }
  } else {
    InputCopies& copies = keyboard_.input_copies;
    for (NodeIndex index : tree_.inputs()) {
      const Node& node = tree_[index];
      Cold<el::InputSpec> input = copies.input_of(tree_, node);
      changed |= sync_input_focus(input, states, node.path == focus);
      if (!input.same_object(copies.input_of(tree_, node))) {
        copies.keep(tree_, node.id, std::move(input));
      }
    }
  }
  for (auto& [path, input] : keyboard_.kept_inputs) {
    changed |= sync_input_focus(input, states, path == focus);
  }
  return changed;
}

void FocusController::repair_after_commit() {
  keyboard_.input_copies.clear();
  return_from_closed_modals();
  trap_in_modal();
  follow_selection();
}

// The view has run already, so an input that gains or loses the focus here needs another commit.
void FocusController::repair(KeyPath path) {
  const bool moves = path != keyboard_.previous_focus;
  if (set_focus(std::move(path)) && moves) {
    invalidation_.outdate_view(Passkey<FocusController>(lifecycle_));
  }
}

void FocusController::return_from_closed_modals() {
  while (!modals_.empty() && !tree_.find(modals_.back().root)) {
    const OpenModal closed = std::move(modals_.back());
    modals_.pop_back();
    const bool moved_elsewhere =
        tree_.find(keyboard_.focus) && !keyboard_.focus.inside(closed.root);
    if (moved_elsewhere) continue;
    KeyPath back = tree_.find(closed.return_to) ? closed.return_to : starting_place();
    keyboard_.unplaced = !back;
    repair(std::move(back));
  }
}

// A modal that opened while nothing had the focus, or whose opener has gone, leaves the keyboard
// where the view says it starts rather than nowhere, where no key would reach anything.
KeyPath FocusController::starting_place() const {
  const auto start = tree_.focus_start();
  return start ? start_under(tree_, *start) : KeyPath();
}

namespace {

// A modal opens where a person would begin: on its first field, else on its default button, and
// only else on its first stop, which is often the header's Close.
NodeIndex opening_stop(const NodeTree& tree, const std::vector<NodeIndex>& stops) {
  const auto field =
      std::ranges::find_if(stops, [&](NodeIndex at) { return static_cast<bool>(tree[at].input); });
  if (field != stops.end()) return *field;
  const auto chosen =
      std::ranges::find_if(stops, [&](NodeIndex at) { return tree[at].focus->default_button; });
  return chosen != stops.end() ? *chosen : stops.front();
}

}  // namespace

void FocusController::trap_in_modal() {
  if (!tree_.modal_root()) return;
  const KeyPath root = tree_[*tree_.modal_root()].path;
  const auto focused = tree_.find(keyboard_.focus);
  // An input that has scrolled out of a list in the modal is still in it.
  const bool inside = focused ? !tree_.blocked(*focused)
                              : keyboard_.focus.inside(root) && focused_input(tree_, keyboard_);

  if (std::ranges::find(modals_, root, &OpenModal::root) == modals_.end()) {
    modals_.push_back({root, inside ? keyboard_.previous_focus : keyboard_.focus});
    pointer_.press_key = pointer_.secondary_key = pointer_.hovered = {};
  }
  if (inside) return;
  // A modal kept to a part of the window traps only a focus that is in that part already.
  if (const auto bound = tree_.modal_bound();
      bound && !(focused && tree_.contains(*bound, *focused)))
    return;
  const std::vector<NodeIndex> stops = tab_order(tree_, keyboard_);
  repair(stops.empty() ? root : tree_[opening_stop(tree_, stops)].path);
}

void FocusController::follow_selection() {
  const auto focused = tree_.find(keyboard_.focus);
  if (!focused || tree_[*focused].input || tree_[*focused].focus->selected) return;
  const auto group = focus_group_of(tree_, *focused);
  if (!group || !tree_[*group].focus->follows) return;

  for (NodeIndex index = *group + 1; index < tree_.subtree_end(*group); ++index) {
    const Node& member = tree_[index];
    if (member.focus->selected && member.takes_focus() && focus_group_of(tree_, index) == group &&
        tree_.reachable(index)) {
      return repair(member.path);
    }
  }
}

}  // namespace weft::runtime
