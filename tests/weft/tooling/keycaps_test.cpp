#include <gmock/gmock.h>

#include "weft/display/display_list.h"
#include "weft/tooling/keycaps/overlay.h"

namespace weft::tooling::keycaps {
namespace {

using testing::ElementsAre;

std::vector<std::string> labels(const Keycaps& caps) {
  std::vector<std::string> shown;
  for (const Cap& cap : caps.caps()) shown.push_back(cap.label());
  return shown;
}

TEST(Keycaps, LabelEachKeyWithItsModifiersFirst) {
  const Modifiers all{.shift = true, .cmd = true, .alt = true, .ctrl = true};
  // The Ctrl key sets the command roles, and Super the control one.
  const std::pair<KeyEvent, std::optional<std::string>> cases[] = {
      {{Key::Tab, {.shift = true}}, "Shift+Tab"},
      {{Key::typed("k"), all}, "Ctrl+Super+Alt+Shift+K"},
      {{Key::typed(" "), {.ctrl = true}}, "Super+Space"},
      {{Key::command('s')}, "Ctrl+S"},
      {{Key::command(' ')}, "Ctrl+Space"},
      {{Key::typed("a"), {.logo = true}}, "Ctrl+A"},
      {{Key::function(5), {.alt = true}}, "Alt+F5"},
      {{Key::Enter}, "Enter"},
      {{Key::Left, {.shift = true}}, "Shift+←"},
      {{Key::PageDown}, "PgDn"},
      {{Key::Escape}, "Esc"},
      {{Key::ContextMenu}, "Menu"},
      {{Key::modifier_change(Modifier::Fn, true)}, "Fn"},
      {{Key::modifier_change(Modifier::ShiftLeft, true), {.shift = true}}, "Shift"},
      {{Key::modifier_change(Modifier::ShiftLeft, false)}, std::nullopt},
  };
  for (const auto& [event, label] : cases) {
    const auto made = key_label(event);
    EXPECT_EQ(made ? std::optional(made->text) : std::nullopt, label) << to_string(event.key);
    if (made) {
      EXPECT_FALSE(made->typed);
    }
  }
  const auto typed = key_label({Key::typed("É"), {.shift = true}});
  EXPECT_EQ(typed->text, "É");
  EXPECT_TRUE(typed->typed);
  // What goes into a password field shows as dots, one per character; chords still show.
  EXPECT_EQ(key_label({Key::typed("pä5")}, true)->text, "•••");
  EXPECT_EQ(key_label({Key::command('v')}, true)->text, "Ctrl+V");
  EXPECT_EQ(title("éCOLE"), "École");
  EXPECT_EQ(title("ß"), "ß");
}

TEST(Keycaps, TypingAndRepeatedChordsGoOnInOneCapForASecond) {
  Keycaps caps;
  caps.push("h", true, 0);
  caps.push("i", true, 0.3);
  caps.push("x", true, 1.5);
  for (const double time : {2.0, 2.9, 3.8}) caps.push("Ctrl+S", false, time);
  caps.push("a", true, 4.0);
  EXPECT_THAT(labels(caps), ElementsAre("hi", "x", "Ctrl+S ×3", "a"));

  Keycaps long_text;
  long_text.push("   ", true, 0);
  long_text.push("abcdefghijklmnopqrstuvwxyzé", true, 5);
  EXPECT_THAT(labels(long_text), ElementsAre("␣␣␣", "…efghijklmnopqrstuvwxyzé"));
  long_text.expire(6.4, 1.5);
  EXPECT_THAT(labels(long_text), ElementsAre("…efghijklmnopqrstuvwxyzé"));
  long_text.expire(6.5, 1.5);
  EXPECT_TRUE(long_text.caps().empty());
}

TEST(Overlay, ShowsTheLastThreeCapsAndBriefRipplesInTheChosenLook) {
  const app::Description application;
  const runtime::WindowEnv window{.viewport = {300, 200}, .scale = 1};
  Overlay overlay(application, Corner::Top, KeysTheme::Auto, true, window);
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
  EXPECT_FALSE(overlay.runtime().part<display::DisplayList>().instances.empty());

  overlay.frame(false, 0.2, 1.0 / 60, window);
  EXPECT_EQ(scene.clicks.size(), 0u);
  EXPECT_FALSE(scene.dark);
  overlay.frame(false, 1.5, 1.0 / 60, window);
  EXPECT_EQ(scene.keys.size(), 0u);

  for (const auto& [theme, background_dark, dark] :
       {std::tuple{KeysTheme::Light, true, false}, std::tuple{KeysTheme::Dark, false, true}}) {
    Overlay fixed(application, std::nullopt, theme, false, window);
    fixed.key({Key::Enter}, 0);  // No corner was asked for, so no caps are kept.
    const Scene& shown = fixed.frame(background_dark, 0, 0, window).state<Scene>();
    EXPECT_EQ(shown.dark, dark);
    EXPECT_TRUE(shown.keys.empty());
  }
}

}  // namespace
}  // namespace weft::tooling::keycaps
