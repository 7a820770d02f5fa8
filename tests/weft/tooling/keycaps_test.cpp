/*
 * Checks the labels made from key events and shortcuts, the way pushed labels join into caps and
 * expire, and what an Overlay puts into its Scene. The label functions and a bare Keycaps are
 * tested directly; an Overlay takes raw input first and shows the result only through frame().
 * Times are seconds handed in by the test, so nothing waits on a real clock, and the gaps between
 * them decide which caps join, stay or go.
 */
#include <gmock/gmock.h>

#include "weft/display/display_list.h"
#include "weft/runtime/introspect.h"
#include "weft/tooling/keycaps/overlay.h"

namespace weft::tooling::keycaps {
namespace {

using testing::ElementsAre;

// Gives the caps in the order they were pushed, with the text as shown: a repeat count such as
// "×3" and the cut of a long text are part of label().
std::vector<std::string> labels(const Keycaps& caps) {
  std::vector<std::string> shown;
  for (const Cap& cap : caps.caps()) shown.push_back(cap.label());
  return shown;
}

TEST(Keycaps, LabelEachKeyWithItsModifierWordsThenItsGlyph) {
  // With these four flags set, "Ctrl+Super+Alt+Shift+K" fixes the order of the words, whichever
  // order the flags are named in.
  const Modifiers all{.shift = true, .cmd = true, .alt = true, .ctrl = true};
  // The Ctrl key sets the command roles, and Super the control one.
  const std::pair<KeyEvent, std::optional<std::string>> cases[] = {
      {{Key::Tab, {.shift = true}}, "Shift+⇥"},
      {{Key::typed("k"), all}, "Ctrl+Super+Alt+Shift+K"},
      {{Key::typed(" "), {.ctrl = true}}, "Super+␣"},
      {{Key::command('s')}, "Ctrl+S"},
      {{Key::command(' ')}, "Ctrl+␣"},
      {{Key::typed("a"), {.logo = true}}, "Ctrl+A"},
      {{Key::function(5), {.alt = true}}, "Alt+F5"},
      {{Key::Enter}, "↩"},
      {{Key::Backspace}, "⌫"},
      {{Key::Delete}, "⌦"},
      {{Key::Left, {.shift = true}}, "Shift+←"},
      {{Key::Home}, "↖"},
      {{Key::End}, "↘"},
      {{Key::PageUp}, "⇞"},
      {{Key::PageDown}, "⇟"},
      {{Key::Escape}, "⎋"},
      {{Key::ContextMenu}, "≣"},
      {{Key::modifier_change(Modifier::Fn, true)}, "fn"},
      {{Key::modifier_change(Modifier::ShiftLeft, true), {.shift = true}}, "Shift"},
      {{Key::modifier_change(Modifier::ShiftLeft, false)}, std::nullopt},
  };
  for (const auto& [event, label] : cases) {
    // A key may have no label, as the release of Shift has none, so both sides are compared as
    // optionals and the nullopt row needs no branch of its own.
    const auto made = key_label(event);
    EXPECT_EQ(made ? std::optional(made->text) : std::nullopt, label) << to_string(event.key);
    if (made) {
      // Named keys and chords never count as typed text, not even a bare ↩ or Shift+⇥.
      EXPECT_FALSE(made->typed);
    }
  }
  // Shift went into making the character, so it isn't spelled out as it is in "Shift+⇥".
  const auto typed = key_label({Key::typed("É"), {.shift = true}});
  EXPECT_EQ(typed->text, "É");
  EXPECT_TRUE(typed->typed);
  // What goes into a password field shows as dots, one per character; chords still show.
  EXPECT_EQ(key_label({Key::typed("pä5")}, true)->text, "•••");
  EXPECT_EQ(key_label({Key::command('v')}, true)->text, "Ctrl+V");
  // The first character is raised and the rest lowered, beyond ASCII too. ß, whose usual capital
  // is the two letters SS, stays as it is.
  EXPECT_EQ(title("éCOLE"), "École");
  EXPECT_EQ(title("ß"), "ß");
}

TEST(Keycaps, ChordsReadAsTheSameKeysPressedOneByOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"super+alt+k", "Ctrl+Alt+K"}, {"cmd+bracketleft", "Ctrl+["},
      {"cmd+f5", "Ctrl+F5"},         {"ctrl+alt+shift+cmd+k", "Ctrl+Super+Alt+Shift+K"},
      {"shift+tab", "Shift+⇥"},      {"cmd+space", "Ctrl+␣"},
      {"alt+insert", "Alt+Ins"},     {"cmd+pagedown", "Ctrl+⇟"},
      {"cmd+backslash", "Ctrl+\\"},  {"cmd+7", "Ctrl+7"},
  };
  for (const auto& [text, label] : cases) {
    const auto chord = shortcuts::Shortcut::of(text);
    // The second check compares only what stands before the last "+": "Ctrl+Alt+K" gives
    // "Ctrl+Alt" on both sides. The modifier words must agree, while the key's own word may
    // differ.
    EXPECT_EQ(chord_label(chord), label) << text;
    // Menus keep their own words for the keys.
    EXPECT_EQ(chord.label().substr(0, chord.label().rfind('+')),
              std::string_view(label).substr(0, std::string_view(label).rfind('+')));
  }
  EXPECT_EQ(shortcuts::Shortcut::of("shift+tab").label(), "Shift+Tab");
}

TEST(Overlay, ShowsPressedPhysicalKeysThatMakeAChord) {
  const app::Description application;
  const runtime::WindowSetup window{.viewport = {300, 200}, .scale = 1};
  Overlay overlay(application, Corner::BottomLeft, KeysTheme::Dark, false, window);
  using Kind = PhysicalInput::Kind;
  const Modifiers held{.cmd = true, .alt = true};
  // Of these four reports only the first makes a cap: K going down with cmd and alt held. Its
  // release, Shift going down alone and the bare change of modifiers add none, and the exact label
  // below also rules out a repeat count.
  overlay.physical(
      {.kind = Kind::Key, .modifiers = held, .pressed = true, .code = PhysicalKey::KeyK}, 0);
  overlay.physical({.kind = Kind::Key, .modifiers = held, .code = PhysicalKey::KeyK}, 0.1);
  overlay.physical({.kind = Kind::Key, .pressed = true, .code = PhysicalKey::ShiftLeft}, 0.2);
  overlay.physical({.kind = Kind::Modifiers, .modifiers = held, .pressed = true}, 0.3);
  const Scene& scene = overlay.frame(true, 0.4, 1.0 / 60, window).state<Scene>();
  ASSERT_EQ(scene.keys.size(), 1u);
  EXPECT_EQ(scene.keys[0].label, "Ctrl+Alt+K");
}

TEST(Keycaps, TypingAndRepeatedChordsGoOnInOneCapForASecond) {
  Keycaps caps;
  // A cap goes on while the gap since its last push is short: "i" comes 0.3 s after "h" and joins
  // it, "x" comes 1.2 s later and starts anew. The three Ctrl+S span 1.8 s but lie 0.9 s apart, so
  // they count as one cap. "a" follows after 0.2 s, yet typed text never joins a chord.
  caps.push("h", true, 0);
  caps.push("i", true, 0.3);
  caps.push("x", true, 1.5);
  for (const double time : {2.0, 2.9, 3.8}) caps.push("Ctrl+S", false, time);
  caps.push("a", true, 4.0);
  EXPECT_THAT(labels(caps), ElementsAre("hi", "x", "Ctrl+S ×3", "a"));

  Keycaps long_text;
  long_text.push("   ", true, 0);
  // The 27 characters are cut to an ellipsis and the last 23. é takes two bytes in UTF-8 but
  // counts as one character.
  long_text.push("abcdefghijklmnopqrstuvwxyzé", true, 5);
  EXPECT_THAT(labels(long_text), ElementsAre("␣␣␣", "…efghijklmnopqrstuvwxyzé"));
  // At 6.4 the newer cap is 1.4 s old and stays; at 6.5 it is exactly 1.5 s old and goes.
  long_text.expire(6.4, 1.5);
  EXPECT_THAT(labels(long_text), ElementsAre("…efghijklmnopqrstuvwxyzé"));
  long_text.expire(6.5, 1.5);
  EXPECT_TRUE(long_text.caps().empty());
}

TEST(Overlay, ShowsTheLastThreeCapsAndBriefRipplesInTheChosenLook) {
  const app::Description application;
  const runtime::WindowSetup window{.viewport = {300, 200}, .scale = 1};
  Overlay overlay(application, Corner::Top, KeysTheme::Auto, true, window);
  // With the chord below, four different labels come at time 0. The oldest, Ctrl+A, drops out, so
  // the first cap shown is Ctrl+B.
  for (const char letter : std::string_view("abc")) overlay.key({Key::command(letter)}, 0);
  overlay.chord(shortcuts::Shortcut::of("super+alt+k"), 0);
  overlay.press({40, 50}, 0);
  const Scene& scene = overlay.frame(true, 0.05, 1.0 / 60, window).state<Scene>();
  ASSERT_EQ(scene.keys.size(), 3u);
  EXPECT_EQ(scene.keys[0].label, "Ctrl+B");
  // A global shortcut from a script shows as its label.
  EXPECT_EQ(scene.keys[2].label, "Ctrl+Alt+K");
  EXPECT_EQ(scene.clicks.size(), 1u);
  EXPECT_TRUE(scene.dark);
  // The caps must also reach the display list, not just the state.
  EXPECT_FALSE(runtime::part<display::DisplayList>(overlay.runtime()).instances.empty());

  // The scene above is a reference into the overlay's state, so it shows what each later frame
  // changes. The ripple is gone by 0.2 s, and the Auto theme follows the background passed here.
  overlay.frame(false, 0.2, 1.0 / 60, window);
  EXPECT_EQ(scene.clicks.size(), 0u);
  EXPECT_FALSE(scene.dark);
  overlay.frame(false, 1.5, 1.0 / 60, window);
  EXPECT_EQ(scene.keys.size(), 0u);

  // Each background is the opposite of the theme, so a fixed theme that followed it would fail.
  for (const auto& [theme, background_dark, dark] :
       {std::tuple{KeysTheme::Light, true, false}, std::tuple{KeysTheme::Dark, false, true}}) {
    Overlay fixed(application, std::nullopt, theme, false, window);
    fixed.key({Key::Enter}, 0);  // No corner was asked for, so no caps are kept.
    // The frame has the same time as the key, so expiry can't be why no caps are there.
    const Scene& shown = fixed.frame(background_dark, 0, 0, window).state<Scene>();
    EXPECT_EQ(shown.dark, dark);
    EXPECT_TRUE(shown.keys.empty());
  }
}

}  // namespace
}  // namespace weft::tooling::keycaps
