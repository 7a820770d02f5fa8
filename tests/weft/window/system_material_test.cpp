/*
 * Checks how material views are laid out in a window, first through tables of cases for the pure
 * functions and then frame by frame against an in-memory platform. The frame tests mostly go
 * through Desktop, which holds the window and calls update before present, so that a Materials
 * object has attached or not by the time the records arrive. The records are in pixels and the
 * views in units of half that, since Desktop presents at scale 2. What the window recorded, such
 * as views, transactions and counts of sends, is then compared.
 */
#include "weft/window/system_material.h"

#include <cmath>
#include <limits>
#include <ranges>

#include <gtest/gtest.h>

#include "weft/platform/memory/memory_platform.h"

namespace weft::system_material {
namespace {

using platform::MaterialStyle;
using platform::memory::MemoryPlatform;
using platform::memory::MemoryWindow;
using runtime::MaterialDraw;
using runtime::NodeId;

constexpr NodeId kA{1}, kB{2}, kC{3}, kD{4}, kE{5};

// Blanks, tabs and line ends around the word are dropped, but one inside it is not, and case
// counts: "OFF" and "un synced" are both unknown words. An unknown, empty or unset value falls
// back to Synced.
TEST(SystemMaterial, ReadsItsModeExactlyBetweenWhiteSpace) {
  const std::pair<std::optional<std::string_view>, Mode> cases[] = {
      {std::nullopt, Mode::Synced}, {" off ", Mode::Off},     {"0", Mode::Off},
      {"OFF", Mode::Synced},        {"legacy", Mode::Legacy}, {"\tunsynced\n", Mode::Unsynced},
      {"un synced", Mode::Synced},  {"", Mode::Synced},
  };
  for (const auto& [setting, mode] : cases)
    EXPECT_EQ(mode_of(setting), mode) << setting.value_or("(unset)");
}

// The largest corner wins, then half the smaller side caps it: 8 on 10x40 gives 5. A negative
// corner counts as 0, and a NaN corner is passed over, so 3 remains beside it. A NaN width must
// not turn the result into NaN either: 12 stays 12.
TEST(SystemMaterial, ClampsTheLargestCornerToHalfTheSmallerSide) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Corners radii;
    Size size;
    float radius;
  };
  const Case cases[] = {
      {Corners::all(8), {10, 40}, 5},      {{-3, 0, 0, 0}, {10, 40}, 0},
      {{2, 6, 4, 1}, {100, 100}, 6},       {{kNaN, 3, 0, 0}, {100, 100}, 3},
      {Corners::all(12), {kNaN, 100}, 12},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(clamp_radius(each.radii, each.size), each.radius)
        << each.radii.top_left << " on " << each.size.width << "x" << each.size.height;
  }
}

// The answer has one entry for each wanted claim, an index into the views. Owners are matched
// before free views are handed out: in the second case C comes first but gets view 1, because A
// still wants view 0. In the third, A cannot have its old view of the other kind and takes the one
// of B, which is no longer wanted.
TEST(SystemMaterial, GivesEachMaterialTheViewOfItsElementElseTheFirstOneLeftOfItsKind) {
  struct Case {
    const char* what;
    std::vector<Claim> views;
    std::vector<Claim> wanted;
    std::vector<std::optional<std::size_t>> given;
  };
  const Case cases[] = {
      {"swapped places keep their views",
       {{false, kA}, {false, kB}},
       {{false, kB}, {false, kA}},
       {1, 0}},
      {"a new element takes a free view, not another's",
       {{false, kA}, {false, std::nullopt}},
       {{false, kC}, {false, kA}},
       {1, 0}},
      {"only views of its kind", {{true, kA}, {false, kB}}, {{false, kA}, {true, kC}}, {1, 0}},
      {"too few views", {{false, kA}}, {{false, kB}, {false, kC}}, {0, std::nullopt}},
  };
  for (const Case& each : cases)
    EXPECT_EQ(assign(each.views, each.wanted), each.given) << each.what;
}

/// A translucent window on a desktop that has both kinds of material view.
struct Desktop {
  explicit Desktop(platform::Capabilities capabilities = {.native_materials = true,
                                                          .glass_materials = true}) {
    // The capabilities are set before the window is created, so that it comes from a platform that
    // already has them.
    platform.set_capabilities(capabilities);
    made = *platform.create_window({.size = {400, 300}, .transparent = true});
  }
  MemoryWindow& window() { return static_cast<MemoryWindow&>(*made); }
  /// Presents a frame with `records` at scale 2, and answers whether the frame went out inside
  /// a transaction.
  bool present(Materials& materials, std::span<const MaterialDraw> records) {
    // An empty list of records says that no material is wanted, which lets an attached object
    // detach.
    materials.update(window(), true, !records.empty());
    bool inside = false;
    materials.present(window(), records, 2, [&] {
      // Read within the callback, since the transaction may be over once present returns.
      inside = window().in_transaction();
      ++presents;
    });
    return inside;
  }
  // Hidden spares stay in the window's map with alpha 0, so the size of the map does not tell what
  // is visible. The result is a copy and outlives later changes to the map.
  std::vector<MemoryWindow::Material> shown() {
    std::vector<MemoryWindow::Material> visible;
    for (const auto& material : window().materials() | std::views::values) {
      if (material.alpha > 0) visible.push_back(material);
    }
    return visible;
  }

  MemoryPlatform platform;
  // Declared after the platform, so that the window is destroyed before it.
  std::unique_ptr<platform::Window> made;
  // Counts the frames that really went out, with or without materials.
  int presents = 0;
};

MaterialDraw record(NodeId id, Rect rect, float strength = 1, std::uint8_t kind = 0) {
  return {id, rect, Corners::all(16), strength, kind};
}

TEST(Materials, KeepEachElementsViewAsItMovesAndSendOnlyWhatChanged) {
  Desktop desktop;
  Materials materials(Mode::Synced, true);
  const std::vector<MaterialDraw> first{record(kA, {0, 0, 200, 100}),
                                        record(kB, {0, 120, 200, 60}, 0.5f)};
  EXPECT_TRUE(desktop.present(materials, first));
  EXPECT_TRUE(desktop.window().presents_with_transaction());
  // A copy, not a reference, as it must keep the first state for the comparison after the next
  // frame.
  const std::map<platform::MaterialView, MemoryWindow::Material> placed =
      desktop.window().materials();
  ASSERT_EQ(placed.size(), 2);
  // At scale 2 the 200x100 pixels become 100x50 and the corner of 16 becomes 8, well under the cap
  // of 25.
  EXPECT_EQ(placed.at(1), (MemoryWindow::Material{.style = MaterialStyle::Glass,
                                                  .alpha = 1,
                                                  .frame = {0, 0, 100, 50},
                                                  .radius = 8,
                                                  .alphas_set = 1,
                                                  .shapes_set = 1}));
  EXPECT_EQ(placed.at(2).alpha, 0.5f);
  EXPECT_EQ(placed.at(2).frame, (Rect{0, 60, 100, 30}));

  // The same frame again sends nothing; swapped places move each element's own view.
  desktop.present(materials, first);
  EXPECT_EQ(desktop.window().materials(), placed);
  const std::vector<MaterialDraw> swapped{record(kB, {0, 0, 200, 100}, 0.5f),
                                          record(kA, {0, 120, 200, 60})};
  EXPECT_TRUE(desktop.present(materials, swapped));
  const auto& moved = desktop.window().materials();
  EXPECT_EQ(moved.at(1).frame, (Rect{0, 60, 100, 30}));
  EXPECT_EQ(moved.at(2).frame, (Rect{0, 0, 100, 50}));
  // View 1 stays with A, whose strength is still 1, so just its shape is sent a second time.
  EXPECT_EQ(moved.at(1).alphas_set, 1);
  EXPECT_EQ(moved.at(1).shapes_set, 2);
  EXPECT_EQ(desktop.window().materials_added(), 2);
}

// The fifth record gets no view. The views are numbered in the order of the records, so A to D
// have 1 to 4, and D's kind of 1 makes view 4 an effect view.
TEST(Materials, ShowFourAtMostAndKeepOneHiddenSpareOfEachKind) {
  Desktop desktop;
  Materials materials(Mode::Synced, true);
  const std::vector<MaterialDraw> five{
      record(kA, {0, 0, 10, 10}),        record(kB, {0, 20, 10, 10}), record(kC, {0, 40, 10, 10}),
      record(kD, {0, 60, 10, 10}, 1, 1), record(kE, {0, 80, 10, 10}),
  };
  desktop.present(materials, five);
  EXPECT_EQ(desktop.shown().size(), 4);
  EXPECT_EQ(desktop.window().materials().at(4).style, MaterialStyle::Effect);

  const std::vector<MaterialDraw> one{record(kC, {0, 40, 10, 10})};
  desktop.present(materials, one);
  // C keeps its view; of the glass views hidden only the earliest is left, and the effect view.
  ASSERT_EQ(desktop.shown().size(), 1);
  EXPECT_EQ(desktop.window().materials().at(3).alpha, 1);
  EXPECT_EQ(desktop.window().materials().size(), 3);
  EXPECT_TRUE(desktop.window().materials().contains(1));
  EXPECT_TRUE(desktop.window().materials().contains(4));

  // The spare serves the next element of its kind.
  desktop.present(materials, std::vector{one[0], record(kE, {0, 0, 10, 10})});
  // Still the four views of the first frame: E took over hidden view 1 instead of adding a fifth.
  EXPECT_EQ(desktop.window().materials_added(), 4);
  EXPECT_EQ(desktop.window().materials().at(1).alpha, 1);
}

TEST(Materials, HideTheirViewsWithTheFirstFrameWithoutThemAndThenStandAside) {
  Desktop desktop;
  Materials materials(Mode::Synced, true);
  desktop.present(materials, std::vector{record(kA, {0, 0, 10, 10})});
  ASSERT_EQ(desktop.shown().size(), 1);

  // This frame is still presented in a transaction, so that the view vanishes together with the
  // content that needed it. The one after it passes straight through and opens no transaction.
  EXPECT_TRUE(desktop.present(materials, {}));
  EXPECT_FALSE(materials.attached());
  EXPECT_FALSE(desktop.window().presents_with_transaction());
  EXPECT_TRUE(desktop.shown().empty());
  const int transactions = desktop.window().transactions();
  EXPECT_FALSE(desktop.present(materials, {}));
  EXPECT_EQ(desktop.window().transactions(), transactions);
  EXPECT_EQ(desktop.presents, 3);
}

// Kind 3 is binary 11, so its bit 0 is set. Each case gets a desktop of its own, so no view is
// carried over from the case before.
TEST(Materials, ChooseTheirKindByModeRecordAndDesktop) {
  struct Case {
    const char* what;
    Mode mode;
    bool glass;
    std::uint8_t kind;
    MaterialStyle style;
  };
  const Case cases[] = {
      {"glass by default", Mode::Synced, true, 0, MaterialStyle::Glass},
      {"a kind with bit 0 asks for the effect view", Mode::Synced, true, 3, MaterialStyle::Effect},
      {"legacy has only effect views", Mode::Legacy, true, 0, MaterialStyle::Effect},
      {"a desktop without glass", Mode::Synced, false, 0, MaterialStyle::Effect},
  };
  for (const Case& each : cases) {
    Desktop desktop({.native_materials = true, .glass_materials = each.glass});
    Materials materials(each.mode, each.glass);
    desktop.present(materials, std::vector{record(kA, {0, 0, 10, 10}, 1, each.kind)});
    ASSERT_EQ(desktop.shown().size(), 1) << each.what;
    EXPECT_EQ(desktop.shown().front().style, each.style) << each.what;
  }
}

// The single transaction holds the views and is closed before the frame goes out, which is why
// present answers false here although a view was placed.
TEST(Materials, OutOfStepCommitTheirViewsBeforeTheFrameAndLeaveThePresentsAlone) {
  Desktop desktop;
  Materials materials(Mode::Unsynced, true);
  EXPECT_FALSE(desktop.present(materials, std::vector{record(kA, {0, 0, 10, 10})}));
  EXPECT_TRUE(materials.attached());
  EXPECT_FALSE(desktop.window().presents_with_transaction());
  EXPECT_EQ(desktop.window().transactions(), 1);
  EXPECT_EQ(desktop.shown().size(), 1);
}

// In these calls update answers whether the attachment changed, not whether it exists: the second
// identical call gives false. Attaching adds no views by itself; they come with the first present.
TEST(Materials, AttachOnlyToATranslucentWindowWhenTheyAreOn) {
  Desktop desktop;
  const std::vector<MaterialDraw> records{record(kA, {0, 0, 10, 10})};
  Materials off(Mode::Off, true);
  EXPECT_FALSE(off.update(desktop.window(), true, true));
  Materials opaque(Mode::Synced, true);
  EXPECT_FALSE(opaque.update(desktop.window(), false, true));
  EXPECT_FALSE(opaque.update(desktop.window(), true, false));
  EXPECT_TRUE(opaque.update(desktop.window(), true, true));
  EXPECT_FALSE(opaque.update(desktop.window(), true, true));
  EXPECT_TRUE(desktop.window().materials().empty());
}

// Live resizing and attachment are two separate reasons for presenting in transactions. Ending one
// must not switch them off while the other still holds, so after the live resize it takes clear to
// do it.
TEST(Materials, PresentInTransactionsWhileResizedLiveOrWhileAttached) {
  Desktop desktop;
  Materials materials(Mode::Synced, true);
  MemoryWindow& window = desktop.window();
  materials.set_live(window, true);
  EXPECT_TRUE(window.presents_with_transaction());
  materials.set_live(window, false);
  EXPECT_FALSE(window.presents_with_transaction());

  materials.update(window, true, true);
  materials.set_live(window, true);
  materials.set_live(window, false);
  EXPECT_TRUE(window.presents_with_transaction());
  materials.clear(window);
  EXPECT_FALSE(window.presents_with_transaction());
}

}  // namespace
}  // namespace weft::system_material
