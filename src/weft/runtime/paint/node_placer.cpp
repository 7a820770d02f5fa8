/*
 * Turns a node's presented box into the place, scale and opacity it is painted with, by changing
 * the copy of its parent's surroundings that `NodePaint` carries. Ancestors must be placed first,
 * since each step builds on what they handed down. Plain nodes out of sight take `place_unseen`,
 * other plain ones `place_plainly`, and the rest `place`; the three must agree wherever they
 * overlap. `enter` follows once the node's own box is fixed, and moves the surroundings on to its
 * children. Scale changes are remembered between frames, so `begin_paint` must run before the
 * first node.
 */
#include "weft/runtime/paint/node_placer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "weft/runtime/flight/flights.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/paint/row_placer.h"
#include "weft/runtime/scroll/edge_fade.h"
#include "weft/runtime/scroll/placement.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/motion_state.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

// With this as the time of the last change, the time since then is infinite, so the scale counts
// as settled.
constexpr double kNever = -std::numeric_limits<double>::infinity();
/// A scale counts as moving for this long after its last change.
constexpr double kScaleSettleSeconds = 0.1;

Point point_in(const Rect& rect, Vec2 fraction) {
  return {rect.x + rect.width * fraction.x, rect.y + rect.height * fraction.y};
}

bool touches(const Bounds& a, const Bounds& b) {
  return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

// The bounds meet even when they share no more than an edge, so a box that just touches the cull
// area is still drawn.
bool in_view(const weft_motion::Presented& presented, const Bounds& inked, const Bounds& cull) {
  // A hidden element, and all that is in it, is laid out as a point.
  return presented.size != Vec2{} && touches(inked, cull);
}

/// `NodePlacer::reach` of a node without shadows, outline or effect.
float plain_reach(const weft_motion::Presented& presented, float scale, float pixel_scale) {
  // Must stay equal to `reach` with no points of its own, or the short way would drop nodes that
  // the full way draws. A blur of 4 at 2 pixels a point reaches 3 * 4 * 2 + 2 = 26 pixels.
  return 3 * presented.blur * std::max(scale, pixel_scale) + 2;
}

float smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

}  // namespace

void NodePlacer::begin_paint() {
  glides_.begin_frame();
  // An entry that the last paint used still carries that paint's number, so this must come before
  // `++frame_`. A node that went one paint without easing a scale loses its history.
  std::erase_if(scale_changes_, [&](const auto& entry) { return entry.second.used != frame_; });
  ++frame_;
  any_sticky_ = holds_.any_sticky();
  // Both vectors are empty while nothing is sticky, so any access to them must be guarded by
  // `any_sticky_`.
  records_.sticky_shifts.assign(any_sticky_ ? tree_.size() : 0, 0);
  exact_boxes_.resize(records_.sticky_shifts.size());
}

// The order matters. An anchor replaces the whole mapping, row offset included, so sticking, the
// flight's fix and scaling must come after it. `locate` comes last because it reads the finished
// mapping.
void NodePlacer::place(NodePaint& paint, bool flying) {
  WorldMapping& mapping = paint.around.mapping;
  Rect world = paint.presented.rect();
  apply_opacity(paint);

  if (const RowPlace* row = rows_.place_of(paint.index)) {
    mapping.shift.y += row->offset * mapping.scale;
    world.height = row->extent.value_or(world.height);
  }
  if (paint.node.extras->anchor) follow_anchor(paint);
  if (const el::Sticky* sticky = any_sticky_ ? holds_.sticky_of(paint.index) : nullptr) {
    stick(paint, *sticky, world);
    records_.sticky_shifts[paint.index] = paint.stuck;
  }
  if (flying) mapping.scroll -= flights_.offset_fix(paint.index, mapping.scroll);
  apply_scale(paint, world);
  locate(paint, world);
}

// Asked of every node in every paint, and the set is empty unless a group fades back to rest.
[[gnu::always_inline]] inline bool NodePlacer::returns_to_rest(const Node& node) const {
  return !motion_.groups_to_rest.empty() && motion_.groups_to_rest.contains(node.id);
}

// Asked of every node in every paint.
[[gnu::always_inline]] inline bool NodePlacer::is_plain(NodeIndex index, const Node& node,
                                                        const weft_motion::Presented& presented,
                                                        bool moves) const {
  // Each test here stands for a step of `place` or `enter` that would change something. A new step
  // there needs its test here, or plain nodes will miss it.
  if (moves || presented.scale != 1 || std::abs(presented.rotation) > 1e-6f ||
      node.factors.scale != 1 || returns_to_rest(node)) {
    return false;
  }
  if (const el::Extras* extras = node.extras.get(); extras && (extras->anchor || extras->sticky)) {
    return false;
  }
  if (const el::Handlers* handlers = node.handlers.get(); handlers && handlers->press_scale) {
    return false;
  }
  if (const el::VisualCold* cold = node.visual.cold.get(); cold && cold->group_opacity) {
    return false;
  }
  if (any_sticky_ && holds_.sticky_of(index)) return false;
  // The lift is used by `enter` alone, but counts here too: a plain node out of sight hands on its
  // surroundings without `enter`.
  if (const RowPlace* row = rows_.place_of(index);
      row && (row->offset != 0 || row->extent || row->lift != 0)) {
    return false;
  }
  return motion_.loops.empty() || !lookup(motion_.loops, node.id);
}

// The test comes before anything is written. `apply_opacity` multiplies into the surroundings, so
// a node that had been half placed here would get its opacity twice when `place` follows.
bool NodePlacer::place_plainly(NodePaint& paint) {
  if (!is_plain(paint.index, paint.node, paint.presented, paint.channels.any_moves())) {
    return false;
  }
  apply_opacity(paint);
  locate(paint, paint.presented.rect());
  return true;
}

std::optional<NodePlacer::Unseen> NodePlacer::place_unseen(NodeIndex index, const Node& node,
                                                           const weft_motion::Presented& presented,
                                                           const Surroundings& around) {
  const weft_motion::AnimationStore& store = scene_.store();
  const bool moves = store.any_active() && store.is_node_animating(node.id);
  // A cold part may hold shadows, an outline or an effect, which draw farther out than
  // `plain_reach` allows for.
  if (node.visual.cold || !is_plain(index, node, presented, moves)) return std::nullopt;

  const WorldMapping& mapping = around.mapping;
  const Rect exact = mapping.to_window(presented.rect());
  const Bounds pixels = Bounds::of(exact.scaled(env_.scale()));
  const float scale = env_.scale() * mapping.scale;
  if (in_view(presented, pixels.outset(plain_reach(presented, scale, env_.scale())), around.cull)) {
    return std::nullopt;
  }

  // Sticky descendants measure themselves against the boxes of their ancestors, so a node out of
  // sight must leave its box as well.
  if (any_sticky_) exact_boxes_[index] = exact;
  const el::Visual& visual = node.visual;
  const bool hovers = visual.hover_color.a > 0 || visual.hover_group;
  // Clamped as in `apply_opacity`. The node has no loop and no group opacity, so nothing else
  // would multiply it.
  return Unseen{
      .box = snap_to_pixels(pixels),
      .opacity = std::clamp(presented.opacity, 0.0f, 1.0f),
      .hover = hovers ? Channels(store, node.id).level(PropId::Hover) : around.hover,
  };
}

void NodePlacer::locate(NodePaint& paint, const Rect& world) {
  WorldMapping& mapping = paint.around.mapping;
  // `reach` reads this scale, so it is set before the inked bounds are worked out.
  paint.scale = env_.scale() * mapping.scale;
  paint.exact = mapping.to_window(world);
  if (any_sticky_) exact_boxes_[paint.index] = paint.exact;
  paint.around.blur = std::max(paint.around.blur, paint.presented.blur);

  const Bounds exact = Bounds::of(paint.exact.scaled(env_.scale()));
  Bounds inked = exact.outset(reach(paint));
  // The pivot is in device pixels, as `apply_scale` left it. The cull area belongs to the layer
  // around the node, so the turned outline is what has to touch it.
  if (paint.turned()) inked = inked.turned(paint.presented.rotation, paint.pivot);
  paint.in_view = in_view(paint.presented, inked, paint.around.cull);
  // Out of sight the box is put on pixels directly, without the glides and the resting place that
  // `snap` looks up.
  paint.box = (paint.in_view ? snap(paint, exact) : snap_to_pixels(exact)).rect();
  if (paint.in_view && !motion_.loops.empty()) keep_loop_running(paint);
}

void NodePlacer::apply_opacity(NodePaint& paint) const {
  const el::Visual& visual = paint.node.visual;
  // This comes first, since the group opacity below follows the hover. A node without a hover of
  // its own keeps that of the row around it.
  if (visual.hover_color.a > 0 || visual.hover_group) {
    paint.around.hover = paint.channels.level(PropId::Hover);
  }
  paint.opacity = paint.presented.opacity;
  paint.traced = paint.presented.level;
  // A node on its way back to rest may have no group opacity left, and the defaults then stand in.
  // With a rest of 0.4, a hovered value of 1 and a hover of 0.5, the factor is 0.7.
  if (returns_to_rest(paint.node) || paint.cold().group_opacity) {
    const el::GroupOpacity group = paint.cold().group_opacity.value_or(el::GroupOpacity{});
    const float rest = paint.channels.value(PropId::GroupRest, group.rest);
    paint.opacity *= std::lerp(rest, group.hovered, paint.around.hover);
  }
  // Taken before the loop has its part. Otherwise a pulse that passes through zero would look
  // invisible to `keep_loop_running`, which would stop asking for the frames that bring it back.
  paint.steady_opacity = paint.around.opacity * paint.opacity;
  if (!motion_.loops.empty()) apply_loop(paint);

  paint.opacity = std::clamp(paint.opacity, 0.0f, 1.0f);
  // Both take the same factor here but part later: a layer that applies the alpha sets it back to
  // 1 for what is inside, while the opacity stays the full product.
  paint.around.opacity *= paint.opacity;
  paint.around.alpha *= paint.opacity;
}

void NodePlacer::apply_loop(NodePaint& paint) const {
  namespace loop = weft_motion::loop;
  const weft_motion::LoopTrack* track = lookup(motion_.loops, paint.node.id);
  if (!track) return;
  const double time = scene_.store().node_time(paint.node.id);
  const weft_motion::LoopMotion& motion = track->spec().motion;

  // A pose sets both the traced share and the alpha. Without one, the kind of motion decides: a
  // spin adds an angle, a drift gives up pixel snapping, and any other loop that is not a run
  // scales the opacity.
  if (const auto pose = track->pose(motion_.reduced_motion, time)) {
    paint.traced *= pose->value;
    paint.opacity *= pose->alpha;
  } else if (std::holds_alternative<loop::Spin>(motion)) {
    paint.spin = track->sample_at(motion_.reduced_motion, time, motion_.clock);
  } else if (std::holds_alternative<loop::Drift>(motion)) {
    // It never rests, so it has no pixels to rest on.
    if (!motion_.reduced_motion && track->active(time)) paint.around.layer_snap = {.blend = 0};
  } else if (!track->spec().is_run()) {
    paint.opacity *= track->sample_at(motion_.reduced_motion, time, motion_.clock);
  }
}

// Only a loop that can be seen costs frames.
void NodePlacer::keep_loop_running(const NodePaint& paint) {
  const weft_motion::LoopTrack* track = lookup(motion_.loops, paint.node.id);
  // Below 1/255 the node would not change an 8-bit colour by a full step.
  if (!track || motion_.reduced_motion || paint.steady_opacity < 1.0f / 255) return;
  const float rate = scene_.store().node_time_scale(paint.node.id);
  if (!(rate > 0 && motion_.time_scale > 0)) return;

  const double time = scene_.store().node_time(paint.node.id);
  if (const auto start = track->pending_start(time)) {
    // The wait is in the node's own time, so its rate stretches it. At clock 10, a start at 3 seen
    // from node time 1 at rate 0.5 is due at 10 + 2 / 0.5 = 14. The earliest start of all nodes is
    // kept.
    const double due = motion_.clock + (*start - time) / rate;
    records_.next_loop_start = std::min(records_.next_loop_start.value_or(due), due);
  } else {
    records_.loops_active |= track->active(time);
  }
}

bool NodePlacer::has_translucent_child(const NodePaint& paint) const {
  const auto translucent = [&](NodeIndex index) {
    const Node& node = tree_[index];
    const weft_motion::Presented* presented = scene_.presented(node.id);
    if (!presented) return false;
    // The child gets a copy of the surroundings, so trying out its opacity changes nothing that is
    // painted.
    NodePaint child{index, node, *presented, {scene_.store(), node.id}, paint.around};
    apply_opacity(child);
    return child.opacity > kInvisible && child.opacity < 1;
  };
  for (NodeIndex child : tree_.children(paint.index)) {
    if (translucent(child)) return true;
  }
  // Nodes that are leaving sit behind the live ones in the arena, where their recorded parent is
  // what ties them to this node.
  for (NodeIndex index = tree_.live_count(); index < tree_.size(); ++index) {
    if (tree_.parent(index) == paint.index && translucent(index)) return true;
  }
  return false;
}

void NodePlacer::follow_anchor(NodePaint& paint) const {
  const auto anchor = anchor_index(tree_, paint.index);
  const auto world = scene_.world(paint.node.id);
  if (!anchor || !world) return;
  const Zooming zooming{scene_.store(), motion_.scaling};
  const float zoom = std::max(inherited_zoom(tree_, paint.index, &zooming), 0.001f);

  Rect target = records_.boxes[*anchor];
  // Boxes are emptied before each paint, so an empty one means that the anchor has not been
  // recorded yet, and its place comes from layout instead.
  if (target.size() == Size{}) {
    // The anchor is painted later, or not at all.
    const Placement layout{tree_, scroll_.states, env_.viewport()};
    target = layout.anchored_target(*anchor);
    if (zoom != 1) target = layout.zoomed_rect(*anchor, target);
  } else if (const std::uint32_t turn = records_.inherited[*anchor].turn) {
    // The recorded box is upright inside its turned layer, in points. The turn works in device
    // pixels, so the box is scaled there and back. Turn numbers start at 1, since 0 means upright.
    target = records_.turns[turn - 1].bbox(target.scaled(env_.scale())).scaled(1 / env_.scale());
  }
  const Point corner = anchor_position(zoomed_gap(*paint.node.extras->anchor, zoom), target,
                                       world->size() * zoom, env_.viewport());
  // The shift puts the node's world origin on `corner`, with no scroll. At zoom 2, an origin of 30
  // and a corner of 100 give a shift of 40, and 30 * 2 + 40 is 100 again.
  paint.around.mapping = {.scale = zoom, .shift = corner - world->origin() * zoom};
}

void NodePlacer::stick(NodePaint& paint, const el::Sticky& sticky, const Rect& world) const {
  WorldMapping& mapping = paint.around.mapping;
  const bool sideways = sticky.edge == el::Sticky::Edge::Left;
  const auto parent = paint.node.parent;
  const auto viewport = parent ? scroll_.viewport_around(*parent, sideways, !sideways) : parent;
  // The scale is a divisor below, so a node shrunk to nothing does not stick.
  if (!viewport || !(mapping.scale > 0)) return;

  const Rect& view = exact_boxes_[*viewport];
  // Measures from the viewport's corner in the element's own points. With the viewport at 100 and
  // a scale of 2, a window position of 140 becomes 20.
  const auto in_view = [&](const Rect& box) {
    return box.translated(-view.origin()).scaled(1 / mapping.scale);
  };
  // The element's own offset moves it away from where it sticks.
  const Vec2 offset = scene_.get<Vec2>(paint.node.id, PropId::Offset).value_or(Vec2{});
  // Compared by address: a rule that is not the node's own came from a hold.
  const bool held = &sticky != paint.node.extras->sticky.get();
  auto room = room_to_stick(paint.index, *viewport, held);
  if (room) room = in_view(*room);

  const Vec2 shift = shift_to_stick(sticky, in_view(mapping.to_window(world.translated(-offset))),
                                    room, view.height / mapping.scale);
  // What is left of rounding errors must not count as sticking.
  if (!std::isfinite(shift.x + shift.y) || std::abs(shift.x + shift.y) < 1.0f / 256) return;
  paint.stuck = shift.x + shift.y;
  // The shift was worked out in the element's points, whereas the mapping's is in window points.
  mapping.shift += shift * mapping.scale;
}

// The parent's content box, cut to what the growing rows around it show. A header that a hold has
// frozen is bound by those rows alone.
std::optional<Rect> NodePlacer::room_to_stick(NodeIndex index, NodeIndex viewport,
                                              bool held) const {
  const NodeIndex parent = *tree_.parent(index);
  // A direct child of the viewport has no parent box that could push it away, so its room is
  // unlimited.
  if (parent == viewport) return std::nullopt;
  const Rect content = exact_boxes_[parent].inset(tree_[parent].inset * records_.scales[parent]);
  Bounds room = held ? display::unbounded : Bounds::of(content);
  // The viewport is an ancestor, so the climb ends there before it runs out of parents. A content
  // box from 100 to 400 inside a growing row shown down to 250 leaves room from 100 to 250.
  for (NodeIndex at = parent; at != viewport; at = *tree_.parent(at)) {
    if (!motion_.grows.contains(tree_[at].id)) continue;
    room.top = std::max(room.top, exact_boxes_[at].y);
    room.bottom = std::min(room.bottom, exact_boxes_[at].bottom());
  }
  return room.rect();
}

void NodePlacer::apply_scale(NodePaint& paint, const Rect& world) {
  const Node& node = paint.node;
  const float zoom = paint.channels.value(PropId::Zoom, node.factors.scale);
  if (node.handlers->press_scale) paint.press_scale = paint.channels.held(PropId::PressScale, 1);
  const float scale = paint.presented.scale * zoom * paint.press_scale;
  // The pivot stays unset here, which is fine because it is read for turned nodes alone.
  if (scale == 1 && !paint.turned()) return;

  WorldMapping& mapping = paint.around.mapping;
  const auto& origin = paint.cold().origin;
  const Point pivot = point_in(world, origin.value_or(Vec2{0.5f, 0.5f}));
  const Point presence_pivot = origin ? pivot : paint.presented.anchor;
  const bool only_presence = zoom * paint.press_scale == 1;
  if (scale != 1) {
    // Must run before the mapping is scaled: it expects the pivot and size without the node's own
    // scale.
    ease_scale(paint, scale,
               mapping.to_window(only_presence ? presence_pivot : pivot) * env_.scale(),
               world.size() * (mapping.scale * env_.scale()));
  }
  // Each call keeps its pivot where the calls before it put it. From an unscaled mapping, doubling
  // about 10 gives a shift of -10, so 10 still lands on 10 * 2 - 10 = 10.
  mapping.scale_about(presence_pivot, paint.presented.scale);
  // An anchored node zooms from its origin, the corner that `follow_anchor` placed. Zoom and press
  // scale stop at zero, so neither can mirror the node.
  mapping.scale_about(node.extras->anchor ? world.origin() : pivot, std::max(zoom, 0.0f));
  mapping.scale_about(pivot, std::max(paint.press_scale, 0.0f));
  paint.pivot = mapping.to_window(pivot) * env_.scale();
}

// While a scale changes, text is stretched instead of being rasterised for every frame, and edges
// leave their pixels. Once it stands still they fade back onto them.
void NodePlacer::ease_scale(NodePaint& paint, float scale, Point pivot, Size size) {
  const Channels& channels = paint.channels;
  const bool zooms = channels.moves(PropId::Zoom) || channels.moves(PropId::Scale);
  const bool pops = channels.moves(PropId::Presence) || channels.moves(PropId::PressScale);
  const double now = timeline_.clock();

  const ScaleChange fresh{.scale = scale, .changed_at = kNever};
  // A node met for the first time starts at its present scale and counts as settled, so it does
  // not ease in. A known one keeps its history.
  ScaleChange& change = scale_changes_.try_emplace(paint.node.id, fresh).first->second;
  change.used = frame_;
  const bool changed = std::abs(std::exchange(change.scale, scale) - scale) > 1e-5f;
  if (zooms || pops || (changed && options_.ease_scale_changes)) change.changed_at = now;
  const double still = now - change.changed_at;
  // Settled: this scale becomes the one to fade back to after the next change, and the surrounding
  // snap stays as it is.
  if (!zooms && !pops && (still >= kScaleSettleSeconds || !options_.ease_scale_changes)) {
    change.rested = scale;
    return;
  }

  // No channel moves any more, but the fade onto the pixels is unfinished, so the paint records
  // that it still depends on time.
  records_.scale_settling |= !zooms && !pops;
  Surroundings& around = paint.around;
  const bool near_natural_size = pops && !zooms && around.mapping.scale == 1;
  around.scale_motion = std::max(around.scale_motion,
                                 near_natural_size ? ScaleMotion::Unscaled : ScaleMotion::Stepped);

  const float blend = smoothstep(static_cast<float>(still / kScaleSettleSeconds));
  // The least settled scale around a node decides, so a parent in full motion is not overruled by
  // a child that has nearly come to rest. The second test keeps zero out of the division below.
  if (blend > around.layer_snap.blend || !(scale > 0)) return;
  // The nearer of natural size and the last resting scale. At 1.1 after resting at 2, that is 1.
  const float rested = std::abs(scale - 1) < std::abs(scale - change.rested) ? 1 : change.rested;
  // How many pixels the outer edges lie from their resting place, for a pivot in the middle. A
  // side of 100 pixels at 1.01 instead of 1 gives 0.5 and a weight of about 0.53. From one pixel
  // on the weight is 0, and up to 1/16 it is 1.
  const float moved = std::abs(scale - rested) * std::max(size.width, size.height) / 2;
  around.layer_snap = {.pivot = pivot,
                       .to_rested = rested / scale,
                       .rested_weight = std::clamp((1 - moved) / 0.9375f, 0.0f, 1.0f),
                       .blend = blend};
}

// How far beyond its box the node may draw.
float NodePlacer::reach(const NodePaint& paint) const {
  float points = 0;
  if (paint.node.visual.cold) {
    const el::VisualCold& cold = paint.cold();
    for (std::size_t position = 0; position < cold.shadows.size(); ++position) {
      const el::Shadow shadow = paint.channels.shadow(position, cold.shadows[position]);
      // The parts overlap instead of adding up, so the farthest one counts. A blur of 4, a spread
      // of 2 and a y of 3 reach 12 + 2 + 3 = 17 points. Offsets count on every side, which is
      // generous but simple.
      points = std::max(points, 3 * shadow.blur + std::max(shadow.spread, 0.0f) +
                                    std::abs(shadow.x) + std::abs(shadow.y));
    }
    if (cold.outline) points = std::max(points, cold.outline->width + cold.outline->offset);
    if (cold.effect) points = std::max(points, cold.effect->amount);
  }
  // A node scaled below natural size keeps the reach of its natural size. The 2 pixels leave room
  // for rounding.
  return (points + 3 * paint.presented.blur) * std::max(paint.scale, env_.scale()) + 2;
}

Bounds NodePlacer::snap(const NodePaint& paint, const Bounds& exact) {
  const NodeId id = paint.node.id;
  const auto rest = scene_.store().any_active() ? scene_.rest(id) : std::nullopt;
  Bounds travel;
  if (rest) {
    const Rect now = paint.presented.rect();
    const float scale = paint.scale;
    // How far each edge is from its resting place, in device pixels: 12 against 10 at a scale of 2
    // is 4.
    travel = {(now.x - rest->x) * scale, (now.y - rest->y) * scale,
              (now.right() - rest->right()) * scale, (now.bottom() - rest->bottom()) * scale};
    const RowPlace* row = rows_.place_of(paint.index);
    // The row sets the height of such a node, so its bottom edge counts as travelling with the
    // top.
    if (row && row->extent) travel.bottom = travel.top;
  }
  // While a scale is changing or settling, its snap takes the place of the glides.
  if (paint.around.layer_snap.blend < 1) return paint.around.layer_snap.snapped(exact, travel);
  return rest ? glides_.glide(id, exact, travel, *rest) : glides_.at_rest(id, exact);
}

Fades NodePlacer::enter(NodePaint& paint) {
  WorldMapping& mapping = paint.around.mapping;
  if (const RowPlace* row = rows_.place_of(paint.index)) {
    // The node's own box is already fixed, so the lift moves what is inside it and not the node.
    mapping.shift.y -= row->lift * mapping.scale;
  }
  ScrollState* state = paint.node.scroll() ? scroll_.state_of(paint.index) : nullptr;
  return state ? scroll(paint, *state) : Fades{};
}

Fades NodePlacer::scroll(NodePaint& paint, ScrollState& state) {
  const el::ScrollSpec& spec = *paint.node.scroll();
  // Content scrolls by whole device pixels: 10.3 points at a scale of 2 become 21 pixels, or 10.5
  // points.
  const auto on_pixels = [&](double points) {
    return static_cast<float>(std::round(points * env_.scale()) / env_.scale());
  };
  const float bottom = paint.presented.rect().bottom();
  const auto stuck = scroll_.stuck_offset(paint.index, bottom);
  const double offset = stuck.value_or(state.y.offset);
  // A viewport stuck to its end follows that end instead of the stored offset. The slack is added
  // either way.
  const double y = offset + state.slack.track.current;
  PaintedScroll& painted = records_.scrolls[paint.node.id];
  painted.stuck = spec.stick_to_bottom && scroll_.shows_end(paint.index, bottom, offset);
  painted.offset = {spec.scrolls_x() ? on_pixels(state.x.offset) : 0,
                    spec.scrolls_y() ? on_pixels(y) : 0};
  paint.around.mapping.scroll += painted.offset;

  Fades fades{.from = Bounds::of(paint.box)};
  if (!(spec.edge_fade > 0)) return fades;
  // The fade grows with the length hidden beyond the edge. `outwards` is the direction that leads
  // out of the box, along which part of the fade may be moved.
  const auto fade_edge = [&](float& width, float& edge, float outwards, double hidden) {
    const PartialFade fade =
        partial_fade(spec.edge_fade * paint.scale, static_cast<float>(hidden / kEdgeFadeDistance));
    width = fade.width;
    edge += outwards * fade.width * fade.outside;
  };
  if (spec.scrolls_x()) {
    fade_edge(fades.widths.left, fades.from.left, -1, state.x.offset);
    fade_edge(fades.widths.right, fades.from.right, 1, state.x.end - state.x.offset);
  }
  if (spec.scrolls_y()) {
    fade_edge(fades.widths.top, fades.from.top, -1, y);
    // While stuck to the end nothing is hidden below, whatever the stored offset says.
    fade_edge(fades.widths.bottom, fades.from.bottom, 1, stuck ? 0 : state.y.end - y);
  }
  return fades;
}

}  // namespace weft::runtime
