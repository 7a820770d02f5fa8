#include "weft/runtime/paint/painter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/core/phase_timer.h"
#include "weft/display/display_list.h"
#include "weft/display/image_atlas.h"
#include "weft/el/shape.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/paint/box_painter.h"
#include "weft/runtime/paint/content_painter.h"
#include "weft/runtime/paint/layer_cache.h"
#include "weft/runtime/paint/layer_stack.h"
#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/paint/node_placer.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/paint/region_recorder.h"
#include "weft/runtime/paint/row_placer.h"
#include "weft/runtime/paint/text_painter.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/glyphs.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

/// What a node clips its content and children to, if it does.
std::optional<RoundedBounds> own_clip(const NodePaint& paint) {
  const el::VisualCold& cold = paint.cold();
  if (!cold.clip_rounded && !cold.clip_edges && !paint.node.scroll()) return std::nullopt;
  const float signed_scale = paint.node.visual.continuous_corners ? -paint.scale : paint.scale;
  Corners radii = paint.radii();
  if (cold.clip_radii) {
    radii = *cold.clip_radii * signed_scale;
  } else if (radii == Corners{}) {
    radii = Corners::all(cold.clip_rounded.value_or(0) * signed_scale);
  }
  return RoundedBounds{Bounds::of(paint.box), fitted(radii, paint.box.size())};
}

/// Cuts off the sides of `box` that have a positive inset, and leaves the others open.
Bounds inside_insets(const Rect& box, Edges insets) {
  const Bounds inner = Bounds::of(box.inset(insets));
  const Bounds open = display::unbounded;
  return {insets.left > 0 ? inner.left : open.left, insets.top > 0 ? inner.top : open.top,
          insets.right > 0 ? inner.right : open.right,
          insets.bottom > 0 ? inner.bottom : open.bottom};
}

/// A rotation about `pivot` as it is seen through the turn around it.
Turn compose_turn(const Turn* outer, const NodePaint& paint) {
  const float angle = paint.presented.rotation;
  const float cos = std::cos(angle);
  const float sin = std::sin(angle);
  const Rect clip = paint.around.shown.rect();
  Turn turn{paint.box, clip, cos, -sin, sin, cos, {}, paint.pivot, angle};
  turn.translation = paint.pivot - turn.to_screen(paint.pivot);
  if (!outer) return turn;

  turn.a = outer->a * cos + outer->b * sin;
  turn.b = outer->b * cos - outer->a * sin;
  turn.c = outer->c * cos + outer->d * sin;
  turn.d = outer->d * cos - outer->c * sin;
  turn.translation = outer->to_screen(turn.translation);
  turn.clip = clip == kUnboundedClip ? outer->clip : outer->bbox(clip).intersection(outer->clip);
  return turn;
}

}  // namespace

/// The clips and fades in force at one point of the walk.
struct Painter::Clipping {
  /// What no open layer applies.
  ClipState running;
  Fades running_for_stuck;
  /// The fades since the enclosing turn, whether a layer applies them or not.
  FadeSet shown;
};

/// What a node that has been painted hands to its children.
struct Painter::Parent {
  Surroundings around;
  /// Its place in `clippings_`: most nodes hand on their parent's.
  std::uint32_t clipping = 0;
  /// For a raised descendant, which must set it up again.
  std::optional<RoundedBounds> own_clip;
};

/// One pass over the nodes.
class Painter::Walk : PainterNeeds {
 public:
  explicit Walk(Painter& painter)
      : PainterNeeds(painter),
        parents_(painter.parents_),
        clippings_(painter.clippings_),
        slots_(painter.parent_slots_),
        presented_(painter.presented_),
        scene_slots_(painter.scene_slots_) {}

  void run() {
    const Rect window = Rect::at({}, env_.viewport()).scaled(env_.scale());
    clippings_.assign(1, {});
    parents_.assign(1, {.around = {.cull = Bounds::of(window)}});
    slots_.assign(tree_.size(), kNoChildren);
    for (NodeIndex index = tree_.live_count(); index < tree_.size(); ++index) {
      if (const auto parent = tree_.parent(index)) slots_[*parent] = kHasLeavingChildren;
    }
    look_up_presented();
    if (options_.spring_ids) inherit_spring_ids();
    const std::span<const NodeIndex> order = layer_order_.of(tree_);
    for (NodeIndex position = 0; position < tree_.size(); ++position) {
      if (position + kLookAhead < tree_.size()) {
        fetch(LayerOrder::painted_at(order, position + kLookAhead));
      }
      visit(LayerOrder::painted_at(order, position));
    }
    layers_.close_all();
  }

 private:
  // A node has one of these in place of a slot until it has been painted.
  static constexpr std::uint32_t kNoChildren = ~0U;
  static constexpr std::uint32_t kHasLeavingChildren = ~1U;

  /// Each visit needs what it reads at once, so its cache misses come one after the other. Looked
  /// up ahead, in a loop whose steps do not wait for each other, they overlap.
  void look_up_presented() {
    presented_.resize(tree_.size());
    scene_slots_.resize(tree_.size(), ~0U);
    for (NodeIndex index = 0; index < tree_.size(); ++index) {
      presented_[index] = scene_.presented(tree_[index].id, scene_slots_[index]);
    }
  }

  /// Apart from the walk, which would otherwise carry them through every node it passes by. A
  /// parent comes before its children in the arena; one that is not presented hands on none.
  void inherit_spring_ids() {
    for (NodeIndex index = 0; index < tree_.size(); ++index) {
      const auto parent = tree_.parent(index);
      const std::uint32_t own = tree_[index].visual.cold->spring_id;
      records_.inherited[index].spring_id = own != 0 ? own
                                            : parent && presented_[*parent]
                                                ? records_.inherited[*parent].spring_id
                                                : 0;
    }
  }

  /// Asks the cache for the parts of a node that its visit will read, a few visits early.
  static constexpr NodeIndex kLookAhead = 6;
  void fetch(NodeIndex index) const {
    const Node& node = tree_[index];
    __builtin_prefetch(presented_[index]);
    __builtin_prefetch(node.visual.cold.get());
    __builtin_prefetch(node.handlers.get());
    __builtin_prefetch(node.extras.get());
  }

  bool has_children(NodeIndex index) const {
    return tree_.subtree_end(index) > index + 1 || slots_[index] == kHasLeavingChildren;
  }

  bool is_flying(NodeIndex index) const {
    return std::ranges::count(motion_.element_flights, tree_[index].id, &ElementFlight::id) > 0;
  }

  /// The window stands in for the parent of a root, and for a parent that was skipped.
  const Parent& parent_of(NodeIndex index) const {
    const auto parent = tree_.parent(index);
    return parents_[parent && slots_[*parent] < parents_.size() ? slots_[*parent] : 0];
  }

  void visit(NodeIndex index) {
    const Node& node = tree_[index];
    records_.ids[index] = node.id;
    const bool flying = is_flying(index);
    if (flying || node.visual.raise) {
      layers_.close_all();
    } else {
      layers_.close_outside(index);
    }
    const weft_motion::Presented* presented = presented_[index];
    if (!presented) {
      records_.inherited[index] = {};
      return;
    }

    const Parent& parent = parent_of(index);
    if (!flying && pass_by(index, node, *presented, parent)) return;
    NodePaint paint{index, node, *presented, {scene_.store(), node.id}, parent.around};
    use_clipping(parent.clipping);
    const bool plain = !flying && !node.visual.raise && placer_.place_plainly(paint);
    if (plain && passes_unseen(paint)) {
      boxes_.fold_unpulled(node);
      record(paint, paint.around.mapping.scroll);
      hand_on(paint, std::nullopt);
      return;
    }
    if (flying) {
      break_free(paint);
    } else if (node.visual.raise) {
      reopen_ancestors(paint);
    }
    if (!plain) placer_.place(paint, flying);
    if (paint.stuck != 0) spare_from_edge_fade(paint);
    apply_masks(paint);
    if (paint.turned()) open_turned_layer(paint);
    if (node.visual.cold && shows(paint)) boxes_.paint_backdrop(clipped(paint));
    open_group_layer(paint);

    if (shows(paint)) {
      boxes_.paint(clipped(paint));
    } else {
      boxes_.fold_unpulled(node);
    }
    if (paint.in_view && paint.visible()) regions_.record(paint);
    const auto clip = own_clip(paint);
    if (clip) narrow(paint, *clip);
    if (const auto& widths = paint.cold().clip_edges) fade({*widths * paint.scale, clip->bounds});
    if (shows(paint)) contents_.paint(clipped(paint));
    if (node.input || node.flags.ime_area) texts_.report_input_area(paint);

    const Vec2 scrolled = paint.around.mapping.scroll;
    const Fades edge_fades = placer_.enter(paint);
    if (node.scroll()) fade_viewport_edges(*node.scroll(), edge_fades);
    mark_spring_ids(paint);
    record(paint, scrolled);
    hand_on(paint, clip);
  }

  /// Everything drawn since the last node that drew, its layers' begin records included, moves
  /// with this node's spring track.
  void mark_spring_ids(const NodePaint& paint) {
    if (options_.spring_ids) {
      list_.spring_ids.resize(list_.instances.size(), records_.inherited[paint.index].spring_id);
    }
  }

  /// Whether a plainly placed node is done with once it is recorded: nothing of it can be seen,
  /// and it hands its children the surroundings it was given, with its opacity.
  bool passes_unseen(const NodePaint& paint) const {
    const Node& node = paint.node;
    return !paint.in_view && paint.presented.mask.is_none() && !node.input &&
           !node.flags.ime_area && !node.scroll() && !paint.cold().clip_rounded &&
           !paint.cold().clip_edges && !may_open_group_layer(paint);
  }

  /// The short way through a plain node out of sight, which nearly all of a long list is: what the
  /// full visit would record of it, and hand its children.
  bool pass_by(NodeIndex index, const Node& node, const weft_motion::Presented& presented,
               const Parent& parent) {
    const el::Extras* extras = node.extras.get();
    if (node.visual.raise || node.input || node.flags.ime_area || (extras && extras->scroll) ||
        !presented.mask.is_none()) {
      return false;
    }
    const auto unseen = placer_.place_unseen(index, node, presented, parent.around);
    if (!unseen) return false;
    boxes_.fold_unpulled(node);
    const Surroundings& outer = parent.around;
    const float opacity = outer.opacity * unseen->opacity;
    const float alpha = outer.alpha * unseen->opacity;
    const el::Visual& visual = node.visual;
    if (opacity > kInvisible && outer.draws &&
        (visual.cache_layer || alpha < 1 || presented.blur > 0 || visual.plus_lighter)) {
      return false;
    }

    use_clipping(parent.clipping);
    const Rect box = unseen->box.rect();
    // Mostly the node changes nothing of its surroundings, and its children share its parent's.
    if (opacity == outer.opacity && alpha == outer.alpha && unseen->hover == outer.hover &&
        !(outer.blur < presented.blur)) {
      record(index, box, outer, outer.mapping.scroll, false);
      if (!has_children(index)) return true;
      // A raised descendant sets up each clip of its ancestors again, this node's none.
      if (!parent.own_clip) {
        slots_[index] = static_cast<std::uint32_t>(&parent - parents_.data());
      } else {
        hand_on(index, Parent{outer, clipping_slot_, std::nullopt});
      }
      return true;
    }
    Surroundings around = outer;
    around.hover = unseen->hover;
    around.opacity = opacity;
    around.alpha = alpha;
    around.blur = std::max(around.blur, presented.blur);
    record(index, box, around, around.mapping.scroll, false);
    if (has_children(index)) hand_on(index, Parent{around, clipping_slot_, std::nullopt});
    return true;
  }

  void hand_on(NodeIndex index, const Parent& parent) {
    slots_[index] = static_cast<std::uint32_t>(parents_.size());
    parents_.push_back(parent);
  }

  void hand_on(const NodePaint& paint, const std::optional<RoundedBounds>& clip) {
    if (has_children(paint.index)) hand_on(paint.index, {paint.around, hand_on_clipping(), clip});
  }

  static bool shows(const NodePaint& paint) {
    return paint.in_view && paint.around.draws && paint.visible();
  }

  NodePaint& clipped(NodePaint& paint) const {
    paint.clip = &clipping_->running;
    return paint;
  }

  void record(const NodePaint& paint, Vec2 scrolled) {
    record(paint.index, paint.box, paint.around, scrolled, paint.in_view);
  }

  void record(NodeIndex index, const Rect& box, const Surroundings& around, Vec2 scrolled,
              bool in_view) {
    records_.boxes[index] = Rect::at(box.origin() / env_.scale(), box.size() / env_.scale());
    records_.scales[index] = around.mapping.scale;
    records_.in_view[index] = in_view;
    // Field by field, which spares building the whole record first: this runs for every node.
    Inh& inherited = records_.inherited[index];
    inherited.opacity = around.opacity;
    inherited.scale = around.mapping.scale;
    inherited.blur = around.blur;
    inherited.clip = around.shown.rect();
    inherited.fades = clipping_->shown.all.widths;
    inherited.scroll = scrolled;
    inherited.content_scroll = around.mapping.scroll;
    inherited.shift = around.mapping.shift;
    inherited.turn = around.turn;
    inherited.scale_motion = around.scale_motion;
  }

  // Clips.

  void use_clipping(std::uint32_t slot) {
    clipping_slot_ = slot;
    clipping_ = &clippings_[slot];
  }

  /// The place of the visited node's clipping in `clippings_`, where it is added if it is its own.
  std::uint32_t hand_on_clipping() {
    if (clipping_ != &own_clipping_) return clipping_slot_;
    clippings_.push_back(own_clipping_);
    return static_cast<std::uint32_t>(clippings_.size() - 1);
  }

  /// Most nodes leave their parent's clipping as it is, so it is copied only to be changed.
  Clipping& edit_clipping() {
    if (clipping_ != &own_clipping_) own_clipping_ = *clipping_;
    clipping_ = &own_clipping_;
    return own_clipping_;
  }

  void narrow(NodePaint& paint, const RoundedBounds& to) {
    paint.around.shown = paint.around.shown.intersection(to.bounds);
    paint.around.cull = paint.around.cull.intersection(to.bounds);
    if (!paint.around.draws || edit_clipping().running.narrow(to)) return;
    open_layer(paint, display::Instance::begin_layer({}, {}, {}));
    narrow(paint, to);
  }

  void fade(const Fades& fades) {
    Clipping& clipping = edit_clipping();
    Fades running = clipping.running.fades();
    running.add(fades);
    clipping.running.set_fades(running);
    clipping.running_for_stuck.add(fades);
    clipping.shown.add(fades);
  }

  void fade_viewport_edges(const el::ScrollSpec& viewport, const Fades& fades) {
    Clipping& clipping = edit_clipping();
    const auto add = [&](Fades& all, Fades& for_stuck) {
      for_stuck.take_edges(all, viewport.scrolls_x(), viewport.scrolls_y());
      all.add(fades);
    };
    Fades running = clipping.running.fades();
    add(running, clipping.running_for_stuck);
    add(clipping.shown.all, clipping.shown.for_stuck);
    clipping.running.set_fades(running);
  }

  void spare_from_edge_fade(const NodePaint& paint) {
    const bool sideways = paint.node.extras->sticky->edge == el::Sticky::Edge::Left;
    Clipping& clipping = edit_clipping();
    Fades running = clipping.running.fades();
    running.take_edges(clipping.running_for_stuck, sideways, !sideways);
    clipping.running.set_fades(running);
    clipping.shown.all.take_edges(clipping.shown.for_stuck, sideways, !sideways);
  }

  /// The masks of transitions and of growing rows cut the node itself, not only what is in it.
  void apply_masks(NodePaint& paint) {
    if (const weft_motion::Mask& mask = paint.presented.mask; !mask.is_none()) {
      const Bounds inside = inside_insets(paint.box, mask.insets * paint.scale);
      narrow(paint, {inside, {}});
      fade({mask.feathers * paint.scale, inside});
    }
    if (const RowPlace* row = rows_.place_of(paint.index); row && row->extent) {
      Bounds inside = display::unbounded;
      inside.bottom = paint.box.bottom();
      if (row->lift > 0) inside.top = paint.box.y;
      narrow(paint, {inside, {}});
      fade({{.bottom = row->feather * paint.scale}, inside});
    }
  }

  // Layers.

  /// The layer takes over the running clip, so what is in it starts out unclipped.
  void open_layer(const NodePaint& paint, const display::Instance& begin, bool cached = false) {
    layers_.open(paint.index, begin.clipped(clipping_->running.packed()), cached);
    edit_clipping().running = {};
    edit_clipping().running_for_stuck = {};
  }

  /// False for nearly every node: nothing could make it need a layer.
  static bool may_open_group_layer(const NodePaint& paint) {
    const el::Visual& visual = paint.node.visual;
    return paint.visible() && paint.around.draws &&
           (visual.cache_layer || paint.around.alpha < 1 || paint.presented.blur > 0 ||
            visual.plus_lighter);
  }

  void open_group_layer(NodePaint& paint) {
    if (!may_open_group_layer(paint)) return;
    const el::Visual& visual = paint.node.visual;
    Surroundings& around = paint.around;
    const display::LayerStyle style{
        .opacity = around.alpha,
        .blur = paint.presented.blur * paint.scale,
        .plus_lighter = visual.plus_lighter && placer_.has_translucent_child(paint)};
    const bool overlaps =
        around.alpha < 1 &&
        (has_children(paint.index) || (paint.cold().shape && paint.cold().shape->overlaps()));
    const auto use = visual.cache_layer || (overlaps && cache_.fades_alone(paint))
                         ? cache_.open(paint)
                         : LayerCache::Use::None;
    const bool cached = use != LayerCache::Use::None;
    if (!cached && !overlaps && !(style.blur > 0) && !style.plus_lighter) return;

    open_layer(paint, display::Instance::begin_layer(paint.box, {}, style), cached);
    around.alpha = 1;
    around.draws = use != LayerCache::Use::Reuse;
    // A cached picture must be whole, since it may be moved.
    around.cull = cached ? display::unbounded : around.cull.outset(display::blur_reach(style.blur));
  }

  void open_turned_layer(NodePaint& paint) {
    const std::uint32_t outer = paint.around.turn;
    records_.turns.push_back(compose_turn(outer ? &records_.turns[outer - 1] : nullptr, paint));
    enter_turn(paint, static_cast<std::uint32_t>(records_.turns.size()));
  }

  void enter_turn(NodePaint& paint, std::uint32_t number) {
    const Turn& turn = records_.turns[number - 1];
    Surroundings& around = paint.around;
    if (around.draws) {
      open_layer(paint,
                 display::Instance::begin_layer(turn.rect, {}, {}).turned(turn.angle, turn.pivot));
    }
    edit_clipping().shown = {};
    around.turn = number;
    around.shown = display::unbounded;
    if (!around.cull.empty()) around.cull = around.cull.turned(-turn.angle, turn.pivot);
  }

  // Nodes that are painted after all others.

  void leave_all_layers(NodePaint& paint) {
    const Parent& window = parents_.front();
    use_clipping(window.clipping);
    paint.around.turn = 0;
    paint.around.shown = window.around.shown;
    paint.around.cull = window.around.cull;
    paint.around.draws = true;
  }

  void break_free(NodePaint& paint) {
    leave_all_layers(paint);
    paint.around.opacity = paint.around.alpha = 1;
  }

  /// A raised node keeps the turns, the clips and the opacity of its ancestors.
  void reopen_ancestors(NodePaint& paint) {
    leave_all_layers(paint);
    paint.around.alpha = paint.around.opacity;
    reopen_around(paint, paint.index);
    reopen_fades(parent_of(paint.index));
  }

  void reopen_around(NodePaint& paint, NodeIndex index) {
    const auto ancestor = tree_.parent(index);
    if (!ancestor) return;
    const Parent& state = parent_of(index);
    if (!is_flying(*ancestor)) reopen_around(paint, *ancestor);
    if (state.around.turn != paint.around.turn && state.around.turn != 0) {
      reopen_fades(parent_of(*ancestor));
      enter_turn(paint, state.around.turn);
    }
    if (state.own_clip) narrow(paint, *state.own_clip);
    narrow(paint, {state.around.shown, {}});
  }

  void reopen_fades(const Parent& state) {
    Clipping& clipping = edit_clipping();
    clipping.shown = clippings_[state.clipping].shown;
    clipping.running.set_fades(clipping.shown.all);
    clipping.running_for_stuck = clipping.shown.for_stuck;
  }

  std::vector<Parent>& parents_;
  std::vector<Clipping>& clippings_;
  std::vector<std::uint32_t>& slots_;
  std::vector<const weft_motion::Presented*>& presented_;
  std::vector<std::uint32_t>& scene_slots_;
  /// That of the node being visited: its parent's, at `clipping_slot_`, or `own_clipping_`.
  const Clipping* clipping_ = nullptr;
  std::uint32_t clipping_slot_ = 0;
  Clipping own_clipping_;
};

Painter::Painter(PainterNeeds needs) : PainterNeeds(needs) {}
Painter::~Painter() = default;

void Painter::paint() {
  const PhaseTimer timer(FramePhase::Paint);
  text_.begin_frame_pinned(pages_in_flight());
  list_.clear();
  reset_records();

  const std::vector<SelectionRange> selection = selection_.ranges();
  rows_.place_all();
  placer_.begin_paint();
  cache_.begin_paint(selection);
  boxes_.begin_paint();
  texts_.begin_paint(selection);

  Walk(*this).run();
  end_spring_ids();
  record_turned_boxes();
  // A video that moved on while off screen, or paused between two frames, still shows anew.
  if (std::exchange(records_.shown_video_hash, records_.video_hash) != records_.video_hash) {
    records_.video_playing = true;
  }
}

void Painter::reset_records() {
  const std::size_t count = tree_.size();
  records_.begin_paint(tree_);
  records_.ids.resize(count);
  records_.boxes.assign(count, {});
  records_.scales.assign(count, 1);
  records_.in_view.assign(count, false);
  records_.inherited.resize(count);
  if (!options_.spring_ids && std::exchange(spring_ids_kept_, false)) {
    for (Inh& inherited : records_.inherited) inherited.spring_id = 0;
  }
  spring_ids_kept_ = options_.spring_ids;
  records_.turns.clear();
  records_.hits.clear();
  records_.help_targets.clear();
  records_.drop_targets.clear();
  records_.covering.clear();
  records_.materials.clear();
  records_.glyph_count = 0;
  records_.loops_active = records_.scale_settling = records_.video_playing = false;
  records_.video_hash = 0;
  records_.next_loop_start.reset();
}

// Text flights draw glyphs that were placed in earlier frames.
std::uint32_t Painter::pages_in_flight() const {
  std::uint32_t pages = 0;
  for (const flight::TextFlight& flight : motion_.text_flights) {
    for (const display::Instance& glyph : flight.glyphs) {
      if (glyph.kind() == display::Kind::Glyph) pages |= 1U << std::min(glyph.atlas_page(), 31U);
    }
  }
  return pages;
}

void Painter::record_turned_boxes() {
  records_.unturned_boxes.clear();
  if (records_.turns.empty()) return;
  records_.unturned_boxes = records_.boxes;
  for (NodeIndex index = 0; index < tree_.size(); ++index) {
    if (const std::uint32_t turn = records_.inherited[index].turn) {
      Rect& box = records_.boxes[index];
      box = records_.turns[turn - 1].bbox(box.scaled(env_.scale())).scaled(1 / env_.scale());
    }
  }
}

void Painter::end_spring_ids() {
  if (options_.spring_ids) list_.spring_ids.resize(list_.instances.size(), 0);
}

// Tooltips and text flights are drawn after the last paint.
void Painter::end_frame() {
  end_spring_ids();
  images_.end_frame();
}

void Painter::forget(NodeId id) {
  cache_.forget(id);
  forget_scroll(id);
}

std::array<float, 4> Painter::clear_color() const {
  if (env_.transparent()) return {};
  const auto root = application_root(tree_, app_);
  if (!root) return {0, 0, 0, 1};
  const Node& node = tree_[*root];
  const Color fill =
      Channels(scene_.store(), node.id).value(PropId::FillColor, live_values_.fill_of(node));
  const display::Premul opaque = premul(fill.with_alpha(1), env_.blend_srgb());
  return {opaque.r, opaque.g, opaque.b, 1};
}

void Painter::forget_scroll(NodeId viewport) {
  records_.scrolls.erase(viewport);
}

}  // namespace weft::runtime
