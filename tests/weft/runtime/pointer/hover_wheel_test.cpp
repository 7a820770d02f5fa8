/*
 * Drives a window with pointer, wheel, rotate and fling events and checks what the elements under
 * the pointer hear and show. Handlers push short strings into App::calls, which window.calls()
 * hands over and empties, so an expectation on it covers what came since the last read. Highlights
 * and press scales are read from the motion scene's store by element key. Fades, delays and slides
 * advance as a test runs a frame, a span of time or until things settle, so the point at which a
 * value is read matters as much as the value.
 */
#include <fmt/format.h>

#include "weft/runtime/pointer/pointer_window.h"
#include "weft/runtime/scroll/layout_motion.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using el::GesturePhase;
using weft_motion::PropId;

constexpr Color kTint = color::kWhite;

// Empty when the store holds nothing for the property, which is different from a stored 0.
// Dereferencing the result, as the press scale checks do, needs an element that has been given a
// value.
std::optional<float> value(PointerWindow& window, std::string_view name, PropId prop) {
  return window.part<weft_motion::Scene>().store().get(window.node(name).id, prop);
}

// Reads an absent value as 0, so an expectation of 0 fits both a light that has faded out and one
// that never came on.
float hover(PointerWindow& window, std::string_view name) {
  return value(window, name, PropId::Hover).value_or(0);
}

// The key doubles as the name in the "+key" and "-key" notes. It is copied into box() and not
// moved, since note_flag() still needs it afterwards.
El hoverable(std::string key, Rect rect) {
  return box(key, rect).hover(kTint).on_press(note("press")).on_hover_change(note_flag(key));
}

// Three places matter to the tests: (10, 10) is on the card alone, (110, 10) on the button and on
// the card around it, and (10, 110) on "other" below. Setting the flag takes the button away and
// leaves the other two where they are.
El card(const App& app) {
  El outer = hoverable("card", {0, 0, 200, 100});
  if (!app.flag)
    outer.child(hoverable("button", {100, 0, 100, 50}).hover_alone().press_scale(0.9f));
  return el::row(std::move(outer), hoverable("other", {0, 100, 200, 100}));
}

// Going from card to button notes no "-card", because the button lies inside the card. Going on to
// "other" leaves both, container first, before the enter is noted. In the second half the button
// is removed under a still pointer and gets its leave then; the card gets its own when the pointer
// leaves the window, hence the reverse order.
TEST(Hover, ReportsLeavesBeforeEntersAndTheLeaveOfWhatVanishes) {
  PointerWindow window(card);
  window.move_to({10, 10});
  window.move_to({110, 10});
  window.move_to({10, 110});
  EXPECT_THAT(window.calls(), ElementsAre("+card", "+button", "-card", "-button", "+other"));
  window.move_to({110, 10});
  window.calls();
  window.set_flag(true);
  window.settle();
  window.runtime.handle(on::PointerLeft{});
  window.settle();
  EXPECT_THAT(window.calls(), ElementsAre("-button", "-card"));
}

// One frame is enough for the full value 1, while the way back takes several: right after the move
// to the button the card is strictly between 0 and 1. The card fades although the pointer is still
// inside it, because the button asks to be hovered alone.
TEST(Hover, LightsAtOnceFadesOutAndYieldsToAnElementThatIsHoveredAlone) {
  PointerWindow window(card);
  window.move_to({10, 10});
  window.frame();
  EXPECT_EQ(hover(window, "card"), 1);
  // Checks for no stored value at all, which hover() would report as 0.
  EXPECT_FALSE(value(window, "other", PropId::Hover));
  window.move_to({110, 10});
  window.frame();
  EXPECT_EQ(hover(window, "button"), 1);
  EXPECT_THAT(hover(window, "card"), testing::AllOf(testing::Gt(0), testing::Lt(1)));
  window.settle();
  EXPECT_EQ(hover(window, "card"), 0);
}

// The handlers and the light part ways during a press. Dragged onto "other" with the button held,
// the pointer gives "+other" at once, but "other" stays dark, and the card and the button get
// their leaves at the release. The press scale goes back to 1 as soon as the pointer is off the
// button.
TEST(Hover, APressKeepsItFromOthersAndItsContainersInside) {
  PointerWindow window(card);
  window.down({110, 10});
  window.settle();
  EXPECT_FLOAT_EQ(*value(window, "button", PropId::PressScale), 0.9f);
  window.calls();
  window.move_to({10, 110});
  window.settle();
  EXPECT_EQ(*value(window, "button", PropId::PressScale), 1);
  EXPECT_EQ(hover(window, "other"), 0);
  EXPECT_THAT(window.calls(), ElementsAre("+other"));
  window.up({10, 110});
  window.settle();
  EXPECT_EQ(hover(window, "other"), 1);
  EXPECT_THAT(window.calls(), ElementsAre("-card", "-button"));
}

// The cancel is handled without a frame of its own before the flag changes the tree. The flag
// removes the button and not "other", so "other" lives on and its light has to go out in spite of
// the rebuild.
TEST(Hover, GoesOutWhenThePointerLeavesInAFrameThatChangesTheTree) {
  PointerWindow window(card);
  window.move_to({10, 110});
  window.settle();
  window.runtime.handle(on::PointerCancelled{});
  window.set_flag(true);
  window.settle();
  EXPECT_EQ(hover(window, "other"), 0);
}

TEST(Hover, WaitsForItsDelays) {
  // Entering takes 0.5 s and leaving 0.3 s.
  PointerWindow window([](const App&) {
    return el::row(hoverable("slow", {0, 0, 50, 50}).hover_delays(0.5f, 0.3f));
  });
  // Sends the move without a frame, lets the given time pass and returns what was noted in it, so
  // the seconds of successive calls add up.
  const auto stay = [&](Point point, double seconds) {
    window.runtime.handle(on::PointerMoved{point});
    window.run_for(seconds);
    return window.calls();
  };
  EXPECT_THAT(stay({10, 10}, 0.2), IsEmpty());
  EXPECT_THAT(stay({90, 10}, 1), IsEmpty());
  // The 0.2 s of the first visit do not count towards this one. 0.49 s is just short of the delay,
  // and the next step's 0.02 s complete it at 0.51 s: a move within the element does not start the
  // wait again. Likewise, 0.2 s outside followed by a return cancels the leave, and 0.31 s outside
  // lets it through.
  EXPECT_THAT(stay({10, 10}, 0.49), IsEmpty());
  EXPECT_THAT(stay({11, 10}, 0.02), ElementsAre("+slow"));
  EXPECT_THAT(stay({90, 10}, 0.2), IsEmpty());
  EXPECT_THAT(stay({10, 10}, 1), IsEmpty());
  EXPECT_THAT(stay({90, 10}, 0.31), ElementsAre("-slow"));

  // After a press, only a move starts the delay again.
  window.click({10, 10});
  // The same point sent again is no move, so a whole second passes without an enter.
  EXPECT_THAT(stay({10, 10}, 1), ElementsAre("press"));
  EXPECT_THAT(stay({11, 10}, 0.6), ElementsAre("+slow"));
}

TEST(Hover, IsHeldWhileContentSlidesUnderAStillPointer) {
  // The strip slides up by 100 over a second while the pointer stays at y 25, so what lies under
  // it goes from row 0 to row 2, at 125 within the strip.
  const auto view = [](const App& app) {
    El strip = box("strip", {0, 0, 50, 200})
                   .offset(0, app.flag ? -100 : 0)
                   .offset_motion(weft_motion::Tween{1});
    for (int row = 0; row < 4; ++row) {
      strip.child(hoverable(std::to_string(row), {0, 50.0f * row, 50, 50}));
    }
    return el::row(std::move(strip));
  };
  for (bool moves : {false, true}) {
    PointerWindow window(view);
    window.move_to({10, 25});
    window.set_flag(true);
    window.run_for(0.5);
    // Halfway through, row 0 has slid away from under the pointer and still holds the hover. A
    // move now hands it to row 1, and from then on the hover follows the slide to row 2. Without a
    // move it goes from row 0 straight to row 2 once the strip rests, and row 1 hears nothing.
    EXPECT_THAT(window.calls(), ElementsAre("+0"));
    EXPECT_EQ(hover(window, "0"), 1);
    if (moves) window.move_to({11, 25});
    window.settle();
    const std::vector<std::string> held{"-0", "+2"}, followed{"-0", "+1", "-1", "+2"};
    EXPECT_EQ(window.calls(), moves ? followed : held);
  }
}

// Hovering focuses "item" because it has a focus highlight. "plain" can take the focus too, but
// the pointer passing over it does not give it, so the focus stays behind on "item".
TEST(Hover, TakesTheFocusToHighlightedItems) {
  PointerWindow window([](const App&) {
    return el::row(box("item", {0, 0, 50, 50}).focusable().focus_highlight(kTint),
                   box("plain", {50, 0, 50, 50}).focusable());
  });
  window.move_to({10, 10});
  window.move_to({60, 10});
  EXPECT_EQ(window.focused(), "item");
}

// As when the first of two waiting requests is answered and the second's buttons take its place.
TEST(Hover, WhatLandsUnderAStillPointerTakesNoPressAtOnceAndShowsNoHoverUntilItMoves) {
  // The handler given to "first" here replaces the one from hoverable(), so its press is noted
  // once. Both elements note "press", and the flag tells which of them is there.
  const auto view = [](const App& app) {
    return el::row(app.flag ? hoverable("second", {0, 0, 50, 50})
                            : hoverable("first", {0, 0, 50, 50}).on_press([](App& app) {
                                app.calls.push_back("press");
                                app.flag = true;
                              }));
  };
  // Leaves out the move that PointerWindow::down() sends first, so that the pointer stays still
  // between presses.
  const auto press = [](PointerWindow& window, Point point) {
    window.runtime.handle(on::PrimaryPressed{point});
    window.runtime.handle(on::ButtonReleased{{el::Button::Primary}, point});
    window.frame();
  };
  for (const bool moves : {false, true}) {
    PointerWindow window(view);
    window.move_to({10, 10});
    press(window, {10, 10});
    window.run_for(0.2);
    // "second" is told that the pointer is on it, although it shows no light and the press that
    // follows is dropped.
    EXPECT_THAT(window.calls(), ElementsAre("+first", "press", "-first", "+second"));
    press(window, {10, 10});
    window.run_for(0.1);
    EXPECT_EQ(hover(window, "second"), 0);
    EXPECT_THAT(window.calls(), IsEmpty());

    // A move arms it at once, a wait of a second without one.
    if (moves)
      window.move_to({11, 10});
    else
      window.run_for(0.8);
    // Without a move, 0.2, 0.1 and 0.8 s have passed, which is 1.1 s and over the second. The
    // press then counts, yet the light stays off: time arms the press, and only a move brings the
    // hover.
    press(window, {moves ? 11.0f : 10.0f, 10});
    window.settle();
    EXPECT_THAT(window.calls(), ElementsAre("press"));
    EXPECT_EQ(hover(window, "second"), moves ? 1 : 0);
  }
}

// Placing the caret is harmless, and often meant as soon as the input opens.
TEST(Hover, ATextInputThatLandsUnderAStillPointerTakesAPressAtOnce) {
  const auto view = [](const App& app) {
    if (app.flag) {
      return el::row(el::text_input(app.edit, {}).key("input").w(50).h(50).on_edit(&App::edit));
    }
    return el::row(box("opener", {0, 0, 50, 50}).on_press([](App& app) { app.flag = true; }));
  };
  PointerWindow window(view);
  window.click({10, 10});
  window.run_for(0.1);
  // Without the flag the input would not be there, and the press below would test nothing.
  ASSERT_TRUE(window.state.flag);
  window.runtime.handle(on::PrimaryPressed{{10, 10}});
  window.runtime.handle(on::ButtonReleased{{el::Button::Primary}, {10, 10}});
  window.frame();
  EXPECT_EQ(window.focused(), "input");
}

// As when an answered request's card leaves and the next one's buttons slide up under the pointer.
TEST(Hover, WhatLayoutCarriesUnderAStillPointerTakesNoPressUntilASecondAfterItCameToRest) {
  const auto view = [](const App& app) {
    // The rows are 50 high, so y 40 is on "first" while "second" starts at 50. Once "first" is
    // gone, "second" glides from 50 to 0 and comes under the pointer on its way.
    El column = el::column().key("cards").motion({0.4f, 0});
    if (!app.flag) {
      column.child(el::row().key("first").size(50, 50).on_press([](App& app) {
        app.calls.push_back("first");
        app.flag = true;
      }));
    }
    return column.child(el::row().key("second").size(50, 50).hover(kTint).on_press(note("second")));
  };
  const auto press = [](PointerWindow& window, Point point) {
    window.runtime.handle(on::PrimaryPressed{point});
    window.runtime.handle(on::ButtonReleased{{el::Button::Primary}, point});
    window.frame();
  };
  for (const bool moves : {false, true}) {
    SCOPED_TRACE(moves ? "the pointer moves" : "the pointer stays");
    PointerWindow window(view);
    window.move_to({10, 40});
    press(window, {10, 40});
    EXPECT_THAT(window.calls(), ElementsAre("first"));
    // On its way up, under the pointer.
    window.run_for(0.1);
    // With its top above 40 and a height of 50, "second" covers the pointer, so the dropped press
    // is not a plain miss. The check below makes sure that it is still moving.
    ASSERT_LT(window.box("second").y, 40);
    ASSERT_TRUE(window.part<LayoutMotion>().any());
    press(window, {10, 40});
    EXPECT_THAT(window.calls(), IsEmpty()) << "a press while it moves";

    window.settle();
    ASSERT_EQ(window.box("second").y, 0);
    window.run_for(0.6);
    press(window, {10, 40});
    EXPECT_THAT(window.calls(), IsEmpty()) << "a press within a second of its rest";

    // The second counts from the rest and not from the arrival under the pointer: 0.6 s after
    // settling is too early, and 0.45 s more make 1.05 s. A move needs no further wait.
    if (moves)
      window.move_to({11, 40});
    else
      window.run_for(0.45);
    press(window, {moves ? 11.0f : 10.0f, 40});
    EXPECT_THAT(window.calls(), ElementsAre("second"));
  }
}

/// A page that scrolls down, with a table that scrolls sideways and a canvas below it.
El page(const App&) {
  // Notes the height within the element that hears the wheel, and answers with the flag: true
  // takes the gesture, false leaves it to scrolling. The canvas starts at 100, so a wheel at y 110
  // is noted as "canvas 10".
  const auto on_wheel = [](std::string name) {
    return [name](App& app, const el::Wheel& wheel) {
      app.calls.push_back(fmt::format("{} {}", name, wheel.point.y));
      return app.flag;
    };
  };
  return el::column(
             el::column(
                 el::row(el::row().size(1000, 100).on_press(note("row"))).key("table").scroll_x(),
                 el::row().key("canvas").h(100).on_wheel(on_wheel("canvas")), el::row().h(800))
                 .key("page")
                 .h(300)
                 .scroll_y())
      .on_wheel(on_wheel("root"))
      .on_rotate([](App& app, const el::Gesture& gesture) {
        app.calls.push_back(fmt::format("rotate {}", gesture.value));
        return true;
      });
}

/// A strip that scrolls only sideways, in nothing that scrolls down, above a page that does.
El strip_and_page(const App&) {
  return el::column(
      el::row(el::row().size(1000, 40)).key("strip").w(200).h(40).scroll_x(),
      el::column(el::row(el::row().size(1000, 40)).key("table").scroll_x(), el::row().h(800))
          .key("page")
          .h(200)
          .scroll_y());
}

struct WheelWindow : PointerWindow {
  explicit WheelWindow(View view = page) : PointerWindow(std::move(view)) {}

  // Sends no pointer move and runs a frame, so offsets() shows the result right after. A negative
  // delta scrolls forward, towards larger offsets.
  void wheel(Point point, Vec2 delta, GesturePhase phase = GesturePhase::Changed) {
    runtime.handle(on::Wheel{{.delta = delta, .point = point, .phase = phase}});
    frame();
  }
  // Needs a view with both a "table" and a "page". It pairs the sideways offset of one with the
  // downward offset of the other.
  Vec2 offsets() {
    return {static_cast<float>(scroll("table").x.offset),
            static_cast<float>(scroll("page").y.offset)};
  }
};

// No time passes between the notches beyond their frames, and still one goes down and the next
// sideways. From 5, a notch of 10 back stops at 0, and 9000 sideways stops at 600. The log keeps
// the deltas as they were sent, not the distance that was scrolled.
TEST(Wheel, NotchesChooseTheirAxisOneByOneAndStopAtTheEnds) {
  WheelWindow window;
  window.wheel({10, 10}, {0, -5});
  window.wheel({10, 10}, {-30, 0});
  EXPECT_EQ(window.offsets(), (Vec2{30, 5}));
  window.wheel({10, 10}, {0, 10});
  window.wheel({10, 10}, {-9000, 0});
  EXPECT_EQ(window.offsets(), (Vec2{600, 0}));
  EXPECT_THAT(window.take_log(),
              ElementsAre("wheel -5.0", "wheel-x -30.0", "wheel 10.0", "wheel-x -9000.0"));
}

// A wheel that only turns up and down moves a strip that only scrolls sideways along, where no
// viewport around the pointer scrolls down; where one does, it scrolls that.
TEST(Wheel, NotchesDownMoveAStripThatOnlyScrollsSideways) {
  WheelWindow window(strip_and_page);
  const auto offsets = [&] {
    return std::tuple(window.scroll("strip").x.offset, window.scroll("table").x.offset,
                      window.scroll("page").y.offset);
  };
  // A downward delta is logged as "wheel-x" here, since it ends up on the strip's own axis. The
  // strip shows 200 of 1000, so it stops at 800.
  window.wheel({10, 10}, {0, -30});
  EXPECT_EQ(offsets(), std::tuple(30, 0, 0));
  window.wheel({10, 10}, {0, 10});
  window.wheel({10, 10}, {-5, 0});
  EXPECT_EQ(offsets(), std::tuple(25, 0, 0));
  window.wheel({10, 10}, {0, -9000});
  EXPECT_EQ(offsets(), std::tuple(800, 0, 0));
  // A new gesture, over a table that scrolls sideways on a page that scrolls down.
  window.run_for(0.2);
  window.wheel({10, 60}, {0, -20});
  EXPECT_EQ(offsets(), std::tuple(800, 0, 20));
  EXPECT_THAT(window.take_log(), ElementsAre("wheel-x -30.0", "wheel-x 10.0", "wheel-x -5.0",
                                             "wheel-x -9000.0", "wheel -20.0"));
}

// The first event picks sideways, so the table goes to 10 and then to 11, although the second
// event is mostly vertical and outside the table. A new start 0.01 s after the end still belongs
// to that gesture and gives 13. After 0.05 s it chooses afresh and scrolls the page by 20.
TEST(Wheel, ATrackpadGestureKeepsItsAxisAndViewportIntoItsMomentum) {
  for (const auto& [pause, expected] : {std::pair(0.01, Vec2{13, 0}), {0.05, Vec2{11, 20}}}) {
    WheelWindow window;
    window.wheel({10, 10}, {-10, -2}, GesturePhase::Began);
    window.wheel({10, 250}, {-1, -20});
    window.wheel({10, 250}, {}, GesturePhase::Ended);
    window.run_for(pause);
    window.wheel({10, 250}, {-2, -20}, GesturePhase::Began);
    EXPECT_EQ(window.offsets(), expected) << pause;
  }
}

// The handler's first answer settles the whole gesture. The second event still goes to the canvas
// with the flag off and the pointer at 250, below the canvas, where its local height is 150. The
// flag is written straight into the state because page() builds the same tree either way.
TEST(Wheel, AHandlerThatTakesAGestureGetsAllOfIt) {
  WheelWindow window;
  window.state.flag = true;
  window.wheel({10, 110}, {0, -10});
  window.state.flag = false;
  window.run_for(0.03);
  window.wheel({10, 250}, {0, -10});
  EXPECT_THAT(window.calls(), ElementsAre("canvas 10", "canvas 150"));
  EXPECT_EQ(window.offsets().y, 0);

  // Declined at its start, the next gesture scrolls, and nobody is asked again.
  window.run_for(0.15);
  window.wheel({10, 110}, {0, -10});
  window.wheel({10, 110}, {0, -10});
  EXPECT_THAT(window.calls(), ElementsAre("canvas 10"));
  EXPECT_EQ(window.offsets().y, 20);

  window.runtime.handle(on::Rotate{{.value = 2, .point = {10, 110}}});
  window.frame();
  EXPECT_THAT(window.calls(), ElementsAre("rotate 2"));
}

// The page starts at its top, so a delta of 10 has nowhere to go and the press counts, while -10
// scrolls and the press is lost. The row is 100 high and still under the pointer after that, so it
// is the scrolling that spoils the press and not a miss.
TEST(Wheel, ScrollingUnderAPressSpoilsIt) {
  for (float delta : {10.0f, -10.0f}) {
    WheelWindow window;
    window.down({10, 10});
    window.wheel({10, 10}, {0, delta});
    window.up({10, 10});
    EXPECT_EQ(window.calls().size(), window.offsets().y == 0 ? 1U : 0U) << delta;
  }
}

// Each fling moves along its larger component and drops the other: 400 sideways coasts 200, and
// 200 down coasts 100. The 100 across the main axis adds nothing in either fling, or the offsets
// would be off by far more than the tolerance of 1.
TEST(Wheel, AFlingCoastsAlongItsMainAxis) {
  WheelWindow window;
  window.runtime.handle(on::Fling{{10, 10}, {-400, -100}});
  window.frame();
  window.settle();
  window.runtime.handle(on::Fling{{10, 10}, {-100, -200}});
  window.frame();
  window.settle();
  EXPECT_NEAR(window.offsets().x, 200, 1);
  EXPECT_NEAR(window.offsets().y, 100, 1);
}

}  // namespace
}  // namespace weft::runtime::test
