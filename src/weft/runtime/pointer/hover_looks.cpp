/*
 * Turns pointer and press state into animation targets in the motion scene. The scene is also the
 * memory: flips() compares the hover that a listed node should have with the target the scene
 * already holds, and update() applies the differences before it aims the press values. The node
 * lists are rebuilt inside flips(), so whatever reads them has to come after that.
 */
#include "weft/runtime/pointer/hover_looks.h"

#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

using weft_motion::Anim;
using weft_motion::PropId;
using weft_motion::SettleClass;
using weft_motion::Spring;

/// A value that needs no track while it rests.
struct Channel {
  PropId prop;
  SettleClass settle;
  float rest;

  // A node without a track counts as resting, so aiming it at its rest value creates nothing.
  float target(const weft_motion::Scene& scene, NodeId id) const {
    return scene.store().target(id, prop).value_or(rest);
  }

  /// Answers whether that is a new target.
  bool aim(weft_motion::Scene& scene, NodeId id, float value, const Anim& anim) const {
    if (target(scene, id) == value || !scene.contains(id)) return false;
    // The new track starts at rest, which gives the animation a value to leave from.
    if (!scene.has_track(id, prop)) scene.set(id, prop, settle, rest);
    scene.animate(id, prop, settle, anim, value);
    return true;
  }
};

constexpr Channel kHover{PropId::Hover, SettleClass::Opacity, 0};
constexpr Channel kPress{PropId::Press, SettleClass::Opacity, 0};
constexpr Channel kPressScale{PropId::PressScale, SettleClass::Scale, 1};

constexpr Spring kPressIn{0.1f, 0};
constexpr Spring kPressOut{0.25f, 0};
constexpr Spring kPressScaleOut{0.25f, 0.15f};

Anim hover_anim(const Node& node, bool on) {
  if (node.hover_anims) return on ? node.hover_anims->enter : node.hover_anims->leave;
  return on ? Anim() : weft_motion::Tween{0.1f, weft_motion::CubicBezier{0, 0, 0.58f, 1}};
}

Anim press_anim(const Node& node, bool on) {
  if (const auto& own = node.visual.cold->press_motion) return on ? own->enter : own->leave;
  return on ? kPressIn : kPressOut;
}

}  // namespace

void HoverLooks::find_sensitive_nodes() {
  const std::pair now(tree_.generation(), ledger_.applies());
  // The new key is stored even as it is compared, so each change of tree or commit costs one
  // rebuild.
  if (std::exchange(listed_for_, now) == now) return;
  hover_nodes_.clear();
  alone_nodes_.clear();
  press_nodes_.clear();
  for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
    const Node& node = tree_[index];
    if (node.visual.hover_color.a > 0 || node.visual.hover_group) hover_nodes_.push_back(index);
    if (node.visual.hover_alone) alone_nodes_.push_back(index);
    if (node.visual.press_color.a > 0 || node.handlers->press_scale) press_nodes_.push_back(index);
  }
}

bool HoverLooks::under_pointer(NodeIndex index) const {
  return pointer_.position && hits_.node_contains(index, *pointer_.position);
}

bool HoverLooks::held_down(NodeIndex index) const {
  if (tree_[index].path != (pointer_.press_key ? pointer_.press_key : pointer_.secondary_key)) {
    return false;
  }
  // The router keeps still_over for a captured press; with a secondary key set, the box is tested
  // afresh.
  return pointer_.secondary_key ? under_pointer(index) : pointer_.still_over;
}

std::optional<NodeIndex> HoverLooks::hovered_alone() const {
  const auto depth = [&](NodeIndex index) { return tree_[index].path.view().size(); };
  std::optional<NodeIndex> innermost;
  for (NodeIndex index : alone_nodes_) {
    if (tree_.blocked(index) || !under_pointer(index)) continue;
    // Path length stands in for depth, and on a tie the later node wins.
    if (!innermost || depth(index) >= depth(*innermost)) innermost = index;
  }
  return innermost;
}

// A held node can hover without the pointer in its box. What lies within a fresh arrival does not
// hover, nor does a node around the innermost one that hovers alone. During a press, only the
// pressed element and those around it may.
bool HoverLooks::should_hover(NodeIndex index, std::optional<NodeIndex> alone) const {
  if (!(under_pointer(index) || held_down(index)) || tree_.blocked(index)) return false;
  if (pointer_.arrived && tree_[index].path.inside(pointer_.arrived)) return false;
  if (alone && *alone != index && tree_.contains(index, *alone)) return false;
  const KeyPath& pressed = pointer_.press_key ? pointer_.press_key : pointer_.secondary_key;
  return !pressed || pressed.inside(tree_[index].path);
}

std::span<const HoverLooks::Flip> HoverLooks::flips() {
  find_sensitive_nodes();
  flips_.clear();
  const auto alone = hovered_alone();
  for (NodeIndex index : hover_nodes_) {
    const bool on = should_hover(index, alone);
    // The target is compared, not the value on its way there, so a running fade is not started
    // again.
    if (on != (kHover.target(scene_, tree_[index].id) > 0)) {
      flips_.push_back({index, on, tree_.blocked(index)});
    }
  }
  return flips_;
}

bool HoverLooks::update(bool hold) {
  bool changed = false;
  for (const Flip& flip : flips()) {
    if (!hold || flip.forced) changed |= apply(flip);
  }
  // A hold delays hover only; press values follow at once.
  for (NodeIndex index : press_nodes_) changed |= update_press(index);
  return changed;
}

bool HoverLooks::apply(const Flip& flip) {
  const Node& node = tree_[flip.index];
  // Only a node that was painted out of view skips its own animation; one with no paint record
  // keeps it.
  const auto painted = records_.painted_index(tree_, flip.index);
  const bool unseen = painted && !records_.in_view[*painted];
  return kHover.aim(scene_, node.id, flip.on ? 1 : 0, unseen ? Anim() : hover_anim(node, flip.on));
}

// Tint and scale are aimed separately. With reduced motion a press_scale of 0.95 still aims at 1,
// while the tint goes to 1 as usual.
bool HoverLooks::update_press(NodeIndex index) {
  const Node& node = tree_[index];
  const bool pressed = held_down(index) && !tree_.blocked(index);
  const bool tinted = pressed && node.visual.press_color.a > 0;
  bool changed = kPress.aim(scene_, node.id, tinted ? 1 : 0, press_anim(node, tinted));
  if (const auto scale = node.handlers->press_scale) {
    const bool scaled = pressed && !motion_.reduced_motion;
    changed |=
        kPressScale.aim(scene_, node.id, scaled ? *scale : 1, scaled ? kPressIn : kPressScaleOut);
  }
  return changed;
}

}  // namespace weft::runtime
