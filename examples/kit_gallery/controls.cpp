/*
 * Builds the gallery's pages for buttons, toggles and fields, mostly as a shelf for each variant
 * or state with the controls side by side. Small helpers return controls bound to the gallery's
 * state, and a page finishes them with its own size, state or layout. A control reads its value
 * from the state while the page is built, and its handler changes the state it is given later.
 * Pages that open menus pass the overlays on to the control.
 */
#include "gallery.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/rolling_text.h"
#include "weft_kit/controls/segmented.h"
#include "weft_kit/controls/select.h"
#include "weft_kit/controls/spinner.h"
#include "weft_kit/controls/switch.h"
#include "weft_kit/controls/text_input.h"

namespace gallery {
namespace {

// Runs from small to large, and button_sizes relies on that when it takes only the first few.
constexpr ControlSize kSizes[] = {ControlSize::XSmall, ControlSize::Small, ControlSize::Medium,
                                  ControlSize::Large, ControlSize::XLarge};

constexpr std::pair<ButtonVariant, const char*> kVariants[] = {
    {ButtonVariant::Neutral, "Neutral"},
    {ButtonVariant::Danger, "Danger"},
    {ButtonVariant::Warning, "Warning"},
    {ButtonVariant::Outline, "Outline"},
    {ButtonVariant::Contrast, "Contrast"},
    {ButtonVariant::Submit, "Submit"},
    {ButtonVariant::Ghost, "Ghost"},
    {ButtonVariant::GhostMuted, "Ghost, muted"},
    {ButtonVariant::GhostFaint, "Ghost, faint"},
    {ButtonVariant::Inert, "Inert"}};

// The prefix keeps these names apart from those in kVariants. Shelves use their caption as key,
// and both lists end up on one page.
constexpr std::pair<IconButtonVariant, const char*> kIconVariants[] = {
    {IconButtonVariant::Neutral, "Icon, neutral"},
    {IconButtonVariant::Submit, "Icon, submit"},
    {IconButtonVariant::Ghost, "Icon, ghost"},
    {IconButtonVariant::GhostMuted, "Icon, muted"}};

El button_sizes(const Kit& kit, bool roomy) {
  El sizes = shelf(kit, roomy ? "Roomy" : "Sizes");
  // The roomy form is shown for XSmall, Small and Medium only, the plain form for all five sizes.
  for (ControlSize size : std::span(kSizes).first(roomy ? 3 : 5)) {
    sizes.child(Button("Copy").icon(*kit.icons.copy).size(size).roomy(roomy).build(kit));
    sizes.child(IconButton(*kit.icons.search)
                    .variant(IconButtonVariant::Neutral)
                    .size(size)
                    .roomy(roomy)
                    .build(kit));
  }
  return sizes;
}

El rolling(const Gallery& app, const Kit& kit) {
  // Each press adds 3: 995, 998, then 1001, so the second press takes the number from three digits
  // to four.
  const int total = 995 + app.presses * 3;
  // The button has a fixed key because its label changes with every press, and it should remain
  // the same button while the text rolls.
  return shelf(kit, "Rolling")
      .child(Button(app.presses % 2 ? "Copied" : "Copy")
                 .rolling("rolling-label")
                 .shortcut("cmd+c")
                 .on_press([](Gallery& later) { ++later.presses; })
                 .build(kit)
                 .key("roll"))
      .child(RollingText{.key = "rolling-total",
                         .text = std::to_string(total) + " rows",
                         .value = total,
                         .numeric = true}
                 .build(kit));
}

// Each switch made here shows and flips the same flag, so pressing one changes all of them on the
// page.
Switch live_switch(const Gallery& app) {
  return Switch(app.switched_on).on_press([](Gallery& later) { later.switched_on ^= true; });
}

// The choice is shared as well: a pick in one control moves the selection in every other one.
SegmentedControl live_segments(const Gallery& app) {
  return SegmentedControl({"Day", "Week", "Quarter"}, app.segment)
      .on_pick([](Gallery& later, std::size_t index) { later.segment = index; });
}

// The menu's open state is one text in the gallery that holds the key of the open select, so
// opening one closes another with a different key. The handlers copy the key, since they run after
// this call has returned. Choosing has to clear the text as well as store the fruit, or the menu
// would stay open.
Select fruit_select(const Gallery& app, const std::string& key) {
  return Select(key, {"Apple", "Banana", "Cherry"})
      .current(app.fruit)
      .open(app.menu == key)
      .placement(MenuPlacement::BelowStart)
      .on_toggle([key](Gallery& later) { later.menu = key; })
      .on_dismiss([](Gallery& later) { later.menu.clear(); })
      .on_choose([](Gallery& later, const std::string& fruit) {
        later.fruit = fruit;
        later.menu.clear();
      });
}

// The first two get the overlays, where their menus go. The last two are built as a field alone
// and have no choices, so one shows its placeholder and the other a current value that is not on
// offer.
El selects(const Gallery& app, const Kit& kit, Overlays& overlays) {
  return shelf(kit, "Selects")
      .child(fruit_select(app, "fruit").build(kit, overlays))
      .child(fruit_select(app, "grouped")
                 .group("Citrus", {"Lemon", "Lime", "Orange", "Pomelo"})
                 .framed()
                 .width(180)
                 .build(kit, overlays))
      .child(Select("empty", {}).placeholder("Choose…").framed().width(180).field(kit))
      .child(Select("wrong", {}).current("Durian").invalid().framed().width(180).field(kit));
}

El editable_fields(const Gallery& app, const Kit& kit) {
  const auto reveal = [](Gallery& later) { later.password.revealed ^= true; };
  // The icon shows what a press will do: the crossed eye while the password is visible, the plain
  // eye while it is hidden.
  const Icon& eye = app.password.revealed ? *kit.icons.eye_off : *kit.icons.eye;
  // Each input is given its text and also the member to write edits to, and the two must name the
  // same field. The action of the search field puts a new TextEdit in place, which drops the whole
  // editing state and not just the text.
  return shelf(kit, "Editable")
      .child(TextInput(app.name).on_edit(&Gallery::name).width(220).build(kit).key("name"))
      .child(TextInput(app.search)
                 .on_edit(&Gallery::search)
                 .placeholder("Search")
                 .icon(*kit.icons.search)
                 .clearable()
                 .on_action([](Gallery& later) { later.search = TextEdit(); })
                 .width(220)
                 .build(kit))
      .child(TextInput(app.password)
                 .on_edit(&Gallery::password)
                 .trailing(IconButton(eye).label("Reveal").on_press(reveal).build(kit))
                 .width(220)
                 .build(kit));
}

}  // namespace

El buttons_page(const Gallery& app, const Kit& kit, Overlays&) {
  El content = page();
  for (const auto& [variant, name] : kVariants) {
    El states = shelf(kit, name);
    for (const auto& [state, label] : kStates) {
      states.child(Button(label).variant(variant).state(state).build(kit));
    }
    // The active look comes last in the shelf, as it is a flag beside the state and not one of
    // kStates.
    content.child(
        states.child(Button("Active").icon(*kit.icons.eye).variant(variant).active().build(kit)));
  }
  for (const auto& [variant, name] : kIconVariants) {
    // Gives a new builder on each call, so the state set for one button does not carry over to the
    // next.
    const auto button = [&] -> IconButton {
      return IconButton(*kit.icons.copy).variant(variant).size(ControlSize::Medium);
    };
    El states = shelf(kit, name);
    for (const auto& [state, label] : kStates) states.child(button().state(state).build(kit));
    content.child(states.child(button().active().build(kit)));
  }
  return content.child(button_sizes(kit, false))
      .child(button_sizes(kit, true))
      .child(rolling(app, kit));
}

El toggles_page(const Gallery& app, const Kit& kit, Overlays&) {
  El content = page();
  for (const auto& [state, name] : kStates) {
    El looks = shelf(kit, name);
    // Four switches for each state: off and on in the plain form, then off and on in the other.
    // Their value is fixed and they have no handler, unlike the segments that follow them.
    for (bool std_form : {false, true}) {
      for (bool on : {false, true}) {
        looks.child(Switch(on).std_form(std_form).state(state).build(kit));
      }
    }
    content.child(looks.child(live_segments(app).states({state, state}).width(240).build(kit)));
  }
  // These switches are live, so all five sizes flip together.
  content.child(shelf(kit, "Sizes").children(kSizes, [&](ControlSize size) {
    return live_switch(app).size(size).build(kit);
  }));
  content.child(
      shelf(kit, "Labels")
          .child(live_switch(app).label("Autosave").build(kit).key("autosave"))
          .child(live_switch(app).std_form().label("Wrap").description("Long lines").build(kit)));
  content.child(shelf(kit, "Equal columns")
                    .child(live_segments(app).layout(SegmentLayout::EqualColumns).build(kit)));
  // The row around the control grows to take what the caption leaves of the shelf, which gives the
  // full width layout a width to fill.
  content.child(
      shelf(kit, "Full width")
          .child(el::row(live_segments(app).layout(SegmentLayout::FullWidth).build(kit)).grow()));
  return content.child(
      shelf(kit, "Spinners").children(std::array{12.f, 14.f, 30.f}, [&](float side) {
        return Spinner(side).build(kit);
      }));
}

El fields_page(const Gallery& app, const Kit& kit, Overlays& overlays) {
  const TextEdit sample("Sample text");
  // All fields show the same sample and have no edit handler, so they display states and store
  // nothing. Each call makes a new builder for the caller to finish.
  const auto field = [&] -> TextInput { return TextInput(sample).width(180); };
  El content = page().child(editable_fields(app, kit)).child(selects(app, kit, overlays));
  // The live fields and selects come first; below them, each state gets a plain field, an invalid
  // one and two selects.
  for (const auto& [state, name] : kStates) {
    content.child(
        shelf(kit, name)
            .child(field().state(state).build(kit))
            .child(field().state(state).invalid().copyable().build(kit))
            .child(fruit_select(app, "framed").framed().width(180).state(state).field(kit))
            .child(fruit_select(app, "compact").state(state).field(kit)));
  }
  return content.child(shelf(kit, "Forms")
                           .child(field().large().build(kit))
                           .child(field().font(kit.mono).build(kit))
                           .child(field().bare().build(kit))
                           .child(field().bare().invalid().build(kit)));
}

}  // namespace gallery
