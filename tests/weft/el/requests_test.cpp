/*
 * Tests the requests a handler leaves in a Tx and the values they carry. The merge tests fill two
 * transactions and fold the later one into the earlier, checking which requests append, which
 * override and which must come out the same in either order. The rest covers clipboard secrets and
 * images, popup menus, and shortcuts, which are parsed from text, printed in two forms and matched
 * against key events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/el/tx.h"

namespace weft::el {
namespace {

using clipboard::SecretState;
using shortcuts::Shortcut;
using testing::ElementsAre;

// Fills two separate transactions and merges the second into the first, so the second stands for
// the later handler.
template <class First, class Second>
Tx merged(First first, Second second) {
  Tx pending, later;
  first(pending);
  second(later);
  pending.merge(std::move(later));
  return pending;
}

TEST(Tx, MergeAppendsListsAndKeepsItsOwnInputs) {
  const Tx tx =
      merged([](Tx& first) { first.wake_after(2), first.set_title("a"), first.instant(); },
             [](Tx& second) {
               second.wake_after(0), second.set_title("b"), second.unchanged();
               second.input.repeat = true;
             });
  // Wake times append in call order, the later title wins and instant stays set. The first did not
  // call unchanged, so the result is not paint-only, and its own input is kept over the second's
  // repeat.
  EXPECT_THAT(tx.requests.wake_after, ElementsAre(2, 0));
  EXPECT_EQ(tx.requests.title, "b");
  EXPECT_TRUE(tx.requests.instant);
  EXPECT_FALSE(tx.paint_only || tx.input.repeat);
}

TEST(Tx, QuittingOutranksClosingInEitherOrder) {
  const auto quit = [](Tx& tx) { tx.quit(); };
  const auto close = [](Tx& tx) { tx.close_window(); };
  EXPECT_EQ(merged(quit, close).requests.window_request, WindowRequest::Quit);
  EXPECT_EQ(merged(close, quit).requests.window_request, WindowRequest::Quit);
}

TEST(Tx, CentringJoinsAResizeInEitherOrder) {
  const auto resize = [](Tx& tx) { tx.resize_window({300, 200}, true); };
  const auto center = [](Tx& tx) { tx.center_window(); };
  // Both orders must end in one frame request that has the size, the animation and the centring.
  for (const Tx& tx : {merged(resize, center), merged(center, resize)}) {
    const FrameRequest& frame = *tx.requests.frame_request;
    EXPECT_TRUE(frame.content_size == (Size{300, 200}) && frame.animate && frame.center);
  }
}

TEST(Tx, ClearingTheClipboardDropsOnlyASecretWrite) {
  const auto clear = [](Tx& tx) { tx.clear_clipboard(); };
  EXPECT_TRUE(merged([](Tx& tx) { tx.copy("url"); }, clear).requests.clipboard_write);
  // A secret still waiting to be written is withdrawn by the clear; the plain copy above is left
  // in place.
  EXPECT_FALSE(merged([](Tx& tx) { tx.copy_secret("key", 120); }, clear).requests.clipboard_write);
}

TEST(Tx, ASecretThatNeverReachesTheClipboardEndsAsReplaced) {
  Tx tx;
  const auto dropped = tx.copy_secret("first", 120);
  // Takes the place of the first secret before that was written, so the first handle must report
  // Replaced.
  const auto written = tx.copy_secret("second", 120);
  EXPECT_EQ(dropped->state().kind, SecretState::Replaced);
  EXPECT_EQ(written->state().kind, SecretState::Pending);

  written->set_state({SecretState::Written});
  tx.copy("plain");
  // Once written, a secret keeps that state even when a later copy is requested.
  EXPECT_EQ(written->state().kind, SecretState::Written);
}

TEST(ClipboardImage, OnlyAPlausiblePngHeaderIsAccepted) {
  const auto accepted = [](std::uint16_t width, std::uint16_t height, std::size_t size = 24) {
    // The length is given because the literal contains zero bytes, which would otherwise end it
    // early.
    const std::string_view header("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    std::vector<std::uint8_t> png(header.begin(), header.end());
    for (std::uint16_t side : {width, height}) {
      // Each side is a four-byte big-endian number: 8193 is 0, 0, 32, 1. The 16 header bytes and
      // two sides make 24, the default size.
      png.insert(png.end(), {0, 0, std::uint8_t(side >> 8), std::uint8_t(side)});
    }
    png.resize(size);
    return clipboard::ClipboardImage::from_png(png).has_value();
  };
  EXPECT_TRUE(accepted(1, 1) && accepted(8192, 8192, clipboard::kMaxImageBytes));
  // Each of these goes one step past a limit: a byte short, a side too long, a zero width, a byte
  // too many.
  EXPECT_FALSE(accepted(1, 1, 23) || accepted(8193, 8192) || accepted(0, 1) ||
               accepted(1, 1, clipboard::kMaxImageBytes + 1));
}

TEST(PopupMenu, IdsMustBeUniqueAcrossSubmenus) {
  using popup_menu::PopupMenu;
  PopupMenu menu = PopupMenu()
                       .item({.id = " "})
                       .separator()
                       .submenu("More", PopupMenu::picker({{"a", "Alpha"}, {"b", "Beta"}}, "b"));
  EXPECT_TRUE(menu.validate() && menu.find("b")->checked && !menu.find("a")->checked);
  // "a" sits in the submenu, so uniqueness is checked across the whole tree. An id of one space,
  // as above, still counts as non-empty.
  EXPECT_EQ(menu.item({.id = "a"}).validate().error(), "duplicate item id \"a\"");
  EXPECT_EQ(PopupMenu().item({}).validate().error(), "an item has an empty id");
}

TEST(Shortcut, ParsesAndPrints) {
  const struct {
    const char *text, *canonical, *label;
  } cases[] = {
      {"Cmd+Shift+B", "shift+super+b", "Ctrl+Shift+B"},
      {" control + option + del ", "ctrl+alt+delete", "Super+Alt+Delete"},
      {"meta+shift+alt+ctrl+PgDn", "ctrl+alt+shift+super+pagedown", "Ctrl+Super+Alt+Shift+PgDn"},
      {"KeyA", "a", "A"},
      {"Digit7", "7", "7"},
      {"cmd+[", "super+bracketleft", "Ctrl+["},
      {"NumpadEnter", "enter", "Enter"},
      {"cmd+ArrowLeft", "super+left", "Ctrl+←"},
      {"f24", "f24", "F24"},
  };
  for (const auto& [text, canonical, label] : cases) {
    const Shortcut shortcut = Shortcut::of(text);
    EXPECT_EQ(shortcut.to_string(), canonical);
    EXPECT_EQ(shortcut.label(), label);
    EXPECT_EQ(Shortcut::of(canonical), shortcut);
  }
  // A chord needs exactly one key, placed after its modifiers, and no modifier twice; cmd and
  // super are the same one.
  for (std::string text : {"", "ctrl+", "ctrl", "k+ctrl", "ctrl+a+b", "cmd+super+k", "f25", "Fn"}) {
    EXPECT_EQ(Shortcut::from_str(text).error().message(), "invalid accelerator: " + text);
  }
  // As text, NumpadEnter is accepted and becomes enter, but the physical key is refused and named
  // in the error.
  EXPECT_EQ(Shortcut::from_physical_key(PhysicalKey::NumpadEnter, {}).error().detail,
            "NumpadEnter");
}

TEST(Shortcut, MatchesTheCharacterWithExactlyItsModifiers) {
  const Shortcut chord = Shortcut::of("cmd+k");
  // Letter case and the extra logo flag do not matter here, but an extra shift below does.
  EXPECT_TRUE(chord.matches_key({Key::command('K'), {.cmd = true, .logo = true}}));
  EXPECT_TRUE(Shortcut::of("shift+k").matches_key({Key::typed("K"), {.shift = true}}));
  EXPECT_FALSE(chord.matches_key({Key::command('k'), {.shift = true, .cmd = true}}));
  // 0x14B has the same low byte as K, so comparing only one byte would match it wrongly.
  EXPECT_FALSE(chord.matches_key({Key::command(0x14B), {.cmd = true}}));
  EXPECT_FALSE(Shortcut::of("cmd+enter").matches_key({Key::command('e'), {.cmd = true}}));
}

TEST(Shortcut, AGlobalOneNeedsMoreThanShift) {
  // F5 passes with no modifier at all, while shift and a letter does not.
  EXPECT_TRUE(Shortcut::of("alt+a").require_modifier() && Shortcut::of("f5").require_modifier());
  EXPECT_EQ(Shortcut::of("shift+f").require_modifier().error().message(),
            "invalid accelerator: shift+f needs Ctrl, Super or Alt");
}

}  // namespace
}  // namespace weft::el
