/*
 * Checks how elements and texts travel from one place to another when a commit replaces their
 * source with a landing. The first test computes a TextFlight and a transformed glyph directly;
 * the others commit through a window, step its frames and compare the drawn boxes with the flights
 * held in MotionState and the instances in the display list. ChatWindow supplies the common scene:
 * a draft and a red chip that vanish in the same commit that adds a bubble and a blue chip to a
 * scrolled list.
 */
#include <gmock/gmock.h>

#include "weft/display/display_list.h"
#include "weft/edit/text_edit.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/state/text_flight.h"
#include "weft/runtime/tool_edge.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;

struct App {
  bool sent = false;
};

TEST(TextFlight, TravelsToTheLandingTextOrOnlyFadesUnderReducedMotion) {
  const Rect from{0, 0, 40, 20}, to{100, 50, 80, 20};
  flight::TextFlight flight("a", "b", from, from, {}, 2, 10);
  // Measuring also moves the flight's current box, which the next lines read, and returns true
  // once the flight is over.
  EXPECT_FALSE(flight.measure(to, false, 10.05));
  const float done = flight.progress(false, 10.05);
  EXPECT_FLOAT_EQ(flight.current.x, 100 * done);
  EXPECT_FLOAT_EQ(flight.alphas(to, false, 10.05).landing, 2 * done);
  // A landing 30 high against a source of 20 is expected to start fading in only after a tenth of
  // the progress and to take three tenths for it; one of equal height, as above, fades in at twice
  // the progress.
  EXPECT_FLOAT_EQ(flight.alphas({0, 0, 40, 30}, false, 10.05).landing, (done - 0.1f) / 0.3f);
  EXPECT_TRUE(flight.measure(to, false, 12));

  // The same flight was over at time 12, so the answer depends on the time passed in and not on
  // earlier calls. Under reduced motion the box is at the landing at once, and the flight, begun
  // at 10, ends between 0.1 and 0.15 later.
  EXPECT_FALSE(flight.measure(to, true, 10.1));
  EXPECT_EQ(flight.current, to);
  EXPECT_TRUE(flight.measure(to, true, 10.15));

  // A glyph scales from the texels it read one to one; a colour glyph's image reads all of its
  // own, whatever size it is drawn at.
  const display::Instance glyph =
      flight::transformed(display::Instance::glyph({.rect = {20, 0, 8, 10}, .color = {.a = 1}}),
                          from, to, to, {}, 2, 0.5f);
  // The landing's origin 100, 50 doubles to 200, 100; the glyph's offset of 20 doubles to 40 and
  // its size of 8 by 10 to 16 by 20, which puts its left edge at 240.
  EXPECT_EQ(glyph.rect, (Rect{240, 100, 16, 20}));
  EXPECT_EQ(glyph.as_glyph().texel_size, (Size{8, 10}));
  EXPECT_EQ(glyph.as_glyph().color.a, 0.5f);
  const display::Image emoji{.rect = {20, 0, 8, 10}, .texels = {64, 0, 136, 128}};
  const display::Instance image =
      flight::transformed(display::Instance::image(emoji), from, to, to, {}, 2, 0.5f);
  EXPECT_EQ(image.rect, (Rect{240, 100, 16, 20}));
  EXPECT_EQ(image.as_image().texels, emoji.texels);
  EXPECT_EQ(image.as_image().opacity, 0.5f);
}

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

/// A composer below a list that is scrolled by 100.
struct ChatWindow : Harness<App> {
  static El view(const App& app) {
    // The list shows 200 of its content, which is 550 high before sending, so it can scroll by the
    // 100 that the constructor asks for. The bubble then starts at 150 in the list and is seen at
    // 50.
    El list = el::column(el::row().h(150)).key("list").h(200).scroll_y();
    if (app.sent) {
      list.child(el::row(el::text("hello").key("words")).key("bubble").padding(10).self_start());
      list.child(el::row().key("new").size(40, 20).fill(kBlue).flight_key("chip"));
    }
    El root = el::column(list.child(el::row().key("rest").h(400)));
    if (app.sent) return root;
    return root.child(el::text("hello").key("draft").absolute(200, 250))
        .child(el::row().key("old").absolute(300, 220).size(20, 20).fill(kRed).flight_key("chip"));
  }

  // Settling here keeps the scroll's own motion out of what the tests measure.
  ChatWindow() : Harness(view) {
    runtime.handle(host_event::Wheel{{.delta = {0, -100}, .point = {10, 10}}});
    frame();
    settle();
  }

  /// Paints the very start of the motion.
  void send(std::function<void(Tx&)> ask) {
    // The sources leave and the landings arrive in one commit, and the request is made in that
    // same transaction. The frame then takes no time, so boxes can be compared with where the
    // motion starts.
    runtime.update([&](App& app, Tx& tx) {
      app.sent = true;
      ask(tx);
    });
    frame(0);
  }
};

TEST(Flights, AnElementTakesOverFromTheOneThatHadItsKey) {
  ChatWindow window;
  window.send([](Tx&) {});
  // The new chip starts in the old one's box, size included, although its own is 40 by 20; its
  // fill starts red as well.
  EXPECT_EQ(window.box("new"), (Rect{300, 220, 20, 20}));
  const weft_motion::Scene& scene = window.part<weft_motion::Scene>();
  const Color fill = *scene.get<Color>(window.node("new").id, weft_motion::PropId::FillColor);
  EXPECT_NEAR(fill.r, 1, 0.01);
  window.settle();
  // The box is where the element is drawn and the rect is where layout put it, so at rest they
  // differ by the scroll of 100.
  EXPECT_EQ(window.box("new"), window.rect("new").translated({0, -100}));
  EXPECT_TRUE(window.part<MotionState>().element_flights.empty());
}

TEST(Flights, ALaunchStartsWithItsTextOnTheSourceAndScrollingDoesNotBendItsStart) {
  ChatWindow window;
  window.send([](Tx& tx) { tx.launch("draft", "bubble"); });
  // It is the words, not the bubble's corner, that begin on the draft's origin.
  EXPECT_EQ(window.box("words").origin(), (Point{200, 250}));
  window.runtime.handle(host_event::Wheel{{.delta = {0, -30}, .point = {10, 10}}});
  window.frame(0);
  EXPECT_EQ(window.box("words").origin(), (Point{200, 250}));
  window.settle();
  // The scroll is 130 by now: the bubble at 150 is seen at 20, and its padding of 10 puts the
  // words at 10, 30.
  EXPECT_EQ(window.box("words").origin(), (Point{10, 30}));
}

TEST(Flights, NothingFliesInAnInstantCommitOrToWhatWasThere) {
  ChatWindow instant;
  instant.send([](Tx& tx) {
    tx.launch("draft", "bubble");
    tx.instant();
  });
  EXPECT_TRUE(instant.part<MotionState>().element_flights.empty());

  ChatWindow window;
  // The landing was there before this commit, so the launch starts no flight.
  window.update([](App&, Tx& tx) { tx.launch("draft", "rest"); });
  EXPECT_TRUE(window.part<MotionState>().element_flights.empty());
}

TEST(Flights, WarnOfAKeyThatIsUsedTwice) {
  Harness<App> window([](const App&) {
    return el::row(el::row().flight_key("twin"), el::row().flight_key("twin"));
  });
  // Keeping has to begin before the update, whose commit is expected to leave exactly one warning
  // for the pair.
  ToolEdge(window.runtime).keep_warnings();
  const auto& warnings = window.part<EventLog>().warnings.value();
  window.update([](App&) {});
  EXPECT_THAT(warnings,
              testing::ElementsAre(testing::StartsWith(R"(duplicate matched id "twin")")));
}

TEST(TextFlights, CarryTheGlyphsFromOneTextToTheOther) {
  ChatWindow window;
  const auto& drawn = window.part<display::DisplayList>().instances;
  const auto& flights = window.part<MotionState>().text_flights;
  window.send([](Tx& tx) {
    tx.fly_text("draft", "words");
    tx.fly_text("draft", "nowhere");
  });
  // The one to no element waits for it, and ends with its time.
  ASSERT_EQ(flights.size(), 2U);
  EXPECT_EQ(flights[0].glyphs.size(), 5U);

  float top = drawn.back().rect.y;
  EXPECT_NEAR(top, 255, 10);
  while (!flights.empty()) {
    window.frame();
    // The flying glyphs are drawn last, and the draft lies below the words, so their top may only
    // rise, give or take 1.
    ASSERT_LE(drawn.back().rect.y, top + 1);
    top = drawn.back().rect.y;
  }
  // One more frame draws the landed text itself, which must sit where the last flying glyph was.
  window.frame();
  const auto landed = [&](const display::Instance& each) {
    return std::abs(each.rect.y - top) < 1;
  };
  EXPECT_NEAR(top, 65, 10);
  EXPECT_TRUE(std::ranges::any_of(drawn, landed));
}

TEST(TextFlights, WaitForALandingCommittedLaterAndLandOnSixtyFourthsOfAPixel) {
  ChatWindow window;
  const auto& flights = window.part<MotionState>().text_flights;
  window.runtime.update([](App&, Tx& tx) { tx.fly_text("draft", "words"); });
  window.frame(0);
  window.frame(1.0 / 60);
  ASSERT_EQ(flights.size(), 1U) << "its landing is not there yet";
  EXPECT_EQ(flights[0].current, flights[0].from) << "nor is it drawn";

  window.runtime.update([](App& app) { app.sent = true; });
  // The size in points of a sixty-fourth of a device pixel: at a scale of 2 it is 1/128. The
  // remainder below is the signed distance to the nearest multiple of it.
  const float step =
      1 / (64 * weft::runtime::part<weft::runtime::WindowEnv>(window.runtime).scale());
  bool between_pixels = false;
  for (int frame = 0; frame < 120 && !flights.empty(); ++frame) {
    window.frame(1.0 / 60);
    // The frame just drawn may have ended the flight, and then there is no first element to read.
    if (flights.empty()) break;
    const Rect box = flights[0].current;
    for (const float corner : {box.x, box.y, box.right(), box.bottom()}) {
      EXPECT_NEAR(std::remainder(corner, step), 0, 1e-4f) << corner;
      // Set once a corner is off the whole pixels, which shows that the snapping is not coarser
      // than it should be.
      between_pixels |=
          std::abs(std::remainder(
              corner * weft::runtime::part<weft::runtime::WindowEnv>(window.runtime).scale(),
              1.0f)) > 0.01f;
    }
  }
  EXPECT_TRUE(flights.empty()) << "it landed";
  EXPECT_TRUE(between_pixels) << "on the way, between whole pixels";
}

struct Quote {
  edit::TextEdit reply;
  bool reduced = false;
};

// An input's caret shows only once the text flying into it has landed, under reduced motion once
// the cross-fade is over.
TEST(TextFlights, AnInputShowsNoCaretWhileATextLandsOnIt) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    Harness<Quote> window([](const Quote& state, Cx& cx) {
      // The view sets this on each build, so the flag has to live in the state and be committed
      // before the flight.
      cx.reduced_motion = state.reduced;
      return el::column(el::text("quoted words").key("quote"), el::text_input(state.reply, {})
                                                                   .key("reply")
                                                                   .w(200)
                                                                   .caret_color(kRed)
                                                                   .on_edit(&Quote::reply));
    });
    window.update([&](Quote& state) { state.reduced = reduced; });
    window.focus("reply");
    window.settle();
    const auto caret_shows = [&] {
      return std::ranges::any_of(
          window.part<display::DisplayList>().instances, [](const display::Instance& each) {
            return each.kind() == display::Kind::Box && each.fill == display::Premul{1, 0, 0, 1};
          });
    };
    // Without this the checks during the flight could pass merely because the caret is never
    // found.
    ASSERT_TRUE(caret_shows());

    const auto& flights = window.part<MotionState>().text_flights;
    window.update([](Quote& state, Tx& tx) {
      state.reply.replace_text("quoted words");
      tx.fly_text("quote", "reply");
    });
    ASSERT_EQ(flights.size(), 1U);
    int frames = 0;
    for (; !flights.empty() && flights[0].weights.departing > 0 && frames < 120; ++frames) {
      EXPECT_FALSE(caret_shows()) << "frame " << frames;
      window.frame();
    }
    // Makes sure that the loop really looked at several frames of the flight.
    EXPECT_GT(frames, 3);
    window.settle();
    EXPECT_TRUE(caret_shows());
  }
}

}  // namespace
}  // namespace weft::runtime::test
