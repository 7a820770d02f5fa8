/*
 * Drives a whole Scene by a clock set by hand: tests insert nodes, change frames or properties,
 * advance the time and compare what is presented. Changes become visible with the next frame or
 * present call, which is why advance(0) follows many of them. Linear tweens make values in
 * mid-motion easy to work out, while springs are checked for continuity instead. The trace tests
 * attach a writer to the same fixture and read one line of JSON per frame; trace channels are
 * written without a scene.
 */
#include "weft_motion/scene/scene.h"

#include <limits>
#include <random>
#include <sstream>

#include <gmock/gmock.h>

#include "support/allocation_counter.h"
#include "weft_motion/scene/trace.h"

namespace weft_motion {
namespace {

using testing::ElementsAre;

constexpr NodeId root{1};
constexpr NodeId child{2};
constexpr NodeId other{3};
constexpr Rect box{10, 20, 100, 40};
constexpr Spring spring{0.4f, 0};
constexpr Transition fade{.enter_pose = {.opacity = 0}};
const LayoutAnim linear = LayoutAnim::of(Tween{1});
const LayoutAnim flight{spring, spring, {}, true};

template <class T>
std::vector<T> to_vector(std::span<const T> items) {
  return {items.begin(), items.end()};
}

class SceneTest : public testing::Test {
 protected:
  // Zero seconds runs a frame at the same time, which makes pending changes visible without moving
  // anything on.
  FrameReport advance(double seconds) {
    scene.set_time(scene.store().time() + seconds);
    return scene.frame();
  }
  void add(NodeId id, std::optional<NodeId> parent, Rect frame) {
    scene.insert_delayed(id, {parent, frame}, false);
    advance(0);
  }
  // Needs a node that has been presented. A later frame may change what the reference shows, so
  // tests copy the values they compare across frames.
  const Presented& shown(NodeId id) { return *scene.presented(id); }

  /// Expects that `change` alters neither where the node is nor how fast it moves along x.
  void expect_smooth(NodeId before, NodeId after, const std::function<void()>& change) {
    constexpr double dt = 0.0005;
    const float earlier = shown(before).origin.x;
    advance(dt);
    const Rect at = shown(before).rect();
    // Asks for more than 0.1 in 0.5 ms, over 200 units a second, so that a node at rest can't pass
    // for a smooth one.
    ASSERT_GT(std::abs(at.x - earlier), 0.1f);
    change();
    advance(0);
    EXPECT_NEAR(shown(after).origin.x, at.x, 0.01f);
    EXPECT_NEAR(shown(after).origin.y, at.y, 0.01f);
    EXPECT_NEAR(shown(after).size.x, at.width, 0.01f);
    // Another step of the same length must cover about the same distance, which catches a break in
    // velocity that the position at the moment of change doesn't show.
    advance(dt);
    EXPECT_NEAR(shown(after).origin.x - at.x, at.x - earlier, 0.05f);
  }

  Scene scene;
};

TEST_F(SceneTest, PresentsOnlyWhatChangedParentsFirst) {
  add(root, {}, {10.003f, 0, 200, 200});
  add(other, {}, box);
  add(child, root, box);
  EXPECT_EQ(shown(child).rect(), (Rect{20, 20, 100, 40}));
  EXPECT_EQ(shown(child).flags, Presented::changed_itself);
  EXPECT_TRUE(advance(1).presented.empty());

  scene.animate(root, PropId::Offset, SettleClass::Position, Tween{1}, Vec2{0, 8});
  const FrameReport report = advance(0.5);
  EXPECT_TRUE(report.moving);
  ASSERT_EQ(report.presented.size(), 2u);
  EXPECT_EQ(report.presented[0].flags, 0x0101u);
  EXPECT_EQ(report.presented[1].flags, 0x010002u);
  // Halfway, the root's offset is 4, so the child is at 20 + 4. The root's world position still
  // reads 0 without the offset, while rest adds the full 8 and gives the goal.
  EXPECT_EQ(shown(child).origin.y, 24);
  EXPECT_EQ(scene.world(root)->y, 0);
  EXPECT_EQ(scene.rest(child), (Rect{20, 28, 100, 40}));
  EXPECT_FALSE(scene.is_resting_at(root, {10.003f, 0, 200, 200}));

  EXPECT_FALSE(advance(1).moving);
  // rest has a value while the node is on its way and none once the motion is over. Resting is
  // judged by the child's frame within its parent, so the offset of 8 that the root keeps doesn't
  // matter.
  EXPECT_FALSE(scene.rest(child));
  EXPECT_TRUE(scene.is_resting_at(child, box));
}

TEST_F(SceneTest, PropertiesFallBackToTheirBase) {
  add(root, {}, box);
  EXPECT_FALSE(scene.get<float>(child, PropId::Scale));
  EXPECT_FALSE(scene.get<float>(root, PropId::Hover));
  scene.set(root, PropId::Scale, SettleClass::Scale, 1.0f);
  EXPECT_FALSE(scene.has_track(root, PropId::Scale));

  scene.animate(root, PropId::Scale, SettleClass::Scale, Tween{1}, 3.0f);
  scene.animate(root, PropId::Hover, SettleClass::Opacity, Tween{1}, 1.0f);
  scene.animate(root, PropId::Fill, SettleClass::Color, Tween{1}, Color{1, 0, 0, 1});
  advance(0.5);
  EXPECT_EQ(shown(root).scale, 2);
  EXPECT_EQ(shown(root).anchor, (Vec2{60, 40}));
  // Hover has no base to start from and so takes its goal at once, whereas Scale is halfway from 1
  // to 3.
  EXPECT_EQ(scene.get<float>(root, PropId::Hover), 1);
  EXPECT_EQ(shown(root).fill.hex(), "#ff000080");

  scene.remove_track(root, PropId::Scale);
  scene.present();
  EXPECT_EQ(shown(root).scale, 1);
}

TEST_F(SceneTest, KeepConvergingSparesMotionsThatAlreadyGoThere) {
  const Rect destination = box.translated({100, 0});
  add(root, {}, box);
  scene.set_frame_drawn(root, destination, linear);
  scene.animate(root, PropId::Opacity, SettleClass::Opacity, Tween{1}, 0.0f);
  // The order of the passes counts. The first leaves both motions running, so x is 10 + 25 = 35
  // and opacity 0.75; the second finds them under way and cuts them short at 110 and 0.
  for (bool keep : {true, false}) {
    scene.set_keep_converging(keep);
    scene.set_frame_drawn(root, destination);
    scene.set(root, PropId::Opacity, SettleClass::Opacity, 0.0f);
    advance(0.25);
    EXPECT_EQ(shown(root).origin.x, keep ? 35 : 110);
    EXPECT_EQ(shown(root).opacity, keep ? 0.75f : 0);
  }
}

TEST_F(SceneTest, RestsAtAFrameWhoseWidthDoesNotSurviveRounding) {
  // Near 1000 neighbouring floats are about 0.00006 apart, so the right edge minus the left one no
  // longer gives exactly 0.3.
  const Rect awkward{1000.1f, 0, 0.3f, 1};
  add(root, {}, box);
  scene.set_frame_drawn(root, awkward, linear);
  advance(2);
  EXPECT_TRUE(scene.is_resting_at(root, awkward));
}

TEST_F(SceneTest, EntersFromItsPoseAndLeavesWithItsSubtree) {
  const Transition slide{
      .enter_pose = {.opacity = 0.25f, .scale = 0.2f, .translate_fraction = {0.5f, 0}, .blur = 3},
      .exit_pose = {.reveal = Reveal{RevealEdge::Right, 6}}};
  scene.insert_delayed(root, {.frame = box, .transition = slide}, true);
  scene.insert_delayed(child, {.parent = root, .transition = fade}, true);
  advance(0);
  EXPECT_EQ(shown(root).opacity, 0.25f);
  // The pose asks for 0.2, but the entrance is shown from 0.9, and without the blur. Half of the
  // width of 100 puts x at 10 + 50.
  EXPECT_EQ(shown(root).scale, 0.9f);
  EXPECT_EQ(shown(root).origin.x, 60);
  EXPECT_EQ(shown(root).blur, 0);
  EXPECT_EQ(scene.rest(root), box);
  // Inserted together with its parent, the child gets no entrance of its own; other, which comes
  // 0.15 s later, does.
  EXPECT_EQ(scene.phase(child), Phase::Present);
  advance(0.15);
  scene.insert_delayed(other, {.parent = root, .transition = fade}, true);
  EXPECT_EQ(scene.phase(other), Phase::Entering);
  advance(5);
  EXPECT_EQ(scene.phase(root), Phase::Present);

  scene.remove(root);
  advance(0.1);
  const float presence = *scene.get<float>(root, PropId::Presence);
  // The reveal closes from the right: at presence 0.7 the inset is 0.3 * 100 = 30. The node stops
  // being interactive while it is still on its way out.
  EXPECT_FLOAT_EQ(shown(root).mask.insets.right, (1 - presence) * box.width);
  EXPECT_EQ(shown(root).mask.feathers.right, 6);
  EXPECT_FALSE(shown(root).interactive);

  // It goes once it can't be seen, which is before its spring settles.
  ASSERT_GT(Spring{}.settling_duration_from(1, 0, 0, 0.00001f), 0.6f);
  EXPECT_THAT(to_vector(advance(0.35).removed), ElementsAre(child, other, root));
  EXPECT_TRUE(advance(0).removed.empty());
  EXPECT_FALSE(scene.store().any_active());
}

TEST_F(SceneTest, ASlotRemembersWhereANodeWasUntilItsPlaceIsReused) {
  add(root, std::nullopt, box);
  add(child, root, box);
  std::uint32_t slot = no_index;
  // The call stores the node's place in slot, which later calls pass back in; a slot that belongs
  // to another node is replaced by the right one.
  ASSERT_EQ(scene.presented(child, slot), &shown(child));
  const std::uint32_t found = slot;
  EXPECT_EQ(scene.presented(child, slot), &shown(child));
  EXPECT_EQ(slot, found);
  // A slot from elsewhere is looked past.
  EXPECT_EQ(scene.presented(root, slot), &shown(root));
  EXPECT_NE(slot, found);

  slot = found;
  EXPECT_TRUE(scene.is_resting_at(child, box, slot));
  EXPECT_FALSE(scene.is_resting_at(child, box.translated({1, 0}), slot));

  // Once the node is gone its place may hold another, which the slot must not find for it.
  scene.unmount(child);
  EXPECT_FALSE(scene.is_resting_at(child, box, slot));
  slot = found;
  EXPECT_EQ(scene.presented(child, slot), nullptr);
  EXPECT_EQ(slot, no_index);
  add(other, root, {0, 0, 5, 5});
  slot = found;
  EXPECT_EQ(scene.presented(child, slot), nullptr);
  EXPECT_EQ(scene.presented(other, slot), &shown(other));
}

TEST(Mask, IsNoneOnlyWhenEveryEdgeIsZero) {
  EXPECT_TRUE(Mask{}.is_none());
  EXPECT_TRUE((Mask{.insets = {.top = -0.0f}, .feathers = {.left = -0.0f}}.is_none()));
  // Minus zero counts as zero above, but 1e-40, which is below the normal floats, and NaN don't:
  // there is no tolerance.
  for (const float value : {1.0f, -1.0f, 1e-40f, std::numeric_limits<float>::quiet_NaN()}) {
    for (int edge = 0; edge < 8; ++edge) {
      Mask mask;
      float* edges[] = {&mask.insets.top,      &mask.insets.right, &mask.insets.bottom,
                        &mask.insets.left,     &mask.feathers.top, &mask.feathers.right,
                        &mask.feathers.bottom, &mask.feathers.left};
      *edges[edge] = value;
      EXPECT_FALSE(mask.is_none()) << value << " at edge " << edge;
    }
  }
}

TEST_F(SceneTest, RemovingAndRevivingKeepsTheLookContinuous) {
  for (float bounce : {0.0f, 0.6f}) {
    const NodeInsert values{
        .frame = box,
        .transition = {.enter_spring = {0.3f, bounce},
                       .exit_spring = {1, 0},
                       .enter_pose = {.opacity = 0.5f, .scale = 0.9f, .translate = {0, 12}},
                       .exit_pose = {.scale = 1.1f, .translate = {30, 0}}}};
    // Removes the node at the start of its entrance, early in it, midway and long after it, then
    // brings it back at several points of the one-second exit. The two poses differ, so a turn
    // that took up the other pose directly would show as a jump.
    for (double entered : {0.0, 0.03, 0.15, 3.0}) {
      for (double left : {0.0, 0.001, 0.05, 0.4}) {
        SCOPED_TRACE(testing::Message() << bounce << " " << entered << " " << left);
        const auto expect_no_jump = [&](auto change) {
          const Presented before = shown(root);
          change();
          advance(0);
          EXPECT_NEAR(shown(root).opacity, before.opacity, 0.002f);
          EXPECT_NEAR(shown(root).scale, before.scale, 0.002f);
          EXPECT_NEAR((shown(root).origin - before.origin).length(), 0, 0.05f);
        };
        // unmount skips the exit, so each combination starts from a new node.
        scene.unmount(root);
        scene.insert_delayed(root, values, true);
        advance(entered);
        expect_no_jump([&] { scene.remove(root); });
        advance(left);
        expect_no_jump([&] { scene.insert_delayed(root, values, true); });
        advance(10);
        EXPECT_EQ(scene.phase(root), Phase::Present);
        EXPECT_EQ(shown(root).rect(), box);
        EXPECT_EQ(shown(root).opacity, 1);
      }
    }
  }
}

TEST_F(SceneTest, ANodeThatNeverShowedNeedsNoTransition) {
  for (NodeId id : {root, child}) scene.insert_delayed(id, {.transition = fade}, true, 1);
  advance(0.5);
  // Half a second into a delay of one, neither node has been seen. Removing such a node takes it
  // out at once, and landing one shows it in full without its fade.
  scene.remove(root);
  EXPECT_FALSE(scene.contains(root));
  scene.land_waiting(child);
  advance(0);
  EXPECT_EQ(shown(child).opacity, 1);

  scene.reenter(child);
  advance(0.05);
  // The entrance has begun, so the node is no longer waiting and the call leaves its phase alone.
  scene.land_waiting(child);
  EXPECT_EQ(scene.phase(child), Phase::Entering);
  scene.remove(child);
  scene.insert_delayed(child, {.frame = box}, false);
  EXPECT_FALSE(advance(0).moving);
  EXPECT_TRUE(scene.is_resting_at(child, box));
}

TEST_F(SceneTest, ReducedMotionOnlyFades) {
  scene.set_reduced_motion(true);
  add(other, {}, {0, 0, 5, 5});
  const Transition slide{.enter_pose = {.opacity = 0, .scale = 0.9f, .translate = {9, 9}}};
  scene.insert_delayed(root, {.frame = {}, .transition = slide}, false);
  scene.match_geometry_offset(other, root, flight, {});
  scene.set_frame_drawn(root, box, flight);
  scene.launch(root, {}, flight);
  advance(0.09);
  EXPECT_EQ(shown(root).rect(), box);
  EXPECT_EQ(shown(root).scale, 1);
  // At 0.09 s the cross-fade is halfway, so both nodes are at 0.5, while place and scale are
  // already final. With motion allowed, the node that is matched leaves the scene at once, as a
  // later test shows.
  EXPECT_NEAR(shown(root).opacity, 0.5f, 1e-4);
  EXPECT_NEAR(shown(other).opacity, 0.5f, 1e-4);
}

TEST_F(SceneTest, EachEdgeFollowsItsOwnMotion) {
  add(root, {}, {0, 100, 10, 10});
  scene.set_frame_drawn(root, {100, 0, 10, 10}, {.edges = EdgeAnims{Tween{1}, Tween{2}}});
  advance(0.5);
  // The edges that lead, right and top, take the first curve: 10 to 110 gives 60, and 100 to 0
  // gives 50. The trailing ones take the second, twice as long: left is at 25 and bottom at 110 -
  // 25 = 85.
  EXPECT_EQ(shown(root).rect(), Rect::from_edges(25, 50, 60, 85));
  advance(2);
  scene.set_frame_drawn(root, {0, 100, 10, 10}, {Tween{1}, Tween{2}});
  advance(0.5);
  EXPECT_EQ(shown(root).rect(), (Rect{50, 25, 10, 10}));
}

TEST_F(SceneTest, ARiderKeepsItsDistanceToTheTrailingEdge) {
  add(root, {}, {0, 0, 100, 50});
  add(child, root, {80, 0, 20, 20});
  scene.set_ride_trailing(child, true);
  scene.set_frame_drawn(root, {0, 0, 200, 50}, linear);
  scene.set_frame_drawn(child, {180, 0, 20, 20}, LayoutAnim::of(spring));
  advance(0.25);
  // The parent is 125 wide by now and the child keeps its 20 to the edge, so 125 - 20 = 105. Its
  // own spring has no say in this, though rest still gives the goal of 180.
  EXPECT_EQ(shown(child).origin.x, 105);
  EXPECT_EQ(scene.rest(child)->x, 180);
}

TEST_F(SceneTest, PathsAndFrameMotionsHandOverSmoothly) {
  add(root, {}, {50, 50, 900, 900});
  add(child, root, box);
  scene.set_frame_drawn(child, box.translated({200, 0}), LayoutAnim::of(spring));
  advance(0.05);
  expect_smooth(child, child,
                [&] { scene.set_frame_drawn(child, box.translated({400, 90}), flight); });
  advance(0.02);
  EXPECT_LT(scene.path_lead(child)->offset.x, -100);
  EXPECT_GT(scene.path_lead(child)->velocity.x, 100);

  // The parent is laid out first, so the path must remember where it was measured from.
  expect_smooth(child, child, [&] {
    scene.set_frame_drawn(root, {150, 50, 900, 900}, LayoutAnim::of(spring));
    scene.set_frame_drawn(child, box.translated({350, 0}), flight);
  });
  expect_smooth(child, child, [&] { scene.set_frame_drawn(child, box, LayoutAnim::of(spring)); });
  EXPECT_FALSE(scene.path_lead(child));
  advance(5);
  EXPECT_EQ(shown(child).rect(), box.translated({150, 50}));
}

TEST_F(SceneTest, AMatchedNodeTakesOverInMidMotion) {
  scene.insert_delayed(other, {.frame = box, .radius = Corners::all(8), .fill = {0, 0, 1, 1}},
                       false);
  scene.set_frame_drawn(other, box.translated({200, 0}), LayoutAnim::of(spring));
  advance(0.05);
  expect_smooth(other, root, [&] {
    scene.insert_delayed(root, {.frame = box.translated({500, 0}), .transition = fade}, true);
    scene.match_geometry_offset(other, root, flight, {});
  });
  EXPECT_FALSE(scene.contains(other));
  // The new node takes over the look as well as the motion: its fade from 0 is skipped, and it
  // starts out blue with radius 8 before it goes to its own radius of 0.
  EXPECT_EQ(shown(root).opacity, 1);
  EXPECT_NEAR(shown(root).radius.top_left, 8, 0.01f);
  EXPECT_EQ(shown(root).fill.hex(), "#0000ffff");
  advance(5);
  EXPECT_EQ(shown(root).radius, Corners{});
  EXPECT_TRUE(scene.is_resting_at(root, box.translated({500, 0})));
}

TEST_F(SceneTest, AFlightLandsOnlyOnceItsParentRests) {
  add(root, {}, {0, 0, 500, 500});
  add(child, root, box);
  scene.set_frame_drawn(root, {100, 0, 500, 500}, LayoutAnim::of(Tween{4}));
  scene.launch(child, {310, 60, 50, 40}, {Tween{1}, Tween{2}});
  advance(0.5);
  // The launch frame is in scene coordinates, and the goal is where the child will be once its
  // parent has arrived, 100 + 10 = 110. Halfway, x is (310 + 110) / 2 = 210 and the width 75; y,
  // on the longer tween, has gone a quarter of the way from 60 to 20 and is at 50.
  EXPECT_EQ(shown(child).rect(), (Rect{210, 50, 75, 40}));
  EXPECT_FALSE(scene.path_lead(child));
  advance(1.5);
  EXPECT_EQ(shown(child).origin.x, 110);
  // The child stands still on screen, but its parent is halfway, so it doesn't yet rest in its own
  // frame.
  EXPECT_FALSE(scene.is_resting_at(child, box));
  advance(2);
  EXPECT_EQ(shown(child).origin.x, 110);
  EXPECT_TRUE(scene.is_resting_at(child, box));
}

TEST_F(SceneTest, PresentationMatchesExactGeometryThroughRandomChanges) {
  // The seed is fixed and braced lists are evaluated from left to right, so each run makes the
  // same changes.
  std::mt19937 random(11);
  const auto any_id = [&] { return NodeId{random() % 24 + 1}; };
  const auto length = [&] { return static_cast<float>(random() % 3000) / 10; };
  const auto any_rect = [&] { return Rect{length(), length(), length(), length()}; };
  const Transition slide{.enter_pose = {.opacity = 0, .translate_fraction = {0.3f, 0}},
                         .exit_pose = {.translate = {0, 9}}};
  for (int step = 0; step < 4000; ++step) {
    // Ids are drawn without asking whether they are in the scene, so the changes meet absent nodes
    // too. The parent alone is checked, since inserting under an absent one ends the program.
    const NodeId id = any_id();
    const NodeId second = any_id();
    const std::optional parent = scene.contains(second) ? std::optional(second) : std::nullopt;
    const std::function<void()> changes[] = {
        [&] { scene.insert_delayed(id, {parent, any_rect(), {}, {}, slide}, true); },
        [&] { scene.insert_delayed(id, {parent, any_rect(), {}, {}, slide}, false); },
        [&] { scene.remove(id); },
        [&] { scene.set_frame_drawn(id, any_rect()); },
        [&] { scene.set_frame_drawn(id, any_rect(), LayoutAnim::of(spring)); },
        [&] { scene.set_frame_drawn(id, any_rect(), flight); },
        [&] { scene.set_ride_trailing(id, random() % 2); },
        [&] { scene.match_geometry_offset(second, id, flight, {}); },
        [&] {
          scene.animate(id, PropId::Offset, SettleClass::Position, spring, Vec2{length(), 0});
        },
    };
    changes[random() % std::size(changes)]();
    advance(0.016);
    ASSERT_LT(scene.sampling_error().device_pixels, 0.03f) << step;
  }
  EXPECT_GT(scene.sampling_error().nodes, 3u);
  EXPECT_FALSE(advance(60).moving);
}

TEST_F(SceneTest, SteadyFramesAllocateNothing) {
  add(root, {}, box);
  for (std::uint64_t id = 2; id < 200; ++id) add(NodeId{id}, root, box);
  // The first three frames set new goals, which also redirects motions under way; the rest of the
  // 90 frames, 1.5 s in all, lets the one-second tweens finish. The first sweep may grow buffers,
  // and the second must make do with them.
  const auto sweep = [&](float x) {
    for (int frame = 0; frame < 90; ++frame) {
      for (std::uint64_t id = 2; id < 200 && frame < 3; ++id) {
        scene.set_frame_drawn(NodeId{id}, box.translated({x + frame, 0}), linear);
      }
      advance(1.0 / 60);
    }
  };
  sweep(100);
  const std::size_t before = test::allocation_count();
  sweep(200);
  EXPECT_EQ(test::allocation_count(), before);
}

TEST(SceneDeathTest, AParentMustBeInTheScene) {
  Scene scene;
  EXPECT_DEATH(scene.insert_delayed(child, {root}, false), "parent NodeId.1. isn't in the scene");
}

class TraceTest : public SceneTest {
 protected:
  TraceTest() {
    auto stream = std::make_unique<std::stringstream>();
    // The trace owns the stream, so the raw pointer stays usable as long as the scene keeps that
    // trace.
    lines = stream.get();
    scene.set_trace(std::make_unique<MotionTrace>(std::move(stream),
                                                  MotionTrace::Options{60, 2, {"View", "main"}}));
  }
  // Reads a single line, so tests call it once per frame, even where they ignore the result; a
  // line left unread would come back at the next call.
  std::string line_after(double seconds) {
    advance(seconds);
    std::string line;
    std::getline(*lines, line);
    return line;
  }

  std::stringstream* lines;
};

TEST_F(TraceTest, DescribesNodesOnceAndListsTheirChanges) {
  scene.insert_delayed(NodeId{40}, {.frame = {0, 0, 200, 100}, .radius = Corners::all(4)}, false);
  scene.insert_delayed(NodeId{41}, {.parent = NodeId{40}, .frame = box, .opacity = 0.5f}, false);
  scene.trace_name(NodeId{41}, "label");
  // Nodes are numbered in order of appearance, so 40 becomes 1 and 41 becomes 2, and pv gives the
  // parent by that number. A node without a name shows its id.
  EXPECT_EQ(line_after(1),
            R"({"t":1000,"n":1,"sc":2,"m":[{"id":1,"cls":"View","nm":"40","host":"main"},)"
            R"({"id":2,"cls":"View","nm":"label","host":"main","pv":1}],)"
            R"("e":[[1,0,0,200,100,1,4,1],[2,10,20,100,40,0.5,0,3]]})");
  EXPECT_EQ(line_after(0.05), R"({"t":1050,"n":3,"sc":2})");

  Anim anim = Tween{0.1f};
  anim.token = 7;
  scene.animate(NodeId{41}, PropId::Mask, SettleClass::Position, anim,
                Rect::from_edges(8, 0, 0, 0));
  scene.trace_namespace(NodeId{41}, TraceNamespace{"Text", "overlay"});
  // Halfway through the 0.1 s the left inset is 4, so the visible box starts at 14 and is 96 wide.
  // The changed namespace has the node described again.
  EXPECT_EQ(line_after(0.05), R"({"t":1100,"n":3,"sc":2,"ai":[[2,10,20,100,40,32,100]],)"
                              R"("m":[{"id":2,"cls":"Text","nm":"label","host":"overlay","pv":1}],)"
                              R"("e":[[2,10,20,100,40,0.5,0,8201,14,20,96,40]]})");

  scene.trace()->event("say \"hi\"\\\n\t");
  // By now the motion is over, so the inset is the full 8, and the token 7 of its Anim is reported
  // as completed.
  EXPECT_EQ(line_after(1.0 / 15),
            R"({"t":1166.667,"n":4,"sc":2,"ev":["settled 41:8","completed #7",)"
            R"("say \"hi\"\\\n\u0009"],"e":[[2,10,20,100,40,0.5,0,9,18,20,92,40]]})");

  scene.unmount(NodeId{41});
  EXPECT_EQ(line_after(0.001), R"({"t":1167.667,"n":1,"sc":2,"g":[2]})");
}

TEST_F(TraceTest, IgnoresNoiseButRepeatsANodeThatComesBack) {
  scene.set_pixel_scale(100);
  const auto line_at = [&](float x) {
    scene.set(root, PropId::Offset, SettleClass::Position, Vec2{x, 0});
    scene.present();
    return line_after(0);
  };
  scene.insert_delayed(root, {}, false);
  line_at(10.001f);
  // 10.001 and 10.004 both round to 10.00, so there is nothing to report; 10.006 below gives
  // 10.01.
  EXPECT_EQ(line_at(10.004f), R"({"t":0,"n":1,"sc":2})");
  EXPECT_EQ(line_at(10.006f), R"({"t":0,"n":1,"sc":2,"e":[[1,10.01,0,0,0,1,0,1]]})");
  scene.unmount(root);
  line_after(0);
  scene.insert_delayed(root, {}, false);
  // The value equals the one last written, but the node has left in between, so it is written
  // again, under its old number.
  EXPECT_EQ(line_at(10.006f), R"({"t":0,"n":1,"sc":2,"e":[[1,10.01,0,0,0,1,0,1]]})");
}

TEST(TraceChannels, WriteOnlyWhatChanged) {
  TraceChannels channels;
  // Writing uses up what was pending, so a second call without new samples gives an empty string.
  const auto written = [&] {
    std::string out;
    channels.write_json(out);
    return out;
  };
  channels.sample("gain", "level", 0.12345678f);
  channels.sample("noise", "level", NAN);
  EXPECT_EQ(written(), R"(,"cm":[{"id":1,"name":"gain","kind":"level"}],"c":[[1,0.1235]])");
  // Both samples round to 0.1235, so nothing is written.
  channels.sample("gain", "level", 0.12346f);
  EXPECT_EQ(written(), "");
  channels.remove("gain");
  EXPECT_EQ(written(), R"(,"cg":[1])");
  EXPECT_EQ(written(), "");
  channels.sample("gain", "level", 2);
  EXPECT_EQ(written(), R"(,"c":[[1,2]])");
  channels.sample("gain", "phase", 2);
  channels.owner("gain", 9, "pt");
  // Kind and owner have changed and the value 2 hasn't, so the channel is described again but has
  // no sample.
  EXPECT_EQ(written(), R"(,"cm":[{"id":1,"name":"gain","kind":"phase", "owner":9,"unit":"pt"}])");
  EXPECT_DEATH(channels.sample("gain", "speed", 1), "unknown trace channel kind");
}

}  // namespace
}  // namespace weft_motion
