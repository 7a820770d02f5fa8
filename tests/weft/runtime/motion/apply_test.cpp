/*
 * Runs small views in a harness window, changes their state and checks what the commit does to the
 * scene, the node tree and the motion tracks. A view function builds elements from the state, an
 * update commits them, frames let time pass, and the test then reads opacity, boxes, tracks or
 * text back. A node that leaves loses its name at once but can stay in tree and scene under its id
 * until its exit ends, so the tests take ids while the node is live.
 */
#include <gmock/gmock.h>

#include "weft/el/tx.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/motion/applying.h"
#include "weft/runtime/motion/motion_applier.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft_layout/store.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using testing::ElementsAre;
using testing::IsEmpty;
using weft_motion::PropId;
using weft_motion::Scene;

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

/// A view of one switch.
using Toggled = Harness<bool>;

// The update also runs one frame of kFrame, as the numbers of the clock test show, so a transition
// has already moved a little when this returns.
void toggle(Toggled& window) {
  window.update([](bool& on) { on = !on; });
}

void toggle_instantly(Toggled& window) {
  window.update([](bool& on, Tx& tx) {
    on = !on;
    tx.instant();
  });
}

El tile(std::string key) {
  return el::row().key(std::move(key)).size(40, 20).fill(kRed);
}

// The column stands in both states, so the tree holds one node without the tile and three with it;
// the size checks rely on that.
El tile_if(const bool& shown) {
  El root = el::column();
  if (shown) root.child(tile("tile").child(tile("inner")));
  return root;
}

// Takes an id and not a name, so that it also answers for a node that is leaving. The id must
// still be in the scene.
float opacity(Window& window, NodeId id) {
  return window.part<Scene>().presented(id)->opacity;
}

bool moves(Window& window, std::string_view name, PropId prop) {
  return window.part<Scene>().store().is_animating(window.node(name).id, prop);
}

// The tree keeps its live nodes first and the leaving ones behind them, so the node at
// live_count() is the first leaving one. At least one must be leaving, or the span is empty and
// has no front.
const Node& leaving_node(Window& window) {
  return window.tree().nodes().subspan(window.tree().live_count()).front();
}

TEST(Presence, FadesInAndOutAndTurnsRoundWithoutAJump) {
  Toggled window(tile_if);
  toggle(window);
  const NodeId id = window.node("tile").id;
  EXPECT_LT(opacity(window, id), 0.2f);
  window.settle();
  EXPECT_EQ(opacity(window, id), 1);

  toggle(window);
  window.run_for(0.05);
  EXPECT_FALSE(window.has("tile"));
  EXPECT_EQ(window.tree().size(), 3u) << "the subtree is drawn while it leaves";
  const float faded = opacity(window, id);
  EXPECT_THAT(faded, testing::AllOf(testing::Gt(0.1f), testing::Lt(0.9f)));

  // Going through the runtime with a frame of zero length lets no time pass between the two
  // readings. An entry that began again from nothing would be near 0 here, not near the faded
  // value.
  window.runtime.update([](bool& on) { on = true; });
  window.frame(0);
  EXPECT_NEAR(opacity(window, id), faded, 1e-3);
  EXPECT_EQ(window.tree().size(), 3u);
  window.settle();
  EXPECT_EQ(opacity(window, id), 1);

  toggle(window);
  window.settle();
  EXPECT_EQ(window.tree().size(), 1u);
  EXPECT_FALSE(window.part<Scene>().contains(id));
}

TEST(Presence, IsImmediateInTheFirstCommitInInstantOnesAndWithoutMotion) {
  Toggled window(tile_if, true);
  EXPECT_EQ(opacity(window, window.node("tile").id), 1);
  toggle_instantly(window);
  EXPECT_EQ(window.tree().size(), 1u);
  toggle_instantly(window);
  EXPECT_EQ(opacity(window, window.node("tile").id), 1);

  // The root carries no_motion(), and it holds for the tile inside: no fade in, and no leaving
  // node after the second toggle.
  Toggled still([](const bool& shown) { return tile_if(shown).no_motion(); });
  toggle(still);
  EXPECT_EQ(opacity(still, still.node("tile").id), 1);
  toggle(still);
  EXPECT_EQ(still.tree().size(), 1u);
}

// The column chooses the exit because it is still built when the tile is not. The tile starts at x
// = 0 and is sent 100 to the right, so an x above 30 after about 0.1 seconds shows the pose at
// work.
TEST(Presence, AParentChoosesHowItsChildrenLeave) {
  Toggled window(
      [](const bool& shown) {
        return tile_if(shown).child_exit({.exit_pose = {.translate = {100, 0}}});
      },
      true);
  const NodeId id = window.node("tile").id;
  toggle(window);
  window.run_for(0.1);
  EXPECT_GT(window.part<Scene>().presented(id)->origin.x, 30);
}

// Both shapes give the tile the path a/b, once as one key under the column and once as b inside a,
// so its id stays the same while its parent changes. The old row has a margin of 70, so an x of 0
// tells the new parent from the old.
TEST(Presence, APathThatChangesItsParentIsPlacedInTheNewOne) {
  Toggled window([](const bool& flat) {
    return flat ? el::column(tile("a/b")) : el::column(el::row(tile("b")).key("a").ml(70));
  });
  const NodeId id = window.node("b").id;
  toggle(window);
  window.settle();
  ASSERT_TRUE(window.part<Scene>().contains(id));
  EXPECT_EQ(window.part<Scene>().presented(id)->origin.x, 0);
}

El sliding(const bool& far) {
  return el::column(tile("tile").absolute(far ? 50 : 10.3f, 0));
}

// A row that left its list's window goes from the scene at once, with its growth, also when only
// the id of its path still names it.
TEST(Presence, ARowThatScrolledOutIsUnmountedThroughTheIdOfItsPath) {
  Harness<int> window([](const int&) { return el::column(tile("kept")).key("list"); });
  auto& scene = window.plant<Scene>();
  const NodeId gone{1'000'000};
  scene.insert_delayed(gone, {.parent = window.node("list").id}, false);
  window.plant<MotionState>().grows[gone] = weft_motion::GrowTrack::at(20);

  NodeTree next = window.tree();
  const weft_layout::LayoutStore layout;
  const Tx tx;
  // The two arrays run side by side: the path at an index belongs to the id there. The second row
  // has no id and must do no harm.
  const KeyPath rows[] = {KeyPath("list/gone"), KeyPath("list/unknown")};
  const NodeId ids[] = {gone, NodeId::None};
  {
    // The applier runs in a commit that has reached the Applying stage, and the block ends that
    // commit before the checks. No frame follows, so what is gone was removed by apply() itself.
    Lifecycle::Commit commit(window.plant<Lifecycle>());
    commit.advance(CommitStage::Applying);
    window.plant<MotionApplier>().apply({.next = next,
                                         .layout = layout,
                                         .tx = tx,
                                         .unmounted_rows = rows,
                                         .unmounted_row_ids = ids});
  }
  EXPECT_FALSE(scene.contains(gone));
  EXPECT_FALSE(window.part<MotionState>().grows.contains(gone));
  EXPECT_TRUE(scene.contains(window.node("kept").id));
}

TEST(LayoutMotion, StartsOnAPixelMovesSteadilyAndEndsExactly) {
  Toggled window(sliding);
  window.runtime.update([](bool& far) { far = true; });
  // A frame of zero length shows where the slide starts: 10.3 is drawn on the pixel at 10.
  window.frame(0);
  float x = window.box("tile").x;
  EXPECT_EQ(x, 10);
  // frame() returns true while something still moves. Steps from 0 to just under 6 rule out a jump
  // as well as a move backwards; the resting place is checked after the loop.
  while (window.frame()) {
    const float before = std::exchange(x, window.box("tile").x);
    EXPECT_THAT(x - before, testing::AllOf(testing::Ge(0), testing::Lt(6)));
  }
  EXPECT_EQ(window.box("tile").x, 50);
}

TEST(LayoutMotion, AnInstantCommitSnapsChangesButLetsRunningMotionsFinish) {
  Toggled window(sliding);
  toggle(window);
  // This commit is instant but changes nothing, so the slide under way has to go on. A snap would
  // put the tile at 50 at once.
  window.update([](bool&, Tx& tx) { tx.instant(); });
  EXPECT_LT(window.box("tile").x, 30);
  toggle_instantly(window);
  EXPECT_FALSE(moves(window, "tile", PropId::Frame));
}

TEST(LayoutMotion, ResizingTheWindowMovesThingsAtOnce) {
  Toggled window([](const bool&) { return el::row(el::spacer(), tile("tile")).w_full(); });
  window.resize({600, 300});
  EXPECT_EQ(window.box("tile").x, 560);
}

TEST(LayoutMotion, WhatStaysOutOfSightDoesNotAnimate) {
  Toggled window([](const bool& far) {
    // The three tiles make the same move and differ in their y alone. The limit past which a move
    // is not animated lies between the tops 320 and 340.
    const float x = far ? 50 : 0;
    return el::column(tile("seen").absolute(x, 0), tile("near").absolute(x, 320),
                      tile("far").absolute(x, 340));
  });
  toggle(window);
  EXPECT_TRUE(moves(window, "seen", PropId::Frame));
  EXPECT_TRUE(moves(window, "near", PropId::Frame));
  EXPECT_FALSE(moves(window, "far", PropId::Frame));
}

TEST(Properties, EachAnimatesWhenItChangesAndComesToRest) {
  struct Case {
    PropId prop;
    El (*build)(bool);
  };
  // Static, so that the lambdas in the table can use it without a capture and still convert to
  // plain function pointers.
  static constexpr auto color = [](bool on) { return on ? kBlue : kRed; };
  const Case cases[] = {
      {PropId::Opacity, [](bool on) -> El { return tile("it").opacity(on ? 0.5f : 1); }},
      {PropId::Radius, [](bool on) -> El { return tile("it").radius(on ? 8 : 0); }},
      {PropId::Offset, [](bool on) -> El { return tile("it").offset(on ? 9 : 0, 0); }},
      {PropId::Zoom, [](bool on) -> El { return tile("it").scale(on ? 0.8f : 1); }},
      {PropId::Rotation, [](bool on) -> El { return tile("it").rotate(on ? 1 : 0); }},
      {PropId::Blur, [](bool on) -> El { return tile("it").blur(on ? 3 : 0); }},
      {PropId::FillColor, [](bool on) -> El { return tile("it").fill(color(on)); }},
      {PropId::BorderColor, [](bool on) -> El { return tile("it").border(color(on)); }},
      {PropId::OutlineColor, [](bool on) -> El { return tile("it").outline(color(on), 1); }},
      {PropId::TextColor, [](bool on) -> El { return el::text("a").key("it").color(color(on)); }},
      {PropId::ShadowColor, [](bool on) -> El { return tile("it").shadow(color(on), 1, 2); }},
      {PropId::Shadow, [](bool on) -> El { return tile("it").shadow(kRed, on ? 5 : 1, 2); }},
      {nth(PropId::GradientColor, 1),
       [](bool on) -> El { return tile("it").gradient(kRed, color(on)); }},
      {nth(PropId::RadialColor, 1),
       [](bool on) -> El { return tile("it").linear_gradient({{0, kRed}, {1, color(on)}}, 0); }},
      {PropId::GroupRest,
       [](bool on) -> El {
         return tile("it").when(on, [](El& it) { it.group_opacity(0.5f, 1); });
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(weft_motion::prop_name(each.prop));
    Toggled window([&](const bool& on) { return el::column(each.build(on)); });
    // Settling after each way keeps a track left over from the first from passing the second
    // check. The state is then off again, and the instant toggle makes the same change without a
    // track in motion.
    for (int way = 0; way < 2; ++way) {
      toggle(window);
      EXPECT_TRUE(moves(window, "it", each.prop));
      window.settle();
    }
    toggle_instantly(window);
    EXPECT_FALSE(moves(window, "it", each.prop));
  }
}

TEST(Properties, AFadedGroupLosesItsTrackOnceItIsBack) {
  Toggled window(
      [](const bool& on) {
        return el::column(tile("it").when(on, [](El& it) { it.group_opacity(0.5f, 1); }));
      },
      true);
  toggle(window);
  window.settle();
  // A track at rest no longer animates, so moves() could not tell whether it was dropped.
  EXPECT_FALSE(window.part<Scene>().has_track(window.node("it").id, PropId::GroupRest));
}

TEST(Properties, LiveValuesOutlastCommitsAndLetGoWithTheirBinding) {
  const live::Live<Color> fill(kBlue);
  const live::Live<float> scale(2);
  Toggled window([&](const bool& unbound) {
    El it = tile("it").live_fill(fill);
    if (!unbound) it.live_scale(scale);
    return el::column(std::move(it));
  });
  const NodeId id = window.node("it").id;
  EXPECT_EQ(window.part<Scene>().presented(id)->scale, 2);
  // This drops the scale binding and keeps the one for the fill. Scale is back at 1 after one
  // frame, while the fill stays blue although the tile's own is red.
  toggle(window);
  EXPECT_EQ(window.fill("it"), kBlue);
  EXPECT_EQ(window.part<Scene>().presented(id)->scale, 1);
}

TEST(WordReveal, StaggersAddedWordsAndShowsReplacementsAtOnce) {
  Harness<std::string> window(
      [](const std::string& text) { return el::column(el::text(text).key("t").word_fade(0.2f)); },
      "one");
  const RevealState& reveal = window.part<MotionState>().reveal_states.at(window.node("t").id);
  EXPECT_THAT(reveal.words, IsEmpty());

  // Words are known by their first byte. The old text ends at byte 3, so the added s counts as a
  // new word there, and the next starts at 5. The no-break space also divides words and takes two
  // bytes, 8 and 9, so the last word starts at 10.
  window.update([](std::string& text) { text += "s two\u00a0three"; });
  ASSERT_EQ(reveal.words.size(), 3u);
  EXPECT_THAT((std::vector{reveal.words[0].byte, reveal.words[1].byte, reveal.words[2].byte}),
              ElementsAre(3, 5, 10));
  EXPECT_NEAR(reveal.words[2].start - reveal.words[0].start, 0.036375, 1e-6);

  window.update([](std::string& text) { text = "ab"; });
  EXPECT_THAT(reveal.words, IsEmpty());
  // The old text is two bytes long, but é fills bytes 1 and 2 of the new one, so a cut at 2 would
  // split it. The whole text counts as replaced.
  window.update([](std::string& text) { text = "aé b"; });
  EXPECT_THAT(reveal.words, IsEmpty()) << "the old end lies inside a character";
}

TEST(Clocks, RatesMultiplyDownTheTreeAndALoopKeepsItsPhaseAcrossAChange) {
  Toggled window([](const bool& slow) {
    return el::column(tile("spinner").looping({weft_motion::loop::Spin{}, 10}),
                      tile("fast").time_scale(2))
        .time_scale(slow ? 0.5f : 1);
  });
  const NodeId id = window.node("spinner").id;
  const auto& store = window.part<Scene>().store();
  const auto phase = [&] {
    return window.part<MotionState>().loops.at(id).phase(store.node_time(id));
  };
  window.run_for(1);
  const double before = phase();
  toggle(window);
  // At half speed, a frame turns a loop of 10 seconds by kFrame / 2 / 10. The second before the
  // change was worth 0.1 of a turn; applying the new rate to that time as well would pull the
  // phase back by about 0.05.
  EXPECT_NEAR(phase() - before, kFrame / 2 / 10, 1e-6);
  // The rates multiply: 2 on the tile times 0.5 on the column.
  EXPECT_EQ(store.node_time_scale(window.node("fast").id), 1);
  toggle(window);
  EXPECT_EQ(store.node_time_scale(id), 1);
}

TEST(Secrets, ARevealedPasswordLeavesMasked) {
  struct Login {
    edit::TextEdit password = edit::TextEdit("hunter2").secure();
    bool shown = true;
  };
  Login initial;
  initial.password.revealed = true;
  Harness<Login> window(
      [](const Login& login) {
        El form = el::column();
        if (!login.shown) return form;
        form.child(el::text_input(login.password, {})
                       .key("field")
                       .w(200)
                       .single_line()
                       .on_edit(&Login::password));
        return form;
      },
      initial);
  ASSERT_EQ(window.node("field").text->content, "hunter2");
  const text::LayoutRef clear = window.node("field").layout;

  window.update([](Login& login) { login.shown = false; });
  ASSERT_EQ(window.tree().size(), 2u);
  // The leaving node is checked wherever it held the clear text: its content has one dot for each
  // of the seven characters, its edit state holds another text, and its layout is not the one
  // taken before.
  const Node& field = leaving_node(window);
  EXPECT_EQ(field.text->content, "•••••••");
  EXPECT_NE(field.input->edit.text(), "hunter2");
  EXPECT_NE(field.layout, clear);
  EXPECT_FALSE(field.is_editable());
}

TEST(Secrets, ARevealedTextLeavesConcealedAndHidesAgainWithoutMotion) {
  const auto token = [](bool revealed) -> El { return el::text("abc").key("t").secret(revealed); };
  Toggled leaves([&](const bool& gone) { return gone ? el::column() : el::column(token(true)); });
  toggle(leaves);
  // Three letters become a longer row of dots, so unlike the password's mask this one does not
  // give the length.
  EXPECT_EQ(leaving_node(leaves).text->content, "••••••••••••");

  // Letters and dots can differ in width, which would shift the tile behind them; it must take its
  // new place without a slide.
  Toggled hides([&](const bool& hidden) { return el::row(token(!hidden), tile("after")); });
  toggle(hides);
  EXPECT_FALSE(moves(hides, "after", PropId::Frame));
}

TEST(ContentHeight, AsksTheWindowToFollowAndAnimatesOnlyAfterTheFirstCommit) {
  Toggled window([](const bool& tall) { return el::column(tile("it").h(tall ? 150 : 100)); }, false,
                 {.viewport = {400, 300}, .sizes_to_content = true});
  // Held by reference, so that it shows the request made after the toggle too.
  const auto& request = window.part<HostOutbox>().frame_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->content_size, (Size{400, 100}));
  EXPECT_FALSE(request->animate);
  toggle(window);
  EXPECT_EQ(request->content_size, (Size{400, 150}));
  EXPECT_TRUE(request->animate);
}

}  // namespace
}  // namespace weft::runtime::test
