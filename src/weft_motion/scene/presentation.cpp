/*
 * Turns dirty tree nodes into drawable records, parents before children. A pass marks the dirty
 * slots in a bitset ordered by rank and takes the lowest set bit over and over; presenting a node
 * marks its children, so a change reaches the whole subtree. Each node is placed from its parent's
 * stored placements, then snapped, masked and flagged. Ranks go stale when the tree is reshaped,
 * so the order is rebuilt before anything is scheduled.
 */
#include "weft_motion/scene/presentation.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "weft_motion/scene/exact_geometry.h"

namespace weft_motion {
namespace {

constexpr std::size_t bits_per_word = 64;

/// A placement is worked out twice: from the tracks' values, and from their targets.
enum class When : bool { Now, AtRest };

template <LaneValue T>
T read(const SceneTree& tree, const Node& node, When when, PropId prop, const T& fallback) {
  return when == When::Now ? tree.value_or(node, prop, fallback)
                           : tree.target_or(node, prop, fallback);
}

Look look_of(const SceneTree& tree, const Node& node, When when) {
  const Look look = node.presence.look(read(tree, node, when, PropId::Presence, 1.0f));
  // Reduced motion keeps the fade alone; translation, scale, blur, level and reveal fall back to
  // the defaults of `Look`.
  return tree.store().reduced_motion() ? Look{.opacity = look.opacity} : look;
}

Rect laid_rect(const SceneTree& tree, Slot slot, When when) {
  const Node& node = tree[slot];
  if (node.path) {
    return along_path(node.path->start, node.frame.translated(tree.laid_parent_origin(slot)),
                      read(tree, node, when, PropId::Travel, Vec2{1, 1}));
  }
  Rect rect = read(tree, node, when, PropId::Frame, node.frame);
  if (node.parent == no_index) return rect;

  const Node& parent = tree[node.parent];
  // At rest the parent has its final width, so the trailing shift below applies only to the
  // current placement.
  if (when == When::AtRest) return rect.translated(parent.at_rest.origin);
  rect = rect.translated(parent.now.origin);
  // With a parent laid out 300 wide but now 240, a child at x 250 and 40 wide moves to 190, and
  // its gap to the right edge stays 10.
  if (node.ride_trailing) rect.x += parent.now.size.x - parent.frame.width;
  return rect;
}

Placement place(const SceneTree& tree, Slot slot, When when, const Look& look) {
  const Rect rect = laid_rect(tree, slot, when);
  const Vec2 size{rect.width, rect.height};
  const Vec2 offset = read(tree, tree[slot], when, PropId::Offset, Vec2{});
  // The first origin leaves out the node's own translation and offset, the second has both.
  // Children are placed from the second, so they move along with their parent.
  return {rect.origin(), rect.origin() + look.translation(size) + offset, size};
}

MotionKinds own_motion(const SceneTree& tree, const Node& node) {
  // A node on a path counts as travelling even when no track of it is animating.
  MotionKinds kinds = node.path ? motion_kinds(PropId::Travel) : 0;
  for (std::size_t index = 0; index < scene_prop_count; ++index) {
    if (tree.store().is_animating(node.tracks[index])) {
      kinds |= motion_kinds(static_cast<PropId>(index));
    }
  }
  return kinds;
}

// Tells whether the resting placement needs working out apart from the current one. It reads the
// parent's placements, so the parent has to be presented first.
bool is_under_way(const SceneTree& tree, const Node& node) {
  if (node.ride_trailing) return true;
  if (node.parent != no_index && tree[node.parent].at_rest.origin != tree[node.parent].now.origin) {
    return true;
  }
  // `place` reads these four tracks. A further one read there belongs here too, or a value in
  // mid-motion would be copied into `at_rest`.
  const auto moves = [&](PropId prop) { return tree.store().is_animating(node.track(prop)); };
  return moves(PropId::Frame) || moves(PropId::Offset) || moves(PropId::Presence) ||
         moves(PropId::Travel);
}

Mask mask_of(const SceneTree& tree, const Node& node, const Look& look) {
  Mask mask;
  if (const auto lanes = tree.store().values_of(node.track(PropId::Mask)); lanes.size() == 4) {
    // The track stores its lanes as left, top, right, bottom, unlike the order of these
    // initializers.
    mask.insets = {.top = lanes[1], .right = lanes[2], .bottom = lanes[3], .left = lanes[0]};
  }
  const std::optional<Reveal>& reveal = node.presence.reveal;
  if (!reveal || !(look.reveal > 0)) return mask;

  // Indexed by the numeric value of `RevealEdge`, so reordering that enum changes which side is
  // clipped.
  constexpr float weft::Edges::* sides[] = {&weft::Edges::right, &weft::Edges::left,
                                            &weft::Edges::bottom, &weft::Edges::top};
  const auto side = sides[static_cast<std::size_t>(reveal->edge)];
  const bool sideways = reveal->edge == RevealEdge::Right || reveal->edge == RevealEdge::Left;
  // A reveal of 0.25 on a width of 200 clips 50 more, and a feather of 80 is then cut to 50. The
  // size comes from `node.now`, which must already be set for this pass.
  const float clipped =
      std::min(look.reveal, 1.0f) * (sideways ? node.now.size.x : node.now.size.y);
  mask.insets.*side += clipped;
  mask.feathers.*side = std::min(reveal->feather, clipped);
  return mask;
}

std::uint32_t flags_of(const SceneTree& tree, const Node& node, const Presented& record,
                       bool parent_changed) {
  const std::uint32_t own = own_motion(tree, node);
  std::uint32_t flags = own << 8;
  if (own != 0 || node.dirty) flags |= Presented::changed_itself;
  if (!record.mask.is_none()) flags |= Presented::masked;
  if (record.blur > 0) flags |= Presented::blurred;
  if (parent_changed) {
    // `parent_changed` is set only after the parent was presented, so its record exists. Joining
    // its own and inherited kinds passes a grandparent's motion down as well.
    const Presented& parent = *tree[node.parent].presented;
    const std::uint32_t inherited = parent.own_motion() | parent.inherited_motion();
    flags |= Presented::parent_changed | inherited << 16;
  }
  return flags;
}

// Stores the placements in the node before building the record, since the mask and the children
// read them. The flags come last because they depend on the finished mask and blur.
const Presented& present_node(SceneTree& tree, Slot slot, bool parent_changed) {
  Node& node = tree[slot];
  const Look look = look_of(tree, node, When::Now);
  node.now = place(tree, slot, When::Now, look);
  node.at_rest = is_under_way(tree, node)
                     ? place(tree, slot, When::AtRest, look_of(tree, node, When::AtRest))
                     : node.now;

  const Rect rect = snap(node.now.origin, node.now.size, tree.store().pixel_scale());
  const Vec2 anchor = node.presence.scale_anchor;
  const float blur = look.blur + tree.value_or(node, PropId::Blur, 0.0f);
  const float opacity = look.opacity * tree.value_or(node, PropId::Opacity, node.opacity);
  const bool leaving = node.presence.phase == Phase::Leaving;

  // Opacity, level and scale are bounded here, so an overshooting curve can't leave their ranges.
  // Blur under 1/64 becomes 0, which also keeps the `blurred` flag off.
  node.presented = Presented{
      .id = node.id,
      .parent = node.parent == no_index ? std::nullopt : std::optional(tree[node.parent].id),
      .origin = rect.origin(),
      .size = {rect.width, rect.height},
      .anchor = node.now.origin + Vec2{node.now.size.x * anchor.x, node.now.size.y * anchor.y},
      .radius = tree.value_or(node, PropId::Radius, node.radius),
      .fill = tree.value_or(node, PropId::Fill, node.fill),
      .mask = mask_of(tree, node, look),
      .opacity = std::clamp(opacity, 0.0f, 1.0f),
      .scale = std::max(look.scale * tree.value_or(node, PropId::Scale, 1.0f), 0.0f),
      .rotation = tree.value_or(node, PropId::Rotation, 0.0f),
      .blur = blur >= 1.0f / 64 ? blur : 0,
      .level = std::clamp(look.level, 0.0f, 1.0f),
      .phase = node.presence.phase,
      .interactive = !(leaving && node.transition.inert_while_leaving)};
  node.presented->flags = flags_of(tree, node, *node.presented, parent_changed);
  // Cleared only now, as `flags_of` reads it to set `changed_itself`.
  node.dirty = false;
  return *node.presented;
}

}  // namespace

Rect snap(Vec2 origin, Vec2 size, float pixel_scale) {
  const float steps = 64 * pixel_scale;
  const auto round = [steps](float value) { return std::round(value * steps) / steps; };
  // At scale 2 a step is 1/128 point. An origin of 10.003 with width 5.002 has edges 10.003 and
  // 15.005, which round to 10 and 15.0078; the width becomes 5.0078, though rounded alone it would
  // be 5.
  return Rect::from_edges(round(origin.x), round(origin.y), round(origin.x + size.x),
                          round(origin.y + size.y));
}

void Presenter::present(SceneTree& tree, std::vector<Presented>& records) {
  if (tree.dirty().empty()) return;
  // Has to precede `schedule`, which needs a valid rank for every slot it is given.
  if (tree.take_reshaped()) rebuild_order(tree);
  for (Slot slot : tree.dirty()) {
    if (tree[slot].dirty) schedule(slot);
  }
  tree.dirty().clear();

  // Children rank after their parent, so the bits set on the way are all still ahead.
  for (std::size_t word = 0; word < due_.size(); ++word) {
    while (due_[word] != 0) {
      const Slot slot = order_[word * bits_per_word + std::countr_zero(due_[word])];
      // Clears the lowest set bit, as 1100 becomes 1000. The loop reads the word afresh, so
      // children whose bits fall in the same word are still found.
      due_[word] &= due_[word] - 1;
      records.push_back(present_node(tree, slot, parent_changed_[slot]));
      // Reset at once, because `rebuild_order` resizes this vector without clearing it.
      parent_changed_[slot] = false;
      for (Slot child = tree[slot].first_child; child != no_index;
           child = tree[child].next_sibling) {
        parent_changed_[child] = true;
        // A child that is dirty itself may already have its bit; setting it again still gives one
        // record.
        schedule(child);
      }
    }
  }
}

void Presenter::rebuild_order(const SceneTree& tree) {
  order_.clear();
  ranks_.resize(tree.slot_count());
  parent_changed_.resize(tree.slot_count());
  // The extra word covers the remainder: 130 slots need three words, where the division gives two.
  due_.resize(tree.slot_count() / bits_per_word + 1);

  const auto append_siblings = [&](Slot first) {
    for (Slot slot = first; slot != no_index; slot = tree[slot].next_sibling) {
      ranks_[slot] = static_cast<std::uint32_t>(order_.size());
      order_.push_back(slot);
    }
  };
  append_siblings(tree.first_root());
  // `order_` grows during this loop and serves as its queue, hence an index, which survives
  // reallocation. Roots A and B with children C, D of A and E of B give A, B, C, D, E.
  for (std::size_t rank = 0; rank < order_.size(); ++rank) {
    append_siblings(tree[order_[rank]].first_child);
  }
}

void Presenter::schedule(Slot slot) {
  // Rank 70 is bit 6 of word 1. The one is 64 bits wide because the shift goes up to 63.
  due_[ranks_[slot] / bits_per_word] |= std::uint64_t{1} << (ranks_[slot] % bits_per_word);
}

}  // namespace weft_motion
