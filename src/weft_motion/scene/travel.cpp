/*
 * Moves nodes towards their laid out frames in one of two ways. The frame track animates the four
 * edges within the parent, while a path runs in world coordinates from a start rectangle to the
 * laid frame, with one progress lane per axis. Switching between them goes through the exact
 * geometry at that moment, which must be sampled before the path or the frame it is read from
 * changes. Paths end in land_finished_paths, when a snap or an edge animation takes over, or with
 * their node.
 */
#include "weft_motion/scene/travel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "weft_motion/scene/presence.h"

namespace weft_motion::travel {
namespace {

// The lanes of a rectangle.
enum Edge : std::size_t { Left, Top, Right, Bottom };

constexpr MotionKinds geometry_kinds = motion_kind::position | motion_kind::size;

TrackId rest_frame_at(SceneTree& tree, Slot slot, const Rect& frame) {
  return tree.set_track(slot, PropId::Frame, SettleClass::Position, write_lanes(frame));
}

/// Riders are laid out from their parent's new width at once, and presented shifted back by the
/// width it has yet to gain.
void move_trailing_riders(SceneTree& tree, Slot parent, float growth) {
  // Most of the work is skipped when the parent keeps its width, as nothing trailing has to shift.
  if (growth == 0) return;
  for (Slot slot = tree[parent].first_child; slot != no_index; slot = tree[slot].next_sibling) {
    Node& child = tree[slot];
    if (!child.ride_trailing) continue;
    child.frame.x += growth;
    tree.mark_dirty(slot);
    // The track has to shift along with the frame, or it would go on towards the old place. Left
    // and right move by the same amount, so a parent that grows from 100 to 140 shifts the rider
    // by 40 without changing its width.
    if (const TrackId track = child.track(PropId::Frame); tree.store().is_alive(track)) {
      tree.store().translate(track, Lanes<Rect>{growth, 0, growth, 0});
    }
  }
}

/// Ends the path and lets the frame track carry on from its position and velocity.
TrackId continue_path_in_frame(SceneTree& tree, Slot slot) {
  // Read before end_path, which removes the travel track that the shown position depends on.
  // Subtracting the frame origin turns world coordinates into those of the parent.
  const MovingRect local = exact::world(tree, slot) - exact::frame_origin(tree, slot);
  const Vec2 near = local.near.velocity;
  const Vec2 far = local.far.velocity;
  tree.end_path(slot);
  const TrackId track = rest_frame_at(tree, slot, local.rect());
  // The targets are the places where the edges already are, so this motion serves to put the
  // path's velocities on the track. The caller then gives the edges their real targets.
  tree.animate_track(slot, track, write_lanes(local.rect()), Spring{0.5f, 0},
                     Lanes<Rect>{near.x, near.y, far.x, far.y});
  return track;
}

void animate_frame(SceneTree& tree, Slot slot, const Rect& frame, const LayoutAnim& anim) {
  Node& node = tree[slot];
  const TrackId track = node.path ? continue_path_in_frame(tree, slot)
                                  : tree.ensure_track(slot, PropId::Frame, SettleClass::Position,
                                                      write_lanes(node.frame));
  // Assigned only after the track exists: a new track starts on the node's old frame, and with the
  // new one it would begin at its destination.
  node.frame = frame;

  // The store leaves a lane alone while its target stays the same, so moving the targets over a
  // few edges at a time gives each edge a motion of its own.
  const Lanes<Rect> wanted = write_lanes(frame);
  Lanes<Rect> targets;
  // Starting from the present targets means that edges not yet named in a move keep the ones they
  // have.
  tree.store().targets_of(track, targets);
  const auto move = [&](std::initializer_list<Edge> edges, const Anim& motion) {
    for (Edge edge : edges) targets[edge] = wanted[edge];
    tree.animate_track(slot, track, targets, motion);
  };
  const auto move_by_direction = [&](Edge near, Edge far) {
    // Compares twice the centre before and after, and must do so before the first move overwrites
    // a target. From edges 0 and 100 to 50 and 150 the sums are 100 and 200, so the far edge leads
    // and the near one trails. With an unmoved centre the near edge leads.
    const bool far_leads = wanted[near] + wanted[far] > targets[near] + targets[far];
    move({near}, far_leads ? anim.edges->trail : anim.edges->lead);
    move({far}, far_leads ? anim.edges->lead : anim.edges->trail);
  };

  if (anim.edges) {
    move_by_direction(Left, Right);
    move_by_direction(Top, Bottom);
  } else {
    move({Left, Right}, anim.horizontal);
    move({Top, Bottom}, anim.vertical);
  }
  tree.mark_dirty(slot);
}

/// The rate of progress that best reproduces the start velocities of one axis's two edges.
float progress_rate(const MovingRect& start, const MovingRect& destination, float Vec2::* axis) {
  const float near = destination.near.offset.*axis - start.near.offset.*axis;
  const float far = destination.far.offset.*axis - start.far.offset.*axis;
  const float squared_length = near * near + far * far;
  // An axis with practically no distance to cover has no meaningful rate, and the division would
  // blow up.
  if (squared_length < 1e-6f) return 0;
  // A least squares fit over both edges. If each has 100 to go and moves at 50 per second, this
  // gives (5000 + 5000) / 20000, or 0.5 of the path per second.
  return (near * start.near.velocity.*axis + far * start.far.velocity.*axis) / squared_length;
}

void start_path(SceneTree& tree, Slot slot, const MovingRect& start, const LayoutAnim& anim) {
  const Node& node = tree[slot];
  const Vec2 parent_origin = tree.laid_parent_origin(slot);
  // The destination comes from node.frame, so callers must have stored the new frame by now.
  const MovingRect destination = MovingRect::still(node.frame.translated(parent_origin));
  const Vec2 rate{progress_rate(start, destination, &Vec2::x),
                  progress_rate(start, destination, &Vec2::y)};

  tree.set_path(slot, {start.rect(), parent_origin});
  // Lane 0 is the progress along x and lane 1 along y, both from 0 to 1.
  const TrackId track = tree.set_track(slot, PropId::Travel, SettleClass::Scale, Lanes<Vec2>{0, 0});
  // The axes start in two calls because each has its own curve. This one leaves y at its target of
  // 0; the next repeats the target 1 for x, so x keeps the motion it was given here.
  tree.animate_track(slot, track, Lanes<Vec2>{1, 0}, anim.horizontal,
                     Lanes<Vec2>{rate.x, own_velocity});
  tree.animate_track(slot, track, Lanes<Vec2>{1, 1}, anim.vertical,
                     Lanes<Vec2>{own_velocity, rate.y});
  // Ends an earlier edge motion now that the path takes over. A node without a live frame track
  // doesn't get one.
  if (tree.store().is_alive(node.track(PropId::Frame))) rest_frame_at(tree, slot, node.frame);
  tree.mark_dirty(slot);
}

/// Moves a property from `from` back to the node's own value.
template <LaneValue T>
void morph(SceneTree& tree, Slot slot, PropId prop, SettleClass settle,
           const std::array<Sample, Animatable<T>::lanes>& from, const T& to, const Anim& anim) {
  Lanes<T> start;
  // Only the values are taken over, not the velocities of the samples.
  std::ranges::transform(from, start.begin(), &Sample::value);
  tree.animate_track(slot, tree.set_track(slot, prop, settle, start), write_lanes(to), anim);
}

// True while the node's own path runs or an ancestor is animating. Landing ties the node to its
// parent's frame again, so doing that under a moving ancestor could make it jump.
bool is_carried(const SceneTree& tree, Slot slot) {
  const AnimationStore& store = tree.store();
  if (store.is_animating(tree[slot].track(PropId::Travel))) return true;
  for (Slot at = tree[slot].parent; at != no_index; at = tree[at].parent) {
    for (PropId prop : {PropId::Frame, PropId::Travel, PropId::Offset, PropId::Presence,
                        PropId::Scale, PropId::Opacity, PropId::Blur}) {
      if (store.is_animating(tree[at].track(prop))) return true;
    }
  }
  return false;
}

}  // namespace

void lay_out(SceneTree& tree, Slot slot, const Rect& frame, const LayoutAnim& anim,
             const Carry& carry, bool keep_converging) {
  Node& node = tree[slot];
  const TrackId track = node.track(PropId::Frame);
  const bool snaps = anim.is_instant();
  // A repeated instant layout with an unchanged destination lets the running motion finish instead
  // of cutting it short.
  if (snaps && keep_converging && !node.path &&
      tree.store().is_heading_for(track, write_lanes(frame))) {
    return;
  }
  // Needs the old width, so it runs before any branch below replaces node.frame.
  move_trailing_riders(tree, slot, frame.width - node.frame.width);

  // A snap has to stop what is in motion. A node at rest needs no such cleanup and goes on to the
  // checks below.
  if (snaps && (node.path || tree.store().is_animating(track))) {
    tree.end_path(slot);
    node.frame = frame;
    rest_frame_at(tree, slot, frame);
    tree.mark_dirty(slot);
    return;
  }
  // With a path, even an unchanged frame goes on, so that the path starts anew from where the node
  // is shown.
  if (frame == node.frame && !node.path) return;

  tree.intent(node.id, geometry_kinds, anim.horizontal.curve.nominal_duration());
  if (!anim.travel || tree.store().reduced_motion()) return animate_frame(tree, slot, frame, anim);

  // Sampled before the new frame is stored and before start_path replaces the path, so that the
  // motion begins where the node is seen now.
  const MovingRect shown =
      node.path ? exact::on_path(tree, slot, node.path->parent_origin) : exact::laid(tree, slot);
  node.frame = frame;
  start_path(tree, slot, shown + carry, anim);
}

void launch(SceneTree& tree, Slot slot, const Rect& from, const LayoutAnim& anim) {
  // With reduced motion the node simply stays at its laid frame, and no intent is noted.
  if (tree.store().reduced_motion()) return;
  presence::present_now(tree, slot);
  start_path(tree, slot, MovingRect::still(from), anim);
  tree.intent(tree[slot].id, motion_kind::position, anim.vertical.curve.nominal_duration());
}

void hand_over(SceneTree& tree, Slot old_slot, Slot new_slot, const LayoutAnim& anim, Vec2 offset) {
  // Without travel, the two nodes change places by one entering and the other leaving.
  if (tree.store().reduced_motion()) {
    presence::replay_enter(tree, new_slot);
    presence::leave(tree, old_slot);
    return;
  }
  const Node& old_node = tree[old_slot];
  const Node& node = tree[new_slot];
  // The old node's geometry, radius and fill are all read while it and its tracks still exist,
  // which is why its removal comes last.
  const MovingRect shown = exact::world(tree, old_slot);
  presence::present_now(tree, new_slot);
  start_path(tree, new_slot, shown + Carry{offset}, anim);
  morph(tree, new_slot, PropId::Radius, SettleClass::Radius,
        tree.sample_or(old_node, PropId::Radius, old_node.radius), node.radius, anim.horizontal);
  morph(tree, new_slot, PropId::Fill, SettleClass::Color,
        tree.sample_or(old_node, PropId::Fill, old_node.fill), node.fill, anim.vertical);
  tree.intent(node.id, geometry_kinds | motion_kind::radius,
              anim.vertical.curve.nominal_duration());
  tree.remove_now(old_slot);
}

void land(SceneTree& tree, Slot slot) {
  if (!tree[slot].path) return;
  tree.end_path(slot);
  rest_frame_at(tree, slot, tree[slot].frame);
  tree.mark_dirty(slot);
}

void land_finished_paths(SceneTree& tree) {
  // Runs backwards because land erases the slot from this very list. If the list is 4, 7, 9 and 7
  // lands, 9 moves down to a position already visited; going forwards would skip it.
  for (std::size_t position = tree.travelling().size(); position-- > 0;) {
    const Slot slot = tree.travelling()[position];
    if (is_carried(tree, slot)) {
      // An ancestor may have been laid out elsewhere since the path began, so the stored origin is
      // brought up to date.
      tree[slot].path->parent_origin = tree.laid_parent_origin(slot);
    } else {
      land(tree, slot);
    }
  }
}

std::optional<Carry> path_lead(const SceneTree& tree, Slot slot) {
  const Node& node = tree[slot];
  if (!node.path) return std::nullopt;
  const MovingRect shown = exact::on_path(tree, slot, node.path->parent_origin);
  const MovingRect laid = exact::laid(tree, slot);
  // One offset can stand for the lead only if shown and laid size agree. The tolerance is 1/64 of
  // a pixel, which at a pixel scale of 2 is 1/128 of a unit.
  const Vec2 difference = shown.size().offset - laid.size().offset;
  const float tolerance = 1 / (64 * tree.store().pixel_scale());
  if (std::abs(difference.x) > tolerance || std::abs(difference.y) > tolerance) return std::nullopt;
  return shown.near - laid.near;
}

}  // namespace weft_motion::travel
