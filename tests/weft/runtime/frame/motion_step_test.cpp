/*
 * Checks what motion does to a window over whole frames: an exit that outlives its element, a
 * delayed fade that lets the window sleep, and a hover that ends when a menu opens. Each test
 * flips one flag and then looks at the runtime's parts.
 */
#include <gmock/gmock.h>

#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/motion_state.h"

namespace weft::runtime::test {
namespace {

struct Switch {
  bool on = true;
};

void switch_off(Switch& state) {
  state.on = false;
}

TEST(MotionStep, ANodeThatHasLeftTakesItsStateWithIt) {
  Harness<Switch> window([](const Switch& state) {
    el::El pane = el::column(el::row().h(500)).key("pane").size(50, 50).scroll_y();
    pane.fill(color::kWhite).transition({.exit_pose = {.opacity = 0}});
    return state.on ? el::row(std::move(pane)) : el::row();
  });
  window.settle();
  window.update(switch_off);
  // The view no longer returns the pane, but the root, the pane and its tall row all stay until
  // the fade to opacity 0 has run.
  EXPECT_EQ(window.tree().size(), 3u);
  EXPECT_TRUE(window.part<FrameStep>().anim_sources().has(AnimReason::Tracks));

  window.settle();
  EXPECT_EQ(window.tree().size(), 1u);
  EXPECT_TRUE(window.part<ScrollModel>().states.empty());
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Sleep);
}

TEST(MotionStep, TheWindowSleepsUntilADelayedMotionStartsOnTime) {
  Harness<Switch> window([](const Switch& state, Cx& cx) {
    cx.speed = 0.5f;
    const weft_motion::Anim fade = weft_motion::Anim(weft_motion::Tween{1}).delayed(0.5f);
    return el::row(
        el::row().key("box").size(9, 9).fill(color::kWhite).opacity_motion(fade).opacity(state.on));
  });
  window.settle();
  // The real clock starts where the virtual one stands, so the switch makes no jump, and from here
  // time moves only when the test changes `now`.
  double now = weft::runtime::part<weft::runtime::Timeline>(window.runtime).clock();
  weft::runtime::test::plant<weft::runtime::Timeline>(window.runtime).use_real_clock([&] {
    return now;
  });
  window.runtime.update(switch_off);
  EXPECT_FALSE(window.frame(0));
  // At speed 0.5 a delay of 0.5 takes 1 second of real time.
  EXPECT_NEAR(
      weft::runtime::part<weft::runtime::Timeline>(window.runtime).timer_deadline().value_or(0),
      now + 1, 1e-6);

  const double before = window.part<MotionState>().clock;
  now += 1.001;
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Draw);
  EXPECT_TRUE(window.frame(1.0 / 120));
  // Half of 1.001 would be 0.5005, outside the tolerance: the motion clock lands on the fade's
  // start, not past it, however late the timer fires.
  EXPECT_NEAR(window.part<MotionState>().clock - before, 0.5, 1e-6);
  EXPECT_FALSE(weft::runtime::part<weft::runtime::Timeline>(window.runtime).timer_deadline());
}

TEST(FrameStep, AMenuUnhoversItsButtonInTheFrameThatOpensIt) {
  Harness<Switch> window(
      [](const Switch&) {
        return el::row(el::row()
                           .key("button")
                           .size(50, 50)
                           .on_hover_change([](Switch& state, bool hovered) { state.on = hovered; })
                           .on_press([](Switch&, el::Tx& tx) { tx.popup_menu({}, "button", {}); }));
      },
      {.on = false});
  window.move_to({10, 10});
  window.settle();
  // The flag starts off, so it being on proves that the hover was reported.
  ASSERT_TRUE(window.state.on);
  window.click("button");
  EXPECT_EQ(weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).popups().size(), 1u);
  // The pointer has not left the button; opening the menu alone ends the hover.
  EXPECT_FALSE(window.state.on);
}

}  // namespace
}  // namespace weft::runtime::test
