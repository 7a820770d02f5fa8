/*
 * Checks the animation store from outside by driving its clock by hand and comparing values,
 * velocities and events with numbers worked out in advance. Most tests go through a small fixture
 * holding one store and one float track; the churn test uses a bare store and a plain map as its
 * model. Requests act at the time last given to `set_time`, while `tick` advances the motions and
 * publishes the events and touched tracks. Setting the time without ticking therefore places a
 * request between two frames.
 */
#include "weft_motion/store/store.h"

#include <map>
#include <random>

#include <gmock/gmock.h>

namespace weft_motion {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr NodeId node{1};
constexpr PropId prop = PropId::Hover;
constexpr Spring spring{0.4f, 0.2f};
constexpr MotionEvent settled{MotionEvent::Kind::Settled, node, prop};

MotionEvent completed(std::uint64_t token, bool replaced) {
  return {MotionEvent::Kind::Completed, node, prop, token, replaced};
}

Anim with_token(Anim anim, std::uint64_t token) {
  anim.token = token;
  return anim;
}

/// A store with a single float that starts at 0.
struct OneLane {
  explicit OneLane(SettleClass settle = SettleClass::Position)
      : track(store.ensure(node, prop, settle, write_lanes(0.0f))) {}

  // The tests expect false when the target is already the current or pending one, even if the new
  // request has another curve, token or delay.
  bool animate(float target, const Anim& anim) {
    return store.animate_raw(track, write_lanes(target), anim);
  }
  // Dereferences the lookup, so the track must still exist; after removing the node, tick the
  // store directly.
  float tick(double time) {
    store.set_time(time);
    store.tick();
    return *store.get(node, prop);
  }
  // Reads value and velocity at the time last set, with no tick needed. The span has one element
  // because the track has one lane.
  Sample exact() const {
    Sample sample;
    store.sample_exact(track, {&sample, 1});
    return sample;
  }
  // Copies the events, because the next tick replaces the store's list.
  std::vector<MotionEvent> events() const { return {store.events().begin(), store.events().end()}; }

  // Must stay declared before `track`, whose initializer calls `ensure` on it.
  AnimationStore store;
  TrackId track;
};

TEST(Store, RetargetingKeepsValueAndVelocity) {
  const Anim eased = Tween{0.3f, CubicBezier::ease_in_out()};
  for (const Anim& first : {Anim(spring), eased, Anim(Tween{0.3f})}) {
    for (const Anim& second :
         {Anim(Spring{0.2f, -0.3f}), eased, Anim(Cubic{0.2f}), Anim(Decay{5})}) {
      OneLane lane;
      lane.animate(100, first);
      lane.tick(0.05);
      // The last tick was at 0.05, so the retarget has to start from the motion's state at 0.1 and
      // not from the value last ticked.
      lane.store.set_time(0.1);  // between frames
      const Sample before = lane.exact();
      // Keeps the checks below meaningful: with a velocity near zero, losing it on retarget would
      // go unnoticed.
      ASSERT_GT(before.velocity, 100);
      lane.animate(-50, second);
      EXPECT_NEAR(lane.exact().value, before.value, 1e-4);
      EXPECT_NEAR(lane.exact().velocity, before.velocity, 1e-2);
      // A decay ignores the target and coasts: velocity v fading at rate 5 covers a further v / 5.
      // The other curves end on -50.
      EXPECT_EQ(lane.tick(10), second.curve.as<Decay>() ? before.value + before.velocity / 5 : -50);
    }
  }
}

TEST(Store, ANinthAdditiveLayerFoldsInWithoutAJump) {
  const Anim slow = Tween{1, CubicBezier::ease_in_out()};
  OneLane lane;
  for (int layer = 1; layer <= 9; ++layer) {
    lane.tick(0.05 * layer);
    const Sample before = lane.exact();
    // The slow layers start at 0.05 to 0.4 and last a second, so the eighth would run until 1.4.
    // The ninth starts at 0.45 and ends at 0.55, just before the tick at 0.56.
    lane.animate(10.0f * layer, layer < 9 ? slow : Anim(Tween{0.1f, CubicBezier::ease_in_out()}));
    EXPECT_NEAR(lane.exact().value, before.value, 1e-4) << layer;
    EXPECT_NEAR(lane.exact().velocity, before.velocity, 1e-3) << layer;
  }
  // Only a folded lane is done when the short ninth layer is.
  EXPECT_EQ(lane.tick(0.56), 90);
  EXPECT_FALSE(lane.store.any_active());
}

TEST(Store, ResultsDoNotDependOnTheFrameRate) {
  const auto play = [](int frames_between_requests) {
    // The fixed seed gives each run the same requests, so the runs differ only in the ticks
    // between them.
    std::mt19937 random(7);
    const Anim anims[] = {spring,
                          Tween{0.05f},
                          Tween{1.5f},
                          Tween{1.5f},
                          Anim(spring).delayed(0.03f),
                          Tween{0.3f, CubicBezier{}},
                          Cubic{0.07f, 9},
                          Anim(Tween{1}).delayed(0.11f)};
    OneLane lane;
    std::vector<Sample> samples;
    for (int request = 0; request < 300; ++request) {
      // With 1 there are no ticks at all; with 2 there is one, halfway between requests.
      for (int frame = 1; frame < frames_between_requests; ++frame) {
        lane.tick((request - 1 + 1.0 * frame / frames_between_requests) * 0.08);
      }
      lane.store.set_time(request * 0.08);
      lane.animate(static_cast<float>(random() % 500), anims[random() % std::size(anims)]);
      samples.push_back(lane.exact());
    }
    return samples;
  };
  const std::vector<Sample> without_frames = play(1);
  // Compares for exact equality, so even a rounding difference caused by an extra tick fails.
  EXPECT_EQ(play(2), without_frames);
  EXPECT_EQ(play(19), without_frames);
}

TEST(Store, ReportsASettledTrackOnce) {
  OneLane lane;
  lane.animate(5, with_token(spring, 7));
  EXPECT_EQ(lane.tick(9), 5);
  EXPECT_THAT(lane.events(), ElementsAre(settled, completed(7, false)));
  EXPECT_EQ(lane.store.touched().size(), 1u);
  lane.tick(10);
  EXPECT_THAT(lane.events(), IsEmpty());
  EXPECT_TRUE(lane.store.touched().empty());
}

TEST(Store, ReleasesEveryTokenExactlyOnce) {
  OneLane lane;
  // The lane already rests at 0, so nothing starts, yet the token is still reported, as not
  // replaced.
  EXPECT_FALSE(lane.animate(0, with_token(spring, 1)));
  lane.animate(5, with_token(spring, 2));
  // Token 3 joins a motion already heading for 5; tokens 2 and 3 both end as replaced.
  EXPECT_FALSE(lane.animate(5, with_token(spring, 3)));
  lane.animate(6, with_token(spring, 4));
  lane.store.set_raw(lane.track, write_lanes(1.0f));
  lane.animate(7, with_token(spring, 5));
  lane.store.remove_node(node);
  lane.store.tick();
  EXPECT_THAT(lane.events(),
              ElementsAre(completed(1, false), completed(2, true), completed(3, true),
                          completed(4, true), completed(5, true)));
  EXPECT_TRUE(lane.store.touched().empty());
}

TEST(Store, ADelayedStartWaitsAndThenRunsFromItsOwnTime) {
  OneLane lane;
  lane.tick(1);
  lane.animate(3, Anim(Tween{1}).delayed(0.25f));
  // Takes the place of the start due at 1.25, which is why the lane is still 0 at 1.4.
  lane.animate(8, Anim(Tween{1}).delayed(0.5f));
  lane.tick(1.1);
  EXPECT_FALSE(lane.animate(8, Anim(Tween{1}).delayed(5)));
  EXPECT_EQ(lane.tick(1.4), 0);
  EXPECT_TRUE(lane.store.touched().empty());
  EXPECT_EQ(lane.store.waiting_until(), 1.5);
  EXPECT_EQ(lane.store.target(node, prop), 8);
  // Progress counts from the due time 1.5, not from this frame: 0.25 of the way to 8 is 2.
  EXPECT_EQ(lane.tick(1.75), 2);
  EXPECT_FALSE(lane.store.waiting_until());
}

TEST(Store, AStartThatFellDueBetweenFramesStillSettles) {
  OneLane lane;
  lane.animate(3, Anim().delayed(0.5f));
  lane.tick(0.1);
  // Passes the due time 0.5 without a tick, so the next request meets a start that is due but not
  // yet run.
  lane.store.set_time(1);
  EXPECT_FALSE(lane.animate(3, spring));
  EXPECT_EQ(lane.tick(1), 3);
  EXPECT_FALSE(lane.store.any_active());
}

TEST(Store, NodeClocksSlowAndPauseMotionsWithoutAJump) {
  OneLane lane;
  lane.animate(8, Tween{1});
  lane.tick(0.25);
  // A negative scale acts as a pause: the lane holds 2 and asks for no frames.
  lane.store.set_node_time_scale(node, -1);
  EXPECT_EQ(lane.tick(5), 2);
  EXPECT_FALSE(lane.store.needs_frames());
  lane.store.set_node_time_scale(node, 0.5f);
  // Half a second at half speed adds 0.25 of the tween, from 2 to 4.
  EXPECT_EQ(lane.tick(5.5), 4);
  // NaN acts as normal speed, so 0.25 seconds adds another 2.
  lane.store.set_node_time_scale(node, NAN);
  EXPECT_EQ(lane.tick(5.75), 6);

  lane.tick(10);
  lane.store.set_node_time_scale(NodeId{2}, 0.5f);
  lane.tick(12);
  lane.store.set_node_time_scale(node, 0.5f);
  lane.store.remove_node(NodeId{2});
  lane.animate(0, Anim(spring).delayed(1));
  EXPECT_EQ(lane.store.node_time(node), 11);
  // Given in store time: a one-second delay at half speed takes two seconds from 12.
  EXPECT_EQ(lane.store.waiting_until(), 14);
}

TEST(Store, ReducedMotionSnapsGeometryAndShortensFades) {
  const auto value_after = [](SettleClass settle, double time) {
    OneLane lane(settle);
    lane.store.set_reduced_motion(true);
    lane.animate(1, Tween{10});
    return lane.tick(time);
  };
  EXPECT_EQ(value_after(SettleClass::Position, 0), 1);
  // Halfway at 0.09 means the ten-second fade was cut to 0.18 seconds. Scroll keeps its full
  // length, reaching 0.1 after one second.
  EXPECT_NEAR(value_after(SettleClass::Color, 0.09), 0.5f, 1e-5);
  EXPECT_NEAR(value_after(SettleClass::Scroll, 1), 0.1f, 1e-5);
}

TEST(Store, TranslatingMovesAMotionWithoutDisturbingIt) {
  OneLane lane;
  lane.animate(8, Tween{1});
  lane.animate(16, Anim(Tween{1}).delayed(2));
  lane.tick(0.5);
  lane.store.translate(lane.track, write_lanes(100.0f));
  EXPECT_EQ(lane.exact(), (Sample{104, 8}));
  // The waiting start moved too, so its target 16 became 116.
  EXPECT_EQ(lane.tick(4), 116);
}

TEST(Store, TheProbeCountsRetargetsOfMovingPositions) {
  OneLane lane;
  lane.store.retarget_probe().emplace();
  lane.animate(100, spring);
  lane.tick(0.1);
  lane.animate(0, spring);
  // The first request left from rest and is not counted.
  EXPECT_EQ(lane.store.retarget_probe()->retargets, 1u);
  EXPECT_LT(lane.store.retarget_probe()->max_velocity_jump, 0.01f);
}

TEST(Store, KeepsTracksApartThroughRandomChurn) {
  AnimationStore store;
  std::mt19937 random(3);
  std::map<std::pair<NodeId, PropId>, std::vector<float>> expected;
  std::vector<TrackId> stale;
  for (int step = 0; step < 5000; ++step) {
    const std::pair key{NodeId{random() % 60 + 1}, nth(PropId::FillColor, random() % 4)};
    const auto [id, channel] = key;
    if (random() % 3 != 0) {
      // The lane count depends on the channel alone, so a recreated track keeps its count; the
      // step number as value tells writes apart.
      const std::vector<float> lanes(static_cast<std::size_t>(channel) % 3 + 1, step);
      store.animate_raw(store.ensure(id, channel, SettleClass::Other, lanes), lanes, Tween{0.05f});
      expected[key] = lanes;
    } else if (random() % 4 != 0) {
      // May be the handle of a track that does not exist; that must not count as alive either.
      stale.push_back(store.find(id, channel));
      store.remove_track(id, channel);
      expected.erase(key);
    } else {
      store.remove_node(id);
      std::erase_if(expected, [&](const auto& entry) { return entry.first.first == key.first; });
    }
    store.set_time(step * 0.001);
    store.tick();
  }
  store.set_time(100);
  store.tick();
  for (std::uint64_t id = 1; id <= 60; ++id) {
    for (std::size_t index = 0; index < 4; ++index) {
      const std::pair key{NodeId{id}, nth(PropId::FillColor, index)};
      const auto lanes = store.values_of(store.find(key.first, key.second));
      // Indexing the map yields an empty vector for a missing key, matching the empty lanes of a
      // track that was not found.
      EXPECT_EQ(std::vector(lanes.begin(), lanes.end()), expected[key]);
    }
  }
  for (TrackId track : stale) EXPECT_FALSE(store.is_alive(track));
}

TEST(StoreDeathTest, RefusesAnotherLaneCount) {
  OneLane lane;
  EXPECT_DEATH(lane.store.get<Vec2>(node, prop), "was created with 1 lanes, used with 2");
}

}  // namespace
}  // namespace weft_motion
