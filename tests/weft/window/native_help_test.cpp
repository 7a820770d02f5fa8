/*
 * Checks that NativeHelp turns a list of texts with areas into window tooltips and that a later
 * call adds only those the window lacks. Tooltips pairs an in-memory platform and window with the
 * helper under test. Each test hands a complete list and a scale to sync, then reads back the
 * window's tooltips, its running count of additions or the helper's own regions.
 */
#include "weft/window/native_help.h"

#include <gtest/gtest.h>

#include "weft/platform/memory/memory_platform.h"

namespace weft::window {
namespace {

using Tip = runtime::HelpTip;

struct Tooltips {
  Tooltips() {
    platform.set_capabilities({.native_tooltips = true});
    window = std::move(*platform.create_window({}));
  }
  platform::memory::MemoryWindow& memory() {
    return static_cast<platform::memory::MemoryWindow&>(*window);
  }
  std::vector<std::pair<std::string, Rect>> shown() {
    std::vector<std::pair<std::string, Rect>> all;
    for (const auto& [tag, tooltip] : memory().tooltips())
      all.emplace_back(tooltip.text, tooltip.area);
    return all;
  }

  platform::memory::MemoryPlatform platform;
  std::unique_ptr<platform::Window> window;
  NativeHelp help;
};

TEST(NativeHelp, SnapsToPixelsAndTouchesOnlyWhatChanged) {
  Tooltips tips;
  const std::vector<Tip> first = {{"Save", {10.2f, 5, 30.1f, 20}},
                                  {"Save", {10.2f, 5, 30.1f, 20}},
                                  {"Thin", {50, 5, 0.2f, 20}},
                                  {"Move", {60, 5, 10, 10}}};
  tips.help.sync(*tips.window, first, 2);
  // Edges are rounded, not widths. At scale 2 the left edge 10.2 becomes 10 and the right edge
  // 40.3 becomes 40.5, hence the width 30.5. Thin runs from 50 to 50.2, both edges land on 50, and
  // its empty area gets no tooltip.
  EXPECT_EQ(tips.shown(), (std::vector<std::pair<std::string, Rect>>{{"Save", {10, 5, 30.5f, 20}},
                                                                     {"Save", {10, 5, 30.5f, 20}},
                                                                     {"Move", {60, 5, 10, 10}}}));
  EXPECT_EQ(tips.memory().tooltips_added(), 3);

  // The same again costs nothing; two alike match two alike.
  tips.help.sync(*tips.window, first, 2);
  EXPECT_EQ(tips.memory().tooltips_added(), 3);

  const std::vector<Tip> second = {
      {"Save", {10.2f, 5, 30.1f, 20}}, {"Saved", {10.2f, 5, 30, 20}}, {"Move", {61, 5, 10, 10}}};
  tips.help.sync(*tips.window, second, 2);
  // The count goes from 3 to 5: one Save is kept, while Saved and the shifted Move are new.
  EXPECT_EQ(tips.memory().tooltips_added(), 5);
  EXPECT_EQ(tips.shown().size(), 3);
  EXPECT_EQ(tips.help.regions().front().text, "Save");

  tips.help.sync(*tips.window, {}, 2);
  EXPECT_TRUE(tips.shown().empty());
  EXPECT_TRUE(tips.help.regions().empty());
}

TEST(NativeHelp, KeepsNothingWhereTheDesktopHasNoTooltips) {
  Tooltips tips;
  tips.platform.set_capabilities({});
  tips.help.sync(*tips.window, std::vector<Tip>{{"Save", {0, 0, 10, 10}}}, 1);
  EXPECT_TRUE(tips.help.regions().empty());
}

}  // namespace
}  // namespace weft::window
