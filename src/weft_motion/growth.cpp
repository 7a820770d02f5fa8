/*
 * Moves a height towards its target in fixed steps and derives the content's lift from that
 * height. Each step moves the height first, by a pursuit, a spring or a speed-limited spring, and
 * then sets the edge from the distance left. The methods that change a motion rewrite the target,
 * hold or lift line without advancing time. A retarget reads the flags and kind that set_kind
 * stores, so set_kind comes first when both change.
 */
#include "weft_motion/growth.h"

#include <algorithm>
#include <cmath>

namespace weft_motion {
namespace {

constexpr float dt = GrowTrack::step_seconds;
constexpr float arrived_within = 1.0f / 128;
constexpr float still_below = 0.5f;
constexpr float negligible_length = 1.0f / 64;

float speed_cap(float distance, bool capped) {
  if (capped) return 450;
  return distance > 240 ? 960 : 690;
}

void land(GrowTrack& track) {
  track.current = track.target;
  track.velocity = 0;
}

// The lift is banked before its line is dropped and the height jumps. After ride_up it roughly
// equals that jump.
void finish_hold(GrowTrack& track) {
  track.settled_lift += track.lift();
  track.lift_line.reset();
  track.hold.reset();
  land(track);
}

/// A critically damped pursuit that stiffens with recent growth, and once content stops arriving.
void pursue(GrowTrack& track, float remaining, bool capped) {
  // While content arrives the clock stays at 0 and urgency with it. Afterwards urgency reaches 1
  // in 0.15 s, or 36 steps, which lifts the base stiffness from 2.5 to 18. Energy alone reaches
  // the cap of 40 at 160.
  track.since_start = track.continuous ? 0 : track.since_start + dt;
  const float urgency = std::min(track.since_start / 0.15f, 1.0f);
  const float stiffness = std::min(std::max(2.5f + 15.5f * urgency, 0.25f * track.energy), 40.0f);
  const float acceleration = std::clamp(
      remaining * stiffness * stiffness - track.velocity * 2 * stiffness, -6000.0f, 6000.0f);
  // The root is the fastest speed that a braking of 6000 can stop within the remaining length: 600
  // for 30 points. It needs `remaining` above 0, which the caller checks.
  const float top_speed = std::min(speed_cap(remaining, capped), std::sqrt(12000 * remaining));

  // The floor also discards a negative velocity, so a pursuit doesn't shrink the height.
  track.velocity = std::min(std::max(track.velocity + acceleration * dt, 8 * urgency), top_speed);
  if (remaining <= track.velocity * dt) {
    land(track);
  } else {
    track.current += track.velocity * dt;
  }
}

/// Follows a spring, but never past `goal`.
void follow_spring(GrowTrack& track, Spring spring, float goal) {
  const Sample next = spring.sample(track.current, track.velocity, goal, dt);
  // The side is judged from the height before the step, so an overshoot in either direction is cut
  // off at the goal.
  const bool arrives = goal >= track.current ? next.value >= goal : next.value <= goal;
  track.current = arrives ? goal : next.value;
  track.velocity = arrives ? 0 : next.velocity;
}

/// A speed that starts slow, grows exponentially to the cap, and brakes near the goal.
float kinetic_speed(const GrowTrack& track, const GrowthSpec& spec, float remaining, bool capped) {
  const float distance = std::abs(remaining);
  // Starts at 112.5 points per second and reaches 450 after about 0.05 s.
  float ramp = std::min(speed_cap(distance, capped), 112.5f * std::exp(28.2f * track.time));
  if (track.continuous && remaining > 0 && remaining < 36) {
    const float per_frame = 0.085f * remaining + 0.65f * std::min(0.25f * remaining, 1.0f);
    ramp = std::min(ramp, per_frame * 60 * spec.approach);
  }
  // Losing about 7.5 per step is a braking of 1800 points per second squared, and the root is the
  // speed which that braking stops within `distance`.
  const float coast = std::min(std::abs(track.velocity) - 7.5000005f, std::sqrt(3600 * distance));
  // The 3 keeps the limit above zero as the distance vanishes.
  return std::min(std::max({ramp, coast, 0.0f}), 14 * distance + 3);
}

void follow_kinetic(GrowTrack& track, Spring spring, float remaining, float speed) {
  const float wanted = spring.sample(track.current, track.velocity, track.target, dt).value;
  // The spring proposes a move and `speed` bounds it. The clamp needs a speed that isn't negative,
  // which kinetic_speed ensures.
  const float move = std::clamp(wanted - track.current, -speed * dt, speed * dt);
  const bool arrives = remaining < 0 ? move <= remaining : move >= remaining;
  track.current += arrives ? remaining : move;
  // Taken from the move actually made, so the next step continues from the limited speed.
  track.velocity = arrives ? 0 : move / dt;
}

void step_height(GrowTrack& track, const GrowthSpec& spec, bool capped) {
  const float goal = track.hold.value_or(track.target);
  const float remaining = goal - track.current;
  // A hold ends within a point of its goal, whatever the velocity.
  if (track.hold && std::abs(remaining) < 1) return finish_hold(track);
  if (std::abs(remaining) <= arrived_within && std::abs(track.velocity) < still_below) {
    return land(track);
  }

  const Spring spring = spec.spring.with_duration(
      std::max(spec.spring.duration, track.min_duration) * std::max(spec.duration_scale, 0.05f));
  if (remaining > 0 && track.catch_up) {
    pursue(track, remaining, capped);
  } else if (track.kind) {
    follow_spring(track, track.kind->spring, goal);
  } else if (track.stretch) {
    // Up to 300 points the duration is unchanged; 1200 points double it.
    const float stretch = std::max(std::sqrt(track.distance / 300), 1.0f);
    follow_spring(track, spring.with_duration(spring.duration * stretch), track.target);
  } else {
    follow_kinetic(track, spring, remaining, kinetic_speed(track, spec, remaining, capped));
  }
  track.time += dt;
}

void step_edge(GrowTrack& track, const GrowthSpec& spec) {
  const float remaining = track.target - track.current;
  if (track.kind) {
    // At slope -1 a positive lift falls exactly as fast as the height grows, so their sum stays
    // constant.
    const bool content_stays = track.lift_line && track.lift_line->slope == -1;
    const float limit = track.kind->edge_max.value_or(spec.edge_high);
    const bool shows = std::abs(remaining) > 0.25f && !content_stays;
    const float aim = shows ? std::min(limit, 1.5f * std::abs(remaining)) : 0;
    // Rises by about 2.5 per step, but drops to a lower aim at once.
    track.edge = std::min(aim, track.edge + 2.5000002f);
    return;
  }
  // With the default spec, 10 points left aim for 18 and 20 points for 28. Shrinking aims for 0.
  const float aim =
      remaining > 0.25f ? std::min(spec.edge_high, std::max(spec.edge_low, 1.5f * remaining)) : 0;
  track.edge = aim > track.edge ? std::min(aim, track.edge + 1.2500001f)
                                : std::max(aim, track.edge - spec.edge_decay * dt);
}

}  // namespace

GrowTrack GrowTrack::at(float height, float min_duration) {
  GrowTrack track;
  track.current = height;
  track.target = height;
  track.min_duration = min_duration;
  return track;
}

float GrowTrack::lift() const {
  return lift_line ? std::max(lift_line->base + current * lift_line->slope, 0.0f) : 0;
}

bool GrowTrack::at_rest() const {
  return std::abs(current - target) <= arrived_within && std::abs(velocity) <= still_below &&
         edge <= 0.01f;
}

void GrowTrack::set_kind(bool is_continuous, bool is_stretched,
                         const std::optional<GrowKind>& own_kind) {
  continuous = is_continuous;
  stretch = is_stretched;
  // Stays set after content stops, until step finds the track at rest.
  catch_up = catch_up || continuous;
  kind = continuous ? std::nullopt : own_kind;
}

void GrowTrack::retarget(float height) {
  if (std::abs(height - target) <= 1e-4f) return;
  // Must be read before the height or the line changes below.
  const float old_lift = lift();
  // A retarget in mid-motion keeps the time, so the speed ramp doesn't start over.
  if (at_rest()) time = 0;
  if (continuous) energy += 2 * std::max(height - target, 0.0f);
  target = height;
  hold.reset();
  scroll_follow.reset();

  if (kind && height < current && current > kind->threshold) {
    // With a threshold of 300, shrinking from 500 to 100 jumps to 300 and animates from there.
    current = std::max(kind->threshold, height);
  } else if (kind && height > current && height > kind->threshold) {
    // Growing from 100 to 500 with that threshold animates towards 300, then finish_hold jumps to
    // 500.
    hold = std::max(kind->threshold, current);
  }

  const float growth = height - current;
  distance = std::abs(growth);
  lift_line.reset();
  if (old_lift > negligible_length && distance > negligible_length) {
    // The line runs from the old lift at the current height to 0 at the target. From 100 to 200
    // with a lift of 20, base is 40 and slope -0.2.
    lift_line = LiftLine{height * old_lift / growth, -old_lift / growth};
  }
}

// Growing from 100 to 180 with an amount of 30 and no lift holds at 130, where the line reaches
// the 50 points left over.
void GrowTrack::ride_up(float amount) {
  const float old_lift = lift();
  const float stop = std::min(current + std::max(amount, 0.0f), target);
  const float carried = target - stop;
  hold = stop;
  distance = stop - current;
  if (distance > negligible_length) {
    const float slope = (carried - old_lift) / distance;
    lift_line = LiftLine{old_lift - current * slope, slope};
  } else {
    lift_line = LiftLine{carried, 0};
  }
}

void GrowTrack::hide_above(float line) {
  // Set before the height drops, so the lift takes up the difference: 200 cut by 50 gives height
  // 150 and lift 50.
  lift_line = LiftLine{current + lift(), -1};
  current -= std::max(std::min(line, current - target), 0.0f);
  distance = std::abs(target - current);
}

void GrowTrack::step(const GrowthSpec& spec, bool capped) {
  step_height(*this, spec, capped);
  step_edge(*this, spec);
  energy *= 0.9917013f;  // e^-2 per second
  if (!at_rest()) return;

  lift_line.reset();
  // A continuous track keeps its pursuit state through pauses between arrivals.
  if (!continuous) {
    catch_up = false;
    energy = 0;
    since_start = 0;
  }
}

}  // namespace weft_motion
