/*
 * Runs animated scenes one frame at a time and checks that nothing jumps on the way. Layout is
 * checked through boxes: largest_step follows one element's top until the window rests. Pictures
 * are checked through Ink, which reduces each drawn frame to an amount and a middle that can be
 * compared with the frame before. State is changed first, then frames are run, and a Screen draws
 * what the latest frame left. The strips of pictures are for looking at; no check reads them.
 */
#include <algorithm>
#include <cmath>

#include "weft/runtime/paint/screen.h"

namespace weft::runtime::test {
namespace {

struct List {
  std::vector<std::string> rows{"One", "Two", "Three"};
};

// Rows are keyed by name, so those that stay keep their identity when another is inserted or
// erased above them, and only the changed row grows or collapses.
El growing_list(const List& list) {
  El rows = el::column().growth().w(110);
  for (const std::string& name : list.rows) {
    rows.child(el::row(el::text(name).color(kBlack))
                   .key(name)
                   .h(24)
                   .px(8)
                   .items_center()
                   .fill(name == "New" ? Color{0.9f, 0.6f, 0.2f, 1} : Color{0.7f, 0.8f, 0.95f, 1}));
  }
  return page(std::move(rows));
}

/// Runs until rest, and answers the largest step that the element's top took.
float largest_step(Window& window, const std::string& name, const std::string& strip_name) {
  Screen screen(window);
  Picture strip;
  float largest = 0;
  float top = window.box(name).y;
  for (int frame = 0; window.frame(); ++frame) {
    largest = std::max(largest, std::abs(window.box(name).y - top));
    top = window.box(name).y;
    // Frames 0, 4, 8 and so on to 32 are kept, so a strip holds nine pictures at most.
    if (frame % 4 == 0 && frame < 36) strip.append(screen.draw());
  }
  strip.keep(strip_name);
  return largest;
}

TEST(GrowingRows, RowsMakeRoomAndCloseUpWithoutGapsOrJumps) {
  Harness<List> window(growing_list, {}, window_of({120, 104}));
  window.runtime.update([](List& list) { list.rows.insert(list.rows.begin() + 1, "New"); });
  window.frame(0);
  // The new row has no height in its first frame, so Two still starts where One ends.
  EXPECT_EQ(window.box("Two").y, 24);
  window.run_for(0.08);
  const Rect growing = window.box("New");
  EXPECT_GT(growing.height, 0);
  EXPECT_LT(growing.height, 24);
  EXPECT_EQ(growing.bottom(), window.box("Two").y);
  EXPECT_LE(largest_step(window, "Three", "rows-growing"), 4);
  // Three full rows lie above: 3 × 24 = 72. Once One is gone two are left, which gives 48 below.
  EXPECT_EQ(window.box("Three").y, 72);
  EXPECT_TRUE(std::ranges::all_of(
      instances(window), [](const Instance& instance) { return instance.clipping().is_none(); }));

  window.runtime.update([](List& list) { list.rows.erase(list.rows.begin()); });
  EXPECT_LE(largest_step(window, "Three", "rows-collapsing"), 4);
  EXPECT_EQ(window.box("Three").y, 48);
}

/// Changes a scene that is at rest, and compares each frame with the one before.
struct Scenario {
  std::string name;
  // A plain function pointer, so the lambdas cannot capture and the scene follows from the flag
  // alone.
  El (*view)(const bool& changed);
  // Optional. It is called in the same update that sets the flag.
  void (*request)(el::Tx& tx) = nullptr;
};

El chip(const char* words) {
  return el::row(el::text(words).color(kWhite)).px(8).h(22).radius(6).items_center().fill(kBlue);
}

const weft_motion::Transition kPop{{0.3f, 0},
                                   {0.3f, 0},
                                   {.opacity = 0, .scale = 0.9f, .translate = {0, 8}},
                                   {.opacity = 0, .scale = 0.9f, .blur = 3}};

const Scenario kScenarios[] = {
    {"entering",
     [](const bool& changed) {
       return (changed ? page(chip("Hello").transition(kPop)) : page()).padding(8);
     }},
    {"leaving",
     [](const bool& changed) {
       return (changed ? page() : page(chip("Goodbye").transition(kPop))).padding(8);
     }},
    {"moving",
     [](const bool& changed) {
       return page(
           chip("Move").absolute(changed ? 70.6f : 8.3f, changed ? 14 : 8).motion({0.3f, 0}));
     }},
    {"revealing",
     [](const bool& changed) {
       return page(el::text(changed ? "Words fade in turn" : "Words").color(kBlack).word_fade(0.3f))
           .padding(8);
     }},
    {"flying",
     [](const bool& changed) {
       // The chip changes parents between two rows that both clip, and keeps its flight key in
       // either place. It has to be added before the rows are moved into the page.
       El from = el::row().key("from").size(60, 22).clip().absolute(4, 2);
       El to = el::row().key("to").size(60, 22).clip().absolute(70, 16);
       (changed ? to : from).child(chip("Fly").key("chip").flight_key("chip"));
       return page(std::move(from), std::move(to));
     }},
    {"sending",
     [](const bool& changed) {
       El root = page(el::text(changed ? "" : "Sent").color(kBlack).key("draft").absolute(8, 22));
       if (changed) root.child(el::text("Sent").color(kBlack).key("sent").absolute(90, 4));
       return root;
     },
     [](el::Tx& tx) { tx.fly_text("draft", "sent"); }},
};

/// How much ink a picture has on its white page, and where the middle of that lies.
struct Ink {
  explicit Ink(const Picture& picture) {
    for (int y = 0; y < static_cast<int>(picture.size.height); ++y) {
      for (int x = 0; x < static_cast<int>(picture.size.width); ++x) {
        // Green stands for darkness: white gives 0, and a pixel without any green gives 255.
        const auto here = static_cast<float>(255 - picture.at(x, y)[1]);
        amount += here;
        moment += Vec2{static_cast<float>(x), static_cast<float>(y)} * here;
      }
    }
  }

  float amount = 0;
  // The sum of positions weighted by ink. Divided by the amount it is the middle, which is
  // undefined while the amount is 0.
  Vec2 moment;
};

TEST(Motion, NoFrameDiffersMuchFromTheOneBefore) {
  for (const Scenario& scenario : kScenarios) {
    Harness<bool> window(scenario.view, false, window_of({140, 42}, 2));
    Screen screen(window);
    Picture strip = screen.draw();
    // The scene at rest before the change comes first, so the step into the first animated frame
    // is checked too.
    std::vector<Ink> inks{Ink(strip)};
    window.runtime.update([&](bool& changed, el::Tx& tx) {
      changed = true;
      if (scenario.request) scenario.request(tx);
    });
    for (bool more = true; more;) {
      more = window.frame();
      // The frame that reports rest is drawn and measured as well, because a final snap would show
      // there.
      const Picture picture = screen.draw();
      if (!more || (inks.size() % 3 == 1 && inks.size() < 24)) strip.append(picture);
      inks.emplace_back(picture);
    }
    strip.keep(scenario.name);

    // A change that took effect at once would leave too few pictures and fail here, though its
    // ends were right.
    EXPECT_GT(inks.size(), 10U) << scenario.name;
    const float most = std::ranges::max(inks, {}, &Ink::amount).amount;
    for (std::size_t frame = 1; frame < inks.size(); ++frame) {
      const Ink& before = inks[frame - 1];
      const Ink& now = inks[frame];
      EXPECT_LT(std::abs(now.amount - before.amount), 0.2f * most) << scenario.name << frame;
      // If the most ink is 1000, a frame may change it by less than 200, and below 100 the middle
      // is not compared. A few faint pixels would throw the middle about, and an empty page would
      // divide by zero.
      if (std::min(before.amount, now.amount) < 0.1f * most) continue;
      const Vec2 step = now.moment / now.amount - before.moment / before.amount;
      // Measured in device pixels at scale 2, so 28 is 14 units of layout. The last step must stay
      // under half a pixel, or the motion would end in a visible snap.
      EXPECT_LT(step.length(), frame + 1 == inks.size() ? 0.5f : 28) << scenario.name << frame;
    }
  }
}

TEST(Transitions, ARevealCutsTheElementFromItsEdge) {
  Harness<bool> window(
      [](const bool& shown) {
        weft_motion::Transition wipe{.enter_spring = {0.4f, 0}};
        wipe.enter_pose.reveal = {weft_motion::RevealEdge::Right, 8};
        El root = page();
        if (shown) root.child(block(100, 20, kRed).transition(wipe));
        return root;
      },
      false, window_of({120, 30}));
  window.update([](bool& shown) { shown = true; });
  window.run_for(0.1);
  Screen screen(window);
  const Picture halfway = screen.draw();
  EXPECT_EQ(halfway.at(5, 10), kShowsRed);
  EXPECT_EQ(halfway.at(95, 10), kShowsWhite);
  window.settle();
  EXPECT_EQ(screen.draw().at(99, 10), kShowsRed);
}

TEST(Transitions, CrossFadingChildrenAddUpWhileTheyFade) {
  Harness<int> window(
      [](const int& shown) {
        const weft_motion::Transition fade{{0.3f, 0}, {0.3f, 0}, {.opacity = 0}, {.opacity = 0}};
        // Another number makes another key, so the old block leaves while the new one enters in
        // the same place.
        return page(el::row(block(40, 40, kRed).cover().transition(fade).key(std::to_string(shown)))
                        .size(40, 40)
                        .plus_lighter());
      },
      0, window_of({60, 60}));
  EXPECT_TRUE(instances_of(window, Kind::LayerBegin).empty());
  window.update([](int& shown) { ++shown; });
  // Both blocks are partly transparent by now. At one half each, ordinary blending would leave 0.5
  // × 0.5 = 0.25 of the white page, about 64 in green, while adding them covers it.
  window.run_for(0.07);
  // Drawn one over the other, a quarter of the page would show through.
  EXPECT_LE(Screen(window).draw().at(20, 20)[1], 8);
}

}  // namespace
}  // namespace weft::runtime::test
