/*
 * Checks the arithmetic that fits the two columns beside the stage, how `Controls` stores the
 * widths it is asked for, and which widths are kept in the preferences. The first two tests are
 * tables of numbers. The third writes real preference files to a temporary folder and opens them
 * again to see what was stored.
 */
#include "weft/playground/widths.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "base/files.h"
#include "weft/playground/controls.h"
#include "weft/services/prefs.h"

namespace weft::playground {
namespace {

using widths::clamp_pair;

// In a window of 1320 the columns stop at 520 and 560. At 600 the sidebar drops to its least width
// of 150 and the side column gives up only 16, from 264 to 248. At 400 both stand at their least,
// 150 and 180, however little is left over.
TEST(Widths, ClampPairLeavesTheStageItsRoomSideColumnFirst) {
  const struct {
    float sidebar, side, window, fitted_sidebar, fitted_side;
  } cases[] = {
      {200, 264, 1320, 200, 264}, {600, 700, 1320, 520, 560}, {300, 264, 600, 150, 248},
      {400, 500, 400, 150, 180},  {100, 100, 1320, 150, 180}, {300, 264, 900, 300, 264},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(clamp_pair(each.sidebar, each.side, each.window),
              std::pair(each.fitted_sidebar, each.fitted_side))
        << each.sidebar << " " << each.side << " " << each.window;
  }
  // There is room to spare at 1320, so the bounds are the columns' own greatest widths.
  EXPECT_EQ(widths::side_bound(150, 1320), 560);
  EXPECT_EQ(widths::sidebar_bound(264, 1320), 520);
}

TEST(Widths, SetWidthsClampsRoundsAndIgnoresNonsense) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float sidebar, side, stored_sidebar, stored_side;
  } cases[] = {
      {100, 1000, 150, 560}, {0, 300.4f, 200, 300},       {250.5f, nan, 251, 264},
      {-5, inf, 200, 264},   {519.5f, 180.49f, 520, 180},
  };
  for (const auto& each : cases) {
    // New for each case, so a width that was ignored shows up as the default of 200 or 264.
    Controls controls;
    controls.set_widths(each.sidebar, each.side);
    EXPECT_EQ(controls.sidebar_w, each.stored_sidebar) << each.sidebar;
    EXPECT_EQ(controls.side_w, each.stored_side) << each.side;
  }
}

TEST(Widths, PrefsKeepOnlyWidthsAwayFromTheirDefaults) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("weft-playground-widths-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  // Has to be set before the first preferences are opened, so that they go to the test's folder.
  setenv("WEFT_PREFS_DIR", folder.c_str(), 1);

  widths::Widths kept = widths::Widths::prefs("gallery");
  EXPECT_EQ(kept.load(), std::pair(200.0f, 264.0f));
  (*kept.save)(300, 400);
  EXPECT_EQ(widths::Widths::prefs("gallery").load(), std::pair(300.0f, 400.0f));
  (*kept.save)(200.3f, 400);
  const prefs::Prefs store = prefs::Prefs::open("gallery");
  // 200.3 rounds to the default 200, so the 300 saved before is removed and not replaced.
  EXPECT_EQ(store.get(widths::kSidebarKey), std::nullopt);
  EXPECT_EQ(store.get(widths::kSideKey), 400);
  (*kept.save)(200.6f, 264);
  const prefs::Prefs later = prefs::Prefs::open("gallery");
  // 200.6 would round to 201, which is not the default, so it is kept, and kept unrounded.
  EXPECT_EQ(later.get(widths::kSidebarKey), 200.6f);
  EXPECT_EQ(later.get(widths::kSideKey), std::nullopt);

  std::filesystem::create_directories(folder / "damaged");
  (void)base::write_file((folder / "damaged" / "prefs.json").string(),
                         R"({"playground_sidebar_w": "wide", "playground_side_w": 300})");
  // A value of the wrong type costs only itself: the sidebar falls back to 200 while the side
  // column's 300 is still read.
  EXPECT_EQ(widths::Widths::prefs("damaged").load(), std::pair(200.0f, 300.0f));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace weft::playground
