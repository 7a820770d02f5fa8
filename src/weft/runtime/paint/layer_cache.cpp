/*
 * Keeps two hashes for a cached subtree: one of the inputs it would be drawn from, checked before
 * the walk and able to spare it, and one of the instances it produced, which names the content of
 * its texture. begin_paint comes first in a paint, because it advances the paint count and hashes
 * the window-wide state that input hashes start from. open compares and leaves its findings in
 * open_; close takes them out, updates the record and ends the scope with a marker. Only one layer
 * is open at a time, so a cached subtree inside another is drawn as part of the outer one.
 */
#include "weft/runtime/paint/layer_cache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "base/hash.h"
#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

constexpr float kLargestTexture = 4096;
// Also the floor of the divisor in close, so that a picture drawn at scale 0 can't cause a
// division by zero.
constexpr float kSameScale = 0.0001f;
/// A texture is stretched for this long after the last change of its scale.
constexpr double kStretchSeconds = 0.1;
/// Below this many pixels a fading subtree costs too little to draw for a texture to pay.
constexpr float kFadeCachePixels = 128 * 128;

// Asked twice: in open with the node's own box, and in close with what was really drawn, which
// overflow and blur may have made larger.
bool fits_a_texture(Size size) {
  return size.width <= kLargestTexture && size.height <= kLargestTexture;
}

// Uses floor rather than truncation, so that the result stays from 0 up to 1 left of the origin
// too: -0.25 gives 0.75.
Vec2 phase_of(Point corner) {
  return {corner.x - std::floor(corner.x), corner.y - std::floor(corner.y)};
}

// Hashes in steps of 1/64 from the origin, so that moving the layer along with its contents
// changes nothing: 10.5 from origin 10 and 30.5 from origin 30 both add 32. Unbounded clip edges
// go in as they are, since taking the origin off them would tie the hash to where the layer lies.
void add_position(base::FxHasher& hash, float position, float origin) {
  if (std::abs(position) >= display::unbounded.right) {
    hash.add(position);
  } else {
    hash.add(std::lround((position - origin) * 64));
  }
}

template <class Words>
void add_words(base::FxHasher& hash, const Words& words) {
  // The cast compiles only for types of exactly 16 bytes. Bits are compared, not values, so 0 and
  // -0 count as different, which costs no more than another drawing.
  for (auto word : std::bit_cast<std::array<std::uint64_t, 2>>(words)) hash.add(word);
}

void add_instance(base::FxHasher& hash, const display::Instance& instance, Point origin) {
  hash.add(instance.kind());
  if (instance.kind() == display::Kind::LayerEnd) return;
  const Rect& rect = instance.rect;
  add_position(hash, rect.x, origin.x);
  add_position(hash, rect.y, origin.y);
  // Sizes don't move with the layer, so nothing is taken off them.
  add_position(hash, rect.width, 0);
  add_position(hash, rect.height, 0);
  add_position(hash, instance.clip.left, origin.x);
  add_position(hash, instance.clip.top, origin.y);
  add_position(hash, instance.clip.right, origin.x);
  add_position(hash, instance.clip.bottom, origin.y);
  add_words(hash, instance.radii);
  add_words(hash, instance.fill);
  add_words(hash, instance.border);
  add_words(hash, instance.params);
  add_words(hash, instance.uv);
  add_words(hash, instance.fade);
}

}  // namespace

void LayerCache::begin_paint(std::span<const SelectionRange> selection) {
  ++paints_;
  // A fading subtree's picture goes with the first paint that didn't open it.
  std::erase_if(layers_, [&](const auto& entry) {
    const auto index = tree_.index_of(entry.first);
    // A node that is gone loses its record at once. For a fading one the count has already moved
    // on: a record opened in paint 7 survives the start of paint 8 (7 + 1 < 8 is false) and goes
    // at the start of paint 9 unless paint 8 opened it.
    return !index || (!tree_[*index].visual.cache_layer && entry.second.opened_in + 1 < paints_);
  });
  // With no node asking for a texture, no record and no active motion that could be a fade, the
  // key isn't needed and may stay out of date.
  if (!tree_.summary().any_cached_layer && layers_.empty() && !scene_.store().any_active()) return;

  base::FxHasher key;
  key.add(env_.scale()).add(env_.blend_srgb()).add(env_.dark()).add(text_.smoothing().bits());
  add_words(key, env_.dark() ? env_.accent().focus_dark : env_.accent().focus_light);
  key.add(keyboard_.focus.view()).add(keyboard_.focus_visible).add(keyboard_.pointer_focus);
  // No focused link has to differ from link 0, hence the largest value.
  key.add(keyboard_.focused_link.value_or(~std::size_t{0}));
  // The whole selection goes in, so a change of it anywhere makes each cached subtree be drawn
  // again. Those it doesn't touch still end with the same fingerprint and keep their texture.
  for (const SelectionRange& range : selection) key.add(range.node).add(range.start).add(range.end);
  frame_key_ = key.finish();
}

// Both entries must go: if the resident one stayed, a later drawing with the same fingerprint
// would be taken as already held.
void LayerCache::forget(NodeId id) {
  layers_.erase(id);
  resident_.erase(std::to_underlying(id));
}

bool LayerCache::is_resident(NodeId id, std::uint64_t fingerprint) const {
  const std::uint64_t* held = lookup(resident_, std::to_underlying(id));
  return held && *held == fingerprint;
}

LayerCache::Use LayerCache::open(const NodePaint& paint) {
  if (open_ || !paint.in_view || paint.box.empty() || !fits_a_texture(paint.box.size())) {
    return Use::None;
  }
  const auto inputs = inputs_of(paint);
  Record* record = lookup(layers_, paint.node.id);
  if (!inputs) {
    // Without this, a subtree that comes to rest with its earlier inputs would match the old
    // record straight away. Clearing them forces one drawing after the motion.
    if (record) record->inputs.reset();
    return Use::None;
  }

  // The generation covers what a commit changes, which is why the input hash needs only what
  // changes between commits. Equal inputs alone aren't enough either: the texture must still be
  // held with this fingerprint.
  bool reuse = record && record->generation == tree_.generation() && record->inputs == inputs &&
               is_resident(paint.node.id, record->fingerprint);
  if (record) record->opened_in = paints_;
  if (record && std::abs(paint.scale - record->drawn_scale) > kSameScale) {
    const bool moving = scale_is_moving(*record, paint);
    // A texture drawn now would be out of date by the next frame.
    if (moving && !reuse) return Use::None;
    // While the scale moves, the old texture is stretched; once it has settled, reuse turns false
    // and the subtree is drawn at its new scale. The phase isn't compared on this path.
    reuse &= moving;
  } else if (record) {
    record->seen_scale = paint.scale;
    // At an unchanged scale the texture can shift only by whole pixels. Drawn at x = 10.25, it
    // serves at 14.25 but not at 14.5.
    reuse &= record->phase == phase_of(paint.box.origin());
  }
  open_ = {paint.index, paint.box, paint.scale, *inputs, records_.glyph_count, reuse};
  return reuse ? Use::Reuse : Use::Draw;
}

bool LayerCache::scale_is_moving(Record& record, const NodePaint& paint) {
  if (!options_.ease_scale_changes) return false;
  // Compares with the scale of the last look, not with the drawn one, so the wait starts again at
  // each further change. The time is set before the test below, so the paint that notices a change
  // already counts as moving. A change seen at 2.0 s stretches the texture until 2.1 s.
  if (std::abs(std::exchange(record.seen_scale, paint.scale) - paint.scale) > kSameScale) {
    record.scale_changed_at = timeline_.clock();
  }
  const bool moving = timeline_.clock() - record.scale_changed_at < kStretchSeconds ||
                      paint.around.scale_motion == ScaleMotion::Unscaled;
  // Gathered with |= so that a settled layer can't clear what another layer of this paint has set.
  records_.scale_settling |= moving;
  return moving;
}

// Nothing when something in the subtree may look different in the next frame.
std::optional<std::uint64_t> LayerCache::inputs_of(const NodePaint& paint) const {
  base::FxHasher inputs;
  inputs.add(frame_key_).add(paint.around.hover).add(paint.stuck);
  const auto add = [&](NodeIndex index) {
    // These are placed by what lies outside the layer, or drawn outside it.
    const Node& node = tree_[index];
    // The layer's own root is exempt from this, because its place is known to the layer; only
    // nodes below it make the subtree uncacheable.
    const bool strays = node.extras->anchor || node.extras->sticky || node.visual.raise;
    const auto signature =
        strays && index != paint.index ? std::nullopt : signature_of(index, index == paint.index);
    if (signature) inputs.add(*signature);
    return signature.has_value();
  };

  for (NodeIndex index = paint.index; index < tree_.subtree_end(paint.index); ++index) {
    if (!add(index)) return std::nullopt;
  }
  // Nodes stored after the live ones are outside the range above but may still belong to this
  // subtree. One of them is enough to give up.
  for (NodeIndex index = tree_.live_count(); index < tree_.size(); ++index) {
    if (tree_.contains(paint.index, index)) return std::nullopt;
  }
  return inputs.finish();
}

// What can change about a node between commits without a running motion.
std::optional<std::uint64_t> LayerCache::signature_of(NodeIndex index, bool root) const {
  if (changes_by_itself(index, root)) return std::nullopt;
  const Node& node = tree_[index];
  const Channels channels(scene_.store(), node.id);
  base::FxHasher signature;
  // These go in by value, so a steady hover or press can still be cached; running motion has been
  // ruled out above.
  for (PropId prop : {PropId::Hover, PropId::Press, PropId::PressScale}) {
    signature.add(channels.held(prop, 0));
  }
  if (const ScrollState* state = node.scroll() ? scroll_.state_of(index) : nullptr) {
    signature.add(state->x.offset).add(state->x.end).add(state->y.offset).add(state->y.end);
    signature.add(state->slack.track.current);
  }
  if (const Cold<el::TextSpec>& text = live_values_.shown_text(node);
      text && !text->links.empty()) {
    const LinkStates states = links_.states(index);
    signature.add(states.hovered.value_or(~0U)).add(states.pressed.value_or(~0U));
  }
  return signature.finish();
}

// An entrance or an exit fades too, and may move the node, which moves the picture with it.
bool LayerCache::fades(NodeId id) const {
  return scene_.store().animates_only(id, {PropId::Opacity, PropId::Presence});
}

bool LayerCache::fades_alone(const NodePaint& paint) {
  const Size size = paint.box.size() * paint.scale;
  if (size.width * size.height < kFadeCachePixels || paint.presented.blur > 0 ||
      paint.presented.scale != 1 || !fades(paint.node.id)) {
    return false;
  }
  // One that slides by parts of a pixel would need its picture drawn again for every frame: it is
  // drawn as it is for as long as it fades.
  Record* record = lookup(layers_, paint.node.id);
  if (!record) return true;
  // Sticks once set: a return to the old phase doesn't bring the picture back while the record
  // lives.
  record->slides |= record->phase != phase_of(paint.box.origin());
  // open isn't called for a sliding node, so the record is kept alive here. Otherwise begin_paint
  // would erase it, and the next paint would find none, answer true and draw a picture again.
  if (record->slides) record->opened_in = paints_;
  return !record->slides;
}

bool LayerCache::changes_by_itself(NodeIndex index, bool root) const {
  const Node& node = tree_[index];
  const el::VisualCold& cold = *node.visual.cold;
  // signature_of records nothing of these, so a node that has one must be refused here or its
  // changes would go unnoticed.
  if (cold.image || cold.surface || cold.effect || cold.material || cold.backdrop_blur > 0 ||
      !node.extras->bindings.empty() || node.text->live ||
      (node.input && node.path == keyboard_.focus)) {
    return true;
  }
  const bool moves = Channels(scene_.store(), node.id).any_moves() && !(root && fades(node.id));
  if (moves || motion_.loops.contains(node.id)) return true;
  if (const Stack* stack = lookup(motion_.stacks, node.id); stack && stack->moving) return true;
  if (const auto* row = lookup(motion_.grows, node.id); row && !row->at_rest()) return true;
  const RevealState* reveal = lookup(motion_.reveal_states, node.id);
  if (reveal && !reveal->words.empty()) return true;
  return std::ranges::any_of(motion_.text_flights, [&](const flight::TextFlight& flight) {
    return flight.departs(node.path.view(), node.key()) || text_flights_.lands_on(index);
  });
}

bool LayerCache::close(display::LayerScope scope, std::optional<Bounds> drawn) {
  // open_ must be set, so this may only follow an open that didn't return None. Emptying it lets
  // the next layer open, whichever way this one ends.
  const Open layer = *std::exchange(open_, std::nullopt);
  const NodeId id = tree_[layer.index].id;
  const Point corner = layer.box.origin();
  const auto seal = [&](const Bounds& bounds, std::uint64_t fingerprint) {
    list_.end_cached_layer(scope, bounds.rounded_out().rect(),
                           {std::to_underlying(id), fingerprint});
  };

  if (layer.reused) {
    const Record& record = layers_.at(id);
    const bool stretched = std::abs(layer.scale - record.drawn_scale) > kSameScale;
    // The bounds are relative to the corner, so they grow from there: drawn at 1 and shown at 1.5,
    // a width of 100 becomes 150 before the move to the present corner.
    const float stretch = stretched ? layer.scale / std::max(record.drawn_scale, kSameScale) : 1;
    seal(Bounds::of(record.bounds.rect().scaled(stretch).translated(corner)), record.fingerprint);
    // The skipped walk counted no glyphs, so those of the recorded drawing are added in its place.
    records_.glyph_count += record.glyphs;
    return true;
  }

  const float blur_reach = display::blur_reach(list_.instances[scope.begin].layer_blur());
  // The node's box is included even where nothing was drawn in it, and the blur is added last so
  // that it spreads from the united area.
  if (drawn) drawn = drawn->united(Bounds::of(layer.box)).outset(blur_reach).rounded_out();
  if (!drawn || !fits_a_texture(drawn->rect().size())) {
    forget(id);
    return false;
  }

  const std::uint64_t fingerprint = fingerprint_of(scope, layer);
  layers_[id] = {.fingerprint = fingerprint,
                 .inputs = layer.inputs,
                 .generation = tree_.generation(),
                 .bounds = Bounds::of(drawn->rect().translated(-corner)),
                 .phase = phase_of(corner),
                 .drawn_scale = layer.scale,
                 .seen_scale = layer.scale,
                 .scale_changed_at = -std::numeric_limits<double>::infinity(),
                 .glyphs = records_.glyph_count - layer.glyphs_before,
                 .opened_in = paints_};
  // Keeps the begin record and drops the contents the texture already shows. This has to wait
  // until the fingerprint has read them, and must come before the end marker is added.
  if (is_resident(id, fingerprint)) list_.instances.resize(scope.begin + 1);
  seal(*drawn, fingerprint);
  return true;
}

std::uint64_t LayerCache::fingerprint_of(display::LayerScope scope, const Open& layer) const {
  const Node& node = tree_[layer.index];
  const display::Instance& begin = list_.instances[scope.begin];
  const auto& version = node.visual.cold->content_version;
  base::FxHasher hash;
  hash.add(node.id).add(begin.layer_blur()).add(begin.is_plus_lighter());
  hash.add(env_.blend_srgb()).add(text_.smoothing().bits());
  hash.add(layer.scale).add(layer.box.width).add(layer.box.height);
  // Hashed in two steps so that a missing version differs from version 0.
  hash.add(version.has_value()).add(version.value_or(0));

  // From the pixel's corner: a texture moves only by whole pixels.
  const Point origin = layer.box.origin() - phase_of(layer.box.origin());
  // Starts after the begin record, of which only blur and blending were added above. A step of a
  // fade therefore leaves the fingerprint as it was.
  for (const display::Instance& instance : std::span(list_.instances).subspan(scope.begin + 1)) {
    add_instance(hash, instance, origin);
  }
  // 0 is kept for a record that hasn't been drawn, so a hash that comes out as 0 becomes 1.
  return std::max<std::uint64_t>(hash.finish(), 1);
}

}  // namespace weft::runtime
