/*
 * Feeds hand-made Qt key events to KeyMapper and checks the key, base character, physical code and
 * modifiers that come out. Two helpers build the events with the native codes an X server would
 * send. The mapper remembers a dead key until the next character, so the composing test sends its
 * events through one mapper in a fixed order, while the table of chords takes a fresh mapper for
 * each case.
 */
#include "weft/platform/qt/key_mapping.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace weft::platform::qt {
namespace {

/// Keys as an X server reports them: its key codes are the kernel's plus 8.
QKeyEvent press(int key, quint32 kernel_code, Qt::KeyboardModifiers held = {}, QString text = {},
                bool repeat = false) {
  // KEY_A is 30 to the kernel, so its event carries 38. The native virtual key and modifiers stay
  // 0.
  return QKeyEvent(QEvent::KeyPress, key, held, kernel_code + 8, 0, 0, text, repeat);
}

QKeyEvent release(int key, quint32 kernel_code, bool repeat) {
  return QKeyEvent(QEvent::KeyRelease, key, {}, kernel_code + 8, 0, 0, {}, repeat);
}

TEST(KeyMapper, TakesAChordsCharacterFromTheKeyWithALatinFallback) {
  struct Case {
    const char* what;
    QKeyEvent event;
    std::optional<Key> key;
    std::optional<char32_t> base_char;
  };
  // With Ctrl held the event's text is a control character, "\x01" for Ctrl+A, so the expected
  // character has to come from the key. A Cyrillic letter falls back to the Latin one of its
  // place, while é stays itself. Shift+1 types "!" yet keeps '1' as its base.
  const Case cases[] = {
      {"Ctrl+A", press(Qt::Key_A, KEY_A, Qt::ControlModifier, "\x01"), Key::command('a'), 'a'},
      {"Ctrl+Shift+B", press(Qt::Key_B, KEY_B, Qt::ControlModifier | Qt::ShiftModifier, "\x02"),
       Key::command('b'), 'b'},
      // A Russian layout puts С where a US keyboard has C.
      {"Ctrl+С", press(0x421, KEY_C, Qt::ControlModifier, "\x03"), Key::command('c'), 'c'},
      {"Ctrl+é", press(0xC9, KEY_2, Qt::ControlModifier), Key::command(U'é'), U'é'},
      {"Ctrl+Space", press(Qt::Key_Space, KEY_SPACE, Qt::ControlModifier, " "), Key::typed(" "),
       ' '},
      {"Shift+1", press(Qt::Key_Exclam, KEY_1, Qt::ShiftModifier, "!"), Key::typed("!"), '1'},
      {"AltGr+Q", press(Qt::Key_At, KEY_Q, Qt::GroupSwitchModifier, "@"), Key::typed("@"), '@'},
      {"Home", press(Qt::Key_Home, KEY_HOME), Key(KeyKind::Home), std::nullopt},
      {"F5", press(Qt::Key_F5, KEY_F5), Key::function(5), std::nullopt},
  };
  for (const Case& each : cases) {
    KeyMapper mapper;
    const std::optional<event::Key> mapped = mapper.map(each.event);
    ASSERT_TRUE(mapped) << each.what;
    EXPECT_EQ(mapped->key, each.key) << each.what;
    EXPECT_EQ(mapped->base_char, each.base_char) << each.what;
  }
}

TEST(KeyMapper, GivesCtrlTheCommandRoleAndSuperTheSecondary) {
  EXPECT_EQ(map_modifiers(Qt::ControlModifier), (Modifiers{.cmd = true, .logo = true}));
  EXPECT_EQ(map_modifiers(Qt::MetaModifier), (Modifiers{.ctrl = true}));
  EXPECT_EQ(map_modifiers(Qt::AltModifier | Qt::ShiftModifier),
            (Modifiers{.shift = true, .alt = true}));
  // AltGr only chooses a character, so it must not turn typing into a chord.
  EXPECT_EQ(map_modifiers(Qt::GroupSwitchModifier), Modifiers{});

  KeyMapper mapper;
  // The physical codes are swapped in the same way as the modifiers, so that a key and the
  // modifier it sets agree.
  EXPECT_EQ(mapper.map(press(Qt::Key_Control, KEY_LEFTCTRL))->code, PhysicalKey::SuperLeft);
  EXPECT_EQ(mapper.map(press(Qt::Key_Meta, KEY_LEFTMETA))->code, PhysicalKey::ControlLeft);
}

TEST(KeyMapper, ComposesDeadKeysAndDropsTheReleasesBetweenRepeats) {
  KeyMapper mapper;
  // A dead key is still reported as an event, only without a key.
  EXPECT_EQ(mapper.map(press(Qt::Key_Dead_Acute, KEY_APOSTROPHE))->key, std::nullopt);
  // Shift between the accent and its letter changes nothing.
  mapper.map(press(Qt::Key_Shift, KEY_LEFTSHIFT));
  EXPECT_EQ(mapper.map(press(Qt::Key_E, KEY_E, Qt::ShiftModifier, "E"))->key, Key::typed("É"));
  mapper.map(press(Qt::Key_Dead_Grave, KEY_GRAVE));
  // Space after an accent gives the accent alone.
  EXPECT_EQ(mapper.map(press(Qt::Key_Space, KEY_SPACE, {}, " "))->key, Key::typed("`"));
  mapper.map(press(Qt::Key_Dead_Acute, KEY_APOSTROPHE));
  const std::optional<Key> unaccented = mapper.map(press(Qt::Key_Q, KEY_Q, {}, "q"))->key;
  ASSERT_TRUE(unaccented);
  // No accented q exists, so nothing typed is lost: the accent and the letter come together in one
  // text.
  EXPECT_EQ(unaccented->text.view(), "'q");

  // X sends a release before each repeated press; passing it on would make a held key look let go.
  EXPECT_EQ(mapper.map(release(Qt::Key_A, KEY_A, true)), std::nullopt);
  const std::optional<event::Key> repeat = mapper.map(press(Qt::Key_A, KEY_A, {}, "a", true));
  ASSERT_TRUE(repeat);
  EXPECT_TRUE(repeat->repeat);
  // The real release, not marked as a repeat, does come through.
  EXPECT_FALSE(mapper.map(release(Qt::Key_A, KEY_A, false))->pressed);
}

}  // namespace
}  // namespace weft::platform::qt
