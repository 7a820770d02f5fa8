/*
 * Checks what a press, drag or click does from the moment it goes down to its release, and which
 * element it belongs to. The first tests follow a press through capture, counting, focus, modals,
 * the title bar and drags out of the window. The next ask HitTest directly which node is at a
 * point, under clips, rotation and exit transitions. The last click into a text input and compare
 * the selection with the units of text that unit_at() finds. Handlers leave their traces in
 * App::calls, while events sent through runtime.handle() run no frame by themselves in these
 * tests, so several can arrive before one.
 */
#include <array>
#include <numbers>

#include <fmt/format.h>

#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/pointer/pointer_window.h"
#include "weft/runtime/selection/text_units.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime::test {
namespace {

// Packs a drag event into one string. A press at (110, 110) on a box at (100, 100) reads "Down
// 10,10 by 0,0 x1": the place within the box, the way since the press, and the click count. Unless
// the drag was cancelled, the count is the last thing in the string, which the counting test
// relies on.
void note_drag(App& app, el::Drag& drag) {
  app.calls.push_back(fmt::format("{} {},{} by {},{} x{}{}", to_string(drag.phase), drag.local.x,
                                  drag.local.y, drag.delta.x, drag.delta.y, drag.count,
                                  drag.cancelled ? " cancelled" : ""));
}

// The box takes both drags and presses, so a release over it notes an "Up" and then "press", and
// one elsewhere the "Up" alone.
El handle(const App&) {
  return el::row(box("handle", {100, 100, 50, 50}).on_drag(note_drag).on_press(note("press")));
}

// Places up to 4 apart count together and 5 starts again at 1, as does a pause of 0.6 s. Reading
// calls() after the first click also throws away its release and press, so the first entry of the
// next read is the second "Down".
TEST(Presses, CountWhileCloseInTimeAndPlace) {
  const struct {
    double pause;
    float distance;
    char count;
  } cases[] = {{0.2, 3, '2'}, {0.2, 4, '2'}, {0.2, 5, '1'}, {0.6, 0, '1'}};
  for (const auto& each : cases) {
    PointerWindow window(handle);
    window.click({110, 110});
    EXPECT_EQ(window.calls()[0], "Down 10,10 by 0,0 x1");
    window.run_for(each.pause);
    window.down({110 + each.distance, 110});
    EXPECT_EQ(window.calls().at(0).back(), each.count) << each.pause << " s, " << each.distance;
  }
}

// The box spans 100 to 150 and its right edge is outside, so a release at 150 presses nothing
// while one at 149 does. How far the pointer strayed in between makes no difference, since the
// release decides.
TEST(Presses, DraggingOffPressesNothingAndComingBackDoes) {
  PointerWindow window(handle);
  window.down({110, 110});
  window.move_to({150, 110});
  window.up({150, 110});
  EXPECT_THAT(window.calls(),
              ElementsAre("Down 10,10 by 0,0 x1", "Move 50,10 by 40,0 x1", "Up 50,10 by 40,0 x1"));
  window.down({110, 110});
  window.move_to({300, 110});
  window.up({149, 110});
  EXPECT_EQ(window.calls().back(), "press");
}

// Whatever interrupts the drag, its handler gets one last "Up", marked as cancelled and at the
// last place it knew. The real release afterwards adds neither another "Up" nor a press.
TEST(Presses, ADragThatIsInterruptedStillEnds) {
  const std::function<void(PointerWindow&)> interruptions[] = {
      [](PointerWindow& window) { window.key(Key::Escape); },
      // A held Escape's repeat, as a host tells it.
      [](PointerWindow& window) {
        window.runtime.handle(host_event::KeyRepeated{{Key::Escape}});
        window.frame();
      },
      [](PointerWindow& window) { window.runtime.handle(on::PointerCancelled{}); },
      [](PointerWindow& window) { window.runtime.handle(on::PrimaryPressed{{5, 5}}); },
  };
  for (const auto& interrupt : interruptions) {
    PointerWindow window(handle);
    window.down({110, 110});
    window.move_to({120, 110});
    // An ordinary key must not interrupt. If it did, the cancelled "Up" would be thrown away by
    // the read below and the expectation at the end would fail.
    window.key(Key::typed("x"));
    window.calls();
    interrupt(window);
    window.up({120, 110});
    EXPECT_THAT(window.calls(), ElementsAre("Up 20,10 by 10,0 x1 cancelled"));
  }
}

// The drag goes on with places outside the window and of the box: x -20 is -120 from the box at
// 100 and -130 from the press. The release out there is what ends the capture.
TEST(Presses, TheCaptureOutlastsLeavingTheWindow) {
  PointerWindow window(handle);
  window.down({110, 110});
  window.runtime.handle(on::PointerLeft{});
  window.move_to({-20, 110});
  EXPECT_EQ(window.calls().back(), "Move -120,10 by -130,0 x1");
  window.up({-20, 110});
  EXPECT_FALSE(window.part<PointerState>().engaged());
}

// On a busy thread clicks are handled late, and bunched; the times they were made at decide.
TEST(Presses, ADoublePressCountsTheTimesTheClicksWereMade) {
  // The first case has clicks made 0.1 s apart and handled 2 s apart, and they are a double press.
  // The second has them made 0.8 s apart and handled only 0.15 s apart, and they are not. Counting
  // by the time of handling would get both wrong.
  const struct {
    std::array<double, 2> made;
    std::array<double, 2> handled;
    std::vector<std::string> calls;
  } cases[] = {{{0, 0.1}, {0, 2}, {"press", "press", "double"}},
               {{0, 0.8}, {0.7, 0.85}, {"press", "press"}}};
  for (const auto& each : cases) {
    PointerWindow window([](const App&) {
      return el::row(
          box("a", {0, 0, 50, 50}).on_press(note("press")).on_double_press(note("double")));
    });
    double now = 0;
    constexpr double kOrigin = 100;
    // The clock reads "now" by reference, so setting it moves the window's time.
    window.plant<Timeline>().use_real_clock([&] { return now; }, kOrigin);
    for (int click = 0; click < 2; ++click) {
      now = each.handled[click];
      // Stamps the input sent while it is in scope, so it has to outlive the click. The stamp uses
      // the same origin as the clock, or the two times could not be compared.
      const input::time::Scope stamped(kOrigin + each.made[click]);
      window.click({10, 10});
    }
    EXPECT_EQ(window.calls(), each.calls) << "made at " << each.made[1] << " s";
  }
}

// On a busy thread a click and the one after it come bunched, before the step that runs the first:
// the second is for what the first leaves where the pointer went, though it took no press when the
// pointer came, whether a step runs between the move and the press or none does.
TEST(Presses, ReachWhatTheClickBeforeEnabledUnderThePointer) {
  // "delete" is drawn from the start but has no press handler until the click on "select" has set
  // the flag. When the pointer arrives there, it is not yet something to press.
  const auto view = [](const App& app) {
    El remove = box("delete", {100, 0, 50, 50});
    if (app.flag) remove.on_press(note("delete"));
    return el::row(box("select", {0, 0, 50, 50}).on_press([](App& app) { app.flag = true; }),
                   std::move(remove));
  };
  for (const bool step_between : {false, true}) {
    SCOPED_TRACE(step_between ? "a step before the press" : "all in one turn");
    PointerWindow window(view);
    window.runtime.handle(on::PointerMoved{{10, 10}});
    window.runtime.handle(on::PrimaryPressed{{10, 10}});
    window.runtime.handle(on::ButtonReleased{{el::Button::Primary}, {10, 10}});
    window.runtime.handle(on::PointerMoved{{110, 10}});
    // The events around this go in without a frame. With this step the first click has run before
    // the second press arrives; without it both clicks wait for settle().
    if (step_between) window.frame();
    window.runtime.handle(on::PrimaryPressed{{110, 10}});
    window.runtime.handle(on::ButtonReleased{{el::Button::Primary}, {110, 10}});
    window.settle();
    EXPECT_THAT(window.calls(), ElementsAre("delete"));
  }
}

// The third click gives a plain press, so a double press uses up the two clicks it is made of. A
// click that strays by 10 and comes back still presses, but it makes no double press, neither
// itself nor with the click after it.
TEST(Presses, TwoWholeClicksMakeADoublePress) {
  PointerWindow window([](const App&) {
    return el::row(
        box("a", {0, 0, 50, 50}).on_press(note("press")).on_double_press(note("double")));
  });
  for (int click = 0; click < 3; ++click) window.click({10, 10});
  EXPECT_THAT(window.calls(), ElementsAre("press", "press", "double", "press"));

  window.down({10, 10});
  window.move_to({20, 10});
  window.up({10, 10});
  window.click({10, 10});
  EXPECT_THAT(window.calls(), ElementsAre("press", "press"));
}

TEST(Presses, OtherButtonsGoOnlyWhereTheyAreAskedFor) {
  // The canvas asks for the middle button and the button inside it does not, so a middle press at
  // (10, 10) passes the inner button by and belongs to the canvas.
  PointerWindow window([](const App&) {
    return el::row(box("canvas", {0, 0, 100, 100})
                       .drag_buttons(el::extra_button::middle)
                       .on_press([](App& app, Tx& tx) {
                         app.calls.push_back(std::to_string(tx.input.button.kind));
                       })
                       .child(box("button", {0, 0, 50, 50}).on_press(note("button"))));
  });
  window.runtime.handle(on::ButtonPressed{{el::Button::Back}, {10, 10}});
  window.runtime.handle(on::ButtonPressed{{el::Button::Middle}, {10, 10}});
  window.runtime.handle(on::ButtonReleased{{el::Button::Back}, {10, 10}});
  window.click({10, 10});
  // The middle button is still down here. The back button was asked for by nobody, and the whole
  // primary click in between reaches neither the canvas nor the button, since the middle press
  // holds the pointer.
  EXPECT_THAT(window.calls(), IsEmpty());
  window.runtime.handle(on::ButtonReleased{{el::Button::Middle}, {10, 10}});
  window.frame();
  EXPECT_THAT(window.calls(), ElementsAre("2"));
}

// The clicks run in one window, so the expected focus depends on the click before. "tool" keeps
// the field's focus, "button" clears it, and the cell passes its press up to the table, which can
// take the focus. "run" appears twice to show that it leaves both a focused table and an empty
// focus as they are.
TEST(Presses, MoveTheFocus) {
  PointerWindow window([](const App&) {
    return el::row(
        box("field", {0, 0, 50, 50}).focusable(),
        box("tool", {50, 0, 50, 50}).on_press(note("")).preserve_focus_on_press(),
        box("button", {100, 0, 50, 50}).on_press(note("")),
        box("table", {150, 0, 50, 50})
            .focusable()
            .on_key([](App&) { return false; })
            .child(box("cell", {0, 0, 20, 20}).on_press(note(""))),
        box("run", {200, 0, 50, 50}).focusable().on_press(note("")).preserve_focus_on_press());
  });
  // A focusable element that preserves the focus neither takes it from the table nor clears it.
  const std::pair<Point, std::string> clicks[] = {
      {{10, 10}, "field"},  {{60, 10}, "field"}, {{110, 10}, ""}, {{160, 10}, "table"},
      {{210, 10}, "table"}, {{300, 200}, ""},    {{210, 10}, ""}};
  for (const auto& [point, focus] : clicks) {
    window.click(point);
    EXPECT_EQ(window.focused(), focus) << point.x;
  }
}

TEST(Presses, OutsideAModalOnlyDismissIt) {
  // The sheet is modal whatever the flag says: even the first click, before the flag is set, gives
  // no "below". The flag decides whether a press outside runs the dismiss handler. A press inside
  // the sheet does not run it either way.
  PointerWindow window([](const App& app) {
    return el::row(box("below", {0, 0, 50, 50}).on_press(note("below")),
                   box("sheet", {100, 100, 50, 50}).modal(note("dismiss"), app.flag));
  });
  window.click({10, 10});
  window.set_flag(true);
  window.click({110, 110});
  EXPECT_THAT(window.calls(), IsEmpty());
  window.click({10, 10});
  EXPECT_THAT(window.calls(), ElementsAre("dismiss"));
}

TEST(Presses, OnTheTitleBarAreLeftToTheHost) {
  PointerWindow window(
      [](const App&) {
        return el::row(box("bar", {0, 0, 400, 40})
                           .titlebar()
                           .child(box("button", {0, 0, 40, 40}).on_press(note("button"))));
      },
      {}, {.viewport = {400, 300}}, {.hand_requests = true});
  // The press answers with what it asks of the window, while its button is still down.
  const auto click = [&](Point point) {
    window.runtime.handle(host_event::PointerMoved{point});
    const Handled pressed = window.runtime.handle(host_event::PrimaryPressed{point, 0});
    window.runtime.handle(host_event::ButtonReleased{{el::Button::Primary}, point});
    window.frame();
    return pressed.titlebar_gesture;
  };
  // The button lies in the bar and keeps its press, so the host is asked for nothing. The bare bar
  // asks for a drag on the first press and for a double click on the second.
  EXPECT_EQ(click({10, 10}), Titlebar::Gesture::None);
  EXPECT_EQ(click({100, 10}), Titlebar::Gesture::Drag);
  EXPECT_EQ(click({100, 10}), Titlebar::Gesture::DoubleClick);
  EXPECT_THAT(window.calls(), ElementsAre("button"));
}

TEST(Presses, ADragOutReplacesTheElementsOwnDrag) {
  // The box has both a drag of its own and something to drag out. No note_drag line shows up in
  // the expected calls, so with dragging out allowed the box's own drag does not even get its
  // "Down".
  const auto view = [](const App&) {
    return el::row(box("file", {0, 0, 50, 50})
                       .on_drag(note_drag)
                       .drag_out([](App&) { return drag_out::DragItem{.text = "text"}; })
                       .on_drag_start(note("start"))
                       .on_drag_end([](App& app, drag_out::DragOutcome outcome) {
                         app.calls.emplace_back(to_string(outcome));
                       }));
  };
  PointerWindow window(view, {}, {.viewport = {400, 300}, .drag_out_allowed = true});
  // A reference to the outbox's request, so the checks below see it change without fetching it
  // again.
  const auto& start = weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).drag_out();
  window.down({10, 10});
  // A distance of 4 is not enough to start. (13, 13) is about 4.24 from the press and is. The
  // request names the place of the press and not the one where the drag began to count.
  window.runtime.handle(on::PointerMoved{{14, 10}});
  EXPECT_FALSE(start);
  window.runtime.handle(on::PointerMoved{{13, 13}});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->pointer, (Point{10, 10}));
  EXPECT_FALSE(window.part<PointerState>().engaged());
  // No one has told how the drag ended, so the next press closes it as cancelled.
  window.runtime.handle(on::PrimaryPressed{{300, 10}});
  window.frame();
  EXPECT_THAT(window.calls(), ElementsAre("start", "Cancelled"));

  // A host that reads its requests is handed the drag by the move that started it, once, and
  // tells how it ended.
  PointerWindow hosted(view, {}, {.viewport = {400, 300}, .drag_out_allowed = true},
                       {.hand_requests = true});
  Runtime& runtime = hosted.runtime;
  runtime.handle(host_event::PointerMoved{{10, 10}});
  runtime.handle(host_event::PrimaryPressed{{10, 10}});
  EXPECT_FALSE(runtime.handle(host_event::PointerMoved{{14, 10}}).drag_out);
  const Handled moved = runtime.handle(host_event::PointerMoved{{13, 13}});
  ASSERT_TRUE(moved.drag_out);
  EXPECT_EQ(moved.drag_out->pointer, (Point{10, 10}));
  // The request has been handed over with the answer to the move, so nothing is left in the outbox
  // and the next move carries none.
  EXPECT_FALSE(weft::runtime::part<weft::runtime::HostOutbox>(runtime).drag_out());
  EXPECT_FALSE(runtime.handle(host_event::PointerMoved{{20, 20}}).drag_out);
  // The path from the request goes back with the outcome, so it has to be kept until the drag has
  // ended.
  runtime.handle(host_event::DragOutEnded{{moved.drag_out->path, drag_out::DragOutcome::Copied}});
  hosted.frame();
  EXPECT_THAT(hosted.calls(), ElementsAre("start", "Copied"));
}

TEST(SecondaryClicks, BeginAndEndOnOneElementAndArriveInItsFrame) {
  // Scaled by 2 from its top left corner, the box covers 100 to 200 on screen, and a click at 120
  // is at 10 in its own frame.
  PointerWindow window([](const App&) {
    return el::row(box("zoomed", {100, 100, 50, 50})
                       .origin(0, 0)
                       .scale(2)
                       .on_secondary_press([](App& app, const el::PointerEvent& event) {
                         app.calls.push_back(fmt::format("{},{}", event.local.x, event.local.y));
                       })
                       .child(el::text("inside").selectable()),
                   el::text("plain words").key("plain").selectable());
  });
  const auto click = [&](Point from, Point to) {
    window.runtime.handle(on::ButtonPressed{{el::Button::Secondary}, from});
    window.runtime.handle(on::ButtonReleased{{el::Button::Secondary}, to});
    window.frame();
  };
  const auto& popups = weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).popups();
  // Pressed on the box and released over the plain text, this click belongs to neither, so there
  // is no note and no menu.
  click({120, 120}, {5, 5});
  click({120, 120}, {120, 120});
  EXPECT_THAT(window.calls(), ElementsAre("10,10"));
  // The box's handler takes the click, so its selectable text brings up no menu. The same click on
  // plain selectable text opens one with a copy entry.
  EXPECT_TRUE(popups.empty());
  click({5, 5}, {5, 5});
  ASSERT_EQ(popups.size(), 1U);
  EXPECT_TRUE(popups.front().menu.find("copy"));
}

// Gives an empty string where nothing takes the pointer, so a test can list such points next to
// the named ones.
std::string target_at(PointerWindow& window, Point point) {
  const auto index = window.part<HitTest>().primary_target(point);
  return index ? std::string(window.tree()[*index].path.last_segment()) : "";
}

// Left and top edges belong to an element and right and bottom edges do not: (0, 0) is the button,
// (100, 10) and (10, 50) are nothing. The watcher and the inert box cover those points too, and
// neither becomes a target. "raised" wins although it comes first in the row, and "wide" ends
// where its clip does, at 250.
TEST(HitTesting, FindsTheTopmostElementThatTakesThePointer) {
  PointerWindow window([](const App&) {
    return el::row(
        box("raised", {40, 0, 20, 20}).on_press(note("")).raise(),
        box("button", {0, 0, 100, 50})
            .on_press(note(""))
            .child(el::text("label").key("label").selectable()),
        box("watcher", {0, 0, 200, 200}).on_hover_change(note_flag("")),
        box("inert", {0, 0, 200, 200}).on_press(note("")).inert(),
        box("clip", {200, 0, 50, 50}).clip().child(box("wide", {0, 0, 99, 9}).on_press(note(""))),
        el::text("text").key("text").absolute(0, 100).selectable());
  });
  const std::pair<Point, std::string> cases[] = {
      {{0, 0}, "button"},  {{99.9f, 49.9f}, "button"}, {{100, 10}, ""}, {{10, 50}, ""},
      {{45, 5}, "raised"}, {{245, 5}, "wide"},         {{255, 5}, ""},  {{5, 105}, "text"}};
  for (const auto& [point, key] : cases) {
    EXPECT_EQ(target_at(window, point), key) << point.x << "," << point.y;
  }
}

// Inside the frame at (100, 100) this spans 50 to 250 on screen, well past the clip on all sides.
// The fill gives the node something visible at each of those points.
El node_box(El node) {
  return std::move(node).key("node").absolute(-50, -50).size(200, 200).fill(color::kWhite);
}

// For every kind of node, under a clip and in a turned layer: the inspector's pick and the
// pointer agree on whether the node is at a point, and the pointer takes the node as its target
// exactly when it takes presses, passing through it to what lies below otherwise.
TEST(HitTesting, PickAndThePointerAgreeForEveryKindOfNode) {
  // A kind gets the prepared node and returns it with one trait added. The text kinds ignore it
  // and build their own through node_box(), so the key and the size stay the same.
  struct Kind {
    const char* name;
    El (*make)(El);
    bool takes_presses;
  };
  const Kind kinds[] = {
      {"plain", [](El node) { return node; }, false},
      {"text", [](El) { return node_box(el::text("words and words")); }, false},
      {"press", [](El node) { return node.on_press(note("")); }, true},
      {"double press", [](El node) { return node.on_double_press(note("")); }, true},
      {"hover", [](El node) { return node.on_hover(note("")); }, true},
      {"hover change", [](El node) { return node.on_hover_change(note_flag("")); }, false},
      {"secondary press",
       [](El node) { return node.on_secondary_press([](App&, const el::PointerEvent&) {}); },
       false},
      {"wheel", [](El node) { return node.on_wheel([](App&, const el::Wheel&) { return true; }); },
       false},
      {"drop",
       [](El node) { return node.on_drop_files([](App&, const std::vector<std::string>&) {}); },
       false},
      {"cover", [](El node) { return node.hit(); }, false},
      {"button", [](El node) { return node.hit().role("button"); }, true},
      {"textbox", [](El node) { return node.role("textbox"); }, true},
      {"title bar", [](El node) { return node.titlebar(); }, true},
      {"focusable", [](El node) { return node.focusable(); }, true},
      {"selectable", [](El) { return node_box(el::text("words and words").selectable()); }, true},
  };
  struct Place {
    const char* name;
    float turn;
    Point inside;
    /// In the node's upright box but outside the clip around it.
    Point clipped;
  };
  // The frame is 100 wide at (100, 100) and clips; the node reaches well beyond it. Turned by an
  // eighth, the frame is a diamond whose corner points lie outside its screen bounding box's.
  const Place places[] = {{"upright", 0, {150, 150}, {210, 150}},
                          {"turned", std::numbers::pi_v<float> / 4, {150, 150}, {106, 106}}};
  // In the turned frame, (106, 106) is 44 from the centre both ways. That makes 88, more than the
  // 70.7 the diamond reaches, so the point is clipped. In the upright frame it would be inside, so
  // a check that ignored the turn would get it wrong.
  for (const Place& place : places) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(fmt::format("{} {}", kind.name, place.name));
      PointerWindow window([&](const App&) {
        // Fills the whole area behind the frame, so a pointer that passes through the node finds
        // "under" and not nothing.
        return el::row(box("under", {0, 0, 400, 300}).on_press(note("")),
                       box("frame", {100, 100, 100, 100})
                           .clip()
                           .rotate(place.turn)
                           .child(kind.make(node_box(el::row()))));
      });
      const auto picked = [&](Point point) {
        // Stays as it is if the callback does not run, which keeps a pick without an answer apart
        // from one that found nothing. The callback writes to this local by reference, so the
        // answer has to come before update() returns.
        std::string path = "unanswered";
        el::PickRead read{.point = point};
        read.callback = [&](App&, const std::optional<el::Picked>& found) {
          path = found ? std::string(found->key.value_or("")) : "";
        };
        window.update([&](App&, el::Tx& tx) { tx.pick(read); });
        return path;
      };
      const HitTest& hits = window.part<HitTest>();
      const NodeIndex node = window.index("node");
      const auto target = [&](Point point) {
        const auto found = hits.top_target(point);
        return found ? std::string(window.tree()[*found].key().value_or("")) : "";
      };
      EXPECT_EQ(picked(place.inside), "node");
      EXPECT_TRUE(hits.node_contains(node, place.inside));
      // The pick finds the node for each kind, but the pointer takes it as a target only for the
      // kinds that take presses. At the clipped point all of them give way to "under".
      EXPECT_EQ(target(place.inside), kind.takes_presses ? "node" : "under");
      EXPECT_EQ(picked(place.clipped), "under");
      EXPECT_FALSE(hits.node_contains(node, place.clipped));
      EXPECT_EQ(target(place.clipped), "under");
    }
  }
}

// The diamond's corners lie 70.7 from its centre at (150, 150). (105, 105) is in the upright
// square but outside the diamond, and (215, 150) the other way round. The turn brings the box's
// top left corner to the top, so its child is hit at (150, 90), and the topmost point maps back to
// (0, 0). The window's scale changes none of this.
TEST(HitTesting, FollowsTheTrueShapeOfARotatedLayer) {
  const auto view = [](const App&) {
    return el::row(box("diamond", {100, 100, 100, 100})
                       .fill(color::kWhite)
                       .rotate(std::numbers::pi_v<float> / 4)
                       .on_press(note(""))
                       .child(box("corner", {0, 0, 20, 20}).on_press(note(""))));
  };
  for (float scale : {1.0f, 2.0f}) {
    PointerWindow window(view, {}, {.viewport = {400, 300}, .scale = scale});
    EXPECT_EQ(target_at(window, {105, 105}), "");
    EXPECT_EQ(target_at(window, {215, 150}), "diamond");
    EXPECT_EQ(target_at(window, {150, 90}), "corner");
    const HitTest& hits = window.part<HitTest>();
    EXPECT_TRUE(hits.node_contains(window.index("diamond"), {215, 150}));
    EXPECT_FALSE(hits.node_contains(window.index("diamond"), {195, 195}));
    const Point local = hits.local_point(window.index("diamond"), {150, 150 - 70.71f});
    EXPECT_NEAR(local.length(), 0, 0.1);
  }
}

// The press goes down on "above", which is then removed while its exit still plays. The release
// gives it no press, and the click after that goes through it to "below".
TEST(HitTesting, PassesThroughWhatIsLeaving) {
  PointerWindow window([](const App& app) {
    El root = el::row(box("below", {0, 0, 50, 50}).on_press(note("below")));
    if (app.flag) return root;
    return root.child(box("above", {0, 0, 50, 50})
                          .fill(color::kWhite)
                          .on_press(note("above"))
                          .transition({.exit_spring = {1, 0}, .exit_pose = {.opacity = 0}}));
  });
  window.down({10, 10});
  window.set_flag(true);
  window.up({10, 10});
  // Makes sure that the leaving element is still in the tree. Once it was gone, reaching "below"
  // would prove nothing.
  ASSERT_GT(window.tree().size(), window.tree().live_count());
  // A pointer that moves onto it: what lands under a still one takes no press at once.
  window.click({11, 10});
  EXPECT_THAT(window.calls(), ElementsAre("below"));
}

// The padding leaves a rim of the frame around the input, so (25, 25) is on the frame and not on
// the input, which starts at (30, 30). "inner" fills the link and names no cursor of its own.
El form(const App& app) {
  return el::row(
      box("frame", {20, 20, 200, 60})
          .role("textbox")
          .padding(10)
          .items_start()
          .child(
              el::text_input(app.edit, {}).key("input").single_line().w(150).on_edit(&App::edit)),
      box("link", {0, 100, 50, 50})
          .cursor(Cursor::Pointer)
          .child(box("inner", {0, 0, 50, 50}).on_press(note(""))));
}

// The rim of the text frame shows the text cursor, and "inner" takes the pointer cursor from the
// link around it. During a press the cursor stays that of the pressed element even over the text
// frame, but outside the window it goes back to the default.
TEST(Cursor, FollowsThePointerButStaysWithAPress) {
  PointerWindow window(form);
  const auto cursor_at = [&](Point point) {
    window.move_to(point);
    return window.part<PointerRouter>().cursor().kind;
  };
  EXPECT_EQ(cursor_at({25, 25}), Cursor::Text);
  EXPECT_EQ(cursor_at({300, 25}), Cursor::Default);
  EXPECT_EQ(cursor_at({10, 110}), Cursor::Pointer);
  window.down({10, 110});
  EXPECT_EQ(cursor_at({25, 25}), Cursor::Pointer);
  EXPECT_EQ(cursor_at({-1, 25}), Cursor::Default);
}

struct InputWindow : PointerWindow {
  explicit InputWindow(edit::TextEdit edit) : PointerWindow(form, {.edit = std::move(edit)}) {}

  /// A place along the byte's character, or along the bytes up to `end`; 0 is the left edge and 1
  /// the right.
  Point at(std::size_t byte, float along = 0.1f, std::size_t end = 0) {
    const Node& input = node("input");
    // Without a later end the range is the single byte given, since the end is at least byte + 1.
    // The bounds are dereferenced unchecked, so the range has to lie in text that has been laid
    // out.
    const Rect glyph =
        *text_range_bounds(part<LiveValues>(), input, input.rect, 1, byte, std::max(end, byte + 1));
    return {glyph.x + along * glyph.width, glyph.center().y};
  }
  std::string selected() { return std::string(state.edit.selected()); }
};

// At 0.9 along the last letter of "two" the caret goes behind it, to byte 7. The second click
// takes the word and the third the line, although the flag has the view built again after the
// first: the click count does not depend on the tree staying the same.
TEST(InputClicks, SelectByCharacterWordAndLineAcrossCommits) {
  InputWindow window(edit::TextEdit("one two three"));
  window.take_view_calls();
  window.click(window.at(6, 0.9f));
  EXPECT_EQ(window.focused(), "input");
  EXPECT_EQ(window.state.edit.caret(), 7U);
  window.set_flag(true);
  ASSERT_GE(window.take_view_calls(), 2);
  window.click(window.at(6, 0.9f));
  EXPECT_EQ(window.selected(), "two");
  window.click(window.at(6, 0.9f));
  EXPECT_EQ(window.selected(), "one two three");
}

// The second press takes "two", and the drag then grows by whole words, with "two" kept in
// whichever way it goes. The release at byte 1 extends it without a move before it, and the caret
// ends at the moving side, 0.
TEST(InputClicks, DragsGrowByTheUnitOfTheirPress) {
  InputWindow window(edit::TextEdit("one two three"));
  window.click(window.at(5));
  window.down(window.at(5));
  window.move_to(window.at(9));
  EXPECT_EQ(window.selected(), "two three");
  window.up(window.at(1));
  EXPECT_EQ(window.selected(), "one two");
  EXPECT_EQ(window.state.edit.caret(), 0U);

  // With shift the selection runs from the end of "two", byte 7, to the new place, now by
  // characters: bytes 7 to 10 are " th", and the release at byte 5 turns it round to "wo".
  window.runtime.handle(on::ModifiersSeen{kShift});
  window.down(window.at(10));
  EXPECT_EQ(window.selected(), " th");
  window.up(window.at(5));
  EXPECT_EQ(window.selected(), "wo");
}

TEST(InputClicks, AWholeDragWithinOneFrameSelects) {
  InputWindow window(edit::TextEdit("one two three"));
  // The release alone tells where the drag went, as there is no move and no frame after the press.
  // Bytes 1 to 6 are "ne tw".
  window.runtime.handle(on::PrimaryPressed{window.at(1)});
  window.up(window.at(6));
  EXPECT_EQ(window.selected(), "ne tw");
}

// (215, 75) is on the frame but outside the input, and still sets the caret, at the end of the 105
// bytes. That end has been scrolled into view, so (172, 35), near the input's right edge, is on
// "last". The two places are too far apart for their clicks to count together.
TEST(InputClicks, ReachTheInputThroughItsFrameAndItsScrolledText) {
  InputWindow window(edit::TextEdit(std::string(100, 'x') + " last"));
  window.focus("input");
  window.click({215, 75});
  EXPECT_EQ(window.state.edit.caret(), 105U);
  for (int click = 0; click < 2; ++click) window.click({172, 35});
  EXPECT_EQ(window.selected(), "last");
}

// A double click in a password takes all 7 bytes, because taking just "one" would show where a
// word ends. While a composition is open, a press and drag across the text leave the caret at the
// end.
TEST(InputClicks, NeverTellTheWordsOfAPasswordNorDisturbAComposition) {
  InputWindow secret(edit::TextEdit("one two").secure());
  for (int click = 0; click < 2; ++click) secret.click({33, 35});
  EXPECT_EQ(secret.state.edit.range(), (edit::ByteRange{0, 7}));

  InputWindow window(edit::TextEdit("one two"));
  window.focus("input");
  window.update([](App& app) { app.edit.ime(Ime::preedit("か")); });
  window.down(window.at(0));
  window.up(window.at(3));
  EXPECT_EQ(window.state.edit.range(), (edit::ByteRange{7, 7}));
}

TEST(InputClicks, TakePillsWhole) {
  InputWindow window(edit::TextEdit::from_html(R"(a <span data-pill="p">two words</span> b)"));
  ASSERT_EQ(window.state.edit.pills().size(), 1U);
  // Worked out once, before the clicks, so both go to the same place and count as a double click.
  // The words in the pill would be two units in plain text, but the pill is taken as one.
  const Point inside = window.at(0) + Vec2{25, 0};
  for (int click = 0; click < 2; ++click) window.click(inside);
  EXPECT_EQ(window.selected(), "two words");
}

// A character of several code points is one place to click: both of its halves pick the unit that
// holds its start. An Arabic number sign joins the digit after it into one character, while the
// word rules give the sign to the space before it.
TEST(InputClicks, PickTheUnitOfACharactersStartOnEitherHalf) {
  const std::string text = "x \u060012 y";
  // The extra parentheses are needed. Without them the line would declare a function that takes a
  // TextEdit named text.
  InputWindow window((edit::TextEdit(text)));
  const std::size_t sign = text.find("\u0600");
  const std::size_t after = text.find("2");
  // Measures from the sign up to the 2, so the sign and the 1 are treated as one wide character
  // and 0.1 and 0.9 fall on its two halves.
  window.click(window.at(sign, 0.1f, after));
  ASSERT_EQ(window.state.edit.caret(), sign);
  window.click(window.at(sign, 0.1f, after));
  const std::string leading = window.selected();
  EXPECT_EQ(leading, " \u0600");

  window.run_for(1);  // Lets the click count start again.
  window.click(window.at(sign, 0.9f, after));
  ASSERT_EQ(window.state.edit.caret(), after) << "one character from the sign to the 1";
  // The caret went behind the character, but the word is looked up from the character's start, so
  // the result is the same as on the first half.
  window.click(window.at(sign, 0.9f, after));
  EXPECT_EQ(window.selected(), leading);
}

TEST(TextUnits, SurroundAnIndex) {
  using enum TextUnit;
  // The odd cases are at the edges. An index past the end means the last unit, and one in the
  // middle of a letter, such as the second byte of the ö at 5, means the word around it. On a line
  // break the word before it is taken, even behind a carriage return, while an empty line gives
  // its own break. A line includes its break if it has one.
  const struct {
    std::string_view text;
    std::size_t index;
    TextUnit unit;
    std::string_view expected;
  } cases[] = {
      {"", 3, Word, ""},
      {"ab  cd", 3, Word, "  "},
      {"ab cd", 9, Word, "cd"},
      {"can't stop", 1, Word, "can't"},
      {"x größe y", 5, Word, "größe"},
      {"ab cd\nef", 5, Word, "cd"},
      {"ab\r\nef", 3, Word, "ab"},
      {"ab\n\nef", 3, Word, "\n"},
      {"ab\ncd\nef", 5, Line, "cd\n"},
      {"ab\ncd", 5, Line, "cd"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(unit_at(each.text, each.index, each.unit).of(each.text), each.expected) << each.text;
  }
}

}  // namespace
}  // namespace weft::runtime::test
