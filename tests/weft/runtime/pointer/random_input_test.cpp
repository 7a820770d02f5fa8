/*
 * Runs long seeded sequences of state changes, keys, scrolls, pointer and host events against one
 * window and checks that the runtime stays consistent. A RandomUser owns the window and picks each
 * act; the view is built from Busy, whose bits are flipped both by presses on the controls and by
 * the user's own commits. After drawn frames the test compares the scene, the selection and the
 * scroll offsets with the tree. At the end it lets the motion finish and expects no hover to be
 * left over.
 */
#include <cmath>
#include <random>
#include <set>

#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/pointer/pointer_window.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

struct Busy {
  /// Each bit switches a part of the view.
  std::uint32_t bits = 0;
  std::size_t rows = 500;
  /// Swaps neighbouring rows.
  std::size_t shuffle = 0;
  std::string note = "cell";
  edit::TextEdit edit{"some words to click"};
  std::set<std::string> hovered;

  bool has(int bit) const { return bits >> bit & 1; }
};

// The bit is what a press flips, and it also picks the timing: those divisible by 3 get hover
// delays, here 0, 3, 9 and 12.
El control(std::string key, int bit) {
  return el::row(el::text(key + " label").selectable())
      .key(key)
      .h(24)
      .hover(color::kWhite)
      .press_scale(0.95f)
      .hover_delays(bit % 3 == 0 ? 0.05f : 0, bit % 3 == 0 ? 0.1f : 0)
      .transition({.exit_spring = {0.2f, 0}, .exit_pose = {.opacity = 0}})
      .on_press([bit](Busy& busy) { busy.bits ^= 1U << bit; })
      .on_hover_change([key](Busy& busy, bool on) {
        // insert reports true only for a new key and erase returns 1 only for a present one, so
        // two enters without a leave between them fail, and so do two leaves.
        const bool changed = on ? busy.hovered.insert(key).second : busy.hovered.erase(key) == 1;
        EXPECT_TRUE(changed) << key << " was told twice: " << on;
      });
}

El sections(const Busy& busy) {
  El list = el::column().growth();
  for (int index = 0; index < 6; ++index) {
    const std::string name = "s" + std::to_string(index);
    if (index == 4 && busy.has(6)) continue;
    El section =
        el::column(control(name + "-head", index).sticky()).key(name).row_growth({{0.2f, 0}});
    if (busy.has(index)) {
      section.child(
          el::text("a body that wraps over some lines").key("body").wrap().selectable().h(150));
    }
    list.child(std::move(section));
  }
  return el::column(std::move(list))
      .key("sections")
      .scroll_y()
      .scroll_anchoring()
      .stick_to_bottom(busy.has(7));
}

El table(const Busy& busy) {
  // XOR with one number keeps the keys unique: a shuffle of 1 swaps rows 0 and 1, a shuffle of 2
  // swaps 0 with 2 and 1 with 3. The last key can lie past the count, as row 4 of 5 becomes r5
  // under a shuffle of 1.
  const el::RowSource source{
      .count = busy.rows,
      .key = [](const Busy& state,
                std::size_t row) { return "r" + std::to_string(row ^ state.shuffle); },
      .build =
          [](const Busy& state, std::size_t row) {
            EXPECT_LT(row, state.rows) << "built for a state that has moved on";
            return el::row(el::text(state.note).key("note").selectable().word_fade(0.1f),
                           el::row().w(300).on_drag([](Busy&) {}))
                .h(18 + row % 7);
          }};
  return el::column(el::column().key("rows").virtualize(20).growth().virtual_rows(source))
      .key("table")
      .selection_group()
      .on_selection_change([](Busy&) {})
      .scroll_both()
      .on_drop_files([](Busy& state) { ++state.rows; })
      .on_wheel([](Busy& state) { return state.has(8); });
}

El view(const Busy& busy) {
  El root =
      el::column(el::text_input(busy.edit, {}).key("input").single_line().on_edit(&Busy::edit),
                 el::row(sections(busy).w(150), table(busy).w(150),
                         el::column(control("turned", 9).rotate(busy.has(9) ? 0.5f : 0),
                                    control(busy.has(10) ? "here" : "there", 10).flight_key("chip"))
                             .inert(busy.has(11)))
                     .h(270));
  // Both bits are needed to show the sheet, and two paths remove it: its own press flips bit 12,
  // the modal callback clears bit 13.
  if (busy.has(12) && busy.has(13)) {
    root.child(control("sheet", 12)
                   .anchored("turned", el::Side::Below, el::Align::End, 4)
                   .modal([](Busy& state) { state.bits &= ~(1U << 13); }, true));
  }
  return root;
}

class RandomUser {
 public:
  explicit RandomUser(unsigned seed) : random_(seed) {}

  void act() {
    switch (pick(10)) {
      case 0: return change_state();
      case 1: return press_key();
      case 2: return scroll();
      case 3: return disturb();
      default: return use_pointer();
    }
  }
  // Gives 0 to count - 1, so count must not be zero.
  unsigned pick(unsigned count) { return random_() % count; }

  Harness<Busy> window{view};

 private:
  float between(int low, int high) { return static_cast<float>(low + int(pick(high - low))); }
  Point point() {
    // Two times in three the last point is used again, so that presses and releases often meet on
    // one element.
    if (pick(3) == 0) last_ = {between(-10, 410), between(-10, 310)};
    return last_;
  }

  void use_pointer() {
    // Kind 0 comes up in 13 of 15 draws: four fifths directly, and a third of the remaining fifth.
    const el::Button button{static_cast<el::Button::Kind>(pick(5) ? 0 : pick(3))};
    if (pick(2)) {
      window.runtime.handle(on::PointerMoved{point()});
    } else if (pick(2)) {
      // Presses and releases are drawn independently, so a release may come without a press and a
      // press may repeat.
      window.runtime.handle(on::ButtonPressed{button, point()});
    } else {
      window.runtime.handle(on::ButtonReleased{button, point()});
    }
  }

  void press_key() {
    const Key keys[] = {Key::Tab,          Key::Escape,       Key::PageDown,
                        Key::command('a'), Key::command('c'), Key::typed("é")};
    window.key(keys[pick(6)], pick(2) ? kCmd : Modifiers{});
  }

  void scroll() {
    const Vec2 delta{pick(2) ? between(-90, 90) : 0, between(-400, 400)};
    if (pick(6) == 0) {
      window.runtime.handle(on::Fling{point(), delta * 3});
      return;
    }
    window.runtime.handle(on::Wheel{{delta, point(), static_cast<el::GesturePhase>(pick(3))}});
  }

  void change_state() {
    window.runtime.update([&](Busy& busy, Tx& tx) {
      busy.bits ^= 1U << pick(14);
      if (pick(8) == 0) busy.rows = pick(600);
      if (pick(8) == 0) busy.shuffle = pick(4);
      // The size counts bytes: "cell" grows through 9, 14 and 19 to 24 and then drops to a
      // two-byte letter, which can shorten a text while it is selected.
      if (pick(8) == 0) busy.note = busy.note.size() > 20 ? "ü" : busy.note + " more";
      if (pick(8) == 0) tx.instant();
      // The name may belong to a row past the count or to the section that bit 6 removes, so the
      // requests below also run against absent elements.
      const std::string name =
          pick(2) ? "r" + std::to_string(pick(600)) : "s" + std::to_string(pick(6)) + "-head";
      switch (pick(8)) {
        case 0: return tx.keep(name);
        case 1: return tx.reveal({name, {}, pick(2) == 0, pick(2) == 0});
        case 2: return tx.launch("input", "body");
        case 3: return tx.fly_text("input", "body");
        case 4: return tx.select_element(name);
        case 5: return tx.select_element("table");
        case 6: return tx.select_range(name + "/note", pick(4), pick(30));
        default: return;
      }
    });
  }

  void disturb() {
    switch (pick(7)) {
      case 0: window.runtime.handle(on::PointerLeft{}); return;
      case 1: window.runtime.handle(on::Focused{pick(2) != 0}); return;
      case 2: window.runtime.handle(on::FilesEntered{{"a"}, point()}); return;
      case 3: window.runtime.handle(on::FilesDropped{{"a"}, point()}); return;
      case 4: return window.resize({between(300, 400), between(250, 300)});
      default: window.runtime.handle(on::PopupsCancelled{}); return;
    }
  }

  std::mt19937 random_;
  Point last_{};
};

// A failed ASSERT returns from this helper only; the caller's loop notices it through HasFailure.
void expect_scene_and_selection_to_fit_the_tree(Window& window) {
  const NodeTree& tree = window.tree();
  for (const Node& node : tree.nodes()) {
    const auto* presented = window.part<weft_motion::Scene>().presented(node.id);
    ASSERT_TRUE(presented && std::isfinite(presented->origin.length())) << node.path.view();
  }
  for (const SelectionRange& range : window.part<SelectionModel>().ranges()) {
    // This has to hold before the next line may read the node's text.
    ASSERT_TRUE(tree[range.node].is_selectable());
    ASSERT_LE(range.end, tree[range.node].text->content.size());
  }
}

TEST(RandomInput, LeavesOffsetsInRangeAndNothingHoveredOrMoving) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    RandomUser user(seed);
    Harness<Busy>& window = user.window;
    // HasFailure covers the whole test, so after a failure the later seeds take no steps either.
    for (int step = 0; step < 1500 && !HasFailure(); ++step) {
      user.act();
      weft::runtime::part<weft::runtime::PointerRouter>(window.runtime).cursor();
      // Half of the acts get no frame of their own, so several can pile up before the next one is
      // drawn.
      if (user.pick(2)) continue;
      window.frame(user.pick(10) ? kFrame : 0.2);
      expect_scene_and_selection_to_fit_the_tree(window);
      for (const auto& [id, state] : window.part<ScrollModel>().states) {
        EXPECT_TRUE(state.y.offset >= 0 && state.y.offset <= state.y.end) << "step " << step;
        EXPECT_TRUE(state.x.offset >= 0 && state.x.offset <= state.x.end) << "step " << step;
      }
    }
    // Half a second outlasts the longest hover delay of 0.1, so a pending hover change has been
    // told before the set is checked.
    window.runtime.handle(on::PointerCancelled{});
    window.run_for(0.5);
    window.settle();
    EXPECT_THAT(window.state.hovered, IsEmpty());
    EXPECT_EQ(window.tree().size(), window.tree().live_count());
  }
}

}  // namespace
}  // namespace weft::runtime::test
