/*
 * Sorts out the nodes that the new tree lacks, which either go at once or stay to be drawn while
 * they leave. The scene decides: a node that it still holds after `start_exit` is copied onto the
 * end of the new tree, and one that it does not hold is reported to the caller. A copy loses its
 * live bindings, input handlers and revealed secrets before it is appended.
 */
#include "weft/runtime/motion/exits.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/motion/apply_pass.h"
#include "weft/runtime/text/text_layout.h"

namespace weft::runtime {
namespace {

/// `parent` is the place of the node's parent in the new tree.
void start_exit(ApplyPass& pass, NodeIndex index, std::optional<NodeIndex> parent) {
  const NodeId id = pass.previous[index].id;
  weft_motion::Scene& scene = pass.scene;
  if (pass.settling()) return scene.unmount(id);
  if (parent && pass.next.leaving(*parent)) {
    // A flying node is painted apart from its parent, and would not fade with it.
    if (std::ranges::count(pass.motion.element_flights, id, &ElementFlight::id)) scene.remove(id);
    // The node stays in the scene without an exit of its own, so it is still appended and goes
    // with its parent.
    return;
  }

  const Node* staying = parent ? &pass.next[*parent] : nullptr;
  const bool at_once = staying && (pass.instant || staying->flags.no_motion);
  // An exit already under way is not cut short by an instant commit.
  if ((at_once && !scene.is_leaving(id)) || pass.drew_nothing(index)) return scene.unmount(id);
  if (staying && staying->visual.cold->child_exit) {
    scene.set_transition(id, *staying->visual.cold->child_exit);
  }
  scene.remove(id);
}

/// Answers whether that changed what the input shows.
bool retire_input(Node& node) {
  el::InputSpec& input = node.input.write();
  // Both are read before the calls below clear them.
  const bool was_revealed = input.edit.is_secure() && input.edit.revealed;
  const bool was_composing = input.edit.preedit().has_value();
  input.on_edit = {};
  input.on_submit = {};
  input.on_input_change = {};
  input.on_input_key = {};
  input.on_input_paste = {};
  input.edit.focused = false;
  input.edit.clear_preedit();
  input.edit.conceal();
  if (!node.text || !(was_revealed || was_composing)) return false;

  el::TextSpec& text = node.text.write();
  if (input.edit.is_masked()) {
    input.extra_spans.clear();
    text.wrap = false;
  }
  el::sync_input_text(input, text);
  return true;
}

/// Leaves only the node's picture: it follows no live value, takes no text and shows no secret.
void retire(Node& node, text::TextSystem& text_system, float scale) {
  if (!node.extras->bindings.empty()) node.extras.write().bindings.clear();

  bool text_changed = false;
  if (node.input) {
    text_changed = retire_input(node);
  } else if (node.text->secret && node.text->revealed) {
    node.text.write().conceal();
    text_changed = true;
  }
  if (text_changed || !node.layout) lay_out_text_in_place(text_system, node, scale);
}

}  // namespace

std::vector<NodeIndex> apply_exits(ApplyPass& pass, text::TextSystem& text_system) {
  const NodeTree& previous = pass.previous;
  NodeTree& next = pass.next;
  std::vector<NodeIndex> gone;
  for (NodeIndex index = 0; index < previous.size(); ++index) {
    const Node& node = previous[index];
    if ((index < next.live_count() && next[index].id == node.id) || next.index_of(node.id))
      continue;

    // Parents come before their children, so a parent that is leaving has already been appended
    // and is found here.
    const auto parent = node.parent ? next.index_of(previous[*node.parent].id) : std::nullopt;
    if (pass.scene.contains(node.id)) start_exit(pass, index, parent);
    // Asked again because `start_exit` may have unmounted the node.
    if (!pass.scene.contains(node.id)) {
      gone.push_back(index);
      continue;
    }
    Node leaving = node;
    leaving.parent = parent;
    if (node.input) leaving.input = pass.input_copies.input_of(previous, node);
    // A node that was already leaving was retired when its exit began.
    if (!previous.leaving(index)) retire(leaving, text_system, pass.env.scale());
    next.append_leaving(std::move(leaving), pass.key);
  }
  return gone;
}

}  // namespace weft::runtime
