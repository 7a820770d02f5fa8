/*
 * Moves elements along spring paths to their places, starting at an element that held the same
 * flight key or at the text of a named element. `capture` has to run before the commit, since it
 * measures the old tree; `start` then compares that tree with the next and gives the scene its
 * paths. During paint, `offset_fix` records how far the surroundings have scrolled, and `landed`,
 * `restart` and `carried` work from that record. Flights under way are entries in
 * `motion_.element_flights`; a launch also has a record in `launches_`, which lives no longer than
 * its entry once `keep_launches` has run.
 */
#include "weft/runtime/flight/flights.h"

#include <algorithm>
#include <cmath>
#include <ranges>
#include <unordered_set>
#include <utility>

#include "base/debug_quoted.h"
#include "weft/el/tx.h"
#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

using weft_motion::Carry;
using weft_motion::LayoutAnim;
using weft_motion::PropId;
using weft_motion::SettleClass;
using weft_motion::Spring;

constexpr Spring kFlightSpring{0.4f, 0};

// The transaction's motion comes first, then the element's own spring, then the default.
Spring spring_for(const el::Tx& tx, std::optional<Spring> own = std::nullopt) {
  return tx.requests.motion ? tx.requests.motion->spring : own.value_or(kFlightSpring);
}

Vec2 per_axis(Vec2 a, Vec2 b) {
  return {a.x * b.x, a.y * b.y};
}

float longer_axis(Vec2 vector) {
  return std::max(std::abs(vector.x), std::abs(vector.y));
}

// Requires `extras`. Nodes found through `flight_keys` have it, because their flight key is stored
// there.
bool is_bound(const Node& node, live::Target target) {
  return std::ranges::count(node.extras->bindings, target, &live::Bound::target) > 0;
}

/// From an element's corner to that of the first text in it.
Vec2 text_offset(const LiveValues& live, const NodeTree& tree, NodeIndex element, float scale) {
  // The element itself is tried first, then its descendants in tree order. Without any laid-out
  // text the offset is zero, and the element's corner stands in for the text.
  for (NodeIndex index = element; index < tree.subtree_end(element); ++index) {
    const Node& node = tree[index];
    if (live.shown_text(node) && live.shown_layout(node)) {
      return text_origin(live, node, node.rect, scale) - tree[element].rect.origin();
    }
  }
  return {};
}

}  // namespace

void Flights::capture(el::Tx& tx) {
  for (el::FlightRequest& request : std::exchange(tx.requests.text_flights, {})) {
    texts_.capture(std::move(request));
  }
  for (el::FlightRequest& request : std::exchange(tx.requests.launches, {})) {
    // A launch whose source is missing or shows no laid-out text is dropped here.
    const auto source = tree_.find_named(request.from);
    if (!source || !live_values_.shown_text(tree_[*source]) ||
        !live_values_.shown_layout(tree_[*source])) {
      continue;
    }
    // The point is stored instead of the node, because the commit may remove the source before
    // `launch` needs it.
    requests_.push_back(
        {std::move(request.to),
         text_origin(live_values_, tree_[*source], records_.box_of(tree_, *source), env_.scale())});
  }
}

// Starting.

void Flights::start(const NodeTree& next, const el::Tx& tx, bool animated) {
  // Both exchanges come before the early return. The keys must follow the committed tree even when
  // nothing flies, and launch requests of a commit without animation must not linger until a later
  // one.
  const std::vector<Keyed> before = std::exchange(keyed_, flight_keys(next));
  const std::vector<LaunchRequest> requests = std::exchange(requests_, {});
  if (!animated || motion_.reduced_motion) return;

  for (const Keyed& old : std::views::reverse(before)) {
    const auto old_index = tree_.index_of(old.id);
    // An old holder can hand over its place only if it is gone from the next tree, still known to
    // the scene and not already leaving.
    if (next.index_of(old.id) || !old_index || !scene_.contains(old.id) ||
        scene_.is_leaving(old.id)) {
      continue;
    }
    const auto heir = std::ranges::find(keyed_, old.key, &Keyed::key);
    const auto index = heir != keyed_.end() ? next.index_of(heir->id) : std::nullopt;
    // An heir that was already mounted stays where it is; only an entering one flies.
    if (index && enters(next[*index])) match(next, *old_index, *index, tx);
  }
  for (const LaunchRequest& request : requests) launch(next, request, spring_for(tx));
}

/// Of several elements with one key, the last counts.
std::vector<Flights::Keyed> Flights::flight_keys(const NodeTree& next) const {
  std::vector<Keyed> keyed;
  // The views point at the strings in the nodes and not at the copies in `keyed`, which move when
  // the vector grows.
  std::unordered_set<std::string_view> seen;
  // Walking backwards lets the last element with a key claim it. For the keys a, b, a the second a
  // and then b are kept, the first a is warned about, and the final reversal gives b, a.
  for (const Node& node : std::views::reverse(next.live_nodes())) {
    if (!node.extras || !node.extras->flight) continue;
    const std::string& key = node.extras->flight->key;
    if (seen.insert(key).second) {
      keyed.push_back({key, node.id});
    } else {
      log_.warn("duplicate matched id " + base::debug_quoted(key) +
                ": the last element in tree order is matched; give each element its own id");
    }
  }
  std::ranges::reverse(keyed);
  return keyed;
}

// A node that was on its way out and is wanted again counts as entering.
bool Flights::enters(const Node& node) const {
  const auto before = tree_.index_of(node.id);
  return !before || tree_.leaving(*before);
}

void Flights::match(const NodeTree& next, NodeIndex old_index, NodeIndex index, const el::Tx& tx) {
  const Node& old = tree_[old_index];
  const Node& node = next[index];
  Vec2 offset;
  // The old parent's index fits the paint records only while these are current; otherwise the
  // offset stays zero. Example: an old parent scrolled by 120 has a shift of -120 and a new
  // surrounding scrolled by 20 has -20, so the offset is -100, plus what a sticky element was
  // displaced by.
  if (records_.current(tree_)) {
    offset = shift_inside(old.parent) - shift_inside(painted_ancestor(next, index));
    if (old_index < records_.sticky_shifts.size()) offset.y += records_.sticky_shifts[old_index];
  }
  // A fill that is still animating is taken at its present value, so the colour does not jump at
  // the handover.
  const bool fill_moves = scene_.store().is_animating(old.id, PropId::FillColor);
  const Color fill =
      fill_moves ? *scene_.get<Color>(old.id, PropId::FillColor) : live_values_.fill_of(old);
  const auto opacity = scene_.get<float>(old.id, PropId::Opacity);

  const Spring spring = spring_for(tx, node.extras->flight->spring);
  scene_.match_geometry_offset(old.id, node.id, LayoutAnim::of(spring), offset);
  // The new node is first set to the old value and then animated, so that the spring starts from
  // what was on screen. Equal values need no animation.
  const auto carry_over = [&](PropId prop, SettleClass settle, auto from, auto to) {
    if (from == to) return;
    scene_.set(node.id, prop, settle, from);
    scene_.animate(node.id, prop, settle, spring, to);
  };
  // A bound fill or opacity is left to its binding.
  if (!is_bound(node, live::Target::Fill)) {
    carry_over(PropId::FillColor, SettleClass::Color, fill, node.visual.fill);
  }
  if (opacity && !is_bound(node, live::Target::Opacity)) {
    carry_over(PropId::Opacity, SettleClass::Opacity, *opacity, node.visual.opacity);
  }
  note_flight(node);
}

void Flights::launch(const NodeTree& next, const LaunchRequest& request, Spring spring) {
  const auto index = next.find_named(request.target);
  if (!index || !enters(next[*index])) return;
  const Node& node = next[*index];

  // The scene knows nothing of scrolling and scaling, so the point is taken out of both.
  Point from = request.from;
  const auto around = painted_ancestor(next, *index);
  const Vec2 shift = shift_inside(around);
  if (around) {
    const Inh& inside = records_.inherited[*around];
    // Undoes the surroundings in order: first the shift, then the scale, then the scrolling. With
    // a shift of 100, a scale of 2 and a scroll of 40, a point at 300 becomes (300 - 100) / 2 + 40
    // = 140. The lower bound keeps a scale of zero from dividing by zero.
    from = (from - inside.shift) / std::max(inside.scale, 0.0001f) + inside.content_scroll;
  }
  // Lines up the text and not the corner: if the text begins 8 points inside the element, the
  // element starts 8 points before the point.
  from -= text_offset(live_values_, next, *index, env_.scale());

  scene_.launch(node.id, Rect::at(from, node.rect.size()), LayoutAnim::of(spring));
  note_flight(node);
  // A node has one launch record at most. The new one starts from the present shift and has no
  // paint yet, so `blend` answers zero until `offset_fix` has run.
  std::erase_if(launches_, [&](const Launch& other) { return other.id == node.id; });
  launches_.push_back({node.id, shift});
}

void Flights::note_flight(const Node& node) {
  std::erase_if(motion_.element_flights,
                [&](const ElementFlight& flight) { return flight.id == node.id; });
  motion_.element_flights.push_back({node.id, node.local});
}

/// As an index into the paint records.
std::optional<NodeIndex> Flights::painted_ancestor(const NodeTree& next, NodeIndex index) const {
  for (NodeIndex ancestor : next.ancestors(index)) {
    // Ancestors that are new in this tree have no paint record and are passed over, as are those
    // whose recorded box is all zero.
    const auto before = tree_.index_of(next[ancestor].id);
    const auto painted = before ? records_.painted_index(tree_, *before) : std::nullopt;
    if (painted && records_.boxes[*painted] != Rect{}) return painted;
  }
  return std::nullopt;
}

Vec2 Flights::shift_inside(std::optional<NodeIndex> painted) const {
  return painted ? -records_.inherited[*painted].content_scroll : Vec2{};
}

// Landing.

std::vector<NodeId> Flights::landed() const {
  // A quarter of a device pixel, in points: 0.125 at a scale of 2. The velocity is divided by 60,
  // so the node must also be moving by no more than that in a sixtieth of a second.
  const float near = 0.25f / std::max(env_.scale(), 1.0f);
  std::vector<NodeId> ids;
  for (const ElementFlight& flight : motion_.element_flights) {
    auto lead = scene_.path_lead(flight.id);
    if (!lead) continue;
    if (const Launch* launch = launch_of(flight.id)) {
      // The scene's lead knows nothing of the offset that paint adds for scrolling, so it is added
      // here. The velocity from `blend` includes the scrolling itself; taking that out keeps
      // steady scrolling from holding up the landing.
      lead = *lead + blend(*launch) - Carry{.velocity = launch->shift_velocity};
    }
    if (longer_axis(lead->offset) <= near && longer_axis(lead->velocity) / 60 <= near) {
      ids.push_back(flight.id);
    }
  }
  return ids;
}

void Flights::land(NodeId id) {
  // The entry has to go first, since `keep_launches` drops only launches that have none.
  std::erase_if(motion_.element_flights,
                [&](const ElementFlight& flight) { return flight.id == id; });
  keep_launches();
  scene_.land_path(id);
}

Carry Flights::restart(NodeId id) {
  Launch* launch = launch_of(id);
  if (!launch || !launch->painted) return {};
  // `blend` and `carried` both measure from `start_shift`, so they are read before it moves to the
  // last painted shift. After that the scroll offset counts from zero again, and what was still
  // owed lives on in `carry`.
  const Carry blended = blend(*launch);
  launch->carry = carried(*launch);
  launch->carry_window = remaining(id);
  launch->start_shift = launch->painted->shift;
  return blended;
}

void Flights::keep_launches() {
  std::erase_if(launches_, [&](const Launch& launch) {
    return std::ranges::count(motion_.element_flights, launch.id, &ElementFlight::id) == 0;
  });
}

// Scrolling during a launch.

const Flights::Launch* Flights::launch_of(NodeId id) const {
  const auto found = std::ranges::find(launches_, id, &Launch::id);
  return found == launches_.end() ? nullptr : &*found;
}

Flights::Launch* Flights::launch_of(NodeId id) {
  return const_cast<Launch*>(std::as_const(*this).launch_of(id));
}

Vec2 Flights::remaining(NodeId id) const {
  // A node without a travel value has nothing left to go; a progress of 0.25 leaves 0.75.
  const auto progress = scene_.store().get<Vec2>(id, PropId::Travel);
  return progress ? Vec2{1, 1} - *progress : Vec2{};
}

Vec2 Flights::offset_fix(NodeIndex index, Vec2 scrolled) {
  Launch* launch = launch_of(tree_[index].id);
  if (!launch) return {};
  const Launch::Painted now{-scrolled, motion_.clock, ledger_.applies()};
  // Across a commit, a change of the shift is a jump and no velocity.
  const auto before = std::exchange(launch->painted, now);
  if (before && before->applies == now.applies && now.time > before->time) {
    launch->shift_velocity =
        (now.shift - before->shift) / static_cast<float>(now.time - before->time);
  }
  return blend(*launch).offset;
}

Carry Flights::blend(const Launch& launch) const {
  if (!launch.painted) return {};
  const Vec2 left = remaining(launch.id);
  const Vec2 speed = scene_.store().sample_velocity(launch.id, PropId::Travel).value_or(Vec2{});
  const Vec2 scrolled = launch.painted->shift - launch.start_shift;
  // The offset cancels scrolling fully at the start of the path and not at all at its end. If the
  // shift has changed by -50 with 0.6 of the path left, the offset is 30. The velocity is the rate
  // of change of the scrolling and this offset together, that is, of the travelled share times the
  // change of shift.
  return {-per_axis(left, scrolled),
          per_axis(speed, scrolled) + per_axis(Vec2{1, 1} - left, launch.shift_velocity)};
}

Vec2 Flights::carried(NodeIndex index) const {
  const Launch* launch = launch_of(tree_[index].id);
  return launch ? carried(*launch) : Vec2{};
}

Vec2 Flights::carried(const Launch& launch) const {
  // A carry fades out over the last part of the new path. With a carry of 12 and a window of 0.6,
  // 0.9 left still gives 12 and 0.3 left gives 6. A window near zero gives nothing and avoids the
  // division.
  const auto share = [](float left, float window) {
    return window > 1e-4f ? std::clamp(left / window, 0.0f, 1.0f) : 0;
  };
  const Vec2 left = remaining(launch.id);
  return blend(launch).offset + per_axis(launch.carry, {share(left.x, launch.carry_window.x),
                                                        share(left.y, launch.carry_window.y)});
}

}  // namespace weft::runtime
