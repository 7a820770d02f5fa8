/*
 * Pins which key events count as control bindings and how keys are printed.
 */
#include "weft/core/keys.h"

#include <gtest/gtest.h>

namespace weft {
namespace {

TEST(Keys, ControlBindingsNeedControlAloneAndABoundLetter) {
  const auto binding = [](std::string_view text, Modifiers held) {
    return KeyEvent{Key::typed(text), held}.control_binding();
  };
  EXPECT_EQ(binding("k", {.ctrl = true}), 'k');
  // Shift may be held as well, and the letter comes back in lower case.
  EXPECT_EQ(binding("A", {.shift = true, .ctrl = true}), 'a');
  EXPECT_FALSE(binding("a", {}));
  EXPECT_FALSE(binding("a", {.cmd = true, .ctrl = true}));
  EXPECT_FALSE(binding("a", {.alt = true, .ctrl = true}));
  // Control is held alone here, so each refusal is due to the text: an unbound letter, two
  // letters, one outside ASCII, none.
  for (std::string_view text : {"c", "ab", "š", ""}) EXPECT_FALSE(binding(text, {.ctrl = true}));
}

TEST(Keys, PrintForTheEventLog) {
  EXPECT_EQ(to_string(Key(Key::ContextMenu)), "ContextMenu");
  EXPECT_EQ(to_string(Key::typed("\"\n")), R"(Text("\"\n"))");
  EXPECT_EQ(to_string(Key::command('C')), "Command('c')");
  EXPECT_EQ(to_string(Key::function(10)), "Function(10)");
  EXPECT_EQ(to_string(Key::modifier_change(Modifier::AltRight, true)),
            "Modifier { modifier: AltRight, pressed: true }");
}

}  // namespace
}  // namespace weft
