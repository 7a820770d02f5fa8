/*
 * Tests the kit's controls in two ways: some build an element and inspect its handlers, style and
 * children directly, others run a view in a Harness and drive it with keys and clicks. In the
 * second way Form is the shared state: a view reads it, the handlers change it, and the test
 * checks both the state and the resulting layout. Elements are found by their keys. Where opening,
 * closing or resizing is involved, the tests call settle before they rely on the new layout.
 */
#include "support.h"
#include "weft/el/el_data.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/dialog.h"
#include "weft_kit/controls/segmented.h"
#include "weft_kit/controls/select.h"
#include "weft_kit/controls/spinner.h"
#include "weft_kit/controls/switch.h"
#include "weft_kit/controls/text_input.h"
#include "weft_kit/controls/toast.h"

namespace weft_kit {
namespace {

using weft::Rect;
using weft::edit::TextEdit;

// State shared by the views below. Tests set fields with designated initializers, which C++
// accepts just in the order of declaration, so moving a field can break them.
struct Form {
  bool disabled = false;
  int presses = 0;
  std::size_t segment = 0;
  TextEdit name{};
  // Number of letters that select_view offers, and number of 28-unit rows that make up the second
  // dialog's content.
  std::size_t options = 6;
  // The second option, so an opened menu should start at option1.
  std::string choice = "b";
  bool menu_open = false;
  bool first_dialog = true;
  bool second_dialog = true;

  void count() { ++presses; }
};

// Six controls that all report to count, so one number shows whether any of them missed or doubled
// an action. Their order is also the order in which Tab reaches them, and the text field has to
// stay last for the test below.
El controls(const Form& form) {
  const ActionState state = form.disabled ? ActionState::Disabled : ActionState::Normal;
  return root(
      el::column(
          Button("Save").state(state).on_press(&Form::count).build(kit()).key("button"),
          IconButton(*kit().icons.copy)
              .state(state)
              .on_press(&Form::count)
              .build(kit())
              .key("copy"),
          Switch(true).label("On").state(state).on_press(&Form::count).build(kit()).key("switch"),
          SegmentedControl({"One"}, 0).states({state}).on_pick(&Form::count).build(kit()),
          Select("select", {}).state(state).on_toggle(&Form::count).field(kit()),
          TextInput(form.name)
              .state(state)
              .on_edit(&Form::name)
              .on_submit(&Form::count)
              .clearable()
              .on_action(&Form::count)
              .build(kit())
              .key("field"))
          .items_start());
}

// While enabled, six keyboard actions and six clicks make 12 presses; while disabled, the same
// input must leave both the count and the text alone.
TEST(Controls, AnswerThePointerAndTheKeyboardOnlyWhileEnabled) {
  for (bool disabled : {false, true}) {
    Harness<Form> window(controls, {.disabled = disabled});
    for (int stop = 0; stop < 6; ++stop) {
      window.key(Key::Tab);
      // The sixth stop is the text field, where a space would be typed as text, so it is submitted
      // with Enter.
      window.key(stop < 5 ? Key::typed(" ") : Key::Enter);
    }
    for (const char* name : {"button", "copy", "switch", "segment0", "select-trigger", "action"}) {
      window.click(name);
    }
    // Two units below the top edge, this click misses the line of text and must still focus the
    // field for typing.
    window.click(window.box("field").origin() + weft::Vec2{100, 2});
    window.type("Ada");
    EXPECT_EQ(window.state.presses, disabled ? 0 : 12);
    EXPECT_EQ(window.state.name.text(), disabled ? "" : "Ada");
    // Opacity is inherited, so a label that was dimmed as well would all but vanish.
    EXPECT_EQ(window.node("button").visual.opacity * window.node("button/label").visual.opacity,
              disabled ? 0.5f : 1);
  }
}

// Absent help and empty help differ: without help the label stands in, but only if there is a
// shortcut to show beside it, while an empty string suppresses the text and leaves the keycaps
// alone. A shortcut that cannot be parsed is shown as written, and a blank one counts as none.
// With nothing left the result is nullopt rather than an empty tooltip.
TEST(Button, ComposesItsTooltipFromHelpLabelAndKeycaps) {
  EXPECT_EQ(compose_help("Run it", "Run", " cmd+k "), "Run it  Ctrl+K");
  EXPECT_EQ(compose_help({}, "Run", "press hard"), "Run  press hard");
  EXPECT_EQ(compose_help("", "Run", "cmd+k"), "Ctrl+K");
  EXPECT_EQ(compose_help("Run it", "Run", ""), "Run it");
  EXPECT_EQ(compose_help({}, "Run", " "), std::nullopt);
  EXPECT_EQ(compose_help("", "Run", ""), std::nullopt);
}

// The variant wins over the handler given to it, and the button also leaves the focus order.
TEST(Button, AnInertOneDropsItsHandler) {
  const El inert =
      Button("Label").variant(ButtonVariant::Inert).on_press(&Form::count).build(kit());
  EXPECT_FALSE(inert->handlers->on_press || inert->focus->focusable);
}

// Both notes set the label, so the final "second" shows that a later act works on the result of
// the earlier one. When disabled, no act runs at all and the label stays unset.
TEST(Acts, AttachInTheirOrderOnlyToAnEnabledElement) {
  for (const bool enabled : {true, false}) {
    const auto held = std::make_shared<int>();
    std::vector<std::string> order;
    const auto note = [&order](std::string name) {
      return [&order, name](El element) {
        order.push_back(name);
        return std::move(element).label(name);
      };
    };
    const El built = Acts()
                         .add(note("first"))
                         .press([held](Form& form) { form.count(); })
                         .add(note("second"))
                         .apply(el::row(), enabled);
    const std::vector<std::string> applied = {"first", "second"};
    EXPECT_EQ(order, enabled ? applied : std::vector<std::string>());
    EXPECT_EQ(built->extras->label, enabled ? std::optional<std::string>("second") : std::nullopt);
    EXPECT_EQ(static_cast<bool>(built->handlers->on_press), enabled);
    // A dropped act lets go of what it held at once.
    EXPECT_EQ(held.use_count(), enabled ? 2 : 1);
  }
}

// Acts follow the same rule as the button's own press: disabled and inert buttons lose both. The
// icon button gets its press through Acts alone, which must not be a way around its disabled
// state.
TEST(Button, TakesActsBesideItsPressAndDropsThemWhenItCannotBePressed) {
  const auto built = [](Button button) {
    return std::move(button)
        .on_press(&Form::count)
        .acts(Acts().add([](El element) {
          return std::move(element).on_secondary_press(
              [](Form& form, const el::PointerEvent&) { form.presses += 10; });
        }))
        .build(kit());
  };
  const El live = built(Button("Save"));
  EXPECT_TRUE(live->handlers->on_press && live->handlers->on_secondary_press);
  for (const El& dropped :
       {built(Button("Save").disabled()), built(Button("Save").variant(ButtonVariant::Inert))}) {
    EXPECT_FALSE(dropped->handlers->on_press || dropped->handlers->on_secondary_press);
  }
  const El icon =
      IconButton(*kit().icons.copy).disabled().acts(Acts().press(&Form::count)).build(kit());
  EXPECT_FALSE(icon->handlers->on_press);
}

// Small picks the caption style and GhostMuted the muted colour, and both are handed to the
// callback. The custom element replaces the drawn text as the single child, while "Save" remains
// as the element's label.
TEST(Button, DrawsACustomLabelOnceInTheStyleAndColourOfItsText) {
  int calls = 0;
  const El built = Button("Save")
                       .variant(ButtonVariant::GhostMuted)
                       .size(ControlSize::Small)
                       .custom_label([&calls](const weft::TextStyle& style, weft::Color color) {
                         ++calls;
                         EXPECT_EQ(style.size, kit().caption.size);
                         EXPECT_EQ(color, kit().palette.text_muted);
                         return el::text("S").key("mine");
                       })
                       .build(kit());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(built->extras->label, "Save");
  ASSERT_EQ(built->children.size(), 1u);
  EXPECT_EQ(built->children[0]->key, "mine");
}

TEST(Root, GroupsTheContentWithItsOverlaysForAssistiveTechnology) {
  Overlays overlays;
  overlays.push_back(el::row().key("overlay"));
  const El built = root(el::row().key("content"), std::move(overlays));
  EXPECT_EQ(built->role, "group");
  EXPECT_EQ(built->key, "kit-root");
}

// The knob grows from the side it rests on. The pressed one that is on keeps its right edge, at 9
// + 26 = 35, and reaches to the left; the hovered one that is off starts at its inset of 3 and
// reaches right to 56.
TEST(Switch, StretchesItsKnobTowardsTheMiddle) {
  Harness<Form> window([](const Form&) {
    return root(el::column(Switch(true).state(ActionState::Pressed).build(kit()).key("on"),
                           Switch(false)
                               .state(ActionState::Hovered)
                               .size(ControlSize::XLarge)
                               .build(kit())
                               .key("off")));
  });
  EXPECT_EQ(window.node("on/control/thumb").local, (Rect{9, 1, 26, 14}));
  EXPECT_EQ(window.node("off/control/thumb").local, (Rect{3, 3, 53, 30}));
}

// The click picks segment 1 and gives it the focus, so Right goes on to 2. The first two segments
// must be equally wide in both layouts, although their labels differ in length.
TEST(SegmentedControl, KeepsItsIndicatorUnderTheSegmentThatKeysPick) {
  for (SegmentLayout layout : {SegmentLayout::Fixed, SegmentLayout::EqualColumns}) {
    Harness<Form> window([layout](const Form& form) {
      return root(el::row(SegmentedControl({"A", "A longer one", "C"}, form.segment)
                              .layout(layout)
                              .width(240)
                              .on_pick([](Form& now, std::size_t index) { now.segment = index; })
                              .build(kit())));
    });
    window.click("segment1");
    window.key(Key::Right);
    EXPECT_EQ(window.state.segment, 2u);
    EXPECT_EQ(window.rect("indicator"), window.rect("segment2"));
    EXPECT_EQ(window.rect("segment0").width, window.rect("segment1").width);
  }
}

// A requested height is a lower bound: 12 is raised to the 16 that the line needs, and a font of
// size 14 lifts the default 28 to 29.5. Asking for a copy button adds a second child, but in a
// secure field that request is ignored and the drawn text does not contain the secret.
TEST(TextInput, IsAsHighAsItsLineNeedsAndNeverOffersToCopyASecret) {
  const auto height = [](TextInput&& input) { return input.build(kit())->style.height().value; };
  const TextEdit edit("secret");
  EXPECT_EQ(height(TextInput(edit)), 28);
  EXPECT_EQ(height(TextInput(edit).large()), 32);
  EXPECT_EQ(height(TextInput(edit).height(12)), 16);
  EXPECT_EQ(height(TextInput(edit).font({.size = 14})), 29.5f);

  EXPECT_EQ(TextInput(edit).copyable().build(kit())->children.size(), 2u);
  const El secure = TextInput(edit).secure().copyable().build(kit());
  ASSERT_EQ(secure->children.size(), 1u);
  EXPECT_FALSE(secure->children[0]->children[1]->text->content.contains("secret"));
}

// The select keeps neither its choice nor its open state; both are read from Form at each build.
// The menu is added to overlays by build, so that has to happen before overlays is moved into
// root.
El select_view(const Form& form) {
  std::vector<std::string> options;
  for (char letter = 'a'; options.size() < form.options; ++letter) options.emplace_back(1, letter);
  Overlays overlays;
  El trigger = Select("letter", std::move(options))
                   .current(form.choice)
                   .open(form.menu_open)
                   .on_toggle([](Form& now) { now.menu_open ^= true; })
                   .on_dismiss([](Form& now) { now.menu_open = false; })
                   .on_choose([](Form& now, const std::string& value) {
                     now.choice = value;
                     // Choosing does not close the menu by itself, since open comes from Form.
                     now.menu_open = false;
                   })
                   .build(kit(), overlays);
  return root(el::row(std::move(trigger)), std::move(overlays));
}

// The heights imply 30 for an option and 6 around the list: six need 186 and fit. Seven need 216
// but are given 206, so 10 are left to scroll. In a window 150 high the list must end within it,
// whatever its content needs.
TEST(Select, ScrollsFromTheSeventhOptionOrWhenTheWindowIsLow) {
  Harness<Form> window(select_view, {.menu_open = true});
  EXPECT_EQ(window.rect("letter-content").size(), (weft::Size{160, 186}));
  EXPECT_EQ(window.scroll("scroll").y.end, 0);
  window.update([](Form& form) { form.options = 7; });
  window.settle();
  EXPECT_EQ(window.rect("letter-content").height, 206);
  EXPECT_EQ(window.scroll("scroll").y.end, 10);
  window.resize({400, 150});
  window.settle();
  EXPECT_LE(window.box("scroll").bottom(), 150);
}

TEST(Select, ChoosesOrDismissesAndGivesTheFocusBack) {
  Harness<Form> window(select_view);
  // Shared ending of the four rounds: the menu is gone once things have settled, and the trigger
  // has the focus again, which the next round relies on when it opens the menu by key.
  const auto closed_on = [&] {
    window.settle();
    EXPECT_FALSE(window.has("letter-content"));
    EXPECT_EQ(window.focused(), "letter-trigger");
    return window.state.choice;
  };
  window.key(Key::Tab);
  window.type(" ");
  EXPECT_EQ(window.focused(), "option1");
  window.key(Key::Down);
  window.key(Key::Enter);
  EXPECT_EQ(closed_on(), "c");

  // Down on the closed trigger opens the menu, and typing a letter does not choose: after Escape
  // the choice is still "c".
  window.key(Key::Down);
  window.type("e");
  window.key(Key::Escape);
  EXPECT_EQ(closed_on(), "c");

  window.click("letter-trigger");
  window.settle();
  window.click("option5");
  EXPECT_EQ(closed_on(), "f");

  window.click("letter-trigger");
  // A point in the corner, away from the menu, so this press dismisses it and keeps "f".
  window.click(weft::Point{390, 290});
  EXPECT_EQ(closed_on(), "f");
}

// Dialogs stack in the order in which they are built, so the second lies over the first. The third
// has no close handler and is therefore not shown, even though it is open. The button in the
// content is there to catch presses that leak through.
El dialogs(const Form& form) {
  Overlays overlays;
  Dialog("first", "First")
      .open(form.first_dialog)
      .on_close([](Form& now) { now.first_dialog = false; })
      .build(kit(), overlays);
  Dialog("second", "Second")
      .open(form.second_dialog)
      .on_close([](Form& now) { now.second_dialog = false; })
      .click_outside(false)
      .compact()
      .child(fit_scroll(el::row().h(28.0f * static_cast<float>(form.options))))
      .child(el::row().key("buttons").h(40))
      .build(kit(), overlays);
  Dialog("unclosable", "Never shown").open().build(kit(), overlays);
  return root(Button("Under").on_press(&Form::count).build(kit()), std::move(overlays));
}

// The first dialog is centred: (800 - 480) / 2 = 160 and (600 - 368) / 2 = 116. The first outside
// click meets the second dialog, which ignores it and also shields the one below. Once Escape has
// removed it, the same click closes the first.
TEST(Dialog, EscapeClosesOnlyTheLaterOfTwoAndNothingBeneathIsPressed) {
  Harness<Form> window(dialogs, {}, {.viewport = {800, 600}});
  const auto open = [&] {
    return std::pair(window.state.first_dialog, window.state.second_dialog);
  };
  EXPECT_EQ(window.rect("first-dialog"), (Rect{160, 116, 480, 368}));
  EXPECT_FALSE(window.has("unclosable-dialog"));
  window.click(weft::Point{5, 5});
  EXPECT_EQ(open(), std::pair(true, true));
  window.key(Key::Escape);
  window.settle();
  EXPECT_EQ(open(), std::pair(true, false));
  window.click(weft::Point{5, 5});
  EXPECT_EQ(open(), std::pair(false, false));
  EXPECT_EQ(window.state.presses, 0);
}

TEST(Dialog, ACompactOneFitsItsContentUntilThatMustScroll) {
  Harness<Form> window(dialogs, {.options = 2, .first_dialog = false});
  // Two rows of 28 make the 56 and the buttons take 40, which leaves 50 for the rest of the
  // dialog.
  EXPECT_EQ(window.rect("second-dialog").height, 50 + 56 + 40);
  window.update([](Form& form) { form.options = 40; });
  window.settle();
  // Forty rows would need 1120, so the dialog stops 16 short of each window edge and its rows
  // scroll. The buttons stand outside the scrolled part and stay flush with the bottom, at 16 +
  // 268 = 284.
  EXPECT_EQ(window.rect("second-dialog"), (Rect{16, 16, 368, 268}));
  EXPECT_EQ(window.rect("buttons").bottom(), 284);
  // Refusing clicks outside does not disable the close button.
  window.click("close");
  EXPECT_FALSE(window.state.second_dialog);
}

TEST(Controls, MoveByTheKitsControlSpringAndTheirDialogsByItsOverlaySpring) {
  const TextEdit edit("words");
  // The view captures edit by reference, so edit has to be declared before the window that calls
  // it.
  Harness<Form> window([&](const Form& form) {
    return root(el::column(SegmentedControl({"A", "B"}, form.segment).build(kit()),
                           TextInput(edit).build(kit()).key("field")));
  });
  EXPECT_EQ(window.node("indicator").spring, kit().control_spring);
  EXPECT_EQ(window.node("field").spring, kit().control_spring);
  Harness<Form> dialog(dialogs, {}, {.viewport = {800, 600}});
  EXPECT_EQ(dialog.node("first-dialog").spring, kit().overlay_spring);
  // Both ease in, so that a long way gathers speed without a lurch.
  EXPECT_TRUE(kit().control_spring.eases_in && kit().overlay_spring.eases_in);
}

// The 90 letters offer no place to break, so a description higher than 20 shows that they were
// wrapped anyway. The close button reports through count.
TEST(Toast, StandsInTheCornerWrapsAnUnbrokenTextAndCloses) {
  Harness<Form> window([](const Form&) {
    Overlays overlays;
    overlays.push_back(ToastRegion()
                           .toast(Toast("toast", "Failed")
                                      .lead(Spinner(15).build(kit()))
                                      .description(std::string(90, 'x'))
                                      .on_close(&Form::count)
                                      .build(kit()))
                           .build());
    return root(el::row(), std::move(overlays));
  });
  const Rect card = window.rect("toast");
  EXPECT_EQ(std::pair(card.right(), card.bottom()), std::pair(400.0f - 32, 300.0f - 48));
  EXPECT_GT(window.rect("description").height, 20);
  // The numbers fit a grid of four columns at steps of 4: square 14 is in row 3, column 2, hence x
  // 8 and y 12. The place after it stays empty.
  EXPECT_EQ(window.node("sq14").local, (Rect{8, 12, 3, 3}));
  EXPECT_FALSE(window.has("sq15"));
  window.click("close");
  EXPECT_EQ(window.state.presses, 1);
}

}  // namespace
}  // namespace weft_kit
