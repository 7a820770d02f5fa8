/*
 * Ties node properties to blocks of lanes and drives them frame by frame. Each track is found by
 * its key, linked into its node's list, and listed in active_ while it moves or waits for a
 * delayed start. Animating or setting a track edits its lanes at once, while tick visits the
 * active tracks, refreshes their cached values and retires those that are done. Times are read
 * from the track's own clock, so the global time has to be set before the tick that should show
 * it. Events and touched ids collect along the way for the caller to read.
 */
#include "weft_motion/store/store.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.h"

namespace weft_motion {
namespace {

Tolerance tolerance_for(SettleClass settle, float pixel_scale) {
  switch (settle) {
    case SettleClass::Position:
    case SettleClass::Blur:
    case SettleClass::Radius:
    // The tolerance shrinks as the pixel scale grows: 1/128 at scale 1, 1/256 at scale 2.
    case SettleClass::Scroll: return Tolerance::of(1 / (128 * pixel_scale));
    case SettleClass::Scale:
    case SettleClass::Angle:
    case SettleClass::Presence: return Tolerance::of(0.00001f);
    case SettleClass::Opacity:
    case SettleClass::Color: return Tolerance::of(1.0f / 1024);
    case SettleClass::Other: break;
  }
  return Tolerance::of(0.0001f);
}

// Under reduced motion, movement and changes of size jump to their target, while opacity, color
// and presence keep a short fade. Scroll and unclassified properties keep their curve, as do
// decays, whose end depends on their velocity and not on a given target.
Curve reduce(const Curve& curve, SettleClass settle) {
  if (curve.is_instant() || curve.as<Decay>()) return curve;
  switch (settle) {
    case SettleClass::Position:
    case SettleClass::Scale:
    case SettleClass::Angle:
    case SettleClass::Blur:
    case SettleClass::Radius: return Instant{};
    case SettleClass::Opacity:
    case SettleClass::Color:
    case SettleClass::Presence: return Tween{0.18f, CubicBezier::ease_in_out()};
    case SettleClass::Scroll:
    case SettleClass::Other: break;
  }
  return curve;
}

}  // namespace

void AnimationStore::set_pixel_scale(float scale) {
  // A scale below 1 counts as 1, and so does NaN, since fmax returns its other argument.
  pixel_scale_ = std::fmax(scale, 1.0f);
}

void AnimationStore::set_node_time_scale(NodeId node, float scale) {
  // Negative scales pause the node; NaN and infinities fall back to normal speed.
  scale = std::isfinite(scale) ? std::max(scale, 0.0f) : 1;
  if (scale == node_time_scale(node)) return;

  // Read before assign, which moves the node to another clock.
  const double old_time = node_time(node);
  const Clocks::Id clock = clocks_.assign(node, scale);
  const double offset = clocks_.time(clock) - old_time;
  for (std::uint32_t at = first_of_node_.find(node); at != no_index;
       at = tracks_[at].next_of_node) {
    Track& track = tracks_[at];
    // Shifting by the gap between the clocks keeps each motion's progress. If the old clock reads
    // 5 and the new one 8, a layer begun at 4.5 moves to 7.5 and is still 0.5 s in.
    for (std::uint32_t lane : track.block.lanes()) lanes_.shift(lane, offset);
    track.clock = clock;
    // A track that was skipped while paused has to be sampled again once its clock runs.
    track.sampled_at_rest = false;
    refresh_schedule(track);
  }
}

TrackId AnimationStore::find(NodeId node, PropId prop) const {
  const std::uint32_t index = by_key_.find({node, prop});
  return index == no_index ? TrackId{} : id_at(index);
}

TrackId AnimationStore::ensure(NodeId node, PropId prop, SettleClass settle,
                               std::span<const float> initial) {
  // For an existing track the initial values serve only to check the lane count; its state is left
  // alone.
  if (const TrackId existing = find(node, prop)) {
    check_lanes(existing, initial.size());
    return existing;
  }
  // The new track goes to the head of its node's list, so the old head becomes its successor.
  const std::uint32_t index = tracks_.add({.key = {node, prop},
                                           .block = lanes_.allocate(initial),
                                           .next_of_node = first_of_node_.find(node),
                                           .clock = clocks_.of(node),
                                           .settle = settle});
  // The pool never shrinks, so this only adds counters. A reused index keeps its raised
  // generation.
  generations_.resize(tracks_.size());
  by_key_.assign({node, prop}, index);
  first_of_node_.assign(node, index);
  return id_at(index);
}

void AnimationStore::remove_track(NodeId node, PropId prop) {
  const std::uint32_t index = by_key_.find({node, prop});
  if (index == no_index) return;

  const std::uint32_t next = tracks_[index].next_of_node;
  std::uint32_t before = first_of_node_.find(node);
  // The list is singly linked, so the predecessor has to be searched for from the head.
  if (before != index) {
    while (tracks_[before].next_of_node != index) before = tracks_[before].next_of_node;
    tracks_[before].next_of_node = next;
  } else if (next != no_index) {
    first_of_node_.assign(node, next);
  } else {
    first_of_node_.erase(node);
  }
  // The node's time scale stays, even when this was its last track.
  free_track(index);
}

void AnimationStore::remove_node(NodeId node) {
  // The step reads next_of_node from a track that was just freed. That works because the pool
  // leaves a released record readable until its position is reused, and nothing in the loop adds a
  // track.
  for (std::uint32_t at = first_of_node_.find(node); at != no_index;
       at = tracks_[at].next_of_node) {
    free_track(at);
  }
  first_of_node_.erase(node);
  clocks_.release(node);
}

void AnimationStore::set_raw(TrackId id, std::span<const float> values) {
  check_lanes(id, values.size());
  Track& track = tracks_[id.index];
  for (std::uint32_t i = 0; i < track.block.count; ++i)
    lanes_.set(track.block.first + i, values[i]);
  // With no layer running and nothing queued, the schedule holds the same values that
  // refresh_schedule would compute.
  track.busy_until = -never;
  track.next_due = never;
  release_token(track, true);
  deactivate(track);
  changed_since_tick_.push_back(id);
}

bool AnimationStore::set_changed(TrackId id, std::span<const float> values) {
  // A moving track is set even if its present values match, since its motion has to stop.
  if (!is_animating(id) && std::ranges::equal(values_of(id), values)) return false;
  set_raw(id, values);
  return true;
}

bool AnimationStore::animate_raw(TrackId id, std::span<const float> targets, const Anim& anim,
                                 std::span<const float> velocities) {
  check_lanes(id, targets.size());
  if (!velocities.empty()) check_lanes(id, velocities.size());
  Track& track = tracks_[id.index];
  const double now = clocks_.time(track.clock);
  // A queued start that has fallen due runs first, so that the new request departs from the motion
  // it should have begun and is compared with the right target.
  start_due_lanes(track, now);

  const bool delayed = anim.delay > 0;
  LaneStart request{.curve = reduced_motion_ ? reduce(anim.curve, track.settle) : anim.curve,
                    .time = delayed ? now + anim.delay : now};
  // Auto is decided on the curve after reduction: an opacity spring that was reduced to a tween
  // blends additively.
  request.additive =
      anim.blend == Blend::Additive || (anim.blend == Blend::Auto && request.curve.as<Tween>());

  bool started = false;
  for (std::uint32_t i = 0; i < track.block.count; ++i) {
    const std::uint32_t lane = track.block.first + i;
    request.target = targets[i];
    request.velocity = velocities.empty() ? anim.velocity : velocities[i];
    // NaN stands for no velocity given, which lets a caller set some lanes and leave others to
    // carry on with their own.
    if (request.velocity && std::isnan(*request.velocity)) request.velocity.reset();
    const bool already_heading_there = !request.velocity && !request.curve.as<Decay>() &&
                                       request.target == lanes_.final_target(lane);
    // Asking again for 100 while the lane is heading for 100 must not restart the curve. A given
    // velocity or a decay always starts.
    if (already_heading_there) continue;
    if (delayed) {
      // Whatever the lane is doing now goes on until the delay is over.
      lanes_.queue(lane, request);
    } else {
      start_lane(track, lane, request);
    }
    started = true;
  }

  if (started) activate(id.index);
  // A new motion takes over from the old token, which completes as replaced. If nothing started, a
  // nonzero token still attaches to the motion under way, or completes at once on a track at rest.
  // With neither a start nor a token, the old token stays.
  if (started || anim.token != 0) {
    release_token(track, true);
    track.token = anim.token;
    if (!is_animating(id)) release_token(track, false);
  }
  return started;
}

void AnimationStore::translate(TrackId id, std::span<const float> deltas) {
  check_lanes(id, deltas.size());
  const LaneBlock block = tracks_[id.index].block;
  for (std::uint32_t i = 0; i < block.count; ++i) lanes_.translate(block.first + i, deltas[i]);
  // A track at rest is not visited by tick, so the change is reported through this list.
  changed_since_tick_.push_back(id);
}

void AnimationStore::tick() {
  // Drops what was already there when the last tick ended. Events pushed between ticks, such as a
  // token replaced by set_raw, survive until the tick after this one.
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(events_seen_));
  touched_.clear();
  for (TrackId id : changed_since_tick_) {
    // The track may have been removed since it changed. An id can land in touched_ twice, for
    // example when its track was set and is also active.
    if (is_alive(id)) touched_.push_back(id);
  }
  changed_since_tick_.clear();

  for (std::size_t position = 0; position < active_.size();) {
    const std::uint32_t index = active_[position];
    advance(index);
    // A retired track's position now holds one that is still to be visited.
    if (tracks_[index].active_position != no_index) ++position;
  }
  events_seen_ = events_.size();
}

void AnimationStore::advance(std::uint32_t index) {
  Track& track = tracks_[index];
  const double now = clocks_.time(track.clock);
  // At rest means that time does not change the values: the clock is paused, or the layers are
  // over and the next start is still ahead. With layers over at 2 and a start due at 5, the first
  // frame after 2 is sampled and later ones are skipped until 5.
  const bool rests =
      clocks_.is_paused(track.clock) || (now >= track.busy_until && track.next_due > now);
  const bool was_sampled_at_rest = std::exchange(track.sampled_at_rest, rests);
  if (rests && was_sampled_at_rest) return;

  touched_.push_back(id_at(index));
  start_due_lanes(track, now);
  // Tested after the due starts ran, since they may have extended busy_until. A track that waits
  // for a queued start stays active even if nothing moves.
  if (now < track.busy_until || track.next_due != never) {
    for (std::uint32_t lane : track.block.lanes()) lanes_.advance(lane, now);
    return;
  }
  // Lands exactly on the targets, without the remainder that the tolerance allowed.
  for (std::uint32_t lane : track.block.lanes()) lanes_.settle(lane);
  events_.push_back({MotionEvent::Kind::Settled, track.key.node, track.key.prop});
  release_token(track, false);
  deactivate(track);
}

bool AnimationStore::any_active(PropId prop) const {
  return std::ranges::any_of(active_,
                             [&](std::uint32_t index) { return tracks_[index].key.prop == prop; });
}

bool AnimationStore::needs_frames() const {
  return std::ranges::any_of(
      active_, [&](std::uint32_t index) { return !clocks_.is_paused(tracks_[index].clock); });
}

std::optional<double> AnimationStore::waiting_until() const {
  double earliest = never;
  for (std::uint32_t index : active_) {
    const Track& track = tracks_[index];
    if (clocks_.is_paused(track.clock)) continue;
    const double now = clocks_.time(track.clock);
    // An active track with nothing queued needs a frame even if its layers are over, because it is
    // yet to be retired.
    if (track.next_due == never || track.busy_until > now) return std::nullopt;
    // Converts clock seconds to global ones: a wait of 2 s at scale 0.5 takes 4 s. Paused clocks
    // were skipped above, so the scale is not 0.
    const double wait = std::max(track.next_due - now, 0.0) / clocks_.scale(track.clock);
    earliest = std::min(earliest, time() + wait);
  }
  // Empty also when no unpaused track is active, so an empty result alone does not mean that
  // frames are needed; needs_frames tells the two apart.
  return earliest == never ? std::nullopt : std::optional(earliest);
}

bool AnimationStore::is_node_animating(NodeId node) const {
  if (active_.empty()) return false;
  for (std::uint32_t at = first_of_node_.find(node); at != no_index;
       at = tracks_[at].next_of_node) {
    if (tracks_[at].active_position != no_index) return true;
  }
  return false;
}

bool AnimationStore::animates_only(NodeId node, std::initializer_list<PropId> props) const {
  if (active_.empty()) return false;
  bool found = false;
  for (std::uint32_t at = first_of_node_.find(node); at != no_index;
       at = tracks_[at].next_of_node) {
    if (tracks_[at].active_position == no_index) continue;
    if (std::ranges::find(props, tracks_[at].key.prop) == props.end()) return false;
    found = true;
  }
  // False when none of the node's tracks is active, so the answer never holds vacuously.
  return found;
}

bool AnimationStore::is_heading_for(TrackId id, std::span<const float> values) const {
  if (!is_animating(id)) return false;
  check_lanes(id, values.size());
  std::uint32_t lane = tracks_[id.index].block.first;
  for (float value : values) {
    // Written as a negated comparison so that NaN counts as a mismatch.
    if (!(std::abs(lanes_.final_target(lane++) - value) <= 0.001f)) return false;
  }
  return true;
}

bool AnimationStore::targets_of(TrackId id, std::span<float> targets) const {
  return read_raw(id, Reading::Target, targets);
}

bool AnimationStore::sample_exact(TrackId id, std::span<Sample> samples) const {
  if (!is_alive(id)) return false;
  check_lanes(id, samples.size());
  const Track& track = tracks_[id.index];
  for (std::uint32_t i = 0; i < track.block.count; ++i) {
    // Computed for the clock's present time, so it can be ahead of the cached values that the last
    // tick left.
    samples[i] = lanes_.sample(track.block.first + i, clocks_.time(track.clock));
  }
  return true;
}

bool AnimationStore::read_raw(TrackId id, Reading reading, std::span<float> out) const {
  // A stale id is an ordinary false here, while a wrong lane count on a live track stops the
  // program.
  if (!is_alive(id)) return false;
  check_lanes(id, out.size());
  const Track& track = tracks_[id.index];
  for (std::uint32_t i = 0; i < track.block.count; ++i) {
    const std::uint32_t lane = track.block.first + i;
    switch (reading) {
      case Reading::Value: out[i] = lanes_.values(track.block)[i]; break;
      case Reading::Target: out[i] = lanes_.final_target(lane); break;
      case Reading::Velocity: out[i] = lanes_.velocities(track.block)[i]; break;
      case Reading::ExactVelocity:
        out[i] = lanes_.sample(lane, clocks_.time(track.clock)).velocity;
        break;
    }
  }
  return true;
}

void AnimationStore::check_lanes(TrackId id, std::size_t count) const {
  base::require(is_alive(id), "stale animation track");
  const Track& track = tracks_[id.index];
  if (track.block.count == count) return;
  base::fatal(
      fmt::format("property PropId({}) of NodeId({}) was created with {} lanes, used with {}",
                  std::to_underlying(track.key.prop), std::to_underlying(track.key.node),
                  track.block.count, count));
}

// Leaves the node's list to the caller, which has to relink or erase it. The token goes first,
// while the key still names the track for its event.
void AnimationStore::free_track(std::uint32_t index) {
  Track& track = tracks_[index];
  release_token(track, true);
  deactivate(track);
  lanes_.release(track.block);
  by_key_.erase(track.key);
  // Ids handed out for this index carry the old generation and no longer match.
  ++generations_[index];
  tracks_.release(index);
}

void AnimationStore::activate(std::uint32_t index) {
  Track& track = tracks_[index];
  // Needed for a track that is already active too, since its lanes have just changed.
  refresh_schedule(track);
  track.sampled_at_rest = false;
  if (track.active_position != no_index) return;
  track.active_position = static_cast<std::uint32_t>(active_.size());
  active_.push_back(index);
}

void AnimationStore::deactivate(Track& track) {
  if (track.active_position == no_index) return;
  // The last entry fills the gap: removing 4 from [4, 7, 9] leaves [9, 7]. If the track is itself
  // the last, the next line rewrites its own position, so clearing that position has to come at
  // the end.
  active_[track.active_position] = active_.back();
  tracks_[active_.back()].active_position = track.active_position;
  active_.pop_back();
  track.active_position = no_index;
}

void AnimationStore::release_token(Track& track, bool replaced) {
  if (track.token == 0) return;
  // The exchange clears the token, so it completes once.
  events_.push_back({MotionEvent::Kind::Completed, track.key.node, track.key.prop,
                     std::exchange(track.token, 0), replaced});
}

void AnimationStore::refresh_schedule(Track& track) {
  // These are the neutral values for the maximum and minimum below. Lanes that end at 2 and 5,
  // with one start due at 3, give busy_until 5 and next_due 3.
  track.busy_until = -never;
  track.next_due = never;
  for (std::uint32_t lane : track.block.lanes()) {
    track.busy_until = std::fmax(track.busy_until, lanes_.end_time(lane));
    track.next_due = std::fmin(track.next_due, lanes_.due_time(lane));
  }
}

void AnimationStore::start_due_lanes(Track& track, double now) {
  if (track.next_due > now) return;
  const Tolerance tolerance = tolerance_for(track.settle, pixel_scale_);
  for (std::uint32_t lane : track.block.lanes()) lanes_.start_if_due(lane, now, tolerance);
  // The started lanes have new ends and no queued start, so the old schedule no longer holds.
  refresh_schedule(track);
  // What started may already be over, and must then still be sampled and retired.
  track.sampled_at_rest = false;
}

void AnimationStore::start_lane(const Track& track, std::uint32_t lane, const LaneStart& request) {
  // Measures only springs that take over a position lane still in motion and were given no
  // velocity, since a given one changes the speed on purpose.
  const bool probed = retarget_probe_ && track.settle == SettleClass::Position &&
                      request.curve.as<Spring>() && !request.velocity &&
                      lanes_.end_time(lane) > request.time;
  // Has to be sampled before start replaces the layers; the jump is the difference at the same
  // instant afterwards.
  const float velocity_before = probed ? lanes_.sample(lane, request.time).velocity : 0;
  lanes_.start(lane, request, tolerance_for(track.settle, pixel_scale_));
  if (!probed) return;

  const float jump = std::abs(lanes_.sample(lane, request.time).velocity - velocity_before);
  ++retarget_probe_->retargets;
  retarget_probe_->max_velocity_jump = std::max(retarget_probe_->max_velocity_jump, jump);
}

}  // namespace weft_motion
