/*
 * Turns the visual values of one visited node into tracks of the motion scene, by setting,
 * animating or removing them. `apply_properties` runs `Pose` for radii, opacity, offset, scale,
 * rotation and blur, then `Paints` for colours, shadows and gradients; both write through
 * `Tracks`, which ties the scene to one node id. `Pose` reads the jump and shift that the node
 * walk left in the visit, so the node's frame has to be dealt with first.
 */
#include <algorithm>
#include <optional>

#include "weft/runtime/motion/apply_pass.h"
#include "weft/runtime/motion/node_walk.h"
#include "weft/runtime/tree/live_values.h"

namespace weft::runtime {
namespace {

using weft_motion::Anim;
using weft_motion::nth;
using weft_motion::PropId;
using weft_motion::SettleClass;

// Caps the layers that `shadows` goes through; a fifth layer gets no track from it.
constexpr std::size_t kAnimatedShadows = 4;

/// One node's tracks in the scene.
class Tracks {
 public:
  Tracks(weft_motion::Scene& scene, NodeId id) : scene_(scene), id_(id) {}

  bool has(PropId prop) const { return scene_.has_track(id_, prop); }
  bool is_animating(PropId prop) const { return scene_.store().is_animating(id_, prop); }
  void remove(PropId prop) { scene_.remove_track(id_, prop); }

  template <class T>
  std::optional<T> value(PropId prop) const {
    return scene_.get<T>(id_, prop);
  }
  template <class T>
  std::optional<T> target(PropId prop) const {
    return scene_.store().target<T>(id_, prop);
  }
  template <class T>
  void set(PropId prop, SettleClass settle, const T& to) {
    scene_.set(id_, prop, settle, to);
  }
  /// Without `anim`, at once.
  template <class T>
  void move(PropId prop, SettleClass settle, const std::optional<Anim>& anim, const T& to) {
    if (!anim) return set(prop, settle, to);
    scene_.animate(id_, prop, settle, *anim, to);
  }

  /// For a value that has no track as long as it is at `rest`.
  void move_from_rest(PropId prop, SettleClass settle, const std::optional<Anim>& anim, float rest,
                      float to) {
    // Without a target the value counts as resting: a scale of 1 then creates nothing, while 1.2
    // with an `anim` first sets the track to 1, so that the motion has a start. Where the target
    // is 1.2 already, returning early keeps the running motion from being asked for again.
    const auto heading_for = target<float>(prop);
    if (!heading_for && to == rest) return;
    if (anim && heading_for == to) return;
    if (anim && !heading_for) set(prop, settle, rest);
    move(prop, settle, anim, to);
  }

  /// For a value that paint reads from the node unless it is moving. `from` is null when the node
  /// had no such value.
  template <class T>
  void change(PropId prop, SettleClass settle, const std::optional<Anim>& anim, const T* from,
              const T& to) {
    // A value that stays the same is left alone even in mid-motion, so that an animation on its
    // way to it carries on.
    if (anim && from && *from == to) return;
    // While nothing moves, a snap or a missing `from` drops the track, and paint goes back to the
    // node's value. Otherwise the track is seeded with `from`. A running motion skips the seed,
    // which would throw it back to its start, and is redirected from where it is.
    if (!is_animating(prop)) {
      if (!anim || !from) return remove(prop);
      set(prop, settle, *from);
    }
    move(prop, settle, anim, to);
  }

 private:
  weft_motion::Scene& scene_;
  NodeId id_;
};

std::optional<Anim> unless(bool snaps, const Anim& anim) {
  return snaps ? std::nullopt : std::optional(anim);
}

Anim own_or(const Cold<Anim>& own, const Anim& usual) {
  return own ? *own : usual;
}

/// A text's colour or an icon's tint; null for other nodes.
const Color* foreground_of(const LiveValues& live, const Node& node) {
  if (const Cold<el::TextSpec>& text = live.shown_text(node)) return &text->color;
  return node.visual.cold->icon ? &node.visual.cold->icon_tint : nullptr;
}

/// What places and shapes a node.
class Pose {
 public:
  // `snaps_` covers a node new to the scene, one that was leaving, and motion that is switched off
  // or reduced. Radii, opacity, blur and the icon's turn go by narrower conditions of their own,
  // which don't ask about reduced motion.
  Pose(ApplyPass& pass, NodeVisit& visit)
      : store_(pass.scene.store()),
        tracks_(pass.scene, visit.node.id),
        pass_(pass),
        visit_(visit),
        node_(pass.next[visit.index]),
        cold_(*node_.visual.cold),
        snaps_(!visit.held || visit.leaving || visit.no_motion || pass.reduced_motion()) {}

  void apply() {
    // A node that the scene did not hold before has just been given its radii and opacity by the
    // walk's insertion.
    if (visit_.held) radii_and_opacity();
    if (!node_.extras->looping && !visit_.is_bound(live::Target::Offset)) offset();
    group_opacity();
    tracks_.move_from_rest(PropId::Zoom, SettleClass::Scale, motion(cold_.scale_motion), 1,
                           node_.factors.scale);
    if (tracks_.has(PropId::Zoom)) pass_.scaling.insert(node_.id);
    tracks_.move_from_rest(PropId::Rotation, SettleClass::Angle, motion(cold_.rotation_motion), 0,
                           node_.visual.rotation);

    const bool snaps_paint = !visit_.held || visit_.snaps_paint;
    if (!visit_.is_bound(live::Target::Blur)) {
      tracks_.move_from_rest(PropId::Blur, SettleClass::Blur,
                             unless(snaps_paint, own_or(cold_.blur_motion, visit_.spring)), 0,
                             node_.visual.blur);
    }
    if (cold_.icon) {
      tracks_.move_from_rest(PropId::IconTurn, SettleClass::Angle,
                             unless(snaps_paint, visit_.spring), 0, cold_.icon_turn);
    }
  }

 private:
  std::optional<Anim> motion(const Cold<Anim>& own) const {
    return unless(snaps_, own_or(own, visit_.spring));
  }

  void radii_and_opacity() {
    const bool snaps = visit_.unseen || visit_.no_motion;
    tracks_.move(PropId::Radius, SettleClass::Radius, unless(snaps, visit_.spring),
                 node_.visual.radii);
    if (visit_.is_bound(live::Target::Opacity)) return;

    // A motion with a delay or a token must not be asked for twice.
    const Cold<Anim>& own = node_.extras->opacity_motion;
    if (own && !snaps) {
      const auto target = tracks_.target<float>(PropId::Opacity);
      // A track without a target is judged by its current value: a node resting at 0.5 that still
      // wants 0.5 returns here, and its delay does not begin anew.
      if ((target ? target : tracks_.value<float>(PropId::Opacity)) == node_.visual.opacity) return;
    }
    tracks_.move(PropId::Opacity, SettleClass::Opacity, unless(snaps, own_or(own, visit_.spring)),
                 node_.visual.opacity);
  }

  // Serves two cases on one track. A new wanted offset is animated to, after the node has been
  // displaced by its layout jump. With an unchanged one, a shift displaces the node, which then
  // slides back along the layout curve. For a frame that went from y 100 to y 140 the jump is -40,
  // so the node starts out 40 higher, where it was drawn.
  void offset() {
    const Vec2 wanted = node_.visual.offset;
    if (wanted == Vec2{} && visit_.shift == 0 && !tracks_.has(PropId::Offset)) return;
    if (snaps_) return tracks_.set(PropId::Offset, SettleClass::Position, wanted);

    if (wanted != tracks_.target<Vec2>(PropId::Offset).value_or(Vec2{})) {
      if (visit_.jump != 0) displace(visit_.jump);
      tracks_.move(PropId::Offset, SettleClass::Position, motion(cold_.offset_motion), wanted);
    } else if (visit_.shift != 0) {
      // Sampled before `displace`, which sets the track and with it ends the motion under way. The
      // speed is handed back through `animate_raw` once `move` has set up the new motion, so that
      // a node shifted in mid-motion doesn't lose its momentum.
      const Vec2 velocity = store_.sample_velocity(node_.id, PropId::Offset).value_or(Vec2{});
      displace(visit_.shift);
      tracks_.move(PropId::Offset, SettleClass::Position, visit_.layout_curve, wanted);
      const auto track = store_.find(node_.id, PropId::Offset);
      if (track && velocity != Vec2{}) {
        store_.animate_raw(track, weft_motion::write_lanes(wanted), visit_.layout_curve,
                           weft_motion::write_lanes(velocity));
      }
    }
  }

  /// Keeps the node where it was on screen although its frame has jumped.
  void displace(float down) {
    const Vec2 current = tracks_.value<Vec2>(PropId::Offset).value_or(Vec2{});
    tracks_.set(PropId::Offset, SettleClass::Position, current + Vec2{0, down});
    // The walk copies this into the node's mark, which keeps the children from being skipped as
    // quiet.
    visit_.moved = true;
  }

  void group_opacity() {
    constexpr PropId kProp = PropId::GroupRest;
    auto anim = motion(node_.extras->opacity_motion);
    // An instant curve counts as no motion, so that a group opacity that has gone drops its track
    // at once below.
    if (anim && anim->curve.is_instant()) anim.reset();
    if (cold_.group_opacity) {
      // `move_from_rest` would create no track for a `rest` of 1, so the track is made here for
      // any node that has a group opacity.
      if (!tracks_.has(kProp)) tracks_.set(kProp, SettleClass::Opacity, 1.0f);
      return tracks_.move_from_rest(kProp, SettleClass::Opacity, anim, 1,
                                    cold_.group_opacity->rest);
    }
    // The group opacity has gone but its track remains. It is dropped when there is no motion to
    // use or when it rests at 1; until then each visit lists the node in `groups_to_rest`.
    if (!tracks_.has(kProp)) return;
    if (!anim || (!tracks_.is_animating(kProp) && tracks_.value<float>(kProp) == 1)) {
      return tracks_.remove(kProp);
    }
    tracks_.move_from_rest(kProp, SettleClass::Opacity, anim, 1, 1);
    pass_.groups_to_rest.insert(node_.id);
  }

  weft_motion::AnimationStore& store_;
  Tracks tracks_;
  ApplyPass& pass_;
  NodeVisit& visit_;
  const Node& node_;
  const el::VisualCold& cold_;
  const bool snaps_;
};

/// The colours and shadows that paint looks up in the scene.
class Paints {
 public:
  // `was_` is null for a node without a counterpart and for one that the scene did not hold. Its
  // colours then have no `from`, so `change` drops idle tracks instead of animating from a value
  // that was not on screen.
  Paints(ApplyPass& pass, const NodeVisit& visit)
      : tracks_(pass.scene, visit.node.id),
        live_(pass.live),
        visit_(visit),
        now_(visit.node.visual),
        was_(visit.before && visit.held ? &visit.before->visual : nullptr),
        anim_(unless(visit.snaps_paint, visit.color_spring)) {}

  void apply() {
    if (!visit_.is_bound(live::Target::Fill)) color(PropId::FillColor, &el::Visual::fill);
    if (now_.border_width > 0) borders();
    foreground();
    tint(PropId::HoverColor, &el::Visual::hover_color);
    tint(PropId::PressColor, &el::Visual::press_color);
    // Cold values from last time count as well, since a node that has lost its shadows must still
    // drop their tracks.
    if (!now_.cold && !(was_ && was_->cold)) return;

    const el::VisualCold& before = was_ ? *was_->cold : *Cold<el::VisualCold>();
    shadows(before.shadows, now_.cold->shadows);
    gradients(before, *now_.cold);
    if (const auto& outline = now_.cold->outline) {
      color(PropId::OutlineColor, before.outline ? &before.outline->color : nullptr,
            outline->color);
    }
  }

 private:
  void color(PropId prop, const Color* from, const Color& to) {
    tracks_.change(prop, SettleClass::Color, anim_, from, to);
  }
  void color(PropId prop, Color el::Visual::* member) {
    color(prop, was_ ? &(was_->*member) : nullptr, now_.*member);
  }
  void tint(PropId prop, Color el::Visual::* member) {
    // A transparent tint without a track needs nothing, but one that has a track must still be
    // taken to its transparent value.
    if ((now_.*member).a > 0 || tracks_.has(prop)) color(prop, member);
  }

  // The bottom border has a track only once it has had a colour of its own. That track starts from
  // what was shown: the border colour in mid-motion, or else the previous node's. It must be
  // seeded before `BorderColor` changes, which can set or remove the track that is read here. When
  // the own colour goes, the track follows the common border colour.
  void borders() {
    constexpr PropId kBottom = PropId::BorderBottomColor;
    const std::optional<Color>& bottom = now_.cold->border_bottom_color;
    if (bottom && !tracks_.has(kBottom)) {
      std::optional<Color> start;
      if (was_) start = was_->border_color;
      if (tracks_.is_animating(PropId::BorderColor))
        start = tracks_.value<Color>(PropId::BorderColor);
      if (start) tracks_.set(kBottom, SettleClass::Color, *start);
    }
    color(PropId::BorderColor, &el::Visual::border_color);
    if (bottom || tracks_.has(kBottom)) {
      tracks_.move(kBottom, SettleClass::Color, anim_, bottom.value_or(now_.border_color));
    }
  }

  // Text changes sooner than what is behind it, so that it stays legible in between.
  void foreground() {
    const Color* to = foreground_of(live_, visit_.node);
    if (!to) return;
    // Half the colour spring's duration, but never under 0.1: 0.3 becomes 0.15, and 0.12 becomes
    // 0.1.
    const weft_motion::Spring quick{std::max(visit_.color_spring.duration / 2, 0.1f),
                                    visit_.color_spring.bounce};
    tracks_.change(PropId::TextColor, SettleClass::Color, unless(visit_.snaps_paint, quick),
                   was_ ? foreground_of(live_, *visit_.before) : nullptr, *to);
  }

  void shadows(const std::vector<el::Shadow>& before, const std::vector<el::Shadow>& after) {
    const auto geometry = [](const el::Shadow& shadow) {
      // Packs the four numbers into a `Rect`, so that one track carries a layer's whole shape; the
      // last two slots hold blur and spread.
      return Rect{shadow.x, shadow.y, shadow.blur, shadow.spread};
    };
    const std::size_t layers = std::min(std::max(before.size(), after.size()), kAnimatedShadows);
    for (std::size_t layer = 0; layer < layers; ++layer) {
      const PropId color_prop = nth(PropId::ShadowColor, layer);
      const PropId shape_prop = nth(PropId::Shadow, layer);
      // Layers pair up by index. Going from three to one, layer 0 animates and layers 1 and 2 lose
      // their tracks. Going from one to three, the added layers match neither branch and get no
      // track.
      if (layer >= after.size()) {
        tracks_.remove(color_prop);
        tracks_.remove(shape_prop);
      } else if (layer < before.size()) {
        const Rect shape = geometry(before[layer]);
        color(color_prop, &before[layer].color, after[layer].color);
        tracks_.change(shape_prop, SettleClass::Radius, unless(visit_.snaps_paint, visit_.spring),
                       &shape, geometry(after[layer]));
      }
    }
  }

  void gradients(const el::VisualCold& before, const el::VisualCold& after) {
    if (const auto& to = after.gradient2) {
      const auto& from = before.gradient2;
      color(nth(PropId::GradientColor, 0), from ? &from->top : nullptr, to->top);
      color(nth(PropId::GradientColor, 1), from ? &from->bottom : nullptr, to->bottom);
    }
    const auto& from = before.gradient->stops;
    const auto& to = after.gradient->stops;
    // Stops pair up by index too: from two to three, the first two can animate, and the third
    // passes a null `from`, so that an idle track is removed.
    for (std::size_t stop = 0; stop < std::min(to.size(), el::Gradient::max_stops); ++stop) {
      color(nth(PropId::RadialColor, stop), stop < from.size() ? &from[stop].color : nullptr,
            to[stop].color);
    }
  }

  Tracks tracks_;
  const LiveValues& live_;
  const NodeVisit& visit_;
  const el::Visual& now_;
  const el::Visual* const was_;
  const std::optional<Anim> anim_;
};

}  // namespace

void apply_properties(ApplyPass& pass, NodeVisit& visit) {
  Pose(pass, visit).apply();
  Paints(pass, visit).apply();
}

}  // namespace weft::runtime
