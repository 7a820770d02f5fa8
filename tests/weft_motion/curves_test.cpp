/*
 * Checks the mathematics of motion against independent references: the standard exponential,
 * step-by-step integration and values worked out by hand. Springs and easings are plain functions
 * of time or progress, while a Layer adds a start time and an offset that runs down to 0. Loop and
 * growth tracks carry state, so the order of their calls matters: a loop is read at an absolute
 * time, whereas growth moves on by one step per call. The last test turns colours into lanes and
 * back.
 */
#include <cmath>
#include <numbers>

#include <gmock/gmock.h>

#include "weft_motion/animated.h"
#include "weft_motion/growth.h"
#include "weft_motion/layout_anim.h"
#include "weft_motion/looping.h"
#include "weft_motion/value.h"

namespace weft_motion {
namespace {

constexpr Tolerance tolerance = Tolerance::of(0.001f);

TEST(Exp, FollowsTheLibraryAndSaturates) {
  // The range stays within normal floats, and the checks below go past its ends: e^-88 lies under
  // the smallest normal float, about e^-87.3, and e^89 over the largest, about e^88.7.
  for (float x = -86; x < 87; x += 0.37f) EXPECT_NEAR(math::exp(x) / std::exp(x), 1, 1e-6) << x;
  EXPECT_EQ(math::exp(0), 1);
  EXPECT_EQ(math::exp(-88), 0);
  EXPECT_EQ(math::exp(89), INFINITY);
  EXPECT_TRUE(std::isnan(math::exp(NAN)));
}

TEST(Spring, AgreesWithNumericIntegration) {
  for (float bounce : {-0.8f, -0.5f, -0.001f, 0.0f, 0.001f, 0.3f, 0.9f}) {
    const Spring spring = Spring::smooth(0.4f, bounce);
    const double frequency = 2 * std::numbers::pi / 0.4;
    // Bounce 0.3 gives a damping ratio of 0.7 and -0.5 gives 1 / 0.5 = 2, so a negative bounce
    // means an overdamped spring. The bounces of 0.001 either way sit right beside the critical
    // ratio of 1.
    const double damping = bounce >= 0 ? 1 - bounce : 1 / (1 + bounce);
    double value = 10;
    double velocity = -300;
    constexpr double dt = 2e-6;
    for (int step = 1; step <= 300'000; ++step) {
      // The velocity is updated before the value that uses it. 300,000 steps of 2 microseconds
      // cover 0.6 s, compared every 0.05 s.
      velocity += (frequency * frequency * (110 - value) - 2 * damping * frequency * velocity) * dt;
      value += velocity * dt;
      if (step % 25'000 != 0) continue;
      const Sample closed = spring.sample(10, -300, 110, static_cast<float>(step * dt));
      EXPECT_NEAR(closed.value, value, 0.01) << bounce << " at " << step * dt;
      EXPECT_NEAR(closed.velocity, velocity, 0.2) << bounce << " at " << step * dt;
    }
  }
}

TEST(Spring, EasedSetsOffWithoutALurchAndChasesAGlidingTarget) {
  // From rest it is a critical spring whose target glides to the goal at the spring's own rate.
  const Spring spring = Spring::eased(0.3f);
  const double rate = 2 * std::numbers::pi / 0.3;
  double value = 0;
  double velocity = 0;
  double target = 0;
  constexpr double dt = 2e-6;
  for (int step = 1; step <= 300'000; ++step) {
    velocity += (rate * rate * (target - value) - 2 * rate * velocity) * dt;
    value += velocity * dt;
    // The target sets out from the value itself, so the pull starts at 0; a target fixed at 390
    // would pull with full force at once.
    target += rate * (390 - target) * dt;
    if (step % 25'000 != 0) continue;
    const Sample closed = spring.sample(0, 0, 390, static_cast<float>(step * dt));
    EXPECT_NEAR(closed.value, value, 0.02) << step * dt;
    EXPECT_NEAR(closed.velocity, velocity, 0.5) << step * dt;
  }

  // A frame's step grows and shrinks by little, where the plain spring leaps off.
  const auto steepest_change = [](Spring shape) {
    float worst = 0;
    float last_step = 0;
    for (int frame = 1; frame < 60; ++frame) {
      const float step = shape.sample(0, 0, 390, frame / 60.0f).value -
                         shape.sample(0, 0, 390, (frame - 1) / 60.0f).value;
      if (frame > 1) worst = std::max(worst, std::abs(step - last_step));
      last_step = step;
    }
    return worst;
  };
  EXPECT_LT(steepest_change(Spring::eased(0.34f)), 9);
  // The plain spring's first two steps are about 19 and 42, so the change between them is already
  // near 23.
  EXPECT_GT(steepest_change(Spring::smooth(0.3f)), 20);

  // A running motion keeps its velocity, and its acceleration sets off from 0.
  const Sample start = spring.sample(0, 500, 100, 0);
  EXPECT_FLOAT_EQ(start.velocity, 500);
  // The quotient approximates the acceleration at the start. A plain critical spring of 0.3 s
  // would give 438.6 * 100 - 2 * 20.94 * 500, about 22,900, far outside the 2000 allowed.
  EXPECT_NEAR((spring.sample(0, 500, 100, 1e-4f).velocity - 500) / 1e-4f, 0, 2000);
  EXPECT_EQ(spring.with_duration(0.5f), Spring::eased(0.5f));
  EXPECT_NE(Spring::eased(0.3f), Spring::smooth(0.3f));
}

TEST(Spring, SettlesForGoodAndNoLaterThanItMust) {
  for (const Spring spring :
       {Spring{0.3f, -0.6f}, Spring{0.3f, 0}, Spring{0.3f, 0.5f}, Spring::eased(0.3f)}) {
    // The last velocity carries a critical spring through its target and out again.
    for (float velocity : {0.0f, -900.0f, 4000.0f}) {
      // At 4000 the critical spring does overshoot, since that is more than its rate times the
      // distance, 20.9 * 100.
      const float end = spring.settling_duration_from(-100, velocity, 0, 0.01f);
      // Gives the worst ratio to either limit over a stretch of time, so 1 is the edge of being
      // settled. The velocity's limit is ten times the epsilon of 0.01.
      const auto excess = [&](float from, float to) {
        float worst = 0;
        for (float t = from; t < to; t += 0.001f) {
          const Sample at = spring.sample(-100, velocity, 0, t);
          worst = std::max({worst, std::abs(at.value) / 0.01f, std::abs(at.velocity) / 0.1f});
        }
        return worst;
      };
      EXPECT_LE(excess(end, end + 1), 1.001f)
          << spring.bounce << spring.eases_in << " " << velocity;
      // Somewhere in the last fifth a limit must still be broken, so a duration that is far too
      // long fails.
      EXPECT_GT(excess(end * 0.8f, end), 1) << spring.bounce << spring.eases_in << " " << velocity;
    }
  }
  EXPECT_EQ(Spring{}.settling_duration_from(3, 0, 3, 0.01f), 0);
  // The result is held to 120 seconds, however slow the spring and small the epsilon.
  EXPECT_EQ(Spring::smooth(5000).settling_duration_from(0, 0, 1, 0.000001f), 120);
}

TEST(Spring, TakesOddTimes) {
  const Spring spring{0.3f, 0.2f};
  EXPECT_EQ(spring.sample(1, 2, 5, -1), (Sample{1, 2}));
  EXPECT_EQ(spring.sample(1, 2, 5, NAN), (Sample{1, 2}));
  EXPECT_EQ(spring.sample(1, 2, 5, INFINITY), (Sample{5, 0}));
}

TEST(SpringDeathTest, RefusesConstantsOutOfRange) {
  for (float duration : {0.0f, 10000.0f, NAN}) {
    EXPECT_DEATH(Spring::smooth(duration), "spring duration must be positive seconds");
  }
  // The ends are excluded: bounce 1 would mean no damping and so no rest, and -1 would divide by
  // 0.
  for (float bounce : {1.0f, -1.0f, NAN}) EXPECT_DEATH(Spring::smooth(0.3f, bounce), "bounce");
  EXPECT_DEATH(Spring{}.settling_duration_from(0, 0, 1, 0), "epsilon");
}

TEST(Easing, GivesKnownValuesAndSlopes) {
  // Two points share x 0.5, which makes a jump; exactly there the later one counts, so the value
  // is 1.
  static constexpr KeyPoint cliff[] = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {1, 1}};
  static constexpr KeyPoint ramp[] = {{0, 0}, {1, 2}};
  // The velocity of an expected sample is the slope. At 0.5, two of four steps are complete: 2/4,
  // or 3/4 with a jump at the start, 2/3 with none at the ends and 3/5 with both. Where a Bezier's
  // x stands still, the slope is held to 1000. Left of its range the ramp keeps value 0 and slope
  // 2, and an empty Piecewise returns its input.
  const struct {
    Easing easing;
    float x;
    Sample expected;
  } cases[] = {
      {Steps{4, Jump::End}, 0.5f, {0.5f, 0}},
      {Steps{4, Jump::Start}, 0.5f, {0.75f, 0}},
      {Steps{4, Jump::None}, 0.5f, {2.0f / 3, 0}},
      {Steps{4, Jump::Both}, 0.5f, {0.6f, 0}},
      {Steps{4, Jump::Both}, 0, {0.2f, 0}},
      {Steps{4, Jump::Start}, NAN, {0.25f, 0}},
      {Steps{4, Jump::End}, 1, {1, 0}},
      {Steps{0, Jump::None}, 0.99f, {0, 0}},
      {CubicBezier::ease_in_out(), 0, {0, 0}},
      {CubicBezier::ease_in_out(), 0.5f, {0.5f, 1 / 0.58f}},
      {CubicBezier::ease_in_out(), 1, {1, 0}},
      {CubicBezier{0, 0.5f, 1, 1}, 0, {0, 1000}},
      {CubicBezier{1, 0, 0, 1}, 0.5f, {0.5f, 1000}},
      {Piecewise{cliff}, 0.4f, {0, 0}},
      {Piecewise{cliff}, 0.5f, {1, 0}},
      {Piecewise{cliff}, 2, {1, 0}},
      {Piecewise{ramp}, -1, {0, 2}},
      {Piecewise{}, 1.5f, {1.5f, 1}},
  };
  for (const auto& [easing, x, expected] : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << easing.index() << " at " << x);
    EXPECT_NEAR(easing.eval_with_slope(x).value, expected.value, 1e-5);
    EXPECT_NEAR(easing.eval_with_slope(x).velocity, expected.velocity, 1e-4);
  }
}

TEST(Curve, ComparesByValue) {
  const KeyPoint first[] = {{0, 0}, {1, 2}};
  const KeyPoint second[] = {{0, 0}, {1, 2}};
  EXPECT_EQ(Anim(Tween{1, Piecewise{first}}), Anim(Tween{1, Piecewise{second}}));
  EXPECT_NE(Anim(Tween{NAN}), Anim(Tween{NAN}));
  EXPECT_TRUE(Anim(Spring::instant()).is_instant());
  EXPECT_FALSE(Anim(Spring{0.000001f, 0.1f}).is_instant());
  EXPECT_FALSE(Anim().delayed(1).is_instant());
  EXPECT_EQ(LayoutAnim::of(Spring{0.5f, 0.1f}).width_leads(),
            (LayoutAnim{Spring{0.39f, 0.1f}, Spring{0.5f, 0.1f}}));
}

TEST(Layer, VelocityIntegratesToTheOffset) {
  const Curve curves[] = {Tween{0.5f}, Tween{0.5f, CubicBezier{0.3f, 0, 0.4f, 1.5f}}, Decay{8},
                          Cubic{0.5f, 70}, Spring::eased(0.4f)};
  for (const Curve& curve : curves) {
    const Layer layer = Layer::start(curve, 3, {40, 200}, tolerance);
    double offset = layer.sample(3).value;
    // A decay ignores the offset it is given: it starts behind its end by the distance it will
    // coast, 200 / 8 = 25.
    EXPECT_FLOAT_EQ(offset, curve.as<Decay>() ? -25 : 40);
    constexpr double dt = 1e-4;
    for (double time = 3; time + dt < layer.end_time; time += dt) {
      // Adding up velocities taken at the middle of each interval must retrace the values, which
      // ties the two halves of a sample together along the whole curve.
      offset += layer.sample(time + dt / 2).velocity * dt;
      ASSERT_NEAR(offset, layer.sample(time + dt).value, 0.01) << time;
    }
    EXPECT_NEAR(offset, 0, 0.05);
    EXPECT_NEAR(layer.sample(layer.end_time + 1).value, 0, 1e-4);
  }
}

TEST(Layer, KeepsTheVelocitiesItWasGiven) {
  EXPECT_EQ(Layer::start(Tween{0.25f}, 0, {10, 0}, tolerance).sample(0.125), (Sample{5, -40}));
  EXPECT_EQ(Layer::start(Tween{0.2f}, 0, {0, 100}, tolerance).sample(0), (Sample{0, 100}));
  EXPECT_EQ(Layer::start(Decay{10}, 0, {7, 100}, tolerance).sample(0), (Sample{-10, 100}));
  EXPECT_EQ(Layer::start(Cubic{1, 3}, 0, {1, 2}, tolerance).sample(1), (Sample{0, 3}));
  EXPECT_EQ(Layer::start(Tween{0}, 0, {1, 1}, tolerance).kind, LayerKind::Rest);
  EXPECT_EQ(Layer::start(Decay{10}, 0, {1, 0}, tolerance).kind, LayerKind::Rest);
  EXPECT_EQ(Layer::start(Decay{NAN}, 0, {0, 1}, tolerance).end_time, 120);
}

TEST(Animated, TurnsRoundWithoutAKink) {
  Animated value;
  value.animate_to(1, {0.32f, 0}, 5);
  const float before = value.sample(5.0999);
  const float at = value.sample(5.1);
  value.animate_to(0, {0.32f, 0}, 5.1);
  EXPECT_FLOAT_EQ(value.sample(5.1), at);
  // Both differences span 0.0001 s, one on each side of the turn, so equal differences mean that
  // the velocity carried over.
  EXPECT_NEAR(value.sample(5.1001) - at, at - before, 1e-5);
  EXPECT_EQ(value.sample(7), 0);
  value.animate_to(4, Spring::instant(), 7);
  EXPECT_EQ(value.sample(7), 4);
}

TEST(Loop, KeepsItsPhaseAcrossRetimesAndShifts) {
  // Starting at -0.5 with a delay of 0.5 puts the first turn at 0; until then the phase is held at
  // 0 and the track isn't active.
  LoopTrack spin({loop::Spin{}, 1, 0.5}, -0.5);
  EXPECT_EQ(spin.pending_start(-0.2), 0);
  EXPECT_FALSE(spin.active(-0.2));
  EXPECT_EQ(spin.phase(-0.2), 0);
  EXPECT_FLOAT_EQ(spin.sample_at(false, 10.25, 0), std::numbers::pi / 2);
  EXPECT_EQ(spin.sample_at(true, 10.25, 0), 0);

  spin.retime({loop::Spin{}, 2}, 10.25);
  // The phase of 0.25 at the retime is kept, and one second at the new period of 2 adds 0.5.
  EXPECT_EQ(spin.phase(11.25), 0.75);
  spin.shift(3);
  EXPECT_EQ(spin.phase(14.25), 0.75);
}

TEST(Loop, FadesOutWhenSwitchedOff) {
  LoopTrack pulse({loop::Pulse{0.3f, 1}, 1}, 0);
  EXPECT_FLOAT_EQ(pulse.sample_at(false, 0.25, 0), 0.65f);
  EXPECT_FLOAT_EQ(pulse.sample_at(false, 0.75, 0), 0.65f);
  EXPECT_FLOAT_EQ(pulse.sample_at(true, 0.5, 0), 0.3f);
  // At phase 0.5 the pulse is at its top, 1. Switched off, it goes on from there down to 0.3, so
  // it stays active for a while.
  pulse.enabled(false, 0.5);
  EXPECT_FLOAT_EQ(pulse.sample_at(false, 0.5, 0), 1);
  EXPECT_TRUE(pulse.active(0.6));
  EXPECT_FALSE(pulse.active(1.5));
  EXPECT_FLOAT_EQ(pulse.sample_at(false, 1.5, 0), 0.3f);
}

TEST(Loop, RunsOnceAndAgainWhenSwitchedBackOn) {
  static constexpr Beat beats[] = {{0, 0, 0.2f}, {2, 10, -1}};
  LoopTrack run({loop::Run{{beats, 2}}, 1}, 0);
  // The first two numbers are midpoints. The third, halfway between 0.2 and -1, would be -0.4 and
  // is held at 0.
  EXPECT_EQ(run.pose(false, 0.5), (Beat{1, 5, 0}));
  EXPECT_EQ(run.pose(true, 0.5), beats[1]);
  EXPECT_FALSE(run.active(1));
  // The track is already on, so this doesn't restart the finished run; switching it off and on
  // again does.
  run.enabled(true, 3);
  EXPECT_FALSE(run.active(3.5));
  run.enabled(false, 4);
  run.enabled(true, 5);
  EXPECT_EQ(run.sample_at(false, 5.25, 0), 2.5f);
  run.retime({loop::Run{{beats, 2}}, 4, 1}, 6);
  EXPECT_EQ(run.pending_start(6), 7);
}

TEST(Loop, ReadsClockKeysAndDrifts) {
  static constexpr KeyPoint peak[] = {{0, 0}, {0.5f, 1}, {1, 0}};
  const LoopTrack keys({loop::ClockKeys{2, 0, 0.7f, {peak}}}, 0);
  EXPECT_EQ(keys.sample_at(false, 0, 1), 1);
  // The position comes from the clock, the last argument. A negative one wraps round: -0.5 in a
  // period of 2 is phase 0.75, halfway down from the peak.
  EXPECT_EQ(keys.sample_at(false, 0, -0.5), 0.5f);
  EXPECT_EQ(keys.sample_at(true, 0, 1), 0.7f);
  EXPECT_FALSE(keys.offset(false, 0));

  const LoopTrack drift({loop::Drift{{0, 4}, {10, 4}, Linear{}}}, 0);
  EXPECT_EQ(drift.offset(false, 2.25), (weft::Vec2{2.5f, 4}));
  EXPECT_EQ(drift.offset(true, 2.25), (weft::Vec2{5, 4}));
}

/// Steps until the track rests, and returns its heights.
std::vector<float> run_to_rest(GrowTrack& track, bool capped = false) {
  // The starting height comes first, so neighbouring entries differ by one step. The limit on the
  // size ends the loop for a track that doesn't settle, and the check after it reports that.
  std::vector<float> heights{track.current};
  do {
    track.step({}, capped);
    heights.push_back(track.current);
  } while (!track.at_rest() && heights.size() < 2400);
  EXPECT_TRUE(track.at_rest());
  return heights;
}

TEST(Growth, EveryModeArrivesWithoutOvershootAndWithinItsSpeed) {
  const struct {
    const char* name;
    bool continuous;
    bool stretch;
    std::optional<GrowKind> kind;
    bool speed_is_capped;
  } modes[] = {{"kinetic", false, false, {}, true},
               {"catch-up", true, false, {}, true},
               {"stretched", false, true, {}, false},
               {"own spring", false, false, GrowKind{{0.3f, 0.5f}}, false}};
  for (const auto& mode : modes) {
    for (float target : {900.0f, 20.0f}) {
      SCOPED_TRACE(testing::Message() << mode.name << " to " << target);
      GrowTrack track = GrowTrack::at(400);
      track.set_kind(mode.continuous, mode.stretch, mode.kind);
      track.retarget(target);
      const std::vector<float> heights = run_to_rest(track, true);
      EXPECT_GT(heights.size(), 20u);
      for (std::size_t i = 1; i < heights.size(); ++i) {
        // A step is 1/240 s, so the difference times 240 is the speed. The sign is turned for
        // shrinking, and a negative speed therefore means moving back, which even the spring with
        // bounce 0.5 must not do.
        const float speed = (heights[i] - heights[i - 1]) * (target > 400 ? 240 : -240);
        ASSERT_GE(speed, 0);
        ASSERT_TRUE(!mode.speed_is_capped || speed <= 450.1f) << speed;
      }
      EXPECT_EQ(track.catch_up, mode.continuous);
    }
  }
}

TEST(Growth, StartsGentlyAndShapesItsEdge) {
  GrowTrack track = GrowTrack::at(0);
  track.retarget(300);
  track.step({}, false);
  // The first step moves at 112.5 per second, a quarter of the 450 that caps the speed in the test
  // above.
  EXPECT_FLOAT_EQ(track.current, 112.5f / 240);
  EXPECT_FLOAT_EQ(track.edge, 1.25f);
  while (track.target - track.current > 30) track.step({}, false);
  EXPECT_EQ(track.edge, 28);
  while (track.target - track.current > 1) track.step({}, false);
  EXPECT_EQ(track.edge, 18);
}

TEST(Growth, JumpsBeyondItsThreshold) {
  GrowTrack track = GrowTrack::at(40);
  track.set_kind(false, false, GrowKind{.threshold = 100});
  track.retarget(300);
  // Heights between 100 and 300 must not appear: the track animates up to the threshold, then
  // jumps.
  for (float height : run_to_rest(track)) EXPECT_TRUE(height <= 100 || height == 300) << height;
  EXPECT_EQ(track.current, 300);
  track.retarget(50);
  EXPECT_EQ(track.current, 100);
}

TEST(Growth, LiftKeepsRidingContentInPlace) {
  GrowTrack rising = GrowTrack::at(0);
  rising.retarget(100);
  rising.ride_up(20);
  EXPECT_EQ(rising.lift(), 0);
  run_to_rest(rising);
  EXPECT_EQ(rising.current, 100);
  // The ride takes up 20 of the 100, and the rest stays as lift, give or take 4.
  EXPECT_NEAR(rising.settled_lift, 80, 4);

  GrowTrack shrinking = GrowTrack::at(100);
  shrinking.retarget(60);
  shrinking.hide_above(30);
  // Hiding 30 takes them off the height at once, 100 - 30 = 70, and the lift makes up for the same
  // 30.
  EXPECT_EQ(shrinking.current, 70);
  EXPECT_EQ(shrinking.lift(), 30);
  shrinking.retarget(130);
  EXPECT_EQ(shrinking.lift(), 30);
  // This sets the height halfway from 70 to 130, so half of the lift of 30 is left.
  shrinking.current = 100;
  EXPECT_EQ(shrinking.lift(), 15);
}

TEST(Lanes, TheEnginesColourMovesInPremultipliedOklabAsTheFrameworksDoes) {
  const value::Color blue{0.18f, 0.5f, 0.89f, 1};
  const auto lanes = write_lanes(blue);
  const weft::Color linear{weft::color::srgb_to_linear(blue.r), weft::color::srgb_to_linear(blue.g),
                           weft::color::srgb_to_linear(blue.b), 1};
  EXPECT_EQ(lanes, write_lanes(linear)) << "the same lanes for the same colour";
  const value::Color back = read_lanes<value::Color>(lanes);
  for (const auto& [got, want] :
       {std::pair{back.r, blue.r}, {back.g, blue.g}, {back.b, blue.b}, {back.a, 1.0f}}) {
    EXPECT_NEAR(got, want, 1e-5f);
  }
  // Lanes are multiplied by alpha, so a fully transparent colour loses its hue.
  EXPECT_EQ(write_lanes(value::Color{0.3f, 0.6f, 0.9f, 0}), (Lanes<value::Color>{0, 0, 0, 0}));
  EXPECT_EQ(write_lanes(value::Color{0, 0, 0, 1}), (Lanes<value::Color>{0, 0, 0, 1}));
  const auto white = write_lanes(value::Color{1, 1, 1, 1});
  EXPECT_NEAR(white[0], 1, 1e-4f);
  EXPECT_NEAR(white[1], 0, 1e-4f);
  EXPECT_NEAR(white[2], 0, 1e-4f);

  // Every lane of an overshooting spring past its target alike: the same colour, opaque.
  Lanes<value::Color> past = lanes;
  // Reading divides by alpha, so the factor 1.3 cancels out of the colour, and alpha itself is
  // clamped to 1.
  for (float& lane : past) lane *= 1.3f;
  const value::Color overshot = read_lanes<value::Color>(past);
  EXPECT_NEAR(overshot.r, back.r, 1e-5f);
  EXPECT_NEAR(overshot.g, back.g, 1e-5f);
  EXPECT_NEAR(overshot.b, back.b, 1e-5f);
  EXPECT_EQ(overshot.a, 1);
  // Alpha alone past 1 divides the others; a nearly invisible one reads as transparent black.
  EXPECT_LT(read_lanes<value::Color>(Lanes<value::Color>{lanes[0], lanes[1], lanes[2], 1.5f}).b,
            back.b);
  EXPECT_EQ(read_lanes<value::Color>(Lanes<value::Color>{0.5f, 0.1f, 0.1f, 5e-7f}), value::Color{});
  // Out of gamut: each channel clamped before it is encoded.
  const value::Color vivid = read_lanes<value::Color>(Lanes<value::Color>{0.8f, 0.5f, 0.1f, 1});
  EXPECT_FLOAT_EQ(vivid.r, 1);
  EXPECT_EQ(vivid.g, 0);
  EXPECT_GT(vivid.b, 0);
}

}  // namespace
}  // namespace weft_motion
